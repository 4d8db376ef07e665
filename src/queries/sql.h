// The fixed query texts of an export. Every variant is a separate constant
// text, chosen by the code from the history switch, the customer switch and
// the export kind; values only ever arrive as "?" parameters. The texts are
// portable between the embedded database and PostgreSQL: no quoted names,
// single-quoted constants only for the indicator values of the code.
#ifndef BRENLOW_QUERIES_SQL_H_
#define BRENLOW_QUERIES_SQL_H_

#include <string>

#include "queries/queries.h"

namespace brenlow::queries::sql {

// Parameter: job serial number.
const std::string& JobParameter(ExportKind kind, bool history, bool customer);

// Parameters: job serial number, parameter code, from and to sample number.
const std::string& ReadingCount(bool history);
const std::string& ReadingList(ExportKind kind, bool history);
const std::string& SampleCount(bool history);
const std::string& HomogenizedSampleCount(bool history);
const std::string& SampleSums(bool history);

// Parameters: job serial number, parameter code (twice).
const std::string& ControlParameterDetail(bool history);

// Parameter: sample size.
const std::string& StatsConstants();

}  // namespace brenlow::queries::sql

#endif  // BRENLOW_QUERIES_SQL_H_
