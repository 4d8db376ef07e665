// The fixed query texts of an export. Every variant is a separate constant
// text, chosen by the code from the history switch, the customer switch, the
// export kind and the form of the bound serial number; values only ever
// arrive as "?" parameters. The texts are portable between the embedded
// database, PostgreSQL, MariaDB/MySQL and SQL Server: no quoted names, one
// letter case for every table name (as the schema spells it) and alias (a
// server with case-sensitive names tells Jp from JP), single-quoted
// constants only for the indicator values of the code, no CAST, and every
// placeholder that may carry a fraction made floating by arithmetic (a
// server that infers parameter types from the column would otherwise read
// 0.5 as an integer and refuse it).
#ifndef BRENLOW_QUERIES_QUERY_TEXTS_H_
#define BRENLOW_QUERIES_QUERY_TEXTS_H_

#include <string>

#include "brenlow/value.h"
#include "queries/queries.h"

namespace brenlow::queries::sql {

// A whole serial number is bound as an integer and compared as it is, so
// the serial-number indexes serve it; one with a fraction is bound as a
// double and compared as a double.
enum class Serial { kWhole, kFraction };
Serial SerialOf(const Value& bound);

// Parameter: job serial number.
const std::string& JobParameter(ExportKind kind, bool history, bool customer, Serial serial);
// The job's parameter codes: those of JobParameter, whose outer joins may
// repeat a row but never take one away.
const std::string& JobParameterCodes(bool history, Serial serial);

// Parameters: job serial number, parameter code, from and to sample number.
const std::string& ReadingCount(bool history, Serial serial);
// `deviations`: the control chart list with StdDeviation as well.
const std::string& ReadingList(ExportKind kind, bool history, Serial serial, bool deviations = false);
const std::string& SampleCount(bool history, Serial serial);
const std::string& HomogenizedSampleCount(bool history, Serial serial);
const std::string& SampleSums(bool history);  // the serial number is a 32-bit integer

// Parameters: job serial number, parameter code (twice).
const std::string& ControlParameterDetail(bool history, Serial serial);

// Parameter: sample size.
const std::string& StatsConstants();

// The same reads for every parameter of the job at once, each parameter's
// rows as its own query gives them. The grouped texts put the parameter
// code first; the lists put it last, after the columns of ReadingList, and
// come grouped by code (in the database's order of codes), each group in
// the order of the parameter's list.
// Parameters: job serial number, from and to sample number.
//
// The sample bounds as given are floating, as the per-parameter texts bind
// them. Whole bounds are integers, the from-bound rounded up and the
// to-bound down, which select the same rows where the sample number column
// holds integers only, as a server's integer column does (an SQLite column
// of any declared type may hold a fraction); a server plans them far better.
enum class Bounds { kAsGiven, kWhole };
const std::string& JobReadingCounts(bool history, Serial serial, Bounds bounds = Bounds::kAsGiven);
const std::string& JobReadingList(ExportKind kind, bool history, Serial serial, bool deviations = false,
                                  Bounds bounds = Bounds::kAsGiven);
const std::string& JobSampleCounts(bool history, Serial serial, Bounds bounds = Bounds::kAsGiven);
const std::string& JobHomogenizedSampleCounts(bool history, Serial serial, Bounds bounds = Bounds::kAsGiven);
const std::string& JobSampleSums(bool history, Serial serial, Bounds bounds = Bounds::kAsGiven);
// Parameter: job serial number. The columns of ControlParameterDetail.
const std::string& JobControlParameterDetails(bool history, Serial serial);
// No parameter: SampleSize, then the columns of StatsConstants.
const std::string& AllStatsConstants();

}  // namespace brenlow::queries::sql

#endif  // BRENLOW_QUERIES_QUERY_TEXTS_H_
