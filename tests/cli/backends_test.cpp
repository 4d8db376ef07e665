// The demo job copied into each database server exports the same workbooks,
// byte for byte, as from the embedded demo database; and the README's
// connection strings reach those servers as written.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "brenlow/db.h"
#include "cli/cli_fixture.h"
#include "db/quality_schema.h"
#include "support/backends.h"

namespace brenlow::cli {
namespace {

// Every table of the schema, as it names them.
std::vector<std::string> SchemaTables() {
  const std::string schema(db::QualitySchemaSql());
  const std::regex create(R"(CREATE TABLE (\w+))");
  std::vector<std::string> tables;
  for (auto m = std::sregex_iterator(schema.begin(), schema.end(), create); m != std::sregex_iterator(); ++m)
    tables.push_back((*m)[1]);
  return tables;
}

// Copies every row of every table, each value bound as it was read.
void CopyRows(db::Connection& from, db::Connection& to) {
  to.ExecuteScript("DELETE FROM StatsConstants");  // the schema's own load
  for (const std::string& table : SchemaTables()) {
    db::Recordset rs = from.Execute("SELECT * FROM " + table);
    std::string columns, marks;
    for (int32_t i = 0; i < rs.FieldCount(); ++i) {
      columns += (i ? ", " : "") + rs.Fields(i).Name();
      marks += i ? ", ?" : "?";
    }
    const std::string insert = "INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")";
    for (; !rs.EOF(); rs.MoveNext()) {
      std::vector<Value> row;
      for (int32_t i = 0; i < rs.FieldCount(); ++i) row.push_back(rs.Fields(i).GetValue());
      to.Execute(insert, row);
    }
  }
}

// The README's connection string for `backend`, with the example server,
// port, database, user and password replaced by those of the test's server.
std::string ReadmeConnectionString(test::Backend backend, const test::DatabaseServer& server,
                                   const std::string& database) {
  std::ifstream in(std::string(BRENLOW_SOURCE_DIR) + "/README.md");
  const std::string name = backend == test::Backend::kMariaDb ? "| MariaDB" : "| PostgreSQL";
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name, 0) != 0) continue;
    const size_t open = line.find("`Driver=");
    const size_t close = line.find('`', open + 1);
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string cs = line.substr(open + 1, close - open - 1);
    const std::pair<const char*, std::string> values[] = {{"Server", server.host},
                                                          {"Port", std::to_string(server.port)},
                                                          {"Database", database},
                                                          {"Uid", server.user},
                                                          {"Pwd", server.password}};
    for (const auto& [key, value] : values) {
      cs = std::regex_replace(cs, std::regex(std::string("(^|;)") + key + "=[^;]*"), "$1" + std::string(key) + "=" + value);
    }
    return cs;
  }
  return {};
}

std::string DatabaseOf(const std::string& connection_string) {
  std::smatch m;
  std::regex_search(connection_string, m, std::regex("Database=([^;]*)"));
  return m[1];
}

class ServerExportTest : public CliTest, public ::testing::WithParamInterface<test::Backend> {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    database_ = test::DatabaseOrSkip(GetParam());
    if (!database_) return;
    sqlite_ = DemoDatabase();
    db::Connection demo;
    demo.Open(sqlite_);
    CopyRows(demo, database_->connection());
  }

  // The workbook of one export, or "(missing)" with the output in a failure.
  std::string Export(const std::string& connection, const std::string& name, std::vector<std::string> more) {
    const fs::path book = dir / name;
    std::vector<std::string> args = {"export", "--connection", connection, "--job", DemoJob(), "--out",
                                     book.string(), "--from-date", "2024-03-01", "--summary", "none"};
    args.insert(args.end(), more.begin(), more.end());
    EXPECT_EQ(Cli(args), 0) << err.str();
    return FileText(book);
  }

  std::unique_ptr<test::TestDatabase> database_;
  std::string sqlite_;
};

