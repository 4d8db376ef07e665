// Both exports of a generated job (N variable parameters, 20 samples of 5
// readings) end to end through ClsMain, the workbook saved: wall time and
// peak resident memory of each, every run in its own process so the peaks
// do not mix.
//
//   export_bench [N ...]          default: 50 500 5000
//   export_bench --keep DIR ...   keep the databases and workbooks in DIR
//   export_bench --run DB KIND OUT  one export in this process (for profilers)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "brenlow/cls_main.h"
#include "brenlow/message_box.h"
#include "brenlow/regional.h"
#include "brenlow/spreadsheet.h"
#include "job_generator.h"

namespace {

using brenlow::spreadsheet::Application;

class KeepingFactory final : public brenlow::spreadsheet::ApplicationFactory {
 public:
  std::shared_ptr<Application> Create(std::string_view prog_id) override {
    app = brenlow::spreadsheet::DefaultApplicationFactory()->Create(prog_id);
    return app;
  }
  std::shared_ptr<Application> app;
};

// Runs one export and saves it; returns the seconds taken, or -1.
double RunExport(const std::string& db, const std::string& kind, const std::string& out) {
  const auto start = std::chrono::steady_clock::now();
  auto factory = std::make_shared<KeepingFactory>();
  brenlow::ClsMain main;
  main.SetMessageBox(brenlow::ConsoleMessageBox());
  main.SetRegionalSource(brenlow::FixedRegional(brenlow::RegionalSettings::English()));
  main.SetSpreadsheetFactory(factory);
  main.ConnectionString("Driver=SQLite3;Database=" + db);
  main.CompanyName("Northwind Brakes");
  main.JobSerialNo(std::to_string(brenlow::bench::kBenchJob));
  main.FromDate("04/03/2024");
  main.ToDate("31/03/2024");
  main.FromSampleNo(1);
  main.ToSampleNo(1000);
  main.Applicationpath(std::string(BRENLOW_SOURCE_DIR) + "/templates");
  main.Ostrel(-1);
  main.ExportTo(kind);
  main.ExportToExcel();
  if (!main.LastErrors().empty() || !factory->app) return -1;
  factory->app->ActiveWorkbook()->SaveAs(out);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Measured {
  double seconds = -1;
  double peak_mb = 0;
};

// The body in a child process; its peak memory comes from wait4.
template <class Body>
Measured InChild(Body body) {
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fd[0]);
    const double seconds = body();
    (void)!write(pipe_fd[1], &seconds, sizeof seconds);
    _exit(seconds < 0 ? 1 : 0);
  }
  close(pipe_fd[1]);
  Measured m;
  if (read(pipe_fd[0], &m.seconds, sizeof m.seconds) != sizeof m.seconds) m.seconds = -1;
  close(pipe_fd[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  m.peak_mb = usage.ru_maxrss / 1024.0;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--run") {
    const double seconds = RunExport(argv[2], argv[3], argv[4]);
    std::printf("%s %.3f s\n", argv[3], seconds);
    return seconds < 0 ? 1 : 0;
  }
  std::vector<int> sizes;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--keep" && i + 1 < argc) {
      dir = argv[++i];
    } else {
      sizes.push_back(std::atoi(arg.c_str()));
    }
  }
  if (sizes.empty()) sizes = {50, 500, 5000};
  const bool keep = !dir.empty();
  if (!keep) dir = (std::filesystem::temp_directory_path() / ("export_bench." + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);

  std::printf("%-10s %-14s %10s %10s\n", "parameters", "export", "wall s", "peak MB");
  int failures = 0;
  for (int n : sizes) {
    const std::string db = dir + "/job" + std::to_string(n) + ".db";
    const Measured made = InChild([&] {
      brenlow::bench::GenerateJob(db, n, 20);
      return 0.0;
    });
    if (made.seconds < 0) {
      std::fprintf(stderr, "generating %d parameters failed\n", n);
      return 1;
    }
    for (const char* kind : {"Histogram", "ControlChart"}) {
      const std::string out = dir + "/" + kind + std::to_string(n) + ".xlsx";
      const Measured m = InChild([&] { return RunExport(db, kind, out); });
      if (m.seconds < 0) {
        ++failures;
        std::printf("%-10d %-14s %10s %10.1f\n", n, kind, "failed", m.peak_mb);
      } else {
        std::printf("%-10d %-14s %10.3f %10.1f\n", n, kind, m.seconds, m.peak_mb);
      }
      std::fflush(stdout);
    }
  }
  if (!keep) std::filesystem::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
