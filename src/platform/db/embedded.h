// Data files compiled into the library (generated from db/ at configure time).
#ifndef BRENLOW_PLATFORM_DB_EMBEDDED_H_
#define BRENLOW_PLATFORM_DB_EMBEDDED_H_

#include <cstddef>

namespace brenlow::db::embedded {
extern const char kSchemaSql[];
extern const size_t kSchemaSqlSize;
extern const char kStatsConstantsCsv[];
extern const size_t kStatsConstantsCsvSize;
}  // namespace brenlow::db::embedded

#endif  // BRENLOW_PLATFORM_DB_EMBEDDED_H_
