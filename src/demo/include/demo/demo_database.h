// The demo quality database: one realistic job, live and in history, on an
// embedded SQLite file. Everything it needs (schema, factors, the piston-ring
// readings) is compiled in; no data file is read at run time.
#ifndef BRENLOW_DEMO_DEMO_DATABASE_H_
#define BRENLOW_DEMO_DEMO_DATABASE_H_

#include <cstdint>
#include <string>

namespace brenlow::demo {

// The job the demo holds, in the live tables and as a history copy with other
// readings.
constexpr int32_t kDemoJobSerialNo = 1001;

// Builds the demo database at `path` and returns a few lines saying what it
// holds. The file is written under a temporary name first and moved into
// place when complete, so a failure leaves no partial database. An existing
// file at `path` is an error unless `replace_existing` is set.
std::string BuildDemoDatabase(const std::string& path, bool replace_existing = false);

}  // namespace brenlow::demo

#endif  // BRENLOW_DEMO_DEMO_DATABASE_H_
