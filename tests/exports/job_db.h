// A quality database for export tests: a fresh database of one backend with
// the quality schema and factors, the lookup rows of one part and customer,
// and helpers that add jobs, parameters and samples through the quality row
// builder.
//
// A fixture may hold what only a loosely typed database holds: a text in a
// number column (SQLite keeps it as given), a text longer than its column
// declares. On a server the column is then retyped as TEXT before the row
// goes in, as a database that keeps such data has it, so the row reaches the
// export as the test wrote it on every backend. Numbers already in the
// column become their texts there, which read back as the same numbers
// under the English settings; a test under other settings keeps texts
// beside numbers to SQLite.
#ifndef BRENLOW_TESTS_EXPORTS_JOB_DB_H_
#define BRENLOW_TESTS_EXPORTS_JOB_DB_H_

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "brenlow/db.h"
#include "brenlow/value.h"
#include "support/backends.h"

namespace brenlow::exports_test {

constexpr int kJob = 4711;

// One JobParameter row with its PartParameter description.
struct Param {
  std::string code{};
  Value description{};
  Value lsl = 2.5;
  Value usl = 3.5;
  Value ucl_init_xbar{}, lcl_init_xbar{}, ucl_init_r{}, lcl_init_r{};
  // Stored current limits: the statistics round them, so a computed row
  // needs them all.
  Value ucl_xbar = 3.2, lcl_xbar = 2.8, ucl_r = 0.5, lcl_r = 0, ucl_s = 0.2, lcl_s = 0;
  Value type = "V";
  Value precision = 2;
  Value cent_percent = "N";
  Value recalc = "N";
  Value recalc_after = 0;
  Value sample_size = 5;
  Value one_sided = "B";
  Value part_no = "PR-100";
  Value machine = "M1";
  Value process = "P10";
  Value sample_unit = "Hour";
  Value instrument = "MIC-7";
};

struct Sample {
  int sample_no = 1;
  std::vector<double> readings{};
  Value homogenized = "N";
  Value date = "2024-03-05 08:00:00";
  Value shift = "A";
  Value op = "Ravi";
  Value remark{};  // an EventRemarks row with MachineEvent "Y" when set
  // The statistics the sample row stores; computed from the readings when
  // not given.
  std::optional<double> xbar{}, range{}, std_dev{};
};

// Sample `no` of `size` readings 3 + 0.0001 * (100 * no + i): each reading
// tells its sample and place, and shows as itself in a cell.
Sample NumberedSample(int no, int size);

// Samples 1 to `count` (at most 25) of the piston-ring trial data, five
// readings each, one day apart.
std::vector<Sample> PistonRingSamples(int count);

class JobDb {
 public:
  // Makes the database; false when the backend is not there (the test is
  // then skipped, or has failed when the backend is required).
  bool Open(test::Backend backend);

  const std::string& ConnectionString() const { return db_->connection_string(); }
  // Job rows in the live or the history tables.
  void AddJob(int serial, bool history = false);
  // The PartParameter and WOQapParameter rows come with a code's first
  // parameter only, so a code may be added to several jobs, live and history.
  void AddParameter(const Param& p, bool history = false, int serial = kJob);
  // The sample with its statistics and readings.
  void AddSample(const std::string& code, const Sample& s, bool history = false, int serial = kJob);
  // Sets the reading at `place` (0 the first) of sample `no` of `code`, in
  // the live or the history tables.
  void SetReading(const std::string& code, int no, int place, const Value& v, bool history = false);
  void Run(std::string_view sql, const std::vector<Value>& params = {});

 private:
  // Retypes table.column as TEXT on a server when `v` is a text and the
  // column holds numbers (`width` 0) or fewer than its characters.
  void Fit(const std::string& table, const std::string& column, const Value& v, size_t width = 0);
  // The connection rows go in by: the database's own until a column is retyped.
  db::Connection& connection();

  std::unique_ptr<test::TestDatabase> db_;
  std::unique_ptr<db::Connection> fresh_;
  std::set<std::string> lookup_codes_;
  std::set<std::string> text_columns_;  // "table.column" retyped so far
};

}  // namespace brenlow::exports_test

#endif  // BRENLOW_TESTS_EXPORTS_JOB_DB_H_
