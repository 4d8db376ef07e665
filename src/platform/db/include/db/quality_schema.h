// The quality database: its schema and the control chart factors, built into
// the library so that no data file has to be found at run time.
#ifndef BRENLOW_DB_QUALITY_SCHEMA_H_
#define BRENLOW_DB_QUALITY_SCHEMA_H_

#include <string>
#include <string_view>

#include "brenlow/db.h"

namespace brenlow::db {

// The text of db/schema.sql.
std::string_view QualitySchemaSql();

// The text of db/stats_constants.csv: a header row naming the StatsConstants
// columns, then one row per sample size.
std::string_view StatsConstantsCsv();

// Creates every table of the quality database on an open, empty database and
// fills StatsConstants. Raises the provider's error when a table exists.
void CreateQualityDatabase(Connection& db);

// Inserts the rows of a StatsConstants csv (as StatsConstantsCsv) into the
// table; raises kQueryRejected naming the line of a malformed row.
void LoadStatsConstants(Connection& db, std::string_view csv);

// Creates a new, empty SQLite database file (an existing file is an error:
// nothing is overwritten) and returns its connection string.
std::string CreateSqliteFile(const std::string& path);

// The connection string of the SQLite file at `path`, whatever characters
// the path holds.
std::string SqliteConnectionString(const std::string& path);

}  // namespace brenlow::db

#endif  // BRENLOW_DB_QUALITY_SCHEMA_H_
