#include "job_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <random>
#include <vector>

#include "brenlow/db.h"
#include "db/quality_schema.h"

namespace brenlow::bench {
namespace {

std::string Date(int sample) {
  char text[32];
  const int hours = 6 + 2 * (sample - 1);
  std::snprintf(text, sizeof text, "2024-03-%02d %02d:00:00", 4 + hours / 24, hours % 24);
  return text;
}

}  // namespace

void GenerateJob(const std::string& path, int parameters, int samples) {
  std::filesystem::remove(path);
  db::Connection c;
  c.Open(db::CreateSqliteFile(path));
  db::CreateQualityDatabase(c);
  c.ExecuteScript("BEGIN");
  c.ExecuteScript(
      "INSERT INTO Customer VALUES ('C01', 'Northwind Brakes');"
      "INSERT INTO Part VALUES ('BRK-2210', 'Brake caliper housing', 'D-2210');"
      "INSERT INTO CustomerPart VALUES ('C01', 'BRK-2210', 'NW-77');"
      "INSERT INTO Process VALUES ('OP10', 'CNC turning');"
      "INSERT INTO Machine VALUES ('M-101', 'Lathe 510');"
      "INSERT INTO Job (JobSerialNo, PartNo, OstrelCustomerCode, WorkOrderNo, WorkOrderDate, MachineNo,"
      " JobStartDate, JobStatus) VALUES (4711, 'BRK-2210', 'C01', 'WO-4711', '2024-03-01', 'M-101',"
      " '2024-03-04', 'O');");

  std::mt19937_64 rnd(1);
  std::uniform_real_distribution<double> nominal_dist(5, 150);
  std::normal_distribution<double> unit(0, 1);
  const double tolerances[] = {0.01, 0.02, 0.05, 0.1};
  for (int p = 1; p <= parameters; ++p) {
    char code[16];
    std::snprintf(code, sizeof code, "P%04d", p);
    const double nominal = std::round(nominal_dist(rnd) * 100) / 100;
    const double tol = tolerances[p % 4];
    const double sigma = tol / 4;
    const double mean = nominal + unit(rnd) * sigma / 4;
    const double ucl = nominal + 0.577 * 2.326 * sigma, lcl = nominal - 0.577 * 2.326 * sigma;
    c.Execute("INSERT INTO PartParameter VALUES (?, ?)",
              std::vector<Value>{Value(code), Value(std::string("Feature ") + code)});
    c.Execute("INSERT INTO WOQapParameter VALUES ('WO-4711', '2024-03-01', 10, ?, 1, '2')",
              std::vector<Value>{Value(code)});
    c.Execute(
        "INSERT INTO JobParameter (JobSerialNo, PartParaCode, SampleSize, SubGroupSize, LSLValue, USLValue,"
        " NominalValue, LCLXBar, UCLXBar, LCLr, UCLr, LCLs, UCLs, UCLInitXbar, LCLInitXbar, UCLRInitValue,"
        " LCLRInitValue, WorkOrderNo, WorkOrderDate, QapProcessSeqNo, MachineNo, PartNo, ProcessCode,"
        " PartParaType, PrecisionInd, UomCode, SampleUnit, InstrumentNo, OneSidedInd, CentPercentInspInd,"
        " RepetativeReCalc, RecalcLimitAfterSamples, JobStartDate)"
        " VALUES (4711, ?, 5, 5, ?, ?, ?, ?, ?, 0, ?, 0, ?, ?, ?, ?, 0, 'WO-4711', '2024-03-01', 10, 'M-101',"
        " 'BRK-2210', 'OP10', 'V', 3, 'mm', 'Hours', 'DG-100', 'B', 'N', ?, 5, '2024-03-04')",
        std::vector<Value>{Value(code), Value(nominal - tol), Value(nominal + tol), Value(nominal), Value(lcl),
                           Value(ucl), Value(2.114 * 2.326 * sigma), Value(2.089 * 0.94 * sigma), Value(ucl),
                           Value(lcl), Value(2.114 * 2.326 * sigma), Value(p % 3 ? "Y" : "N")});
    for (int s = 1; s <= samples; ++s) {
      const double sample_mean = mean + unit(rnd) * sigma / 5;
      std::vector<double> v(5);
      for (double& x : v) x = std::round((sample_mean + unit(rnd) * sigma) * 1000) / 1000;
      const double xbar = std::accumulate(v.begin(), v.end(), 0.0) / 5;
      const double range = *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
      double sq = 0;
      for (double x : v) sq += (x - xbar) * (x - xbar);
      c.Execute("INSERT INTO JobSample (JobSerialNo, PartParaCode, SampleNo, XBAR, SampleRange, StdDeviation,"
                " HomogenizationInd, SampleDate, Operator) VALUES (4711, ?, ?, ?, ?, ?, 'N', ?, 'R. Keller')",
                std::vector<Value>{Value(code), Value(s), Value(xbar), Value(range), Value(std::sqrt(sq / 4)),
                                   Value(Date(s))});
      for (int i = 0; i < 5; ++i) {
        c.Execute("INSERT INTO JobReading (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading,"
                  " ShiftCode) VALUES (4711, ?, ?, ?, ?, 'A')",
                  std::vector<Value>{Value(code), Value(s), Value(i + 1), Value(v[static_cast<size_t>(i)])});
      }
      if (s % 10 == 3) {
        c.Execute("INSERT INTO EventRemarks VALUES (4711, ?, ?, 1, 'Y', 'Tool change')",
                  std::vector<Value>{Value(code), Value(s)});
      }
    }
  }
  c.ExecuteScript("COMMIT");
}

}  // namespace brenlow::bench
