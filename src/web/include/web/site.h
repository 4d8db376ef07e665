// The web pages of `brenlow serve`, apart from the HTTP library: a request
// (its path already percent-decoded, its query parameters decoded) goes in,
// a complete response comes out, so that routing and pages are tested and
// fuzzed without a socket.
//
// Pages: "/" the jobs (search, start-date and status filters, live or
// history, paged); "/jobs/SERIAL" one job and its parameters;
// "/jobs/SERIAL/parameters/CODE" one parameter's charts, capability and
// readings (a running job's two pages poll themselves with the ETag every
// page has, and get 304 while it is unchanged); "/jobs/SERIAL/control-chart.xlsx" and ".../histogram.xlsx" the
// workbooks, made in a private temporary folder per request. Every figure
// comes from the export's own rows (brenlow/jobs.h). Request input reaches
// the database only as bound values and never a path or a command.
#ifndef BRENLOW_WEB_SITE_H_
#define BRENLOW_WEB_SITE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brenlow/jobs.h"

namespace brenlow::web {

// What a path names. Anything that is not one of these exactly (a `..`, a
// control character, a serial number that is no number, a segment more) is
// kNotFound.
struct Route {
  enum class Kind {
    kJobs,
    kJob,
    kParameter,
    kControlChartBook,
    kHistogramBook,
    kControlChartPdf,
    kSummary,
    kStyle,
    kScript,
    kNotFound
  };
  Kind kind = Kind::kNotFound;
  std::string serial;  // digits only
  std::string code;    // printable, no '/', at most 64 bytes
};
Route RouteOf(std::string_view decoded_path);

struct WebRequest {
  std::string method = "GET";
  std::string path;  // percent-decoded
  std::multimap<std::string, std::string> params;
  std::string if_none_match;  // the If-None-Match header
};

struct WebResponse {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // beside the ones every response gets
  std::string file_name;                                     // a download's name, for Content-Disposition
};

struct SiteOptions {
  std::string connection;  // never shown: pages name no database
  std::string templates;
  int32_t max_exports = 4;  // export runs at once (pages of a job or parameter, downloads); past that 503
  int32_t connect_timeout = 15, query_timeout = 60;  // seconds, every database wait
  int32_t page_size = 50;                            // jobs per page of the list
  // The JSON summary of a control chart run ("/jobs/SERIAL/summary.json"),
  // in the host's own summary form; without it there is no such page.
  std::function<std::string(const std::string& job, const JobExportResult& run)> summary_json;
  // Renders a workbook file as a PDF file (both in the request's private
  // folder); without it ("/jobs/SERIAL/control-chart.pdf") there is no PDF.
  std::function<bool(const std::string& workbook, const std::string& pdf)> render_pdf;
};

// Thread-safe: the server calls Handle from many threads at once.
class Site {
 public:
  explicit Site(SiteOptions options);
  ~Site();
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  WebResponse Handle(const WebRequest& request);

 private:
  WebResponse Respond(const WebRequest& request);
  struct State;
  std::unique_ptr<State> state_;
};

// The headers every response carries: a policy that allows no script or
// resource from elsewhere, no sniffing, no framing, no caching.
std::vector<std::pair<std::string, std::string>> SafetyHeaders();

}  // namespace brenlow::web

#endif  // BRENLOW_WEB_SITE_H_
