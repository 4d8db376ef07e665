// A job long enough that a test can act while it is being exported: many
// variable parameters of one sample each.
#ifndef BRENLOW_TESTS_CLI_LONG_JOB_H_
#define BRENLOW_TESTS_CLI_LONG_JOB_H_

#include <cstdint>

#include "brenlow/db.h"

namespace brenlow::cli::test {

constexpr int32_t kLongJob = 5001;

// Writes job kLongJob with `parameters` parameters into a quality database.
void WriteLongJob(db::Connection& db, int parameters);

}  // namespace brenlow::cli::test

#endif  // BRENLOW_TESTS_CLI_LONG_JOB_H_
