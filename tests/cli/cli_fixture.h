// The fixture of the command-line tests: a scratch folder per test, the
// host run in-process, and the program itself.
#ifndef BRENLOW_TESTS_CLI_CLI_FIXTURE_H_
#define BRENLOW_TESTS_CLI_CLI_FIXTURE_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/host.h"
#include "demo/demo_database.h"

namespace brenlow::cli {

namespace fs = std::filesystem;

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A connection in the caller's environment must not leak into the cases.
    unsetenv(kConnectionVariable);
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

  std::string DemoJob() const { return std::to_string(demo::kDemoJobSerialNo); }

  // A file of `text` in the test folder.
  fs::path WriteFile(const std::string& name, const std::string& text) {
    fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  fs::path dir;
  std::ostringstream out, err;
};

// Sets an environment variable for one scope, and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The program itself, with stderr on a pseudo-terminal or on a file.
class ProgramTest : public CliTest {
 protected:
  fs::path Program() const { return fs::path(BRENLOW_BINARY_DIR) / "src" / "cli" / "brenlow"; }
};

// The whole file, or "(missing)".
inline std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "(missing)";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether `json` is a summary as share/brenlow/summary.schema.json
// describes it (Python's jsonschema judges; `scratch` takes the file).
inline bool MatchesSummarySchema(const std::string& json, const fs::path& scratch) {
  const fs::path file = scratch / "summary-to-validate.json";
  std::ofstream(file, std::ios::binary) << json;
  const std::string check =
      "/usr/bin/python3 -c 'import json,sys,jsonschema; jsonschema.validate(json.load(open(sys.argv[1])), "
      "json.load(open(sys.argv[2])))' '" + file.string() + "' '" BRENLOW_SOURCE_DIR "/share/brenlow/summary.schema.json'";
  return std::system(check.c_str()) == 0;
}

}  // namespace brenlow::cli

#endif  // BRENLOW_TESTS_CLI_CLI_FIXTURE_H_
