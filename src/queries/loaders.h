// The loaders that both the per-parameter queries and the job-wide reads
// copy their results with, so that a result read either way is stored alike.
#ifndef BRENLOW_QUERIES_LOADERS_H_
#define BRENLOW_QUERIES_LOADERS_H_

#include <cstdint>

#include "brenlow/db.h"
#include "brenlow/regional.h"
#include "core/carry_over.h"

namespace brenlow::queries {

// A count in column `column` of the result's first row: without a row the
// member keeps its value; an absent count is 0.
void StoreCount(const db::Recordset& rs, int32_t column, int32_t& member, const RegionalSettings& r);

// The factors of the row the result stands on, one after the other; `found`
// is set once all are read.
void StoreFactors(const db::Recordset& constants, const RegionalSettings& r, core::Factors& factors);

}  // namespace brenlow::queries

#endif  // BRENLOW_QUERIES_LOADERS_H_
