/*
 * Builds the rows an export test reads, in a database of the chosen backend. Open comes first,
 * since the other methods work through the database it makes, and it puts in the customer, part,
 * process and machine that later rows name by code. Parameters, samples and changed readings then
 * go in through one current connection. Before a text enters a column that may not hold it, Fit
 * retypes the column and replaces that connection, so a reference to it must be taken after the
 * last Fit, not before.
 */
#include "exports/job_db.h"

#include <cstdio>
#include <utility>

#include "db/quality_rows.h"
#include "support/piston_rings.h"

namespace brenlow::exports_test {
namespace {

db::Tables TablesOf(bool history) { return history ? db::Tables::kHistory : db::Tables::kLive; }

}  // namespace

// Sample 2 of size 3 reads 3.0200, 3.0201, 3.0202. Values stay distinct across samples only up to
// 100 readings each: reading 100 of sample 1 would equal reading 0 of sample 2.
Sample NumberedSample(int no, int size) {
  Sample s{.sample_no = no};
  for (int i = 0; i < size; ++i) s.readings.push_back(3 + 0.0001 * (no * 100 + i));
  return s;
}

// Stops at the first number above `count`, so it relies on the trial data coming in ascending
// order. The sample number doubles as the day in March: sample 7 is dated 2024-03-07 08:00:00.
std::vector<Sample> PistonRingSamples(int count) {
  std::vector<Sample> samples;
  for (auto& [no, readings] : test::PistonRingTrialReadings()) {
    if (no > count) break;
    char date[32];
    std::snprintf(date, sizeof date, "2024-03-%02d 08:00:00", no);
    samples.push_back({.sample_no = no, .readings = std::move(readings), .homogenized = "N", .date = date});
  }
  return samples;
}

bool JobDb::Open(test::Backend backend) {
  db_ = test::DatabaseOrSkip(backend);
  if (!db_) return false;
  db::Connection& c = connection();
  db::Insert(c, db::Customer{"C1", "Acme Rings"});
  db::Insert(c, db::Part{"PR-100", "Piston ring", "DR-1"});
  db::Insert(c, db::CustomerPart{"C1", "PR-100", "X-1"});
  db::Insert(c, db::Process{"P10", "Honing"});
  db::Insert(c, db::Machine{"M1", "Hone one"});
  return true;
}

// With a width of 100, a text of size 100 leaves the column alone and one of 101 retypes it; width
// 0 lets no text pass. The set keeps each column to one retyping, however many texts follow.
void JobDb::Fit(const std::string& table, const std::string& column, const Value& v, size_t width) {
  if (db_->backend() == test::Backend::kSqlite || !v.is_text()) return;
  if (width != 0 && v.text().size() <= width) return;
  if (!text_columns_.insert(table + "." + column).second) return;
  // Names of the schema's own, never data.
  if (db_->backend() == test::Backend::kMariaDb) {
    // MODIFY states the whole column definition anew, so a NOT NULL or default the column had is
    // not carried over.
    Run("ALTER TABLE " + table + " MODIFY " + column + " TEXT");
  } else {
    Run("ALTER TABLE " + table + " ALTER COLUMN " + column + " TYPE TEXT");
  }
  // PostgreSQL keeps the parameter types an INSERT was prepared with; a new
  // connection prepares it for the text column.
  fresh_ = std::make_unique<db::Connection>();
  // From here connection() hands out this one. A second retyped column destroys the earlier fresh
  // connection, and references to it dangle.
  fresh_->Open(db_->connection_string());
}

db::Connection& JobDb::connection() { return fresh_ ? *fresh_ : db_->connection(); }

void JobDb::Run(std::string_view sql, const std::vector<Value>& params) {
  connection().Execute(sql, params);
}

void JobDb::AddJob(int serial, bool history) {
  const db::Job job{.job_serial_no = serial, .part_no = "PR-100", .ostrel_customer_code = "C1",
                    .work_order_no = "WO1", .work_order_date = "2024-03-01", .machine_no = "M1",
                    .job_start_date = "2024-03-01", .job_status = "O"};
  db::Insert(connection(), job, TablesOf(history));
}

void JobDb::AddParameter(const Param& p, bool history, int serial) {
  const std::string table = history ? "HistoryJobParameter" : "JobParameter";
  const std::pair<const char*, const Value*> numbers[] = {
      {"LSLValue", &p.lsl}, {"USLValue", &p.usl}, {"UCLInitXbar", &p.ucl_init_xbar},
      {"LCLInitXbar", &p.lcl_init_xbar}, {"UCLRInitValue", &p.ucl_init_r}, {"LCLRInitValue", &p.lcl_init_r},
      {"UCLXBar", &p.ucl_xbar}, {"LCLXBar", &p.lcl_xbar}, {"UCLr", &p.ucl_r}, {"LCLr", &p.lcl_r},
      {"UCLs", &p.ucl_s}, {"LCLs", &p.lcl_s}, {"PrecisionInd", &p.precision},
      {"RecalcLimitAfterSamples", &p.recalc_after}, {"SampleSize", &p.sample_size}};
  for (const auto& [column, v] : numbers) Fit(table, column, *v);
  // True only the first time a code is added. A later description for the same code is not stored,
  // so it needs no fitting either.
  const bool first_of_code = lookup_codes_.insert(p.code).second;
  if (first_of_code) Fit("PartParameter", "PartParaDescription", p.description, 100);
  db::Connection& c = connection();
  if (first_of_code) {
    db::Insert(c, db::PartParameter{p.code, p.description});
    db::Insert(c, db::WOQapParameter{"WO1", "2024-03-01", 1, p.code, 1, "2"});
  }
  const db::JobParameter row{
      .job_serial_no = serial, .part_para_code = p.code, .sample_size = p.sample_size,
      .sub_group_size = p.sample_size, .lsl_value = p.lsl, .usl_value = p.usl, .lcl_xbar = p.lcl_xbar,
      .ucl_xbar = p.ucl_xbar, .lcl_r = p.lcl_r, .ucl_r = p.ucl_r, .lcl_s = p.lcl_s, .ucl_s = p.ucl_s,
      .ucl_init_xbar = p.ucl_init_xbar, .lcl_init_xbar = p.lcl_init_xbar, .ucl_r_init_value = p.ucl_init_r,
      .lcl_r_init_value = p.lcl_init_r, .job_start_date = "2024-03-01", .work_order_no = "WO1",
      .work_order_date = "2024-03-01", .qap_process_seq_no = 1, .machine_no = p.machine,
      .part_no = p.part_no, .process_code = p.process, .part_para_type = p.type,
      .precision_ind = p.precision, .sample_unit = p.sample_unit, .instrument_no = p.instrument,
      .one_sided_ind = p.one_sided, .cent_percent_insp_ind = p.cent_percent, .repetative_recalc = p.recalc,
      .recalc_limit_after_samples = p.recalc_after};
  db::Insert(c, row, TablesOf(history));
}

void JobDb::AddSample(const std::string& code, const Sample& s, bool history, int serial) {
  db::Connection& c = connection();
  const db::JobSample row{.job_serial_no = serial, .part_para_code = code, .sample_no = s.sample_no,
                          .readings = s.readings, .shift_code = s.shift, .xbar = s.xbar, .sample_range = s.range,
                          .std_deviation = s.std_dev, .homogenization_ind = s.homogenized,
                          .sample_date = s.date, .operator_name = s.op};
  db::Insert(c, row, TablesOf(history));
  if (s.remark.is_null()) return;
  // This may replace the connection `c` refers to, which is why the insert below asks for it
  // again.
  Fit("EventRemarks", "Remarks", s.remark, 500);
  db::Insert(connection(), db::EventRemark{serial, code, s.sample_no, 1, "Y", s.remark});
}

// The sample must already be in: an UPDATE that matches no row changes nothing and reports no
// error.
void JobDb::SetReading(const std::string& code, int no, int place, const Value& v, bool history) {
  // By its serial number: MariaDB refuses a subquery on the table an UPDATE changes.
  const db::JobSample numbering;
  const std::string table = history ? "HistoryJobReading" : "JobReading";
  Fit(table, "Reading", v);
  Run("UPDATE " + table + " SET Reading = ? WHERE PartParaCode = ? AND SampleNo = ? AND ReadingSerialNo = ?",
      {v, Value(code), Value(no), Value(numbering.first_reading_serial_no + place)});
}

}  // namespace brenlow::exports_test
