// Any decoded request path through the router, and any text through the
// page escaper: a route holds only what its shape allows (a serial number
// of digits, a code without '/', control bytes or a dot segment), and an
// escaped text can never open a tag or close an attribute.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "html.h"
#include "web/site.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const brenlow::web::Route route = brenlow::web::RouteOf(text);
  for (char c : route.serial) {
    if (c < '0' || c > '9') std::abort();
  }
  if (route.code == "." || route.code == "..") std::abort();
  for (char c : route.code) {
    if (c <= ' ' || c == '/' || c == '\\' || static_cast<unsigned char>(c) >= 127) std::abort();
  }
  const std::string escaped = brenlow::web::Escape(text);
  if (escaped.find_first_of("<>\"'") != std::string::npos) std::abort();
  const std::string encoded = brenlow::web::UrlEncode(text);
  if (encoded.find_first_of("<>\"'&/ ") != std::string::npos) std::abort();
  return 0;
}
