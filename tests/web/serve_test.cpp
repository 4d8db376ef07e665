/*
 * Checks the web server from its options up to a running process. The first test needs no files:
 * it covers how a listen address parses and which options may go together. The others share a
 * scratch folder, first for the users file that AddUser writes and CheckUser reads, then for a
 * demo database behind a real server. That last test runs Serve in a second thread, talks to it
 * over loopback and ends it with a signal, so its steps depend on their order.
 */
#include "web/serve.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "brenlow/error.h"
#include "demo/demo_database.h"

namespace brenlow::web {
namespace {

namespace fs = std::filesystem;

TEST(ServeTest, ListenAddressesAndWhatTheyNeed) {
  struct Case {
    std::string listen;
    bool parses, loopback;
  };
  // Ports 1 and 65535 are accepted, 0 and 65536 are not. An IPv6 address needs its brackets, as
  // "::1:8080" does not show where the port begins.
  for (const Case& c :
       {Case{"127.0.0.1:8080", true, true}, Case{"[::1]:8080", true, true}, Case{"localhost:1", true, true},
        Case{"0.0.0.0:8080", true, false}, Case{"192.0.2.7:65535", true, false}, Case{"127.0.0.1", false, false},
        Case{"127.0.0.1:0", false, false}, Case{"127.0.0.1:65536", false, false}, Case{"::1:8080", false, false},
        Case{":8080", false, false}, Case{"127.0.0.1:80a", false, false}}) {
    const std::optional<ListenAddress> a = ParseListen(c.listen);
    EXPECT_EQ(a.has_value(), c.parses) << c.listen;
    // A refused address has no loopback flag to compare, and reading an empty optional would be
    // undefined.
    if (a) {
      EXPECT_EQ(a->loopback, c.loopback) << c.listen;
    }
  }
  // The same options object is changed step by step, so each check builds on the settings left by
  // the one before.
  ServeOptions o;
  EXPECT_FALSE(ServeProblem(o)) << "loopback needs no users";
  o.listen = "0.0.0.0:8080";
  ASSERT_TRUE(ServeProblem(o));
  EXPECT_NE(ServeProblem(o)->find("--users"), std::string::npos);
  o.no_auth = true;
  EXPECT_FALSE(ServeProblem(o));
  o.users_file = "users";
  EXPECT_TRUE(ServeProblem(o)) << "both at once";
  o.no_auth = false;
  EXPECT_FALSE(ServeProblem(o));
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at once out of each other's folder; removing
    // the folder first clears what an earlier process with the same id left behind.
    dir = fs::path(BRENLOW_BINARY_DIR) / "scratch" / ("serve-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(ServerTest, UsersFileHoldsSaltedHashesOnly) {
  const std::string file = (dir / "users").string();
  AddUser(file, "anna", "s3cret");
  AddUser(file, "ben", "s3cret");
  AddUser(file, "anna", "changed");
  std::ifstream in(file);
  std::stringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "anna replaced, not added twice";
  EXPECT_TRUE(CheckUser(text, "anna", "changed"));
  EXPECT_FALSE(CheckUser(text, "anna", "s3cret"));
  EXPECT_TRUE(CheckUser(text, "ben", "s3cret"));
  EXPECT_FALSE(CheckUser(text, "carl", "s3cret"));
  // CheckUser takes the text of the users file, not its path, so a damaged line can be given
  // directly.
  EXPECT_FALSE(CheckUser("anna:zz:1:00\n", "anna", "x")) << "a damaged line lets no one in";
  EXPECT_EQ(fs::status(file).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  // A colon separates the fields of a line, so a name may not contain one.
  EXPECT_THROW(AddUser(file, "a:b", "x"), Error);

  std::ostringstream err;
  ServeOptions o;
  o.users_file = (dir / "missing").string();
  // Serve is called in this thread and so has to return by itself: with its users file missing it
  // gives 1 instead of starting to listen.
  EXPECT_EQ(Serve(o, err), 1);
  EXPECT_NE(err.str().find("--add-user"), std::string::npos);
}

// The server itself on a loopback port: authentication, what the HTTP
// library refuses, and SIGTERM.
TEST_F(ServerTest, ServesOnLoopbackAndEndsOnSigterm) {
  const std::string db = (dir / "demo.db").string();
  demo::BuildDemoDatabase(db);
  const std::string users = (dir / "users").string();
  AddUser(users, "anna", "pw");
  ServeOptions o;
  o.site.connection = "Driver=SQLite3;Database=" + db;
  o.site.templates = BRENLOW_SOURCE_DIR "/templates";
  // Gives a port from 20000 to 39999 that differs between most processes: process id 45678 gives
  // 25678.
  const int port = 20000 + getpid() % 20000;
  o.listen = "127.0.0.1:" + std::to_string(port);
  o.users_file = users;
  o.request_timeout = 2;

  // SIGTERM is taken by the server's own waiter, in this thread too.
  sigset_t term;
  // The mask must be set before the server thread starts, because a new thread inherits it. With
  // SIGTERM unblocked in some thread, its default action could end the whole test process.
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, nullptr);
  std::ostringstream err;
  int status = -1;
  std::thread server([&] { status = Serve(o, err); });

  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(2);
  client.set_read_timeout(5);
  // Any HTTP answer ends the wait, even a 401, since a result is false only when no response came.
  // The pauses add up to 5 seconds at most.
  for (int i = 0; i < 100 && !client.Get("/"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const httplib::Result first = client.Get("/");
  ASSERT_TRUE(first) << err.str();
  EXPECT_EQ(first->status, 401);
  EXPECT_TRUE(first->has_header("WWW-Authenticate"));
  EXPECT_EQ(first->get_header_value("X-Content-Type-Options"), "nosniff");

  client.set_basic_auth("anna", "wrong");
  EXPECT_EQ(client.Get("/")->status, 401);
  // The login stays set on the client, so all its later requests carry it.
  client.set_basic_auth("anna", "pw");
  const httplib::Result page = client.Get("/jobs/1001");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
  const httplib::Result unknown = client.Get("/jobs/4242");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_NE(unknown->body.find("Job 4242 is not in the live tables"), std::string::npos) << "the site's own page";
  // "%2e%2e" decodes to ".." and the "%00" below to a NUL byte.
  EXPECT_EQ(client.Get("/jobs/1001/parameters/%2e%2e")->status, 404);
  EXPECT_EQ(client.Get("/jobs/1001/parameters/ID74%00")->status, 404);

  // The refusal may come as an error status or as a dropped connection, so both pass.
  const httplib::Result huge = client.Get("/", httplib::Headers{{"X-Big", std::string(20000, 'a')}});
  EXPECT_TRUE(!huge || huge->status >= 400) << "a header past the library's limit is refused";
  const httplib::Result long_query = client.Get("/?q=" + std::string(10000, 'a'));
  EXPECT_TRUE(!long_query || long_query->status >= 400);
  EXPECT_EQ(client.Get("/?q=" + std::string(200, 'a'))->status, 400) << "a search past its length";

  // A client that starts a request and sends no more is cut off once the
  // request timeout has passed, and the server goes on.
  const int slow = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(slow, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(slow, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  // The blank line that ends the headers is left out, so the server keeps waiting for the rest.
  const std::string start = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  ASSERT_EQ(send(slow, start.data(), start.size(), 0), static_cast<ssize_t>(start.size()));
  // Bounds recv at 10 seconds. If the server never closed the connection, the wait would pass the
  // 9 second limit below and fail the test instead of hanging it.
  timeval wait{10, 0};
  setsockopt(slow, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const auto before = std::chrono::steady_clock::now();
  // An error answer, if any, then the end of the connection.
  std::string answer;
  char buffer[512];
  // Ends on 0, when the server has closed, or on -1, for an error or the timeout set above.
  for (ssize_t got; (got = recv(slow, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(got));
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  close(slow);
  EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 4", 0) == 0) << answer;
  EXPECT_LT(waited, 9.0) << "closed by the server, not by this test's own wait";
  EXPECT_EQ(client.Get("/style.css")->status, 200);

  // The signal goes to the whole process. As this thread blocks it, it stays pending until the
  // server's waiter takes it.
  kill(getpid(), SIGTERM);
  // Joining comes before status is read and before SIGTERM is unblocked, as a signal still pending
  // then would end the process.
  server.join();
  pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
  EXPECT_EQ(status, 0) << err.str();
}

}  // namespace
}  // namespace brenlow::web
