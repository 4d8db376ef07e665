// Rows of the quality database (db/schema.sql), one plain struct per table,
// and the one INSERT each table is written with. Everything that fills a
// quality database goes through here: the demo, generated benchmark jobs and
// the export tests' fixture.
//
// Columns that the schema declares NOT NULL have their own C++ type. Every
// other column is a Value: null unless the caller sets it, written as NULL,
// so a caller names only the columns it fills (designated initializers; the
// empty braces keep the compiler from asking for the rest). A Value goes to
// the database as it is: a date may be a DateTime or the stored text, and a
// test may put a text into a number column on purpose (SQLite keeps it).
//
// Values are always bound, never spliced into the text, and the statements
// are plain INSERTs that SQLite and PostgreSQL both take. A row whose key is
// present already is refused with the provider's error (kQueryRejected).
#ifndef BRENLOW_DB_QUALITY_ROWS_H_
#define BRENLOW_DB_QUALITY_ROWS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brenlow/db.h"
#include "brenlow/value.h"

namespace brenlow::db {

// Which copy of the job tables a row goes to: Job, JobParameter, JobSample and
// JobReading, or their History twins.
enum class Tables { kLive, kHistory };

struct Customer {
  std::string customer_code{};
  Value customer_name{};
};

struct Part {
  std::string part_no{};
  Value part_name{}, drawing_no{};
};

struct CustomerPart {
  std::string customer_code{}, part_no{}, customer_part_no{};
};

struct Process {
  std::string process_code{};
  Value process_description{};
};

struct Machine {
  std::string machine_no{};
  Value description{};
};

struct PartParameter {
  std::string part_para_code{};
  Value part_para_description{};
};

struct WOQapParameter {
  std::string work_order_no{};
  Value work_order_date{};  // part of the key: never null
  int32_t qap_process_seq_no = 0;
  std::string part_para_code{};
  int32_t qap_line_no = 1;
  Value sample_frequency{};
};

struct Job {
  int32_t job_serial_no = 0;
  Value part_no{}, ostrel_customer_code{}, work_order_no{}, work_order_date{}, machine_no{};
  Value job_start_date{}, job_status{};
};

// Field names follow the columns, RepetativeReCalc's spelling included.
struct JobParameter {
  int32_t job_serial_no = 0;
  std::string part_para_code{};
  Value sample_size{}, sub_group_size{};
  Value lsl_value{}, usl_value{}, nominal_value{};
  Value lcl_xbar{}, ucl_xbar{}, lcl_r{}, ucl_r{}, lcl_s{}, ucl_s{};
  Value ucl_init_xbar{}, lcl_init_xbar{}, ucl_r_init_value{}, lcl_r_init_value{};
  Value pp{}, ppk{}, cp{}, cpk{};
  Value job_start_date{}, job_start_time{}, work_order_no{}, work_order_date{}, qap_process_seq_no{};
  Value machine_no{}, part_no{}, process_code{};
  Value part_para_type{}, precision_ind{}, uom_code{}, sample_unit{}, instrument_no{};
  Value one_sided_ind{}, cent_percent_insp_ind{}, repetative_recalc{}, recalc_limit_after_samples{};
};

// A JobSample row and its JobReading rows.
struct JobSample {
  int32_t job_serial_no = 0;
  std::string part_para_code{};
  int32_t sample_no = 0;
  // One JobReading row each, numbered on from first_reading_serial_no, all
  // with shift_code.
  std::vector<double> readings{};
  int32_t first_reading_serial_no = 1;
  Value shift_code{};
  // Computed from the readings (StatisticsOf) unless given.
  std::optional<double> xbar{}, sample_range{}, std_deviation{};
  Value homogenization_ind{}, sample_date{}, operator_name{};
};

// One row of EventRemarks; the table has no history copy.
struct EventRemark {
  int32_t job_serial_no = 0;
  std::string part_para_code{};
  int32_t sample_no = 0;
  int32_t remark_serial_no = 1;
  Value machine_event{}, remarks{};
};

// What a JobSample row stores about its readings: their mean, their range and
// their standard deviation with n - 1 in the denominator. A single reading has
// a deviation of zero; a sample without readings stores zero for all three.
struct SampleStatistics {
  double xbar = 0, sample_range = 0, std_deviation = 0;
};
SampleStatistics StatisticsOf(std::span<const double> readings);

void Insert(Connection& db, const Customer& row);
void Insert(Connection& db, const Part& row);
void Insert(Connection& db, const CustomerPart& row);
void Insert(Connection& db, const Process& row);
void Insert(Connection& db, const Machine& row);
void Insert(Connection& db, const PartParameter& row);
void Insert(Connection& db, const WOQapParameter& row);
void Insert(Connection& db, const Job& row, Tables tables = Tables::kLive);
void Insert(Connection& db, const JobParameter& row, Tables tables = Tables::kLive);
// The sample row first, then its readings in order.
void Insert(Connection& db, const JobSample& row, Tables tables = Tables::kLive);
void Insert(Connection& db, const EventRemark& row);

}  // namespace brenlow::db

#endif  // BRENLOW_DB_QUALITY_ROWS_H_
