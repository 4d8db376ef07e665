// Ctrl-C and SIGTERM in the middle of an export.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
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
InterruptCleanup::InterruptCleanup(std::vector<std::filesystem::path> folders) : waiter_(new Waiter()) {
  Waiter& w = *waiter_;
  {
    std::lock_guard lock(written_lock);
    written.clear();
  }
  pthread_sigmask(SIG_BLOCK, &w.signals, &w.previous);
  w.thread = std::thread([&w, folders = std::move(folders)] {
    int signal = 0;
    while (sigwait(&w.signals, &signal) != 0) {
    }
    if (w.done) return;
    xlsx::StopSaves();
    for (const std::filesystem::path& folder : folders) xlsx::RemoveUnfinishedSaves(folder.string());
    TellWhatWasWritten(signal);
    ::_exit(128 + signal);
  });
}

InterruptCleanup::~InterruptCleanup() {
  Waiter& w = *waiter_;
  w.done = true;
  pthread_kill(w.thread.native_handle(), SIGTERM);
  w.thread.join();
  // A signal that came meanwhile is delivered now, as usual.
  pthread_sigmask(SIG_SETMASK, &w.previous, nullptr);
}

}  // namespace brenlow::cli
