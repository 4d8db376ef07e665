// Runs of the brenlow program against a database server that the run kills
// and starts again, or freezes for a while, at a random moment of an export
// onto a file that holds a good workbook. Each run must leave that file as
// it was or replace it with a complete workbook equal to a clean export,
// and its exit status and messages must say which. Driven by
// tests/faults/db-faults; prints the figures and exits 1 on any run that
// broke the rule.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "brenlow/db.h"
#include "brenlow/xlsx.h"
#include "cli/child_process.h"
#include "cli/long_job.h"
#include "support/backends.h"

namespace brenlow::cli::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum class Fault { kKillAndRestart, kFreeze };
const char* FaultName(Fault f) { return f == Fault::kKillAndRestart ? "killed, restarted" : "frozen"; }

struct Options {
  int runs = 20;          // per backend and fault
  int parameters = 2000;  // of the job exported
  int timeout = 2;        // --connect-timeout and --query-timeout
  unsigned seed = std::random_device{}();
  std::vector<brenlow::test::Backend> backends = {brenlow::test::Backend::kPostgres,
                                                  brenlow::test::Backend::kMariaDb};
  std::vector<Fault> faults = {Fault::kKillAndRestart, Fault::kFreeze};
  fs::path program;
  fs::path work = fs::temp_directory_path() / ("brenlow-db-faults-" + std::to_string(::getpid()));
};

// What one run came to. Only the first three keep the rule.
enum class Outcome {
  kReplaced, kKeptWithPartial, kKeptNothingMade, kLost, kFalseSuccess, kFalseFailure, kCrashed, kHung
};
const char* OutcomeName(Outcome o) {
  switch (o) {
    case Outcome::kReplaced: return "replaced by a complete workbook, status 0";
    case Outcome::kKeptWithPartial: return "kept, sheets in NAME.partial.xlsx, status 1";
    case Outcome::kKeptNothingMade: return "kept, nothing made, status 1";
    case Outcome::kLost: return "LOST: FILE neither the earlier nor a complete workbook";
    case Outcome::kFalseSuccess: return "FALSE SUCCESS: status 0 without a complete workbook";
    case Outcome::kFalseFailure: return "WRONG STATUS OR MESSAGES";
    case Outcome::kCrashed: return "CRASHED: ended by a signal, FILE kept, nothing said";
    case Outcome::kHung: return "HUNG: still running after 120 s";
  }
  return "?";
}
bool KeepsTheRule(Outcome o) { return o <= Outcome::kKeptNothingMade; }

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return in ? s.str() : std::string("(missing)");
}

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The end of a run's stderr: one that went on past a failure shows a box
// for every row.
std::string EndOf(const std::string& err) {
  return err.size() > 1500 ? "..." + err.substr(err.size() - 1500) : err;
}

class Runs {
 public:
  Runs(const Options& o, brenlow::test::Backend backend) : o_(o), backend_(backend), pick_(o.seed) {}

  // Starts the server and writes the job; false with the reason on stderr.
  bool SetUp() {
    std::string why_not;
    server_ = brenlow::test::OwnServer::Start(backend_, &why_not);
    if (!server_) return Fail("cannot start the server: " + why_not);
    database_ = brenlow::test::TestDatabase::Create(server_->server(), &why_not);
    if (!database_) return Fail(why_not);
    WriteLongJob(database_->connection(), o_.parameters);
    dir_ = o_.work / brenlow::test::BackendName(backend_);
    fs::create_directories(dir_);
    book_ = dir_ / "job.xlsx";
    // The good workbook of an earlier run differs from the export's: its
    // header names another company.
    if (!Export(dir_ / "earlier.xlsx", {"--company", "Earlier Works"})) return Fail("the earlier export failed");
    if (!TimeCleanExport()) return Fail("the clean export failed");
    if (!Export(dir_ / "clean-again.xlsx", {})) return Fail("the second clean export failed");
    earlier_ = Bytes(dir_ / "earlier.xlsx");
    clean_ = Bytes(dir_ / "clean.xlsx");
    if (clean_ != Bytes(dir_ / "clean-again.xlsx")) return Fail("two clean exports differ: no run can be judged");
    if (clean_ == earlier_) return Fail("the earlier workbook is the clean one: no run can be judged");
    return true;
  }

  std::chrono::milliseconds CleanTook() const { return Ms(clean_took_); }
  std::chrono::milliseconds FirstRowFrom() const { return Ms(first_row_[0]); }
  std::chrono::milliseconds FirstRowTo() const { return Ms(first_row_[1]); }

