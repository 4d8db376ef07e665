/*
 * Fills a quality database with generated rows, each batch between its own BEGIN and COMMIT. The
 * part parameters go in first, then a job whose parameters and samples carry the same codes,
 * because both loops count from 1 and build the code with one helper.
 */
#include "cli/long_job.h"

#include <cstdio>
#include <string>

#include "db/quality_rows.h"

namespace brenlow::cli::test {

namespace {

// Pads to five digits, so 7 gives L00007. An int takes at most eleven characters, so sixteen bytes
// hold it with the L and the terminator.
std::string Code(int p) {
  char code[16];
  std::snprintf(code, sizeof code, "L%05d", p);
  return code;
}

}  // namespace

void WritePartParameters(db::Connection& db, int parameters) {
  db.ExecuteScript("BEGIN");
  for (int p = 1; p <= parameters; ++p) db::Insert(db, db::PartParameter{Code(p), "Feature"});
  db.ExecuteScript("COMMIT");
}

void WriteJob(db::Connection& db, int32_t serial, int parameters) {
  db.ExecuteScript("BEGIN");
  db::Insert(db, db::Job{.job_serial_no = serial, .part_no = "LJ-1", .work_order_no = "WO-1",
                         .work_order_date = "2024-03-01", .job_start_date = "2024-03-04"});
  for (int p = 1; p <= parameters; ++p) {
    const std::string code = Code(p);
    db::Insert(db, db::JobParameter{.job_serial_no = serial, .part_para_code = code, .sample_size = 3,
                                    .sub_group_size = 3, .lsl_value = 9.0, .usl_value = 11.0,
                                    .nominal_value = 10.0, .part_para_type = "V", .precision_ind = 3});
    // The job number moves the middle reading by up to 0.06: 5001 % 7 is 3, which gives 10.03.
    db::Insert(db, db::JobSample{.job_serial_no = serial, .part_para_code = code, .sample_no = 1,
                                 .readings = {9.9, 10.0 + serial % 7 * 0.01, 10.1}, .sample_date = "2024-03-04 06:00:00"});
  }
  db.ExecuteScript("COMMIT");
}

void WriteLongJob(db::Connection& db, int parameters) {
  WritePartParameters(db, parameters);
  WriteJob(db, kLongJob, parameters);
}

}  // namespace brenlow::cli::test
