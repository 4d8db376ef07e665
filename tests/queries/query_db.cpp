#include "queries/query_db.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/value/convert.h"

namespace brenlow::queries::testing {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string FixtureScript() {
  static const std::string text = ReadFile(std::string(BRENLOW_SOURCE_DIR) + "/tests/queries/fixture.sql");
  return text;
}

std::shared_ptr<db::Connection> FreshSqlite() {
  std::string path = std::string(BRENLOW_BINARY_DIR) + "/queries-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("cannot create a database file");
  ::close(fd);
  // The file goes when the last holder lets go of the connection.
  std::shared_ptr<db::Connection> conn(new db::Connection, [path](db::Connection* c) {
    delete c;
    ::unlink(path.c_str());
  });
  conn->Open("Driver=SQLite3;Database=" + path);
  conn->ExecuteScript(ReadFile(std::string(BRENLOW_SOURCE_DIR) + "/db/schema.sql"));
  return conn;
}

}  // namespace

std::vector<std::string> Backends() { return {"sqlite"}; }

std::shared_ptr<db::Connection> FreshFixtureDatabase(const std::string& backend) {
  std::shared_ptr<db::Connection> conn;
  if (backend == "sqlite") conn = FreshSqlite();
  if (!conn) return nullptr;
  conn->ExecuteScript(FixtureScript());
  return conn;
}

void QueriesTest::SetUp() {
  db_ = FreshFixtureDatabase(GetParam());
  if (!db_) GTEST_SKIP() << GetParam() << " is not available here";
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
