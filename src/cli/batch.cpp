// Many jobs at once.
#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/host.h"
#include "msgbox/printable.h"
#include "value/convert.h"

namespace brenlow::cli {

namespace fs = std::filesystem;

namespace {

// One serial number is a short line; a longer one is no jobs file.
constexpr size_t kMaxJobLine = 256;

// Orders statuses by how bad they are for a batch, without relying on the numeric values of the
// constants: a job with nothing to export outranks a success, and whatever is neither of the two
// ranks worst.
int Rank(int status) {
  switch (status) {
    case kExitOk:
      return 0;
    case kExitNothing:
      return 1;
    default:
      return 2;
  }
}

// The order of the tests matters: a complete workbook is named even when the job had errors, and
// the message is used only when no file was saved.
std::string Outcome(const ExportSummary& s) {
  if (!s.workbook.empty()) return s.status == kExitOk ? "wrote " + s.workbook : "wrote " + s.workbook + " with errors";
  if (!s.partial_workbook.empty()) return "stopped; the sheets it made are in " + s.partial_workbook;
  if (!s.message.empty()) return Printable(s.message);
  return "failed; nothing written";
}

// The five columns are filled in step, one cell each per summary, so a row lines up only while
// every pass pushes to all of them.
void PrintBatchTable(const std::vector<ExportSummary>& summaries, std::ostream& out) {
  TableColumn job{"Job", {}}, status{"Status", {}, true}, parameters{"Parameters", {}, true};
  TableColumn errors{"Errors", {}, true}, outcome{"Outcome", {}};
  for (const ExportSummary& s : summaries) {
    job.cells.push_back(Printable(s.job));
    status.cells.push_back(std::to_string(s.status));
    parameters.cells.push_back(std::to_string(s.rows.size()));
    errors.cells.push_back(std::to_string(s.errors.size()));
    outcome.cells.push_back(Outcome(s));
  }
  PrintTable({job, status, parameters, errors, outcome}, out);
}

}  // namespace

// On a tie the first argument wins, so a fold that passes its running status first keeps the
// earliest of equally bad ones.
int WorseStatus(int a, int b) { return Rank(a) >= Rank(b) ? a : b; }

namespace {

// The serial numbers of `in`, one a line: blanks around them, blank lines
// and lines starting with '#' skipped, a UTF-8 byte order mark ignored.
std::optional<std::vector<std::string>> ReadJobLines(std::istream& in, const std::string& name, std::ostream& err) {
  std::vector<std::string> jobs;
  std::string line;
  // Skipped lines are counted too, so the number in a message is the line's place in the file.
  for (int number = 1; std::getline(in, line); ++number) {
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    const std::string job(TrimBlanks(line));
    if (job.empty() || job.front() == '#') continue;
    const std::string where = "line " + std::to_string(number) + " of the jobs file " + name;
    // Tested before the text is echoed below, so an overlong line is never printed: 256 bytes
    // pass, 257 are refused.
    if (job.size() > kMaxJobLine) {
      err << "brenlow: " << where << " is too long for a serial number\n";
      return std::nullopt;
    }
    // One bad line refuses the whole list, so no job runs from a file that is only partly valid.
    if (!IsJobSerialNumber(job)) {
      err << "brenlow: " << where << ": " << Printable(job)
          << " is no job serial number (one number a line; '#' starts a comment)\n";
      return std::nullopt;
    }
    jobs.push_back(job);
  }
  // getline ends the loop on a read error just as at the end of the file; without this test a list
  // cut short would pass for a whole one.
  if (in.bad()) {
    err << "brenlow: cannot read the jobs file " << name << " to its end\n";
    return std::nullopt;
  }
  return jobs;
}

}  // namespace

// A file with only blanks and comments gives an empty list, not nullopt, which is kept for
// failures already told on err.
std::optional<std::vector<std::string>> ReadJobsFile(const fs::path& file, std::ostream& err) {
  if (file == "-") return ReadJobLines(std::cin, "on standard input", err);
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    err << "brenlow: cannot read the jobs file " << file.string() << " (check that it exists and that you may read it)\n";
    return std::nullopt;
  }
  return ReadJobLines(in, file.string(), err);
}

int RunBatch(const BatchRequest& batch, std::ostream& out, std::ostream& err) {
  InstallHostMessages();
  InterruptCleanup interrupts({batch.out_dir});
  NoteJobsFinished(0, static_cast<int>(batch.jobs.size()));
  const size_t count = batch.jobs.size();
  std::vector<ExportSummary> summaries(count);
  std::atomic<size_t> next{0};
  std::mutex print_lock;
  size_t finished = 0;
  // Standard output carries the summary alone; what was written is told on
  // standard error, and not at all when quiet.
  std::ostream no_notices(nullptr);
  std::ostream& notices = batch.common.quiet ? no_notices : err;
  auto work = [&] {
    // The atomic increment hands each index to one worker. With 3 jobs and 2 workers, 0, 1 and 2
    // are claimed, and the 3 and 4 drawn next end the loops.
    for (size_t i; (i = next++) < count;) {
      ExportRequest request = batch.common;
      request.job = batch.jobs[i];
      request.out = batch.out_dir / DefaultWorkbookName(request.job, request.kind);
      request.progress = false;
      // Each job's messages are kept together and printed when it ends.
      std::ostringstream job_notices, job_err;
      // Needs no lock: each worker writes only its own element, and the vector is never resized.
      summaries[i] = ExportJob(request, job_notices, job_err);
      // Held to the end of the pass, so the count and the job's whole block of output stay
      // together.
      std::lock_guard lock(print_lock);
      ++finished;
      NoteJobsFinished(static_cast<int>(finished), static_cast<int>(count));
      if (!job_err.str().empty()) err << "brenlow: job " << Printable(request.job) << ":\n" << job_err.str();
      // On a terminal the job's line says what it wrote: each job once.
      if (!batch.progress) notices << job_notices.str();
      if (batch.progress) {
        err << "[" << finished << "/" << count << "] job " << Printable(request.job) << ": " << Outcome(summaries[i])
            << '\n';
      }
      err.flush();
    }
  };
  // The calling thread is one of the workers: 3 jobs with parallel 8 give 3 threads, two of them
  // in the pool. Zero or less counts as 1, and without jobs the pool stays empty and work returns
  // at once.
  const size_t threads = std::min(count, static_cast<size_t>(std::max(1, batch.parallel)));
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  // The workers use this function's locals by reference, and the summaries are complete only after
  // the last join.
  for (std::thread& t : pool) t.join();

  const RegionalSettings r = LocaleRegional()->Current();
  if (batch.common.summary == SummaryForm::kTable) PrintBatchTable(summaries, out);
  int status = kExitOk;
  // Goes through the jobs in the order asked, not the order they finished; an empty batch stays
  // kExitOk.
  for (const ExportSummary& s : summaries) status = WorseStatus(status, s.status);
  if (batch.common.summary == SummaryForm::kJson) PrintSummaryDocument(summaries, status, std::string(), r, out);
  return status;
}

}  // namespace brenlow::cli
