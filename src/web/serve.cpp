// The site on cpp-httplib: its limits, the safety headers, authentication
// and the signals that end it.
#include "web/serve.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <signal.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>

namespace brenlow::web {

namespace {

constexpr size_t kMaxBody = 64 * 1024;  // the site takes no uploads

// Empty when the text is no whole number of four-character groups, which is all EVP_DecodeBlock
// takes, or when it finds a character outside the alphabet. The limit of 1024 also keeps the cast
// to int in range.
std::optional<std::string> DecodeBase64(const std::string& text) {
  if (text.empty() || text.size() > 1024 || text.size() % 4 != 0) return std::nullopt;
  // Every four characters give three bytes, padding included, so the buffer holds all that
  // EVP_DecodeBlock writes: 8 characters need 6 bytes.
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  size_t size = static_cast<size_t>(n);
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;  // the padding decodes to zeros
  out.resize(size);
  return out;
}

bool Authorised(const httplib::Request& req, const std::string& users) {
  const std::string header = req.get_header_value("Authorization");
  if (header.rfind("Basic ", 0) != 0) return false;
  const std::optional<std::string> pair = DecodeBase64(header.substr(6));
  if (!pair) return false;
  // The first colon splits the pair, so a password may hold colons but a user name may not:
  // "ann:a:b" is user "ann" with password "a:b".
  const size_t colon = pair->find(':');
  if (colon == std::string::npos) return false;
  return CheckUser(users, pair->substr(0, colon), pair->substr(colon + 1));
}

// Every response leaves through here, the site's own, the 401 and the library's refusals, so the
// safety headers are set in one place.
void Send(const WebResponse& out, httplib::Response& res) {
  res.status = out.status;
  for (const auto& [name, value] : SafetyHeaders()) res.set_header(name, value);
  for (const auto& [name, value] : out.headers) res.set_header(name, value);
  // The name goes between the quotes unescaped, so whoever fills file_name must keep quotes and
  // control characters out of it. Site builds it from digits and fixed text.
  if (!out.file_name.empty()) res.set_header("Content-Disposition", "attachment; filename=\"" + out.file_name + "\"");
  res.set_content(out.body, out.content_type);
}

}  // namespace

// Splits HOST:PORT, where an IPv6 host must stand in brackets. Empty for text of another shape or
// a port outside 1 to 65535.
std::optional<ListenAddress> ParseListen(const std::string& text) {
  ListenAddress a;
  size_t colon;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
    // "[::1]:8080" has its bracket at 4, so the host is the 3 characters "::1" and the port starts
    // after the colon at 5.
    a.host = text.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    a.host = text.substr(0, colon);
    // A colon left in the host means IPv6 without brackets: in "::1:8080" nothing tells the port
    // from the last group of the address, so it is refused.
    if (a.host.find(':') != std::string::npos) return std::nullopt;
  }
  const std::string port = text.substr(colon + 1);
  // Five digits at most, so std::stoi can neither throw nor overflow; 99999 passes here and fails
  // the range check below.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  a.port = std::stoi(port);
  if (a.port < 1 || a.port > 65535) return std::nullopt;
  a.loopback = a.host == "127.0.0.1" || a.host == "::1" || a.host == "localhost";
  return a;
}

// The first reason not to start, or empty. Serve depends on the address check here when it parses
// the same text again.
std::optional<std::string> ServeProblem(const ServeOptions& o) {
  const std::optional<ListenAddress> address = ParseListen(o.listen);
  if (!address) return "--listen " + o.listen + ": give HOST:PORT, e.g. 127.0.0.1:8080 or [::1]:8080";
  if (o.no_auth && !o.users_file.empty()) return "--users and --no-auth exclude each other";
  if (!address->loopback && !o.no_auth && o.users_file.empty()) {
    return "--listen " + o.listen +
           " is reachable from other machines: give --users FILE (basic authentication, "
           "behind a TLS reverse proxy) or, on a network you trust, --no-auth";
  }
  // Site sizes its export slots and its connection pool by this number: with 0 every export would
  // be answered as busy.
  if (o.site.max_exports < 1) return "--max-exports must be 1 or more";
  return std::nullopt;
}

// Blocks until the server is stopped. Returns 2 for options that cannot work, 1 when the users
// file or the address fails, 0 after a normal end.
int Serve(const ServeOptions& options, std::ostream& err) {
  if (const std::optional<std::string> problem = ServeProblem(options)) {
    err << "brenlow: " << *problem << '\n';
    return 2;
  }
  // Read once, before the server starts: a change to the users file counts from the next start.
  std::string users;
  if (!options.users_file.empty()) {
    std::ifstream in(options.users_file);
    if (!in) {
      err << "brenlow: cannot read the users file " << options.users_file
          << ": `brenlow serve --add-user NAME --users FILE` makes it\n";
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    users = text.str();
  }
  // Cannot be empty: ServeProblem has parsed the same text.
  const ListenAddress address = *ParseListen(options.listen);
  // The signals are taken by one thread of their own, so that none lands on
  // a worker in the middle of a request; blocked before any thread starts.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &ending, &previous);

  Site site(options.site);
  httplib::Server server;
  server.set_read_timeout(options.request_timeout, 0);
  server.set_write_timeout(options.request_timeout, 0);
  server.set_keep_alive_timeout(5);
  server.set_payload_max_length(kMaxBody);
  const bool authenticate = !options.users_file.empty();
  // Captures the locals by reference, which holds because listen_after_bind returns within this
  // function, before any of them is destroyed.
  auto handle = [&](const httplib::Request& req, httplib::Response& res) {
    if (authenticate && !Authorised(req, users)) {
      WebResponse refused;
      refused.status = 401;
      refused.body = "<!DOCTYPE html><title>Sign in</title><p>This server needs a user name and password.</p>";
      refused.headers.emplace_back("WWW-Authenticate", "Basic realm=\"Brenlow\", charset=\"UTF-8\"");
      Send(refused, res);
      return;
    }
    WebRequest w;
    w.method = req.method;
    w.path = req.path;
    w.params = req.params;
    w.if_none_match = req.get_header_value("If-None-Match");
    Send(site.Handle(w), res);
  };
  // One pattern for every path: RouteOf, not the library, decides what exists. The library sends
  // HEAD requests to the Get handlers too.
  server.Get(".*", handle);
  // What the library refuses by itself (a request line or headers too long,
  // a method without a handler): a page too, with the same headers.
  // The library calls this for every status from 400 on: the site's own
  // error pages have a body and stay as they are.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    WebResponse page;
    page.status = res.status;
    page.body = "<!DOCTYPE html><title>Refused</title><p>The server refused this request (" +
                std::to_string(res.status) + ").</p>";
    Send(page, res);
  });
  // Bound before the stopper thread starts, so that this early return has no thread to join and
  // only the signal mask to restore.
  if (!server.bind_to_port(address.host, address.port)) {
    err << "brenlow: cannot listen on " << options.listen << ": the address is in use or not this machine's\n";
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return 1;
  }
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&ending, &signal);
    // Makes listen_after_bind below return.
    server.stop();
  });
  err << "brenlow: serving on http://"
      << (address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host) << ":" << address.port
      << "/ (SIGTERM or Ctrl-C ends it)\n";
  server.listen_after_bind();
  // A stop that came from elsewhere leaves the waiter: wake it.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return 0;
}

}  // namespace brenlow::web
