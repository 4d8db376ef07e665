/*
 * Writes rows of the quality database, turning each row structure into parameterised INSERT
 * statements. An Insert overload pairs column names with the fields of its row and hands them to
 * InsertRow, which builds the SQL text and executes it with the values bound. The overloads that
 * take a Tables argument first pass through TableName, so the same column list serves the live
 * table and its history twin. A job sample is the one row that spreads over two tables, and
 * StatisticsOf supplies whichever of its statistics the caller left unset.
 */
#include "db/quality_rows.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace brenlow::db {
namespace {

using Column = std::pair<std::string_view, Value>;

// Names and values side by side, so that a column can never meet another
// column's value.
void InsertRow(Connection& db, const std::string& table, std::initializer_list<Column> columns) {
  // Table and column names are joined into the SQL as plain text, so they must come from the code
  // itself, while the values travel only as bound parameters. Two columns of Machine give "INSERT
  // INTO Machine (MachineNo, Description) VALUES (?, ?)". Names, placeholders and values grow in
  // the same pass, which keeps the nth question mark on the nth value.
  std::string sql = "INSERT INTO " + table + " (";
  std::string placeholders;
  std::vector<Value> values;
  values.reserve(columns.size());
  for (const auto& [name, value] : columns) {
    // An empty values list marks the first column, which takes no comma. This holds because
    // push_back comes last in the loop body.
    if (!values.empty()) {
      sql += ", ";
      placeholders += ", ";
    }
    sql += name;
    placeholders += "?";
    values.push_back(value);
  }
  sql += ") VALUES (" + placeholders + ")";
  db.Execute(sql, values);
}

// The schema names each history table after its live table.
std::string TableName(Tables tables, std::string_view live) {
  // The prefix goes in front: "Job" becomes "HistoryJob" for kHistory and stays "Job" otherwise.
  return (tables == Tables::kHistory ? "History" : "") + std::string(live);
}

}  // namespace

// Computes mean, range and sample standard deviation in separate passes over the readings. For 2,
// 4 and 6 the mean is 4, the range 6 - 2 = 4, the squared distances add up to 8, and the deviation
// is sqrt(8 / 2) = 2.
SampleStatistics StatisticsOf(std::span<const double> readings) {
  SampleStatistics s;
  // Without readings the defaults of SampleStatistics are returned; going on would divide by zero
  // and dereference the end iterator.
  if (readings.empty()) return s;
  const double n = static_cast<double>(readings.size());
  double sum = 0;
  for (double x : readings) sum += x;
  s.xbar = sum / n;
  const auto [lo, hi] = std::minmax_element(readings.begin(), readings.end());
  s.sample_range = *hi - *lo;
  // The divisor is n - 1, which is zero for a single reading, so the deviation then keeps its
  // default while the range comes out as 0.
  if (readings.size() > 1) {
    double squares = 0;
    for (double x : readings) squares += (x - s.xbar) * (x - s.xbar);
    s.std_deviation = std::sqrt(squares / (n - 1));
  }
  return s;
}

void Insert(Connection& db, const Customer& row) {
  InsertRow(db, "Customer", {{"CustomerCode", row.customer_code}, {"CustomerName", row.customer_name}});
}

void Insert(Connection& db, const Part& row) {
  InsertRow(db, "Part",
            {{"PartNo", row.part_no}, {"PartName", row.part_name}, {"DrawingNo", row.drawing_no}});
}

void Insert(Connection& db, const CustomerPart& row) {
  InsertRow(db, "CustomerPart",
            {{"CustomerCode", row.customer_code}, {"PartNo", row.part_no},
             {"CustomerPartNo", row.customer_part_no}});
}

void Insert(Connection& db, const Process& row) {
  InsertRow(db, "Process",
            {{"ProcessCode", row.process_code}, {"ProcessDescription", row.process_description}});
}

void Insert(Connection& db, const Machine& row) {
  InsertRow(db, "Machine", {{"MachineNo", row.machine_no}, {"Description", row.description}});
}

void Insert(Connection& db, const PartParameter& row) {
  InsertRow(db, "PartParameter",
            {{"PartParaCode", row.part_para_code}, {"PartParaDescription", row.part_para_description}});
}

void Insert(Connection& db, const WOQapParameter& row) {
  InsertRow(db, "WOQapParameter",
            {{"WorkOrderNo", row.work_order_no}, {"WorkOrderDate", row.work_order_date},
             {"QapProcessSeqNo", row.qap_process_seq_no}, {"PartParaCode", row.part_para_code},
             {"QapLineNo", row.qap_line_no}, {"SampleFrequency", row.sample_frequency}});
}

