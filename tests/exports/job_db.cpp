#include "exports/job_db.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace brenlow::exports_test {
namespace {

const char* Table(const char* live, const char* history, bool use_history) {
  return use_history ? history : live;
}

}  // namespace

JobDb::JobDb() {
  std::string why_not;
  db_ = test::TestDatabase::Create(test::Backend::kSqlite, &why_not);
  if (!db_) throw std::runtime_error("no test database: " + why_not);
  Run("INSERT INTO Customer VALUES ('C1', 'Acme Rings')");
  Run("INSERT INTO Part VALUES ('PR-100', 'Piston ring', 'DR-1')");
  Run("INSERT INTO CustomerPart VALUES ('C1', 'PR-100', 'X-1')");
  Run("INSERT INTO Process VALUES ('P10', 'Honing')");
  Run("INSERT INTO Machine VALUES ('M1', 'Hone one')");
}

void JobDb::Run(std::string_view sql, const std::vector<Value>& params) {
  db_->connection().Execute(sql, params);
}

void JobDb::AddJob(int serial, bool history) {
  std::string sql = std::string("INSERT INTO ") + Table("Job", "HistoryJob", history) +
                    " (JobSerialNo, PartNo, OstrelCustomerCode, WorkOrderNo, WorkOrderDate, MachineNo,"
                    " JobStartDate, JobStatus) VALUES (?, 'PR-100', 'C1', 'WO1', '2024-03-01', 'M1',"
                    " '2024-03-01', 'O')";
  Run(sql, {Value(serial)});
}

void JobDb::AddParameter(const Param& p, bool history, int serial) {
  Run("INSERT OR REPLACE INTO PartParameter VALUES (?, ?)", {Value(p.code), p.description});
  Run("INSERT OR REPLACE INTO WOQapParameter VALUES ('WO1', '2024-03-01', 1, ?, 1, '2')", {Value(p.code)});
  std::string sql = std::string("INSERT INTO ") + Table("JobParameter", "HistoryJobParameter", history) +
                    " (JobSerialNo, PartParaCode, SampleSize, SubGroupSize, LSLValue, USLValue,"
                    " UCLInitXbar, LCLInitXbar, UCLRInitValue, LCLRInitValue, UCLXBar, LCLXBar, UCLr, LCLr,"
                    " UCLs, LCLs, PartParaType, PrecisionInd, CentPercentInspInd, RepetativeReCalc,"
                    " RecalcLimitAfterSamples, OneSidedInd, PartNo, MachineNo, ProcessCode, SampleUnit,"
                    " InstrumentNo, WorkOrderNo, WorkOrderDate, QapProcessSeqNo, JobStartDate)"
                    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
                    " 'WO1', '2024-03-01', 1, '2024-03-01')";
  Run(sql, {Value(serial), Value(p.code), p.sample_size, p.sample_size, p.lsl, p.usl, p.ucl_init_xbar,
            p.lcl_init_xbar, p.ucl_init_r, p.lcl_init_r, p.ucl_xbar, p.lcl_xbar, p.ucl_r, p.lcl_r, p.ucl_s,
            p.lcl_s, p.type, p.precision, p.cent_percent, p.recalc, p.recalc_after, p.one_sided, p.part_no,
            p.machine, p.process, p.sample_unit, p.instrument});
}

void JobDb::AddSample(const std::string& code, const Sample& s, bool history, int serial) {
  const std::vector<double>& r = s.readings;
  const double n = static_cast<double>(r.size());
  const double mean = r.empty() ? 0 : std::accumulate(r.begin(), r.end(), 0.0) / n;
  const double range = r.empty() ? 0 : *std::max_element(r.begin(), r.end()) - *std::min_element(r.begin(), r.end());
  double squares = 0;
  for (double x : r) squares += (x - mean) * (x - mean);
  const double sd = r.size() > 1 ? std::sqrt(squares / (n - 1)) : 0;
  Run(std::string("INSERT INTO ") + Table("JobSample", "HistoryJobSample", history) +
          " (JobSerialNo, PartParaCode, SampleNo, XBAR, SampleRange, StdDeviation, HomogenizationInd,"
          " SampleDate, Operator) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {Value(serial), Value(code), Value(s.sample_no), Value(mean), Value(range), Value(sd), s.homogenized,
       s.date, s.op});
  for (size_t i = 0; i < r.size(); ++i) {
    Run(std::string("INSERT INTO ") + Table("JobReading", "HistoryJobReading", history) +
            " (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading, ShiftCode)"
            " VALUES (?, ?, ?, ?, ?, ?)",
        {Value(serial), Value(code), Value(s.sample_no), Value(static_cast<int>(i + 1)), Value(r[i]), s.shift});
  }
  if (!s.remark.is_null()) {
    Run("INSERT INTO EventRemarks VALUES (?, ?, ?, 1, 'Y', ?)",
        {Value(serial), Value(code), Value(s.sample_no), s.remark});
  }
}

}  // namespace brenlow::exports_test
