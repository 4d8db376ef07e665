// A quality database for export tests: a fresh embedded database with the
// quality schema and factors, the lookup rows of one part and customer, and
// helpers that add jobs, parameters and samples through the quality row
// builder.
#ifndef BRENLOW_TESTS_EXPORTS_JOB_DB_H_
#define BRENLOW_TESTS_EXPORTS_JOB_DB_H_

#include <memory>
#include <set>
#include <string>
#include <vector>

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
};

// Sample `no` of `size` readings 3 + 0.0001 * (100 * no + i): each reading
// tells its sample and place, and shows as itself in a cell.
Sample NumberedSample(int no, int size);

// Samples 1 to `count` (at most 25) of the piston-ring trial data, five
// readings each, one day apart.
std::vector<Sample> PistonRingSamples(int count);

class JobDb {
 public:
  JobDb();

  const std::string& ConnectionString() const { return db_->connection_string(); }
  // Job rows in the live or the history tables.
  void AddJob(int serial, bool history = false);
  // The PartParameter and WOQapParameter rows come with a code's first
  // parameter only, so a code may be added to several jobs, live and history.
  void AddParameter(const Param& p, bool history = false, int serial = kJob);
  // The sample with its statistics and readings.
  void AddSample(const std::string& code, const Sample& s, bool history = false, int serial = kJob);
  void Run(std::string_view sql, const std::vector<Value>& params = {});

 private:
  std::unique_ptr<test::TestDatabase> db_;
  std::set<std::string> lookup_codes_;
};

}  // namespace brenlow::exports_test

#endif  // BRENLOW_TESTS_EXPORTS_JOB_DB_H_