TEST_P(ServerExportTest, DemoJobExportsTheSameBytesAsFromTheEmbeddedDatabase) {
  if (!database_) return;
  const std::vector<std::vector<std::string>> kinds = {{}, {"--kind", "Histogram", "--customer"},
                                                      {"--history", "--from-sample", "3", "--to-sample", "12"}};
  int n = 0;
  for (const std::vector<std::string>& kind : kinds) {
    ++n;
    const std::string expected = Export(sqlite_, "sqlite-" + std::to_string(n) + ".xlsx", kind);
    ASSERT_NE(expected, "(missing)");
    const std::string got = Export(database_->connection_string(), "server-" + std::to_string(n) + ".xlsx", kind);
    EXPECT_TRUE(got == expected) << "export " << n << " differs: " << got.size() << " bytes against "
                                 << expected.size();
  }
}

// Without a from-date the sheets are headed with the first sample's date,
// read alike on a server whose sample numbers are 32-bit for a to-sample
// past their range (a bound it would refuse to compare).
TEST_P(ServerExportTest, TheDefaultFromDateIsTheFirstSampleDateForAnySampleRange) {
  if (!database_) return;
  std::string books[2];
  const std::string connections[2] = {sqlite_, database_->connection_string()};
  for (int i = 0; i < 2; ++i) {
    const fs::path book = dir / ("first-date-" + std::to_string(i) + ".xlsx");
    EXPECT_EQ(Cli({"export", "--connection", connections[i], "--job", DemoJob(), "--out", book.string(),
                   "--to-sample", "3000000000", "--summary", "none"}),
              0)
        << err.str();
    books[i] = FileText(book);
  }
  ASSERT_NE(books[0], "(missing)");
  EXPECT_TRUE(books[1] == books[0]) << "the server's export differs";
}

// The listings a script reads, and the notices of a sample range that
// misses some parameters' samples, are the same on the server.
TEST_P(ServerExportTest, ListingsAndRangeNoticesMatchTheEmbeddedDatabase) {
  if (!database_) return;
  const std::string connections[2] = {sqlite_, database_->connection_string()};
  std::string listed[2], noticed[2];
  for (int i = 0; i < 2; ++i) {
    for (const std::vector<std::string>& more :
         {std::vector<std::string>{"--format", "csv"}, std::vector<std::string>{"--history", "--format", "json"},
          std::vector<std::string>{"--since", "2024-03-04", "--status", "R"}}) {
      std::vector<std::string> args = {"jobs", "--connection", connections[i]};
      args.insert(args.end(), more.begin(), more.end());
      EXPECT_EQ(Cli(args), 0) << err.str();
      listed[i] += out.str();
    }
    const fs::path book = dir / ("range-" + std::to_string(i) + ".xlsx");
    EXPECT_EQ(Cli({"export", "--connection", connections[i], "--job", DemoJob(), "--out", book.string(),
                   "--from-sample", "11", "--to-sample", "30", "--summary", "none"}),
              0)
        << err.str();
    noticed[i] = err.str();
  }
  EXPECT_NE(listed[0].find("2024-03-04,R,"), std::string::npos) << listed[0];
  EXPECT_EQ(listed[1], listed[0]);
  EXPECT_NE(noticed[0].find("GAP: no samples in 11..30; the parameter has 1..10"), std::string::npos) << noticed[0];
  EXPECT_EQ(noticed[1].substr(0, noticed[1].find("Wrote")), noticed[0].substr(0, noticed[0].find("Wrote")));
}

TEST_P(ServerExportTest, TheReadmesConnectionStringReachesTheServer) {
  if (!database_) return;
  std::string why_not;
  const test::DatabaseServer* server = test::SharedServer(GetParam(), &why_not);
  ASSERT_NE(server, nullptr) << why_not;
  const std::string cs = ReadmeConnectionString(GetParam(), *server, DatabaseOf(database_->connection_string()));
  ASSERT_FALSE(cs.empty()) << "no README row for " << test::BackendName(GetParam());
  ASSERT_EQ(Cli({"jobs", "--connection", cs}), 0) << err.str();
  EXPECT_NE(out.str().find("1001  PR-74 Piston ring 74 mm"), std::string::npos) << out.str();
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerExportTest,
                         ::testing::Values(test::Backend::kPostgres, test::Backend::kMariaDb),
                         test::BackendParamName);

}  // namespace
}  // namespace brenlow::cli
