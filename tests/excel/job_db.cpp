/*
 * Builds a throwaway job database for the export tests and fills it with rows. The constructor
 * recreates the file, applies the schema, loads the factor table and seeds the parent rows; the
 * Add methods then insert jobs, parameters and samples, and Run carries their statements to the
 * one connection. The seeded keys, such as 'PR-100', 'C1' and 'M1', and the work order 'WO1' of
 * 2024-03-01 are repeated as literals in several statements, so a change to one has to be made in
 * all of them. A history flag sends the same rows to the History tables instead of the live ones.
 */
#include "excel/job_db.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <sstream>
#include <stdexcept>

namespace brenlow::excel_test {
namespace {

// Binary mode keeps the bytes as stored. A file that cannot be opened throws, so a wrong source
// directory shows up in the constructor.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A table name cannot be a bound parameter, so it is picked from two literals and joined into the
// SQL text.
const char* Table(const char* live, const char* history, bool use_history) {
  return use_history ? history : live;
}

}  // namespace

JobDb::JobDb(const std::filesystem::path& file) : file_(file) {
  // Removing a file that does not exist is no error, so a first run and a rerun both start from an
  // empty file.
  std::filesystem::remove(file_);
  { std::ofstream touch(file_); }
  conn_.Open(ConnectionString());
  conn_.ExecuteScript(ReadFile(std::filesystem::path(BRENLOW_SOURCE_DIR) / "db" / "schema.sql"));
  LoadFactors();
  Run("INSERT INTO Customer VALUES ('C1', 'Acme Rings')");
  Run("INSERT INTO Part VALUES ('PR-100', 'Piston ring', 'DR-1')");
  Run("INSERT INTO CustomerPart VALUES ('C1', 'PR-100', 'X-1')");
  Run("INSERT INTO Process VALUES ('P10', 'Honing')");
  Run("INSERT INTO Machine VALUES ('M1', 'Hone one')");
}

void JobDb::LoadFactors() {
  std::istringstream csv(ReadFile(std::filesystem::path(BRENLOW_SOURCE_DIR) / "db" / "stats_constants.csv"));
  std::string line;
  std::getline(csv, line);  // header
  while (std::getline(csv, line)) {
    if (line.empty()) continue;
    std::vector<Value> row;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) row.emplace_back(std::stod(cell));
    // Every cell is parsed as a double; the first one, SampleSize, is turned back into an integer
    // before it is bound.
    row[0] = Value(static_cast<int64_t>(row[0].dbl()));
    Run("INSERT INTO StatsConstants (SampleSize, A2, D3, D4, D2, B3, B4, E2) VALUES (?, ?, ?, ?, ?, ?, ?, ?)", row);
  }
}

void JobDb::Run(std::string_view sql, const std::vector<Value>& params) {
  conn_.Execute(sql, params);
}

void JobDb::AddJob(int serial, bool history) {
  std::string sql = std::string("INSERT INTO ") + Table("Job", "HistoryJob", history) +
                    " (JobSerialNo, PartNo, OstrelCustomerCode, WorkOrderNo, WorkOrderDate, MachineNo,"
                    " JobStartDate, JobStatus) VALUES (?, 'PR-100', 'C1', 'WO1', '2024-03-01', 'M1',"
                    " '2024-03-01', 'O')";
  Run(sql, {Value(serial)});
}

void JobDb::AddParameter(const Param& p, bool history, int serial) {
  // Replacing lets one code be added to both the live and the history table; the later description
  // wins.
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
  // The values follow the column list by position, and sample_size is bound twice, as SampleSize
  // and as SubGroupSize.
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
  // The divisor is n - 1, so a single reading gets 0 instead of a division by zero. Readings 1, 0,
  // 1 give about 0.577.
  const double sd = r.size() > 1 ? std::sqrt(squares / (n - 1)) : 0;
  Run(std::string("INSERT INTO ") + Table("JobSample", "HistoryJobSample", history) +
          " (JobSerialNo, PartParaCode, SampleNo, XBAR, SampleRange, StdDeviation, HomogenizationInd,"
          " SampleDate, Operator) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {Value(serial), Value(code), Value(s.sample_no), Value(mean), Value(range), Value(sd), s.homogenized,
       s.date, s.op});
  // ReadingSerialNo counts from 1. A sample without readings still gets its JobSample row, with
  // zero statistics.
  for (size_t i = 0; i < r.size(); ++i) {
    Run(std::string("INSERT INTO ") + Table("JobReading", "HistoryJobReading", history) +
            " (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading, ShiftCode)"
            " VALUES (?, ?, ?, ?, ?, ?)",
        {Value(serial), Value(code), Value(s.sample_no), Value(static_cast<int>(i + 1)), Value(r[i]), s.shift});
  }
  // A null remark writes no EventRemarks row at all.
  if (!s.remark.is_null()) {
    Run("INSERT INTO EventRemarks VALUES (?, ?, ?, 1, 'Y', ?)",
        {Value(serial), Value(code), Value(s.sample_no), s.remark});
  }
}

}  // namespace brenlow::excel_test
