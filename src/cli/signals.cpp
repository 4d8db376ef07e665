// Ctrl-C and SIGTERM in the middle of an export.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brenlow/xlsx.h"
#include "cli/host.h"

namespace brenlow::cli {

namespace {

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
  return set;
}

// The signal the destructor wakes the waiter with. Sent to the waiter
// alone: had it used one of the ending signals, a user's signal that came
// just before could be taken for it and lost.
constexpr int kWake = SIGUSR1;

// The ending signal pending on the process, or 0.
int PendingEndingSignal() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return 0;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    if (sigismember(&pending, s) == 1) return s;
  }
  return 0;
}

// The files written while an InterruptCleanup is in effect.
std::mutex written_lock;
std::vector<std::filesystem::path> written;

void Say(const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// What the signal thread tells besides the files: whether a progress line
// may be on the terminal, and how many of a batch's jobs had finished.
std::atomic<bool> progress_drawn{false};
std::atomic<int> jobs_finished{0}, jobs_total{0};

// The progress line erased, then one line saying that the run was cut
// short and how far it had come.
void TellInterrupted(int signal) {
  // Held to the end: no progress line is drawn over the message. A writer
  // stuck on a full pipe is not waited for long.
  [[maybe_unused]] const bool locked = ProgressLineLock().try_lock_for(std::chrono::seconds(1));
  if (progress_drawn) Say("\r\x1b[2K");
  const char* name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
  std::string line = std::string("brenlow: interrupted by ") + name;
  if (jobs_total > 0) {
    line += ": " + std::to_string(jobs_finished.load()) + " of " + std::to_string(jobs_total.load()) +
            " jobs finished";
  }
  Say(line + "\n");
}

// Each file is complete and in place: the export that wrote it has done
// its work, and the status alone would have the user think otherwise.
void TellWhatWasWritten(int signal) {
  std::lock_guard lock(written_lock);
  const char* name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
  for (const std::filesystem::path& file : written) {
    Say("brenlow: " + file.string() + " was written in full before " + name + " ended brenlow\n");
  }
}

}  // namespace

std::timed_mutex& ProgressLineLock() {
  static std::timed_mutex lock;
  return lock;
}

void NoteJobsFinished(int finished, int total) {
  jobs_finished = finished;
  jobs_total = total;
}

void NoteFileWritten(const std::filesystem::path& file) {
  std::lock_guard lock(written_lock);
  written.push_back(file);
}

struct InterruptCleanup::Waiter {
  sigset_t signals = EndingSignals();
  sigset_t previous{};
  std::atomic<bool> done{false};
  std::thread thread;
};

// The signals are blocked in every thread and taken by one of their own
// (threads made later, such as a database driver's, inherit the block), so
// the cleanup runs as ordinary code while the export goes on in the main
// thread. Saves are stopped first: one renaming its file into place is
// waited for and has finished its file, which stays and is named; one under
// way loses its temporary file and fails.
InterruptCleanup::InterruptCleanup(std::vector<std::filesystem::path> folders, bool progress)
    : waiter_(new Waiter()) {
  Waiter& w = *waiter_;
  {
    std::lock_guard lock(written_lock);
    written.clear();
  }
  progress_drawn = progress;
  jobs_finished = 0;
  jobs_total = 0;
  sigset_t blocked = w.signals;
  sigaddset(&blocked, kWake);
  pthread_sigmask(SIG_BLOCK, &blocked, &w.previous);
  w.thread = std::thread([&w, blocked, folders = std::move(folders)] {
    int signal = 0;
    while (true) {
      if (sigwait(&blocked, &signal) != 0) continue;
      if (signal != kWake) break;
      if (!w.done) continue;  // not ours
      // The end has come; a user's signal that came before it still counts.
      signal = PendingEndingSignal();
      if (signal == 0) return;
      sigwait(&w.signals, &signal);
      break;
    }
    xlsx::StopSaves();
    for (const std::filesystem::path& folder : folders) xlsx::RemoveUnfinishedSaves(folder.string());
    TellInterrupted(signal);
    TellWhatWasWritten(signal);
    ::_exit(128 + signal);
  });
}

InterruptCleanup::~InterruptCleanup() {
  Waiter& w = *waiter_;
  w.done = true;
  pthread_kill(w.thread.native_handle(), kWake);
  w.thread.join();
  // A signal that comes from now on is delivered as usual.
  pthread_sigmask(SIG_SETMASK, &w.previous, nullptr);
}

}  // namespace brenlow::cli
