// A job long enough that a test can act while it is being exported: many
// variable parameters of one sample each.
#ifndef BRENLOW_TESTS_CLI_LONG_JOB_H_
#define BRENLOW_TESTS_CLI_LONG_JOB_H_

#include <cstdint>

#include "brenlow/db.h"

namespace brenlow::cli::test {

constexpr int32_t kLongJob = 5001;

// Writes the part parameters L00001 up to `parameters`, which the jobs below
// measure.
void WritePartParameters(db::Connection& db, int parameters);
// Writes job `serial` with `parameters` parameters of one sample each; the
// readings differ a little from job to job.
void WriteJob(db::Connection& db, int32_t serial, int parameters);
// Writes job kLongJob with `parameters` parameters into a quality database.
void WriteLongJob(db::Connection& db, int parameters);

}  // namespace brenlow::cli::test

#endif  // BRENLOW_TESTS_CLI_LONG_JOB_H_
