// Generated whole jobs, exported both ways and read back: what must hold
// for any job (job_checks.h), no error for valid data, the same bytes on a
// second run and on every database backend.
//
// In the suite a bounded set runs: the fixed seeds of jobs that once
// failed, and a few more. scripts/generated-jobs runs many more through the
// same binary (--jobs N --seed S: the jobs of seeds S to S + N - 1), and
// every failure names the seed that replays it (--jobs 1 --seed J).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "brenlow/cls_main.h"
#include "brenlow/message_box.h"
#include "brenlow/regional.h"
#include "brenlow/xlsx.h"
#include "exports/export_harness.h"
#include "exports/job_db.h"
#include "jobs/generated_job.h"
#include "jobs/job_checks.h"
#include "support/backends.h"

namespace brenlow::jobs_test {
namespace {

namespace fs = std::filesystem;
using test::Backend;

// Jobs whose seeds once failed, each a case of its own: on SQLite a later
// parameter of larger samples than the one before (its rows inserted while
// the earlier sheet was finished), samples of one reading under sampling
// inspection (which gave a sigma within of 0), a parameter with one
// reading in the range (which gave a sigma overall of 0)...
constexpr uint64_t kFixedSeeds[] = {20240305, 68, 164};
// ...and on every backend a reading of -0, which PostgreSQL keeps and
// SQLite does not.
constexpr uint64_t kFixedServerSeeds[] = {166};

struct RunOptions {
  int jobs = 0;  // 0: the suite's bounded set
  uint64_t seed = 1;
  int servers_every = 10;  // every so many jobs also go to the servers
  bool null_unused_limit = false;
  // --chart s|r and --rules none|we|nelson fix what the jobs otherwise draw
  // from their seeds.
  std::string chart, rules;
  // --write-db DIR: only write each job's SQLite database into DIR, with a
  // JSON file of how the job is to be exported, for tests that export it
  // with the program itself (cached_values_test.py).
  std::string write_db;
} g_run;

// The control chart each job asks for: the range or the S chart, with no
// rules, Western Electric's or Nelson's, in turn by seed unless fixed.
ChartRequest RequestOf(uint64_t seed) {
  static const char* rules[] = {"", "we", "nelson"};
  ChartRequest r;
  r.s_chart = g_run.chart.empty() ? (seed / 3) % 2 == 1 : g_run.chart == "s";
  r.rules = g_run.rules.empty() ? rules[seed % 3] : g_run.rules == "none" ? "" : g_run.rules;
  return r;
}

// The suite's own: a few jobs of every shape, in well under a minute.
constexpr int kSuiteJobs = 10;
constexpr uint64_t kSuiteSeed = 20240304;

GeneratorOptions SqliteJobs() {
  GeneratorOptions o;
  o.null_unused_limit = g_run.null_unused_limit;
  o.max_readings = g_run.jobs == 0 ? 3000 : 8000;
  return o;
}

// What every backend can hold alike, small enough for a server's inserts.
GeneratorOptions ServerJobs() {
  GeneratorOptions o;
  o.null_unused_limit = g_run.null_unused_limit;
  o.text_readings = false;
  o.max_parameters = 4;
  o.max_readings = 1500;
  return o;
}

struct Exported {
  std::string bytes;
  std::unique_ptr<xlsx::Workbook> book;
  std::vector<std::string> errors;  // "operation: description"
  std::vector<ExportedRow> rows;     // as the observer was told them
};

fs::path WorkDir() {
  const fs::path dir = fs::temp_directory_path() / ("brenlow-generated-jobs-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

Exported Export(const GeneratedJob& job, const std::string& connection, const std::string& kind) {
  auto factory = std::make_shared<exports_test::KeepingFactory>();
  exports_test::RowRecorder recorder;
  const ChartRequest request = RequestOf(job.seed);
  ClsMain main;
  main.SetObserver(&recorder);
  main.ChartKind(request.s_chart ? "S" : "R");
  main.Rules(request.rules.empty() ? "none" : request.rules);
  main.SetMessageBox(std::make_shared<RecordingMessageBox>());
  main.SetRegionalSource(FixedRegional(RegionalSettings::English()));
  main.SetSpreadsheetFactory(factory);
  main.ConnectionString(connection);
  main.CompanyName("Brenlow Test Works");
  main.JobSerialNo(std::to_string(exports_test::kJob));
  main.FromDate("05/03/2024");
  main.ToDate("31/03/2024");
  main.FromSampleNo(job.from_sample);
  main.ToSampleNo(job.to_sample);
  main.Applicationpath(exports_test::TemplateDir());
  main.History(job.history ? -1 : 0);
  main.Ostrel(job.customer ? -1 : 0);
  main.ExportTo(kind);
  main.ExportToExcel();
  Exported out;
  out.rows = recorder.rows;
  for (const TrappedError& e : main.LastErrors()) out.errors.push_back(e.operation + ": " + e.description);
  if (factory->made.empty()) {
    out.errors.push_back("no workbook was made");
    return out;
  }
  const fs::path file = WorkDir() / ("job-" + std::to_string(job.seed) + ".xlsx");
  factory->made.back()->ActiveWorkbook()->SaveAs(file.string());
  std::ifstream in(file, std::ios::binary);
  out.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  out.book = xlsx::Workbook::Open(file.string());
  fs::remove(file);
  return out;
}

struct Exports {
  Exported chart, histogram;
};

// Both exports of the job on a fresh database of `backend`; false when the
// database could not be made.
bool ExportOn(Backend backend, const GeneratedJob& job, Exports* out) {
  exports_test::JobDb db;
  if (!db.Open(backend)) return false;
  WriteJob(job, db);
  out->chart = Export(job, db.ConnectionString(), "Control Chart");
  out->histogram = Export(job, db.ConnectionString(), "histogram");
  return true;
}

void AddErrors(const char* kind, const Exported& e, std::vector<std::string>* problems) {
  for (const std::string& error : e.errors) problems->push_back(std::string(kind) + " error: " + error);
}

// Everything the job's exports on SQLite break; the exports are kept for a
// comparison with the servers'.
std::vector<std::string> SqliteProblems(const GeneratedJob& job, Exports* on_sqlite) {
  std::vector<std::string> problems;
  if (!ExportOn(Backend::kSqlite, job, on_sqlite)) return {"no SQLite database"};
  AddErrors("control chart", on_sqlite->chart, &problems);
  AddErrors("histogram", on_sqlite->histogram, &problems);
  if (on_sqlite->chart.book) {
    for (const std::string& p : ControlChartProblems(job, *on_sqlite->chart.book)) problems.push_back(p);
    for (const std::string& p : SpcFigureProblems(job, *on_sqlite->chart.book, on_sqlite->chart.rows, RequestOf(job.seed))) {
      problems.push_back(p);
    }
  }
  if (on_sqlite->histogram.book) {
    for (const std::string& p : HistogramProblems(job, *on_sqlite->histogram.book)) problems.push_back(p);
  }
  // A second run on the same data writes the same bytes.
  Exports again;
  if (ExportOn(Backend::kSqlite, job, &again)) {
    if (again.chart.bytes != on_sqlite->chart.bytes) problems.push_back("a second control chart export wrote other bytes");
    if (again.histogram.bytes != on_sqlite->histogram.bytes) problems.push_back("a second histogram wrote other bytes");
  }
  return problems;
}

// Both workbooks of a difference are kept for a look, named in the line.
std::string Kept(const GeneratedJob& job, const std::string& what, const std::string& mine, const std::string& sqlite) {
  const fs::path dir = fs::temp_directory_path() / "brenlow-generated-jobs-kept";
  fs::create_directories(dir);
  const std::string stem = "seed-" + std::to_string(job.seed) + "-" + what;
  std::ofstream(dir / (stem + ".xlsx"), std::ios::binary) << mine;
  std::ofstream(dir / (stem + "-SQLite.xlsx"), std::ios::binary) << sqlite;
  return " (both kept in " + (dir / stem).string() + "*.xlsx)";
}

std::vector<std::string> ServerProblems(Backend backend, const GeneratedJob& job, const Exports& on_sqlite) {
  Exports on_server;
  if (!ExportOn(backend, job, &on_server)) return {std::string("no database on ") + test::BackendName(backend)};
  std::vector<std::string> problems;
  AddErrors("control chart", on_server.chart, &problems);
  AddErrors("histogram", on_server.histogram, &problems);
  const std::string on = std::string(" on ") + test::BackendName(backend);
  const std::string backend_name = test::BackendName(backend);
  if (on_server.chart.bytes != on_sqlite.chart.bytes) {
    problems.push_back("the control chart" + on + " differs from SQLite's" +
                       Kept(job, "chart-" + backend_name, on_server.chart.bytes, on_sqlite.chart.bytes));
  }
  if (on_server.histogram.bytes != on_sqlite.histogram.bytes) {
    problems.push_back("the histogram" + on + " differs from SQLite's" +
                       Kept(job, "histogram-" + backend_name, on_server.histogram.bytes, on_sqlite.histogram.bytes));
  }
  return problems;
}

void Report(const GeneratedJob& job, const std::vector<std::string>& problems) {
  if (problems.empty()) return;
  std::ostringstream text;
  text << "FAILED " << Describe(job) << "\n  replay: scripts/generated-jobs --jobs 1 --seed " << job.seed
       << (g_run.null_unused_limit ? " --null-unused-limits" : "") << (g_run.chart.empty() ? "" : " --chart " + g_run.chart)
       << (g_run.rules.empty() ? "" : " --rules " + g_run.rules);
  for (const std::string& p : problems) text << "\n  " << p;
  ADD_FAILURE() << text.str();
}

void RunSqliteJob(uint64_t seed) {
  const GeneratedJob job = GenerateJob(seed, SqliteJobs());
  Exports on_sqlite;
  Report(job, SqliteProblems(job, &on_sqlite));
}

// The servers that this process can start, each asked once.
std::vector<Backend> Servers() {
  std::vector<Backend> out;
  for (Backend b : {Backend::kPostgres, Backend::kMariaDb}) {
    std::string why;
    if (test::SharedServer(b, &why)) out.push_back(b);
  }
  return out;
}

void RunOnEveryBackend(uint64_t seed, const std::vector<Backend>& servers) {
  const GeneratedJob job = GenerateJob(seed, ServerJobs());
  Exports on_sqlite;
  std::vector<std::string> problems = SqliteProblems(job, &on_sqlite);
  for (Backend b : servers) {
    for (const std::string& p : ServerProblems(b, job, on_sqlite)) problems.push_back(p);
  }
  Report(job, problems);
}

// job-SEED.db, and job-SEED.json telling the request the job is made for.
void WriteDatabase(uint64_t seed) {
  GeneratorOptions o = SqliteJobs();
  o.max_parameters = 4;
  o.max_readings = 1500;
  const GeneratedJob job = GenerateJob(seed, o);
  exports_test::JobDb db;
  ASSERT_TRUE(db.Open(Backend::kSqlite));
  WriteJob(job, db);
  const fs::path stem = fs::path(g_run.write_db) / ("job-" + std::to_string(seed));
  fs::remove(stem.string() + ".db");
  db.Run("VACUUM INTO ?", {Value(stem.string() + ".db")});
  const ChartRequest request = RequestOf(seed);
  std::ofstream(stem.string() + ".json")
      << "{\"job\": " << exports_test::kJob << ", \"history\": " << (job.history ? "true" : "false")
      << ", \"from_sample\": " << static_cast<long>(job.from_sample) << ", \"to_sample\": "
      << static_cast<long>(job.to_sample) << ", \"chart\": \"" << (request.s_chart ? "s" : "r")
      << "\", \"rules\": \"" << (request.rules.empty() ? "none" : request.rules) << "\", \"readings\": "
      << job.ReadingCount() << "}\n";
}

TEST(GeneratedJobsTest, EveryJobExportsEachReadingOnceAndTheSameBytes) {
  if (!g_run.write_db.empty()) {
    fs::create_directories(g_run.write_db);
    for (int i = 0; i < std::max(1, g_run.jobs); ++i) WriteDatabase(g_run.seed + static_cast<uint64_t>(i));
    return;
  }
  if (g_run.jobs == 0) {
    for (uint64_t seed : kFixedSeeds) RunSqliteJob(seed);
    for (int i = 0; i < kSuiteJobs; ++i) RunSqliteJob(kSuiteSeed + static_cast<uint64_t>(i));
    return;
  }
  for (int i = 0; i < g_run.jobs; ++i) {
    RunSqliteJob(g_run.seed + static_cast<uint64_t>(i));
    if (g_run.jobs > 1 && (i + 1) % 100 == 0) std::printf("%d jobs\n", i + 1);
  }
}

TEST(GeneratedJobsTest, EveryBackendExportsTheSameBytes) {
  if (!g_run.write_db.empty()) GTEST_SKIP() << "--write-db only writes the databases";
  const std::vector<Backend> servers = Servers();
  if (servers.empty() && g_run.jobs == 0) GTEST_SKIP() << "no database server could be started";
  if (g_run.jobs == 0) {
    for (uint64_t seed : kFixedServerSeeds) RunOnEveryBackend(seed, servers);
    for (int i = 0; i < 2; ++i) RunOnEveryBackend(kSuiteSeed + 1000 + static_cast<uint64_t>(i), servers);
    return;
  }
  for (int i = 0; i < g_run.jobs; i += g_run.servers_every) RunOnEveryBackend(g_run.seed + static_cast<uint64_t>(i), servers);
}

}  // namespace
}  // namespace brenlow::jobs_test

// --jobs N --seed S [--servers-every K] [--null-unused-limits] [--chart s|r]
// [--rules none|we|nelson] [--write-db DIR], beside the test framework's own
// options.
int main(int argc, char** argv) {
  std::vector<char*> rest = {argv[0]};
  auto& run = brenlow::jobs_test::g_run;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 < argc && a == "--jobs") {
      run.jobs = std::atoi(argv[++i]);
    } else if (i + 1 < argc && a == "--seed") {
      run.seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (i + 1 < argc && a == "--chart") {
      run.chart = argv[++i];
    } else if (i + 1 < argc && a == "--rules") {
      run.rules = argv[++i];
    } else if (i + 1 < argc && a == "--write-db") {
      run.write_db = argv[++i];
    } else if (a == "--null-unused-limits") {
      run.null_unused_limit = true;
    } else if (i + 1 < argc && a == "--servers-every") {
      run.servers_every = std::max(1, std::atoi(argv[++i]));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  rest.push_back(nullptr);  // argv[argc], as the framework reads it
  ::testing::InitGoogleTest(&count, rest.data());
  const int status = RUN_ALL_TESTS();
  std::filesystem::remove_all(brenlow::jobs_test::WorkDir());
  return status;
}
