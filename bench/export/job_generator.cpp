/*
 * Creates a fresh SQLite quality database and fills it with one job: a few master rows, then for
 * each parameter its definition, control limits and samples of five readings. GenerateJob does
 * this inside one transaction, and Date turns a sample number into its timestamp. A single seeded
 * generator feeds the draws in loop order, so adding or moving a draw changes the data that follow
 * it.
 */
#include "job_generator.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <utility>
#include <vector>

#include "brenlow/db.h"
#include "db/quality_rows.h"
#include "db/quality_schema.h"

namespace brenlow::bench {
namespace {

// Samples lie two hours apart from 06:00 on day 4: sample 1 gives 6 hours, sample 10 gives 24 and
// so 00:00 on day 5. The day stays within the month up to sample 333 (670 hours, day 31 at 22:00).
std::string Date(int sample) {
  char text[32];
  const int hours = 6 + 2 * (sample - 1);
  std::snprintf(text, sizeof text, "2024-03-%02d %02d:00:00", 4 + hours / 24, hours % 24);
  return text;
}

}  // namespace

void GenerateJob(const std::string& path, int parameters, int samples) {
  // An earlier file at this path goes first, so the schema and the fixed keys below meet an empty
  // database; a missing file is no error.
  std::filesystem::remove(path);
  db::Connection c;
  c.Open(db::CreateSqliteFile(path));
  db::CreateQualityDatabase(c);
  // One transaction spans the inserts; otherwise SQLite would commit each row by itself, which is
  // far slower.
  c.ExecuteScript("BEGIN");
  db::Insert(c, db::Customer{"C01", "Northwind Brakes"});
  db::Insert(c, db::Part{"BRK-2210", "Brake caliper housing", "D-2210"});
  db::Insert(c, db::CustomerPart{"C01", "BRK-2210", "NW-77"});
  db::Insert(c, db::Process{"OP10", "CNC turning"});
  db::Insert(c, db::Machine{"M-101", "Lathe 510"});
  db::Insert(c, db::Job{.job_serial_no = kBenchJob, .part_no = "BRK-2210", .ostrel_customer_code = "C01",
                        .work_order_no = "WO-4711", .work_order_date = "2024-03-01", .machine_no = "M-101",
                        .job_start_date = "2024-03-04", .job_status = "O"});

  // With equal sample counts the fixed seed makes a 50-parameter job match the first 50 parameters
  // of a 500-parameter one.
  std::mt19937_64 rnd(1);
  std::uniform_real_distribution<double> nominal_dist(5, 150);
  std::normal_distribution<double> unit(0, 1);
  const double tolerances[] = {0.01, 0.02, 0.05, 0.1};
  for (int p = 1; p <= parameters; ++p) {
    char code[16];
    std::snprintf(code, sizeof code, "P%04d", p);
    const double nominal = std::round(nominal_dist(rnd) * 100) / 100;
    const double tol = tolerances[p % 4];
    // The tolerance is four sigma each side. For p = 1, tol is 0.02 and sigma 0.005, so the xbar
    // limits lie 0.0067 from nominal and ucl_r is 0.0246. Limits centre on nominal, readings on
    // the slightly shifted mean.
    const double sigma = tol / 4;
    const double mean = nominal + unit(rnd) * sigma / 4;
    const double ucl = nominal + 0.577 * 2.326 * sigma, lcl = nominal - 0.577 * 2.326 * sigma;
    const double ucl_r = 2.114 * 2.326 * sigma;
    db::Insert(c, db::PartParameter{code, std::string("Feature ") + code});
    db::Insert(c, db::WOQapParameter{"WO-4711", "2024-03-01", 10, code, 1, "2"});
    const db::JobParameter row{
        .job_serial_no = kBenchJob, .part_para_code = code, .sample_size = 5, .sub_group_size = 5,
        .lsl_value = nominal - tol, .usl_value = nominal + tol, .nominal_value = nominal,
        .lcl_xbar = lcl, .ucl_xbar = ucl, .lcl_r = 0.0, .ucl_r = ucl_r, .lcl_s = 0.0,
        .ucl_s = 2.089 * 0.94 * sigma, .ucl_init_xbar = ucl, .lcl_init_xbar = lcl,
        .ucl_r_init_value = ucl_r, .lcl_r_init_value = 0.0, .job_start_date = "2024-03-04",
        .work_order_no = "WO-4711", .work_order_date = "2024-03-01", .qap_process_seq_no = 10,
        .machine_no = "M-101", .part_no = "BRK-2210", .process_code = "OP10", .part_para_type = "V",
        .precision_ind = 3, .uom_code = "mm", .sample_unit = "Hours", .instrument_no = "DG-100",
        .one_sided_ind = "B", .cent_percent_insp_ind = "N", .repetative_recalc = p % 3 ? "Y" : "N",
        .recalc_limit_after_samples = 5.0};
    db::Insert(c, row);
    for (int s = 1; s <= samples; ++s) {
      const double sample_mean = mean + unit(rnd) * sigma / 5;
      // Five readings, to agree with sample_size and sub_group_size in the parameter row.
      std::vector<double> v(5);
      for (double& x : v) x = std::round((sample_mean + unit(rnd) * sigma) * 1000) / 1000;
      db::Insert(c, db::JobSample{.job_serial_no = kBenchJob, .part_para_code = code, .sample_no = s,
                                  .readings = std::move(v), .shift_code = "A", .homogenization_ind = "N",
                                  .sample_date = Date(s), .operator_name = "R. Keller"});
      // Samples 3, 13, 23 and so on: two remarks per parameter when there are 20 samples.
      if (s % 10 == 3) db::Insert(c, db::EventRemark{kBenchJob, code, s, 1, "Y", "Tool change"});
    }
  }
  c.ExecuteScript("COMMIT");
}

}  // namespace brenlow::bench