  Outcome Run(Fault fault, std::string* detail) {
    fs::copy_file(dir_ / "earlier.xlsx", book_, fs::copy_options::overwrite_existing);
    fs::remove(PartialPath());
    // Every other run strikes while the first row reads the job's data for
    // all rows (most of what the export reads, and where a failure is met
    // in the statistics steps), the others anywhere in the export.
    const bool in_reads = (runs_++ % 2) == 1;
    std::uniform_int_distribution<int64_t> moment(in_reads ? FirstRowFrom().count() : 0,
                                                  in_reads ? FirstRowTo().count() : CleanTook().count() * 11 / 10);
    const auto at = std::chrono::milliseconds(moment(pick_));
    RunningProgram program(Args(book_, {}));
    if (!program.started()) return *detail = "the program did not start", Outcome::kHung;
    const Clock::time_point start = Clock::now();
    // Reading its output while it waits, so that the program never blocks
    // on a full terminal; false when it ended first.
    const bool hit = program.WaitFor([&] { return Clock::now() - start >= at; }, at + 1s);
    if (hit) Inflict(fault, program);
    const ProgramOutput result = program.Finish(120s);
    RecoverServer(fault);
    ++(hit ? hits_ : misses_);
    return Judge(result, detail);
  }

  int hits() const { return hits_; }
  int misses() const { return misses_; }

 private:
  bool Fail(const std::string& why) {
    std::cerr << "db-faults: " << brenlow::test::BackendName(backend_) << ": " << why << '\n';
    return false;
  }

  fs::path PartialPath() const { return dir_ / "job.partial.xlsx"; }

  std::vector<std::string> Args(const fs::path& out, const std::vector<std::string>& more) const {
    std::vector<std::string> args = {o_.program.string(), "export", "--connection", database_->connection_string(),
                                     "--job", std::to_string(kLongJob), "--out", out.string(), "--summary", "none",
                                     "--connect-timeout", std::to_string(o_.timeout), "--query-timeout",
                                     std::to_string(o_.timeout)};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  static std::chrono::milliseconds Ms(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d);
  }

  // The clean export, timed: its whole run, and when its first row began
  // and ended, as its progress line tells.
  bool TimeCleanExport() {
    const Clock::time_point start = Clock::now();
    RunningProgram program(Args(dir_ / "clean.xlsx", {}));
    for (int row = 0; row < 2; ++row) {
      if (!program.WaitForErr("Exporting parameter " + std::to_string(row + 1) + " of", 300s)) return false;
      first_row_[row] = Clock::now() - start;
    }
    const ProgramOutput result = program.Finish(300s);
    clean_took_ = Clock::now() - start;
    if (result.exit_code != 0) std::cerr << result.err << '\n';
    return result.exit_code == 0;
  }

  bool Export(const fs::path& out, const std::vector<std::string>& more) {
    RunningProgram program(Args(out, more));
    const ProgramOutput result = program.Finish(300s);
    if (result.exit_code != 0) std::cerr << result.err << '\n';
    return result.exit_code == 0;
  }

  void Inflict(Fault fault, RunningProgram& program) {
    if (fault == Fault::kKillAndRestart) {
      server_->Signal(SIGKILL);
      // Back a moment later, perhaps while the export still runs.
      std::uniform_int_distribution<int> delay(0, 1000);
      const auto back = Clock::now() + std::chrono::milliseconds(delay(pick_));
      program.WaitFor([&] { return Clock::now() >= back; }, std::chrono::milliseconds(1001));
      server_->Restart();
      restarted_ = true;
      return;
    }
    server_->Signal(SIGSTOP);
    // Some freezes end within the limit, which the export then rides out;
    // the others outlast it.
    std::uniform_int_distribution<int> hold(100, (2 * o_.timeout + 1) * 1000);
    const auto thaw = Clock::now() + std::chrono::milliseconds(hold(pick_));
    program.WaitFor([&] { return Clock::now() >= thaw; }, std::chrono::milliseconds((2 * o_.timeout + 2) * 1000));
    server_->Signal(SIGCONT);
  }

  // Until the server takes a login again.
  void RecoverServer(Fault) {
    server_->Signal(SIGCONT);
    if (!restarted_) return;
    restarted_ = false;
    for (const Clock::time_point end = Clock::now() + 120s; Clock::now() < end;) {
      try {
        db::Connection probe;
        probe.ConnectionTimeout = 2;
        probe.Open(database_->connection_string());
        return;
      } catch (const Error&) {
        std::this_thread::sleep_for(100ms);
      }
    }
    std::cerr << "db-faults: the server did not come back within 120 s\n";
    std::exit(2);
  }

