// serve_load_bench [CLIENTS] [REQUESTS-PER-CLIENT]: the server on a loopback
// port with the demo database, CLIENTS threads each asking for the job list,
// the job page and a parameter page in turn. Prints requests a second, the
// median and slowest answer, and the answers by status: a bounded server
// answers every request, with 503 past its export runs, and none times out.
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo/demo_database.h"
#include "web/serve.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const int clients = argc > 1 ? std::atoi(argv[1]) : 50;
  const int each = argc > 2 ? std::atoi(argv[2]) : 20;
  const fs::path dir = fs::temp_directory_path() / ("brenlow-serve-load-" + std::to_string(getpid()));
  fs::create_directories(dir);
  brenlow::demo::BuildDemoDatabase((dir / "demo.db").string());

  brenlow::web::ServeOptions o;
  o.site.connection = "Driver=SQLite3;Database=" + (dir / "demo.db").string();
  o.site.templates = BRENLOW_SOURCE_DIR "/templates";
  o.site.max_exports = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  const int port = 30000 + getpid() % 20000;
  o.listen = "127.0.0.1:" + std::to_string(port);

  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, nullptr);
  std::ostringstream err;
  std::thread server([&] { brenlow::web::Serve(o, err); });
  {
    httplib::Client probe("127.0.0.1", port);
    for (int i = 0; i < 200 && !probe.Get("/style.css"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }

  const char* paths[] = {"/", "/jobs/1001", "/jobs/1001/parameters/ID74"};
  std::mutex mutex;
  std::map<int, int> statuses;  // -1: no answer
  std::vector<double> seconds;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(60);
      for (int i = 0; i < each; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const httplib::Result r = client.Get(paths[(c + i) % 3]);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::lock_guard lock(mutex);
        ++statuses[r ? r->status : -1];
        seconds.push_back(s);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  kill(getpid(), SIGTERM);
  server.join();
  fs::remove_all(dir);

  std::sort(seconds.begin(), seconds.end());
  std::printf("clients %d, requests %zu, %.2f s: %.1f requests/s\n", clients, seconds.size(), total,
              static_cast<double>(seconds.size()) / total);
  std::printf("answer: median %.1f ms, 95th %.1f ms, slowest %.1f ms\n", 1000 * seconds[seconds.size() / 2],
              1000 * seconds[seconds.size() * 95 / 100], 1000 * seconds.back());
  for (const auto& [status, n] : statuses) std::printf("status %d: %d\n", status, n);
  return statuses.count(-1) ? 1 : 0;
}
