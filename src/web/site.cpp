// Site::Handle: the route chosen, its query values checked, the database
// read through the public API on a pooled connection, export runs counted.
#include "web/site.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "brenlow/error.h"
#include "brenlow/jobs.h"
#include "html.h"
#include "pages.h"

namespace brenlow::web {

namespace fs = std::filesystem;

namespace {

// A query value failing its check: the page says which and how it is written.
struct BadQuery {
  // Written without a final full stop, which Respond adds.
  std::string text;
};

// A parameter that is absent reads the same as an empty one, so callers test for empty alone.
std::string Param(const WebRequest& request, const std::string& name) {
  const auto it = request.params.find(name);
  return it == request.params.end() ? std::string() : it->second;
}

// True for an empty text too: callers rule that out first.
bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Gives the fallback or one of the allowed words exactly as listed, so later code needs no check
// of its own. Other text throws, with a message such as "chart must be one of r, s".
std::string OneOf(const WebRequest& request, const std::string& name, std::initializer_list<const char*> allowed,
                  const char* fallback) {
  const std::string v = Param(request, name);
  if (v.empty()) return fallback;
  for (const char* a : allowed) {
    if (v == a) return v;
  }
  std::string list;
  for (const char* a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
  throw BadQuery{name + " must be one of " + list};
}

// Digits or empty, kept as text because the pages carry it on in their links. At most nine digits,
// so ExportRequest can convert it without a range error.
std::string SampleNumber(const WebRequest& request, const std::string& name) {
  const std::string v = Param(request, name);
  if (v.empty()) return v;
  if (v.size() > 9 || !AllDigits(v)) throw BadQuery{name + " must be a sample number"};
  return v;
}

// Puts the raw text in *text before checking it, for the form to show again, and returns the date
// or, for an empty text, nothing.
std::optional<DateTime> Day(const WebRequest& request, const std::string& name, std::string* text) {
  *text = Param(request, name);
  if (text->empty()) return std::nullopt;
  const std::string& t = *text;
  // The length is tested first, so the fixed positions exist, and the digit tests keep std::stoi
  // below from throwing. "2024-03-07" gives 2024, 3 and 7.
  const bool shape = t.size() == 10 && t[4] == '-' && t[7] == '-' && AllDigits(t.substr(0, 4)) &&
                     AllDigits(t.substr(5, 2)) && AllDigits(t.substr(8, 2));
  DateTime d;
  if (shape) {
    d.year = std::stoi(t.substr(0, 4));
    d.month = std::stoi(t.substr(5, 2));
    d.day = std::stoi(t.substr(8, 2));
  }
  if (!shape || d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) {
    throw BadQuery{name + " must be a date written yyyy-mm-dd"};
  }
  return d;
}

// Only the exact value "1" chooses the history tables; any other value means the live ones.
bool History(const WebRequest& request) { return Param(request, "history") == "1"; }

// The last character stays, so "0042" becomes "42" and "000" becomes "0", not an empty text.
std::string WithoutLeadingZeros(std::string_view s) {
  while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
  return std::string(s);
}

WebResponse Html(int status, std::string body) {
  WebResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// Used in two ways: returned when no export slot is free, and thrown by State::Connection when no
// pooled connection came free in time.
WebResponse Busy() {
  WebResponse r = Html(503, ProblemPage("Busy",
                                        "As many workbooks are being made as the server allows at once. "
                                        "Try again in a few seconds."));
  r.headers.emplace_back("Retry-After", "5");
  return r;
}

// Pooled connections: at most `size` open, each used by one request at a
// time, a request waiting for one at most `wait`.
class ConnectionPool {
 public:
  // Opens nothing yet: connections are made on demand. Idle connections, those in use and
  // free_slots_ together always add up to `size`, which is what caps the number open.
  ConnectionPool(const SiteOptions& o, size_t size) : options_(o), free_slots_(size) {}

  // Null when none became free in time.
  std::shared_ptr<db::Connection> Acquire() {
    std::unique_ptr<db::Connection> c;
    {
      std::unique_lock lock(mutex_);
      // Either an idle connection or the right to open a new one will do. The predicate is tested
      // under the lock, so a false wake-up only goes on waiting.
      if (!ready_.wait_for(lock, std::chrono::seconds(options_.connect_timeout),
                           [&] { return !idle_.empty() || free_slots_ > 0; })) {
        return nullptr;
      }
      // An open connection is preferred; a slot is spent only when none is idle.
      if (!idle_.empty()) {
        c = std::move(idle_.back());
        idle_.pop_back();
      } else {
        --free_slots_;
      }
    }
    // Opened after the lock is released, so that a slow database does not hold up requests that
    // return or take other connections.
    if (!c) {
      try {
        c = std::make_unique<db::Connection>();
        c->ConnectionTimeout = options_.connect_timeout;
        c->CommandTimeout = options_.query_timeout;
        c->Open(options_.connection);
      } catch (...) {
        // The slot was already taken: without this, each failed opening would shrink the pool by
        // one for good.
        Release(nullptr);
        throw;
      }
    }
    // The deleter returns the connection to the pool instead of closing it. It keeps `this`, so
    // the pool must outlive every pointer it hands out.
    return std::shared_ptr<db::Connection>(
        c.release(), [this](db::Connection* done) { Release(std::unique_ptr<db::Connection>(done)); });
  }

 private:
  // Null: a connection that could not be opened gives its slot back.
  void Release(std::unique_ptr<db::Connection> c) {
    {
      std::lock_guard lock(mutex_);
      if (c) {
        idle_.push_back(std::move(c));
      } else {
        ++free_slots_;
      }
    }
    // One connection or slot came back, so one waiter is enough to wake.
    ready_.notify_one();
  }

  // A reference: the options must outlive the pool, which State ensures by declaring them first.
  const SiteOptions& options_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::unique_ptr<db::Connection>> idle_;
  // Connections that may still be opened, not those idle.
  size_t free_slots_;
};

// A slot of the export runs; empty when all were taken.
class ExportSlots {
 public:
  explicit ExportSlots(int32_t n) : free_(std::max(0, n)) {}
  // Ownership of one slot, given back by the destructor, so that every return and exception frees
  // it. It moves but does not copy, or one slot would be given back twice.
  struct Slot {
    ExportSlots* owner = nullptr;
    Slot() = default;
    explicit Slot(ExportSlots* o) : owner(o) {}
    // The source is left empty, so its destructor gives nothing back.
    Slot(Slot&& other) noexcept : owner(std::exchange(other.owner, nullptr)) {}
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (owner) owner->Give();
    }
    explicit operator bool() const { return owner != nullptr; }
  };
  // Does not wait: a request that finds no slot is told at once to try again, and no thread is
  // held up by long exports.
  Slot TryTake() {
    std::lock_guard lock(mutex_);
    if (free_ == 0) return Slot();
    --free_;
    return Slot(this);
  }

 private:
  void Give() {
    std::lock_guard lock(mutex_);
    ++free_;
  }
  std::mutex mutex_;
  int32_t free_;
};

// The run-time error of a file or folder that cannot be reached.
constexpr int32_t kPathAccess = 75;

// A folder only this process may enter, removed with all it holds.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::string pattern = (fs::temp_directory_path() / "brenlow-serve-XXXXXX").string();
    // mkdtemp writes the real name over the six X characters in place and makes the folder with
    // access for its owner alone.
    if (mkdtemp(pattern.data()) == nullptr) throw Error(kPathAccess, "no temporary folder could be made");
    path_ = pattern;
  }
  ~PrivateFolder() {
    // The overload with an error code does not throw for a file it cannot remove, as an exception
    // leaving a destructor would end the process.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

// What the requests share. The member order matters: the pool refers to the options, so they are
// built before it and destroyed after it.
struct Site::State {
  explicit State(SiteOptions o)
      : options(std::move(o)),
        pool(options, static_cast<size_t>(options.max_exports) + 4),
        slots(options.max_exports) {}

  WebResponse Jobs(const WebRequest& request);
  WebResponse Job(const Route& route, const WebRequest& request);
  WebResponse Parameter(const Route& route, const WebRequest& request);
  WebResponse Book(const Route& route, const WebRequest& request);
  WebResponse Summary(const Route& route, const WebRequest& request);

  // Never null: a wait that runs out is thrown as a finished response, which Respond catches and
  // sends.
  std::shared_ptr<db::Connection> Connection() {
    std::shared_ptr<db::Connection> c = pool.Acquire();
    if (!c) throw Busy();
    return c;
  }
  std::optional<JobListing> FindJob(const std::string& serial, bool history) {
    JobFilter filter;
    filter.search = WithoutLeadingZeros(serial);
    for (JobListing& job : ListJobs(*Connection(), history, filter)) {
      // The search may bring back other jobs too, so the serial numbers are compared whole, with
      // leading zeros off both sides: "0042" in the path finds job "42".
      if (WithoutLeadingZeros(job.serial_no) == WithoutLeadingZeros(serial)) return std::move(job);
    }
    return std::nullopt;
  }
  // The export reads on a connection of the pool, which it holds until the
  // request is done with it.
  JobExportRequest ExportRequest(const std::string& serial, const ChartQuery& q) {
    JobExportRequest r;
    r.connection_string = options.connection;
    r.connection = Connection();
    r.job = serial;
    r.templates = options.templates;
    r.rules = q.rules;
    r.chart = q.chart;
    r.history = q.history;
    // An empty text leaves the bound of the request unset.
    if (!q.from_sample.empty()) r.from_sample = std::stod(q.from_sample);
    if (!q.to_sample.empty()) r.to_sample = std::stod(q.to_sample);
    r.connect_timeout = options.connect_timeout;
    r.query_timeout = options.query_timeout;
    return r;
  }

  SiteOptions options;
  ConnectionPool pool;
  ExportSlots slots;
};

namespace {

// The handlers call this before they touch the database, so a bad value costs no connection and no
// export slot.
ChartQuery ChartQueryOf(const WebRequest& request) {
  ChartQuery q;
  q.history = History(request);
  q.rules = OneOf(request, "rules", {"we", "nelson", "none"}, "we");
  q.chart = OneOf(request, "chart", {"r", "s"}, "r");
  q.from_sample = SampleNumber(request, "from");
  q.to_sample = SampleNumber(request, "to");
  return q;
}

// The serial number comes from RouteOf and is digits only. The page points to the other set of
// tables, where the job may be.
WebResponse UnknownJob(const std::string& serial, bool history) {
  return Html(404, ProblemPage("No such job", "Job " + serial + " is not in the " + (history ? "history" : "live") +
                                                  " tables. Search for it, or look in the " +
                                                  (history ? "live" : "history") + " tables."));
}

bool NewerFirst(const JobListing& a, const JobListing& b) {
  // A job without a start date gets a value below any real date and so comes last.
  const double da = a.start_date ? a.start_date->ToSerial() : -1e300;
  const double db = b.start_date ? b.start_date->ToSerial() : -1e300;
  if (da != db) return da > db;
  // Serial numbers are compared as numbers without converting them: the longer is greater, then
  // the text decides. "1000" comes before "999", and "999" before "998".
  if (a.serial_no.size() != b.serial_no.size()) return a.serial_no.size() > b.serial_no.size();
  return a.serial_no > b.serial_no;
}

}  // namespace

// Fills two things side by side: `q` with the texts as typed, for the form, and `filter` with the
// checked values, for the database.
WebResponse Site::State::Jobs(const WebRequest& request) {
  JobsQuery q;
  JobFilter filter;
  q.search = Param(request, "q");
  if (q.search.size() > 100) throw BadQuery{"the search is too long"};
  filter.search = q.search;
  filter.since = Day(request, "since", &q.since);
  filter.until = Day(request, "until", &q.until);
  q.status = Param(request, "status");
  if (q.status.size() > 4) throw BadQuery{"status must be a status code such as R or C"};
  if (!q.status.empty()) filter.statuses = {q.status};
  q.history = History(request);
  const std::string page = Param(request, "page");
  // The length and digits are tested before std::stoi runs, so it cannot throw; page 0 is refused.
  if (!page.empty() && (page.size() > 6 || !AllDigits(page) || std::stoi(page) < 1)) {
    throw BadQuery{"page must be a page number"};
  }
  q.page = page.empty() ? 1 : std::stoi(page);
  // The connection is a temporary and returns to the pool at the end of this statement, before the
  // sorting and the page.
  std::vector<JobListing> jobs = ListJobs(*Connection(), q.history, filter);
  std::stable_sort(jobs.begin(), jobs.end(), NewerFirst);
  // JobsPage gets the whole sorted list, with the page number in `q` and the page size.
  return Html(200, JobsPage(jobs, q, options.page_size));
}

WebResponse Site::State::Job(const Route& route, const WebRequest& request) {
  const ChartQuery q = ChartQueryOf(request);
  const std::optional<JobListing> job = FindJob(route.serial, q.history);
  if (!job) return UnknownJob(route.serial, q.history);
  const JobParameters parameters = ListParameters(*Connection(), route.serial, q.history);
  // Named, so that it lasts to the end of the function: a temporary would give the slot back
  // before the export ran. Taken only after the job is found, so that unknown jobs use none.
  const ExportSlots::Slot slot = slots.TryTake();
  if (!slot) return Busy();
  const JobExportResult run = RunJobExport(ExportRequest(route.serial, q));
  return Html(200, JobPage(*job, parameters.parameters, run.rows, q, static_cast<bool>(options.render_pdf)));
}

WebResponse Site::State::Parameter(const Route& route, const WebRequest& request) {
  const ChartQuery q = ChartQueryOf(request);
  const std::optional<JobListing> job = FindJob(route.serial, q.history);
  if (!job) return UnknownJob(route.serial, q.history);
  const ExportSlots::Slot slot = slots.TryTake();
  if (!slot) return Busy();
  const ParameterAnalysis analysis = AnalyseParameter(ExportRequest(route.serial, q), route.code);
  // No row has two meanings: with errors the reading failed, a 500; without any the job simply
  // lacks this parameter, a 404.
  if (!analysis.row) {
    if (!analysis.errors.empty()) {
      return Html(
          500, ProblemPage("Not analysed", "The parameter could not be read: " + analysis.errors.front().description));
    }
    return Html(404,
                ProblemPage("No such parameter", "Job " + job->serial_no + " has no parameter " + route.code + "."));
  }
  return Html(200, ParameterPage(*job, *analysis.row, q));
}

// Makes the workbook in a private folder, renders it as a PDF if asked, and returns the file's
// bytes as a download.
WebResponse Site::State::Book(const Route& route, const WebRequest& request) {
  const ChartQuery q = ChartQueryOf(request);
  if (!FindJob(route.serial, q.history)) return UnknownJob(route.serial, q.history);
  const bool pdf = route.kind == Route::Kind::kControlChartPdf;
  // Answered before a slot is taken, as no export could help.
  if (pdf && !options.render_pdf) return Html(404, ProblemPage("Not found", "This server makes no PDF."));
  // True for the PDF as well, which is rendered from the control chart workbook.
  const bool control_chart = route.kind != Route::Kind::kHistogramBook;
  const ExportSlots::Slot slot = slots.TryTake();
  if (!slot) return Busy();
  JobExportRequest export_request = ExportRequest(route.serial, q);
  export_request.kind = control_chart ? "ControlChart" : "Histogram";
  const JobExportResult run = RunJobExport(export_request);
  spreadsheet::Workbook* book = run.workbook();
  // Without a workbook the first error gives the reason; with no error recorded, the page says
  // that the job has no rows.
  if (run.stopped() || book == nullptr) {
    const std::string why = run.errors.empty() ? "the job has no parameter rows" : run.errors.front().description;
    return Html(500, ProblemPage("No workbook", "The workbook could not be made: " + why));
  }
  // The name is made of the checked serial number alone.
  const std::string name =
      "job" + WithoutLeadingZeros(route.serial) + (control_chart ? "-control-chart.xlsx" : "-histogram.xlsx");
  // Removed on every way out of the function, exceptions included, so what is sent must be read
  // into the body before the return.
  const PrivateFolder folder;
  const fs::path file = folder.path() / name;
  book->SaveAs(file.string());
  fs::path sent = file;
  WebResponse r;
  r.content_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  if (pdf) {
    // Beside the workbook, under the same name: job42-control-chart.xlsx gives
    // job42-control-chart.pdf.
    sent = fs::path(file).replace_extension(".pdf");
    // The renderer's own message names the private folder: the page does not.
    if (!options.render_pdf(file.string(), sent.string())) {
      return Html(500, ProblemPage("No PDF", "The workbook was made, but it could not be rendered as a PDF."));
    }
    r.content_type = "application/pdf";
  }
  std::ifstream in(sent, std::ios::binary);
  r.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A file name marks the response as a download: Send adds Content-Disposition, and Handle gives
  // it no ETag.
  r.file_name = sent.filename().string();
  return r;
}

WebResponse Site::State::Summary(const Route& route, const WebRequest& request) {
  // Without the callback the path is answered with the same page as an unknown address.
  if (!options.summary_json) return Html(404, ProblemPage("Not found", "There is no page at this address."));
  const ChartQuery q = ChartQueryOf(request);
  if (!FindJob(route.serial, q.history)) return UnknownJob(route.serial, q.history);
  const ExportSlots::Slot slot = slots.TryTake();
  if (!slot) return Busy();
  WebResponse r;
  r.content_type = "application/json";
  r.body = options.summary_json(route.serial, RunJobExport(ExportRequest(route.serial, q)));
  return r;
}

Site::Site(SiteOptions options) : state_(std::make_unique<State>(std::move(options))) {}
// Defined here, where State is complete: the unique_ptr needs the whole type to delete it.
Site::~Site() = default;

namespace {

// A page's ETag: a digest of its body, so that a poll learns of any change.
// FNV-1a: not secret, only different for different pages.
std::string ETagOf(const std::string& body) {
  uint64_t h = 1469598103934665603ull;
  // The cast keeps bytes from 128 up from being sign-extended, which would flip the upper bits of
  // the hash where char is signed.
  for (char c : body) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  // Two quotes, 16 hex digits and the final NUL take 19 characters.
  char text[24];
  std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(h));
  return text;
}

}  // namespace

// Adds the ETag to what Respond made. The page is made in full even when the answer is 304: that
// saves the transfer, not the database work.
WebResponse Site::Handle(const WebRequest& request) {
  WebResponse r = Respond(request);
  // Errors and downloads carry no tag.
  if (r.status != 200 || !r.file_name.empty()) return r;
  const std::string tag = ETagOf(r.body);
  r.headers.emplace_back("ETag", tag);
  if (request.if_none_match == tag) {
    r.status = 304;
    r.body.clear();
  }
  return r;
}

// Turns the request into a response, and the failures listed below into error pages: the handlers
// throw and need no error pages for bad values or a lost database.
WebResponse Site::Respond(const WebRequest& request) {
  if (request.method != "GET" && request.method != "HEAD") {
    WebResponse r = Html(405, ProblemPage("Not allowed", "This server only shows pages: it takes GET requests."));
    r.headers.emplace_back("Allow", "GET, HEAD");
    return r;
  }
  const Route route = RouteOf(request.path);
  try {
    switch (route.kind) {
      case Route::Kind::kJobs:
        return state_->Jobs(request);
      case Route::Kind::kJob:
        return state_->Job(route, request);
      case Route::Kind::kParameter:
        return state_->Parameter(route, request);
      case Route::Kind::kControlChartBook:
      case Route::Kind::kHistogramBook:
      case Route::Kind::kControlChartPdf:
        return state_->Book(route, request);
      case Route::Kind::kSummary:
        return state_->Summary(route, request);
      case Route::Kind::kStyle: {
        WebResponse r;
        r.content_type = "text/css; charset=utf-8";
        r.body = std::string(StyleSheet());
        return r;
      }
      case Route::Kind::kScript: {
        WebResponse r;
        r.content_type = "text/javascript; charset=utf-8";
        r.body = std::string(RefreshScript());
        return r;
      }
      case Route::Kind::kNotFound:
        break;
    }
    // Reached by kNotFound alone, as every other case returns.
    return Html(404, ProblemPage("Not found", "There is no page at this address."));
  } catch (const BadQuery& bad) {
    return Html(400, ProblemPage("Bad request", bad.text + "."));
  } catch (const WebResponse& busy) {
    return busy;
  } catch (const Error& e) {
    // The description is the database's or the export's; it never holds
    // the connection string.
    return Html(500, ProblemPage("Database error", "The database could not be read: " + e.description()));
  } catch (const std::exception&) {
    // The exception's own text is left out of the page.
    return Html(500, ProblemPage("Server error", "The page could not be made."));
  }
}

// Send puts these on every response. The policy starts from 'none', so a new kind of content, such
// as a font, needs its own entry, and inline scripts or styles do not run: they must come from the
// site's own files.
std::vector<std::pair<std::string, std::string>> SafetyHeaders() {
  return {{"Content-Security-Policy",
           "default-src 'none'; style-src 'self'; script-src 'self'; connect-src 'self'; img-src 'self' data:; "
           "form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
          {"X-Content-Type-Options", "nosniff"},
          {"X-Frame-Options", "DENY"},
          {"Referrer-Policy", "no-referrer"},
          {"Cache-Control", "no-store"}};
}

}  // namespace brenlow::web