  Outcome Judge(const ProgramOutput& r, std::string* detail) {
    const std::string after = Bytes(book_);
    const bool replaced = after == clean_;
    const bool kept = after == earlier_;
    const bool partial = fs::exists(PartialPath());
    for (const fs::directory_entry& e : fs::directory_iterator(dir_)) {
      if (e.path().filename().string().rfind(".brenlow-save-", 0) == 0) {
        *detail = "a temporary file was left: " + e.path().filename().string();
        return Outcome::kLost;
      }
    }
    *detail = EndOf(r.err);
    if (!replaced && !kept) return Outcome::kLost;
    if (r.exit_code < 0) {
      *detail = "ended by signal " + std::to_string(r.signal) + " (" + strsignal(r.signal) + "): " + *detail;
      // Finish kills what is still running at its limit, and tells no signal.
      return r.signal == 0 ? Outcome::kHung : Outcome::kCrashed;
    }
    const bool box = Has(r.err, "Error: ");
    if (r.exit_code == 0) {
      if (!replaced) return Outcome::kFalseSuccess;
      return box || partial ? Outcome::kFalseFailure : Outcome::kReplaced;
    }
    // A failure: the box, then the host's line naming the server.
    const std::string server = "127.0.0.1:" + std::to_string(server_->server().port);
    if (r.exit_code != 1 || replaced || !box || !Has(r.err, "brenlow: ") || !Has(r.err, server)) {
      return Outcome::kFalseFailure;
    }
    if (!partial) return Outcome::kKeptNothingMade;
    const bool told = Has(r.err, "the sheets it made are in " + PartialPath().string() + ", and " +
                                     book_.string() + " was not changed");
    if (!told) return Outcome::kFalseFailure;
    try {
      xlsx::Workbook::Open(PartialPath().string());
    } catch (const Error& e) {
      *detail = "the partial workbook does not open: " + e.description();
      return Outcome::kLost;
    }
    return Outcome::kKeptWithPartial;
  }

  const Options& o_;
  brenlow::test::Backend backend_;
  std::mt19937 pick_;
  std::unique_ptr<brenlow::test::OwnServer> server_;
  std::unique_ptr<brenlow::test::TestDatabase> database_;
  fs::path dir_, book_;
  std::string earlier_, clean_;
  Clock::duration clean_took_{};
  Clock::duration first_row_[2]{};
  int runs_ = 0;
  bool restarted_ = false;
  int hits_ = 0, misses_ = 0;
};

std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--runs" && has_value) {
      o.runs = std::atoi(argv[++i]);
    } else if (a == "--parameters" && has_value) {
      o.parameters = std::atoi(argv[++i]);
    } else if (a == "--timeout" && has_value) {
      o.timeout = std::atoi(argv[++i]);
    } else if (a == "--seed" && has_value) {
      o.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--program" && has_value) {
      o.program = argv[++i];
    } else if (a == "--work" && has_value) {
      o.work = argv[++i];
    } else if (a == "--fault" && has_value) {
      const std::string f = argv[++i];
      if (f == "kill") {
        o.faults = {Fault::kKillAndRestart};
      } else if (f == "freeze") {
        o.faults = {Fault::kFreeze};
      } else if (f != "both") {
        return std::nullopt;
      }
    } else if (a == "--backend" && has_value) {
      const std::string b = argv[++i];
      if (b == "postgresql") {
        o.backends = {brenlow::test::Backend::kPostgres};
      } else if (b == "mariadb") {
        o.backends = {brenlow::test::Backend::kMariaDb};
      } else if (b != "both") {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
  }
  if (o.program.empty() || o.runs < 1 || o.parameters < 1 || o.timeout < 1) return std::nullopt;
  return o;
}

int Main(int argc, char** argv) {
  const std::optional<Options> parsed = Parse(argc, argv);
  if (!parsed) {
    std::cerr << "usage: db_faults --program BRENLOW [--runs N] [--parameters N] [--timeout S] [--seed N] "
                 "[--backend postgresql|mariadb|both] [--fault kill|freeze|both] [--work DIR]\n";
    return 2;
  }
  const Options& o = *parsed;
  std::cout << "seed " << o.seed << ", " << o.runs << " runs per backend and fault, a job of " << o.parameters
            << " parameters, --connect-timeout and --query-timeout " << o.timeout << " s\n";
  int broken = 0;
  for (brenlow::test::Backend backend : o.backends) {
    Runs runs(o, backend);
    if (!runs.SetUp()) return 2;
    std::cout << "\n" << brenlow::test::BackendName(backend) << " (a clean export takes "
              << runs.CleanTook().count() << " ms, its first row from " << runs.FirstRowFrom().count() << " to "
              << runs.FirstRowTo().count() << " ms)\n";
    for (Fault fault : o.faults) {
      std::map<Outcome, int> tally;
      const int hits_before = runs.hits();
      for (int i = 0; i < o.runs; ++i) {
        std::string detail;
        const Outcome outcome = runs.Run(fault, &detail);
        ++tally[outcome];
        if (!KeepsTheRule(outcome)) {
          ++broken;
          std::cout << "  run " << i + 1 << " (" << FaultName(fault) << "): " << OutcomeName(outcome) << "\n"
                    << detail << '\n';
        }
      }
      std::cout << "  server " << FaultName(fault) << ": " << o.runs << " runs, " << runs.hits() - hits_before
                << " with the fault during the export\n";
      for (const auto& [outcome, count] : tally) std::cout << "    " << count << "  " << OutcomeName(outcome) << '\n';
    }
  }
  std::cout << "\n" << (broken == 0 ? "no run lost or replaced the good workbook, none claimed a false success\n"
                                    : std::to_string(broken) + " runs broke the rule\n");
  fs::remove_all(o.work);
  return broken == 0 ? 0 : 1;
}

}  // namespace
}  // namespace brenlow::cli::test

int main(int argc, char** argv) { return brenlow::cli::test::Main(argc, argv); }
