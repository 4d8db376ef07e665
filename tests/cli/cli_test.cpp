#include "cli/host.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "demo/demo_database.h"
#include "platform/db/quality_schema.h"

namespace brenlow::cli {
namespace {

namespace fs = std::filesystem;

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(BRENLOW_BINARY_DIR) / "scratch" / ("cli-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  int Cli(std::vector<std::string> args) {
    args.insert(args.begin(), "brenlow");
    out.str("");
    err.str("");
    return cli::Run(args, out, err);
  }

  std::string DemoDatabase() {
    std::string path = (dir / "demo.db").string();
    demo::BuildDemoDatabase(path);
    return "Driver=SQLite3;Database=" + path;
  }

  fs::path dir;
  std::ostringstream out, err;
};

TEST_F(CliTest, UsageErrorsExitWithTwo) {
  std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"export", "--job", "1", "--out", "x.xlsx"},  // no connection
      {"export", "--connection", "c", "--job", "1", "--out", "x.xlsx", "--from-sample", "abc"},
      {"export", "--connection", "c", "--job", "1", "--out", "x.xlsx", "--bogus"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    EXPECT_EQ(Cli(args), kExitUsage);
    EXPECT_NE(err.str().find("--help"), std::string::npos);
  }
}

TEST_F(CliTest, HelpShowsExamples) {
  EXPECT_EQ(Cli({"--help"}), kExitOk);
  EXPECT_NE(out.str().find("Examples:"), std::string::npos);
  EXPECT_NE(out.str().find("brenlow export --connection"), std::string::npos);
}

TEST_F(CliTest, ExportWritesTheWorkbookAndExitsWithZero) {
  std::string connection = DemoDatabase();
  for (const char* kind : {"Histogram", "ControlChart"}) {
    SCOPED_TRACE(kind);
    fs::path file = dir / (std::string(kind) + ".xlsx");
    EXPECT_EQ(Cli({"export", "--connection", connection, "--job", std::to_string(demo::kDemoJobSerialNo),
                   "--kind", kind, "--from-sample", "1", "--to-sample", "100", "--out",
                   file.string()}),
              kExitOk)
        << err.str();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_GT(fs::file_size(file), 0u);
    EXPECT_EQ(err.str(), "");
  }
}

TEST_F(CliTest, ErrorBoxGoesToStderrAndExitsWithOne) {
  const std::string secret = "s3cret-Password";
  fs::path file = dir / "never.xlsx";
  EXPECT_EQ(Cli({"export", "--connection",
                 "Driver=SQLite3;Database=" + (dir / "missing.db").string() + ";PWD=" + secret,
                 "--job", "1", "--out", file.string()}),
            kExitFailed);
  EXPECT_NE(err.str().find("Error: "), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find(secret), std::string::npos) << "connection string leaked";
  EXPECT_EQ(out.str().find(secret), std::string::npos);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(CliTest, JobWithoutParameterRowsWritesNoFile) {
  std::string connection = db::CreateSqliteFile((dir / "quality.db").string());
  {
    db::Connection conn;
    conn.Open(connection);
    db::CreateQualityDatabase(conn);
  }
  fs::path file = dir / "empty.xlsx";
  EXPECT_EQ(Cli({"export", "--connection", connection, "--job", "99", "--out", file.string()}),
            kExitOk);
  EXPECT_FALSE(fs::exists(file));
  std::string notice = err.str();
  EXPECT_NE(notice.find("no parameter rows"), std::string::npos) << notice;
  EXPECT_EQ(std::count(notice.begin(), notice.end(), '\n'), 1);
}

TEST_F(CliTest, RegisterAndUnregisterTheServer) {
  fs::path registry = dir / "registry";
  setenv("BRENLOW_REGISTRY", registry.c_str(), 1);
  EXPECT_EQ(Cli({"register"}), kExitOk) << err.str();
  std::ifstream in(registry);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line.rfind("Brenlow.ClsMain\t", 0), 0u) << line;
  EXPECT_NE(line.find("libBrenlow.so"), std::string::npos);
  EXPECT_EQ(Cli({"unregister"}), kExitOk) << err.str();
  EXPECT_EQ(fs::file_size(registry), 0u);
  unsetenv("BRENLOW_REGISTRY");
}

TEST_F(CliTest, DemoBuildsItsDatabaseAndBothWorkbooks) {
  fs::path demo = dir / "demo";
  EXPECT_EQ(Cli({"demo", "--dir", demo.string()}), kExitOk) << err.str();
  for (const char* file : {"demo.db", "histogram.xlsx", "control-chart.xlsx"}) {
    EXPECT_TRUE(fs::exists(demo / file)) << file;
  }
  // A second run rebuilds the demo's own files.
  EXPECT_EQ(Cli({"demo", "--dir", demo.string()}), kExitOk) << err.str();
}

}  // namespace
}  // namespace brenlow::cli
