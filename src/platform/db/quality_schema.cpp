/*
 * Sets up a quality database: creates the SQLite file, runs the embedded schema script and fills
 * StatsConstants from embedded CSV text. CreateSqliteFile makes the empty file and returns the
 * connection string to open it with; CreateQualityDatabase then works on the open connection. The
 * CSV loader builds a single INSERT from the header line and executes it once for each data line.
 */
#include "db/quality_schema.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <charconv>
#include <vector>

#include "connection_string.h"
#include "embedded.h"

namespace brenlow::db {
namespace {

// The end of the line counts as a closing comma, so the last cell is pushed too. "a,,b" gives "a",
// an empty cell and "b". Quotes have no special meaning, and the cells are views into the caller's
// text.
std::vector<std::string_view> SplitCsvLine(std::string_view line) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == ',') {
      out.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

Error BadRow(size_t line) {
  return Error(errc::kQueryRejected,
               "StatsConstants data: line " + std::to_string(line) + " is not a row of numbers");
}

}  // namespace

std::string_view QualitySchemaSql() { return {embedded::kSchemaSql, embedded::kSchemaSqlSize}; }

std::string_view StatsConstantsCsv() {
  return {embedded::kStatsConstantsCsv, embedded::kStatsConstantsCsvSize};
}

void CreateQualityDatabase(Connection& db) {
  // The script has to run first, since the load inserts into a table that must already exist.
  db.ExecuteScript(QualitySchemaSql());
  LoadStatsConstants(db, StatsConstantsCsv());
}

void LoadStatsConstants(Connection& db, std::string_view csv) {
  std::vector<std::string_view> header;
  std::string insert;
  size_t line_no = 0;
  while (!csv.empty()) {
    const size_t eol = csv.find('\n');
    // On a last line without a newline eol is npos, and substr then takes all that remains.
    std::string_view line = csv.substr(0, eol);
    csv = eol == std::string_view::npos ? std::string_view() : csv.substr(eol + 1);
    // Blank lines are counted before they are skipped, so the number in an error matches the line
    // in the text.
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    std::vector<std::string_view> cells = SplitCsvLine(line);
    if (header.empty()) {
      // Column names come from the code's own data, checked against the
      // known set so the text can never carry anything but a name.
      static constexpr std::string_view kKnown[] = {"SampleSize", "A2", "D3", "D4",
                                                    "D2",         "B3", "B4", "E2"};
      for (std::string_view name : cells) {
        bool known = false;
        for (std::string_view k : kKnown) known = known || k == name;
        if (!known) throw BadRow(line_no);
      }
      // These views stay valid through the loop: csv is only moved along the text, which itself is
      // not changed.
      header = cells;
      insert = "INSERT INTO StatsConstants (";
      for (size_t i = 0; i < header.size(); ++i) insert += (i ? ", " : "") + std::string(header[i]);
      insert += ") VALUES (";
      for (size_t i = 0; i < header.size(); ++i) insert += i ? ", ?" : "?";
      insert += ")";
      continue;
    }
    if (cells.size() != header.size()) throw BadRow(line_no);
    std::vector<Value> values;
    for (size_t i = 0; i < cells.size(); ++i) {
      const std::string_view cell = cells[i];
      if (header[i] == "SampleSize") {
        int64_t n = 0;
        auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), n);
        // The parse must use up the whole cell, so "5x" is refused although from_chars reads a 5,
        // and an empty cell fails as well.
        if (ec != std::errc() || end != cell.data() + cell.size()) throw BadRow(line_no);
        values.emplace_back(n);
      } else {
        double d = 0;
        auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), d);
        if (ec != std::errc() || end != cell.data() + cell.size()) throw BadRow(line_no);
        values.emplace_back(d);
      }
    }
    db.Execute(insert, values);
  }
}

std::string CreateSqliteFile(const std::string& path) {
  // An empty file is an empty SQLite database. O_EXCL: an existing file of
  // that name is never touched.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    // strerror reads errno from the failed open, so no other system call may come between them.
    throw Error(errc::kCannotOpen, std::string("[SQLite] cannot create the database file: ") +
                                       std::strerror(errno));
  }
  ::close(fd);
  return SqliteConnectionString(path);
}

std::string SqliteConnectionString(const std::string& path) {
  return "Driver=SQLite3;Database=" + QuoteConnectionValue(path);
}

}  // namespace brenlow::db
