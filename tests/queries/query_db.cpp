/*
 * Prepares the state that an export passes from query to query and gives tests plain vectors to
 * compare. SetUp runs the fixture script and opens the sample range 0 to 10; SelectJob fills rows_
 * and StandOn picks row_ out of it. LoadDetail then depends on both request_ and row_, so a row
 * has to be chosen before it is called.
 */
#include "queries/query_db.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "value/convert.h"

namespace brenlow::queries::testing {

void QueriesTest::SetUp() {
  test::BackendTest::SetUp();
  // A skipped or failed base set-up ends here, with db_ still null and no fixture rows loaded.
  if (IsSkipped() || HasFatalFailure()) return;
  database().RunScriptFile("tests/queries/fixture.sql");
  db_ = &connection();
  request_.from_sample_no = 0;
  request_.to_sample_no = 10;
}

void QueriesTest::SelectJob(const std::string& serial, ExportKind kind, bool history, bool customer) {
  request_.job_serial_no = serial;
  request_.history = history;
  request_.customer = customer;
  rows_ = RunJobParameterQuery(*db_, request_, kind, r_);
}

void QueriesTest::StandOn(const std::string& serial, const std::string& code, bool history) {
  SelectJob(serial, ExportKind::kControlChart, history);
  for (rows_.MoveFirst(); !rows_.EOF(); rows_.MoveNext()) {
    if (ToText(rows_.Fields("PartParaCode").GetValue(), r_) == code) {
      row_ = ParameterRowReader(rows_).Read(rows_);
      return;
    }
  }
  // FAIL leaves just this function: the calling test runs on, with row_ as it was before the call.
  FAIL() << "job " << serial << " has no parameter " << code;
}

void QueriesTest::UseParameterRow(Value serial, Value code) {
  // Starts from an empty row so that no field of an earlier StandOn remains.
  row_ = core::ParameterRow{};
  row_.job_serial_no = std::move(serial);
  row_.part_para_code = std::move(code);
}

ControlParameterLoad QueriesTest::LoadDetail() {
  detail_ = RunControlParameterQuery(*db_, request_, row_, r_);
  return LoadControlParameters(detail_, row_, r_, carry_.settings, carry_.current, carry_.tolerance);
}

std::vector<Value> Column(db::Recordset& rs, const std::string& name) {
  std::vector<Value> out;
  if (rs.RecordCount() <= 0) return out;
  for (rs.MoveFirst(); !rs.EOF(); rs.MoveNext()) out.push_back(rs.Fields(name).GetValue());
  return out;
}

std::vector<std::string> TextColumn(db::Recordset& rs, const std::string& name) {
  std::vector<std::string> out;
  // A null is spelled out so that it cannot be mistaken for an empty text.
  for (const Value& v : Column(rs, name)) out.push_back(v.is_null() ? "<null>" : ToText(v, RegionalSettings::English()));
  return out;
}

std::vector<double> NumberColumn(db::Recordset& rs, const std::string& name) {
  std::vector<double> out;
  for (const Value& v : Column(rs, name)) out.push_back(v.number());
  return out;
}

std::string Lower(std::string s) {
  // tolower is undefined for negative values, hence the unsigned char parameter.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::vector<std::string> LowerNames(const db::Recordset& rs) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < rs.FieldCount(); ++i) out.push_back(Lower(rs.Fields(i).Name()));
  return out;
}

}  // namespace brenlow::queries::testing
