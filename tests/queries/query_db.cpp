#include "queries/query_db.h"

#include <algorithm>
#include <cctype>

#include "platform/value/convert.h"

namespace brenlow::queries::testing {

void QueriesTest::SetUp() {
  test::BackendTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  database().RunScriptFile("tests/queries/fixture.sql");
  // The working state shares the connection the test database owns.
  db_ = std::shared_ptr<db::Connection>(std::shared_ptr<void>(), &connection());
  ws_.db = db_;
  ws_.d_lclFromSampleNo = 0;
  ws_.d_lclToSampleNo = 10;
}

void QueriesTest::SelectJob(const std::string& serial, ExportKind kind, bool history, bool customer) {
  ws_.s_lclJobSerialNo = serial;
  ws_.b_lclHistory = history ? component::kTrue : component::kFalse;
  ws_.b_lclOstrel = customer ? component::kTrue : component::kFalse;
  RunJobParameterQuery(ws_, kind, r_);
}

void QueriesTest::StandOn(const std::string& serial, const std::string& code, bool history) {
  SelectJob(serial, ExportKind::kControlChart, history);
  db::Recordset& rs = *ws_.rsParameter;
  for (rs.MoveFirst(); !rs.EOF(); rs.MoveNext()) {
    if (ToText(rs.Fields("PartParaCode").GetValue(), r_) == code) return;
  }
  FAIL() << "job " << serial << " has no parameter " << code;
}

void QueriesTest::UseParameterRow(Value serial, Value code) {
  ws_.rsParameter = std::make_shared<db::Recordset>(
      std::vector<std::string>{"JobSerialNo", "PartParaCode"}, std::vector<Value>{serial, code});
}

std::vector<Value> Column(db::Recordset& rs, const std::string& name) {
  std::vector<Value> out;
  if (rs.RecordCount() <= 0) return out;
  for (rs.MoveFirst(); !rs.EOF(); rs.MoveNext()) out.push_back(rs.Fields(name).GetValue());
  return out;
}

std::vector<std::string> TextColumn(db::Recordset& rs, const std::string& name) {
  std::vector<std::string> out;
  for (const Value& v : Column(rs, name)) out.push_back(v.is_null() ? "<null>" : ToText(v, RegionalSettings::English()));
  return out;
}

std::vector<double> NumberColumn(db::Recordset& rs, const std::string& name) {
  std::vector<double> out;
  for (const Value& v : Column(rs, name)) out.push_back(v.number());
  return out;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::vector<std::string> LowerNames(const db::Recordset& rs) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < rs.FieldCount(); ++i) out.push_back(Lower(rs.Fields(i).Name()));
  return out;
}

}  // namespace brenlow::queries::testing
