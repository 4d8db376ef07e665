// Paths to routes: only the exact shapes the site serves; anything else is
// no route, so that no request text is ever taken for a file or a folder.
#include <algorithm>

#include "web/site.h"

namespace brenlow::web {

namespace {

constexpr size_t kMaxSegment = 64;

bool IsSerial(std::string_view s) {
  return !s.empty() && s.size() <= 10 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A parameter code as the tables store it: printable ASCII, which a
// decoded path could otherwise fill with control bytes or a NUL.
bool IsCode(std::string_view s) {
  if (s.empty() || s.size() > kMaxSegment || s == "." || s == "..") return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c > ' ' && c < 127 && c != '/' && c != '\\'; });
}

std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t from = 1;
  while (from <= path.size()) {
    const size_t slash = path.find('/', from);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    out.push_back(path.substr(from, end - from));
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  return out;
}

}  // namespace

Route RouteOf(std::string_view path) {
  Route route;
  if (path.empty() || path.front() != '/' || path.size() > 512) return route;
  if (path == "/") {
    route.kind = Route::Kind::kJobs;
    return route;
  }
  if (path == "/style.css") {
    route.kind = Route::Kind::kStyle;
    return route;
  }
  if (path == "/refresh.js") {
    route.kind = Route::Kind::kScript;
    return route;
  }
  const std::vector<std::string_view> s = Segments(path);
  if (s.size() < 2 || s[0] != "jobs" || !IsSerial(s[1])) return route;
  route.serial = std::string(s[1]);
  if (s.size() == 2) {
    route.kind = Route::Kind::kJob;
  } else if (s.size() == 3 && s[2] == "control-chart.xlsx") {
    route.kind = Route::Kind::kControlChartBook;
  } else if (s.size() == 3 && s[2] == "histogram.xlsx") {
    route.kind = Route::Kind::kHistogramBook;
  } else if (s.size() == 3 && s[2] == "control-chart.pdf") {
    route.kind = Route::Kind::kControlChartPdf;
  } else if (s.size() == 3 && s[2] == "summary.json") {
    route.kind = Route::Kind::kSummary;
  } else if (s.size() == 4 && s[2] == "parameters" && IsCode(s[3])) {
    route.kind = Route::Kind::kParameter;
    route.code = std::string(s[3]);
  } else {
    route.serial.clear();
  }
  return route;
}

}  // namespace brenlow::web