void Insert(Connection& db, const Job& row, Tables tables) {
  InsertRow(db, TableName(tables, "Job"),
            {{"JobSerialNo", row.job_serial_no}, {"PartNo", row.part_no},
             {"OstrelCustomerCode", row.ostrel_customer_code}, {"WorkOrderNo", row.work_order_no},
             {"WorkOrderDate", row.work_order_date}, {"MachineNo", row.machine_no},
             {"JobStartDate", row.job_start_date}, {"JobStatus", row.job_status}});
}

// The column strings reach the database as spelled here. Renaming one needs the same change in the
// live table and in its History table, because both are filled from this list.
void Insert(Connection& db, const JobParameter& row, Tables tables) {
  InsertRow(db, TableName(tables, "JobParameter"),
            {{"JobSerialNo", row.job_serial_no}, {"PartParaCode", row.part_para_code},
             {"SampleSize", row.sample_size}, {"SubGroupSize", row.sub_group_size}, {"LSLValue", row.lsl_value},
             {"USLValue", row.usl_value}, {"NominalValue", row.nominal_value},
             {"LCLXBar", row.lcl_xbar}, {"UCLXBar", row.ucl_xbar}, {"LCLr", row.lcl_r}, {"UCLr", row.ucl_r},
             {"LCLs", row.lcl_s}, {"UCLs", row.ucl_s}, {"UCLInitXbar", row.ucl_init_xbar},
             {"LCLInitXbar", row.lcl_init_xbar}, {"UCLRInitValue", row.ucl_r_init_value},
             {"LCLRInitValue", row.lcl_r_init_value},
             {"Pp", row.pp}, {"Ppk", row.ppk}, {"Cp", row.cp}, {"Cpk", row.cpk},
             {"JobStartDate", row.job_start_date}, {"JobStartTime", row.job_start_time},
             {"WorkOrderNo", row.work_order_no}, {"WorkOrderDate", row.work_order_date},
             {"QapProcessSeqNo", row.qap_process_seq_no}, {"MachineNo", row.machine_no},
             {"PartNo", row.part_no}, {"ProcessCode", row.process_code}, {"PartParaType", row.part_para_type},
             {"PrecisionInd", row.precision_ind}, {"UomCode", row.uom_code}, {"SampleUnit", row.sample_unit},
             {"InstrumentNo", row.instrument_no}, {"OneSidedInd", row.one_sided_ind},
             {"CentPercentInspInd", row.cent_percent_insp_ind}, {"RepetativeReCalc", row.repetative_recalc},
             {"RecalcLimitAfterSamples", row.recalc_limit_after_samples}});
}

// Writes one JobSample row, then one JobReading row for each reading. A statistic set in the row
// is stored as given, even if it differs from what the readings yield; value_or falls back to the
// computed figure for each of the three separately.
void Insert(Connection& db, const JobSample& row, Tables tables) {
  const SampleStatistics computed = StatisticsOf(row.readings);
  InsertRow(db, TableName(tables, "JobSample"),
            {{"JobSerialNo", row.job_serial_no}, {"PartParaCode", row.part_para_code},
             {"SampleNo", row.sample_no}, {"XBAR", row.xbar.value_or(computed.xbar)},
             {"SampleRange", row.sample_range.value_or(computed.sample_range)},
             {"StdDeviation", row.std_deviation.value_or(computed.std_deviation)},
             {"HomogenizationInd", row.homogenization_ind}, {"SampleDate", row.sample_date},
             {"Operator", row.operator_name}});
  const std::string readings = TableName(tables, "JobReading");
  // Serial numbers run on from the row's first one in the order of the readings: a start of 5 with
  // three readings stores 5, 6 and 7. An empty list adds no JobReading rows.
  int32_t serial = row.first_reading_serial_no;
  for (double reading : row.readings) {
    InsertRow(db, readings,
              {{"JobSerialNo", row.job_serial_no}, {"PartParaCode", row.part_para_code},
               {"SampleNo", row.sample_no}, {"ReadingSerialNo", serial++}, {"Reading", reading},
               {"ShiftCode", row.shift_code}});
  }
}

void Insert(Connection& db, const EventRemark& row) {
  InsertRow(db, "EventRemarks",
            {{"JobSerialNo", row.job_serial_no}, {"PartParaCode", row.part_para_code},
             {"SampleNo", row.sample_no}, {"RemarkSerialNo", row.remark_serial_no},
             {"MachineEvent", row.machine_event}, {"Remarks", row.remarks}});
}

}  // namespace brenlow::db
