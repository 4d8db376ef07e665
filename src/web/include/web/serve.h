// `brenlow serve`: the site (web/site.h) on an HTTP server, safe by
// default. It listens on loopback unless told otherwise; any other address
// needs a users file (HTTP basic authentication, meant behind a TLS reverse
// proxy) or an explicit no-auth. Every request is bounded in time, export
// runs are bounded in number, and SIGTERM or SIGINT finishes the requests
// in flight, then ends the server.
#ifndef BRENLOW_WEB_SERVE_H_
#define BRENLOW_WEB_SERVE_H_

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "web/site.h"

namespace brenlow::web {

struct ServeOptions {
  SiteOptions site;
  std::string listen = "127.0.0.1:8080";  // HOST:PORT; [::1]:PORT for IPv6
  std::string users_file;                 // lines NAME:SALT:HASH (AddUser writes them)
  bool no_auth = false;
  int32_t request_timeout = 30;  // seconds to read a request or write a response
};

// HOST and PORT of a --listen text; nullopt when it is no such pair.
struct ListenAddress {
  std::string host;
  int port = 0;
  bool loopback = false;
};
std::optional<ListenAddress> ParseListen(const std::string& text);

// Why the options cannot be served as they are, or nullopt.
std::optional<std::string> ServeProblem(const ServeOptions& options);

// Serves until a signal ends it; returns the exit status. Messages on `err`.
int Serve(const ServeOptions& options, std::ostream& err);

// Users: a salted hash of each password (PBKDF2-HMAC-SHA256). AddUser adds
// or replaces NAME in FILE (made readable by its owner only).
void AddUser(const std::string& file, const std::string& name, const std::string& password);
// True when FILE has NAME with this password.
bool CheckUser(const std::string& file_text, const std::string& name, const std::string& password);

}  // namespace brenlow::web

#endif  // BRENLOW_WEB_SERVE_H_
