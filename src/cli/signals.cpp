// Ctrl-C and SIGTERM in the middle of an export.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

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

}  // namespace

struct InterruptCleanup::Waiter {
  sigset_t signals = EndingSignals();
  sigset_t previous{};
  std::atomic<bool> done{false};
  std::thread thread;
};

// The signals are blocked in every thread and taken by one of their own
// (threads made later, such as a database driver's, inherit the block), so
// the cleanup runs as ordinary code while the export goes on in the main
// thread. A save that had renamed its file into place already has finished
// FILE, which stays; one under way loses its temporary file and fails.
InterruptCleanup::InterruptCleanup(std::vector<std::filesystem::path> folders) : waiter_(new Waiter()) {
  Waiter& w = *waiter_;
  pthread_sigmask(SIG_BLOCK, &w.signals, &w.previous);
  w.thread = std::thread([&w, folders = std::move(folders)] {
    int signal = 0;
    while (sigwait(&w.signals, &signal) != 0) {
    }
    if (w.done) return;
    for (const std::filesystem::path& folder : folders) xlsx::RemoveUnfinishedSaves(folder.string());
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
