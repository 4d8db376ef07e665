/*
 * Calls Handle on a Site directly and checks the status, headers and body of its answers. The
 * fixture builds one demo database and one Site for its whole suite, and several tests take their
 * expected figures from a run of the export on that same database instead of writing them out.
 * Tests that need other options, such as a renderer, a summary writer or no export runs, build a
 * Site of their own. TMPDIR points into the fixture's folder, so download tests can look for
 * leftovers there. One test adds a sample to the shared database, which stays for the tests after
 * it.
 */
#include "web/site.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "brenlow/jobs.h"
#include "cli/host.h"
#include "demo/demo_database.h"

namespace brenlow::web {
namespace {

namespace fs = std::filesystem;

// Counts matches that do not overlap, going on behind each one found. The text looked for must not
// be empty: the search would then advance by zero and never end.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The site on a demo database of its own, whose part name is markup, with
// the temporary folders of its downloads in a folder of the test.
class SiteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time out of each other's folders.
    // Connection() is built from this path, so it has to be set before anything below opens the
    // database.
    dir_ = fs::path(BRENLOW_BINARY_DIR) / "scratch" / ("web-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
    demo::BuildDemoDatabase((dir_ / "demo.db").string());
    db::Connection db;
    db.Open(Connection());
    // The new name holds angle brackets, an ampersand and double quotes, the characters whose
    // escaped forms the job list test looks for. It is bound as a parameter, so its quotes need no
    // care in the SQL.
    db.Execute("UPDATE Part SET PartName = ? WHERE PartNo = ?",
               std::vector<Value>{Value("<script>alert(1)</script> & \"ring\""), Value("PR-74")});
    // The environment belongs to the whole process, so this also reaches the Sites that single
    // tests build, until the suite's teardown unsets it.
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    SiteOptions options;
    options.connection = Connection();
    options.templates = BRENLOW_SOURCE_DIR "/templates";
    options.max_exports = 2;
    site_ = new Site(options);
  }
  // Runs once after the last test of the suite. The site goes first, then the folder with the
  // database it was reading.
  static void TearDownTestSuite() {
    delete site_;
    unsetenv("TMPDIR");
    fs::remove_all(dir_);
  }
  static std::string Connection() { return "Driver=SQLite3;Database=" + (dir_ / "demo.db").string(); }

  static WebResponse Get(const std::string& path, std::multimap<std::string, std::string> params = {}) {
    WebRequest r;
    r.path = path;
    r.params = std::move(params);
    return site_->Handle(r);
  }
  // Names the same database and templates as the shared site, so a direct run of the export gives
  // figures that can be compared with the site's pages.
  static JobExportRequest ExportRequest() {
    JobExportRequest r;
    r.connection_string = Connection();
    r.job = "1001";
    r.templates = BRENLOW_SOURCE_DIR "/templates";
    return r;
  }

  // Static because googletest makes a new fixture object for each test, while the folder and the
  // site are made once for the suite.
  static fs::path dir_;
  static Site* site_;
};
fs::path SiteTest::dir_;
Site* SiteTest::site_ = nullptr;

TEST_F(SiteTest, JobListSearchesFiltersAndEscapesTheDatabasesTexts) {
  const WebResponse all = Get("/");
  ASSERT_EQ(all.status, 200);
  EXPECT_NE(all.body.find("href=\"/jobs/1001\""), std::string::npos);
  EXPECT_EQ(all.body.find("<script>"), std::string::npos) << "a part name is text, never markup";
  EXPECT_NE(all.body.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;ring&quot;"), std::string::npos);

  struct Case {
    std::multimap<std::string, std::string> params;
    int status;
    bool lists;
  };
  // Each case gives the query, the status and whether job 1001 is listed. A search that finds
  // nothing is still a 200; a date or page number that is not valid is a 400. The quote in the
  // last search is plain text to look for, so it matches no job instead of all of them.
  const Case cases[] = {
      {{{"q", "ardent"}}, 200, true},
      {{{"q", "WO-2403"}}, 200, true},
      {{{"q", "nothing like it"}}, 200, false},
      {{{"status", "R"}, {"since", "2024-03-01"}, {"until", "2024-03-31"}}, 200, true},
      {{{"status", "C"}}, 200, false},
      {{{"since", "2024-03-05"}}, 200, false},
      {{{"history", "1"}}, 200, true},
      {{{"since", "March"}}, 400, false},
      {{{"until", "2024-13-01"}}, 400, false},
      {{{"page", "0"}}, 400, false},
      {{{"q", "' OR 1=1 --"}}, 200, false},
  };
  for (const Case& c : cases) {
    const WebResponse r = Get("/", c.params);
    EXPECT_EQ(r.status, c.status) << r.body;
    // The link is matched without its closing quote, so one that goes on after the job number, for
    // example with a query, counts as well.
    EXPECT_EQ(r.body.find("href=\"/jobs/1001") != std::string::npos, c.lists) << r.body;
  }
}

// The job page shows the export's own figures for each parameter, the ones
// that signal standing out.
TEST_F(SiteTest, JobPageShowsTheExportsFiguresAndMarksTheParametersThatSignal) {
  const WebResponse page = Get("/jobs/1001");
  ASSERT_EQ(page.status, 200) << page.body;
  const JobExportResult run = RunJobExport(ExportRequest());
  for (const char* code : {"GAP", "HARD", "ID74", "OD78", "THK"}) {
    EXPECT_NE(page.body.find("/jobs/1001/parameters/" + std::string(code)), std::string::npos) << code;
  }
  const auto id74 =
      std::find_if(run.rows.begin(), run.rows.end(), [](const ExportedRow& r) { return r.part_para_code == "ID74"; });
  // Has to stop the test here, since the iterator is dereferenced below.
  ASSERT_NE(id74, run.rows.end());
  char mean[32];
  // Formats the mean with the row's own number of decimals: a precision of 3 and a mean of 74.0012
  // would give a cell with 74.001. The tags take 19 of the 31 usable characters, which leaves 12
  // for the number.
  std::snprintf(mean, sizeof mean, "<td class=\"n\">%.*f</td>", id74->precision, id74->process_mean);
  EXPECT_NE(page.body.find(mean), std::string::npos) << mean;
  const size_t row = page.body.find("/parameters/ID74");
  // Goes back from the parameter's link to the nearest row start before it, so the class checked
  // is that of ID74's own row. The 18 below is the length of the expected tag.
  const size_t row_start = page.body.rfind("<tr", row);
  EXPECT_EQ(page.body.compare(row_start, 18, "<tr class=\"alert\">"), 0) << "ID74 signals";
  EXPECT_NE(page.body.find("control-chart.xlsx"), std::string::npos);

  const WebResponse unknown = Get("/jobs/4242");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_NE(unknown.body.find("type=\"search\""), std::string::npos) << "a 404 has a search box";
  EXPECT_EQ(unknown.body.find("demo.db"), std::string::npos) << "no page names the database";
  EXPECT_EQ(Get("/jobs/1001", {{"history", "1"}}).status, 200);
  EXPECT_EQ(Get("/jobs/1001", {{"rules", "all"}}).status, 400);
}

TEST_F(SiteTest, ParameterPageDrawsEverySampleAndMarksEverySignal) {
  const ParameterAnalysis analysis = AnalyseParameter(ExportRequest(), "ID74");
  ASSERT_TRUE(analysis.row);
  const ExportedRow& row = *analysis.row;
  const WebResponse page = Get("/jobs/1001/parameters/ID74");
  ASSERT_EQ(page.status, 200) << page.body;
  // Two charts of one point per sample.
  EXPECT_EQ(Count(page.body, "<circle class=\"point"), 2 * row.samples.size());
  // A point is marked once however many signals its sample has, but each chart marks its own
  // point. If sample 7 had two signals on X-bar and one on Range, that would be two marked points
  // here and three entries in the page's list of signals.
  size_t signalling = 0;
  for (const std::string chart : {"X-bar", "Range"}) {
    std::vector<int> samples;
    for (const ExportedSignal& s : row.signals) {
      if (s.chart == chart && std::find(samples.begin(), samples.end(), s.sample_no) == samples.end()) {
        samples.push_back(s.sample_no);
      }
    }
    signalling += samples.size();
  }
  EXPECT_EQ(Count(page.body, "<circle class=\"point signal\""), signalling);
  EXPECT_EQ(Count(page.body, "<li><span class=\"signal\">"), row.signals.size());
  EXPECT_NE(page.body.find("UCL " + row.ucl_xbar), std::string::npos);
  EXPECT_EQ(Count(page.body, "<line class=\"tol\""), 2u + 2u) << "LSL and USL on the X-bar chart and the histogram";
  EXPECT_EQ(Count(page.body, "<path class=\"normal\""), 1u);

  const WebResponse none = Get("/jobs/1001/parameters/ID74", {{"rules", "none"}});
  ASSERT_EQ(none.status, 200);
  EXPECT_EQ(Count(none.body, "<circle class=\"point signal\""), 0u);
  // Ten samples on two charts make the twenty points expected below.
  const WebResponse s = Get("/jobs/1001/parameters/ID74", {{"chart", "s"}, {"from", "1"}, {"to", "10"}});
  ASSERT_EQ(s.status, 200);
  EXPECT_NE(s.body.find("S chart"), std::string::npos);
  EXPECT_EQ(Count(s.body, "<circle class=\"point"), 2u * 10u);

  EXPECT_EQ(Get("/jobs/1001/parameters/NOPE").status, 404);
  EXPECT_EQ(Get("/jobs/4242/parameters/ID74").status, 404);
  // A bound that is not a number makes the request a 400, while an unknown job or parameter is a
  // 404.
  EXPECT_EQ(Get("/jobs/1001/parameters/ID74", {{"from", "../1"}}).status, 400);
  EXPECT_EQ(Get("/jobs/1001/parameters/..").status, 404);
}

TEST_F(SiteTest, DownloadsAreTheWorkbooksAndLeaveNoFileBehind) {
  struct Case {
    std::string path, name;
  };
  // The second path writes the job number with a leading zero; the file name still has to carry it
  // as 1001.
  for (const Case& c : {Case{"/jobs/1001/control-chart.xlsx", "job1001-control-chart.xlsx"},
                        Case{"/jobs/01001/histogram.xlsx", "job1001-histogram.xlsx"}}) {
    const WebResponse r = Get(c.path);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.file_name, c.name);
    EXPECT_EQ(r.body.substr(0, 2), "PK") << "a zip package";
    EXPECT_GT(r.body.size(), 10000u);
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "each request's folder is removed";
  EXPECT_EQ(Get("/jobs/4242/control-chart.xlsx").status, 404);
}

// Returns the first value whose name matches exactly, case included. A header that is absent gives
// an empty string, the same as one with an empty value.
std::string HeaderOf(const WebResponse& r, const std::string& name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return std::string();
}

// A running job's pages poll with their ETag: 304 while nothing changed, the
// page again once a sample came in.
TEST_F(SiteTest, ARunningJobsPagesShowANewSampleToTheirPoll) {
  const std::string path = "/jobs/1001/parameters/OD78";
  const WebResponse before = Get(path);
  ASSERT_EQ(before.status, 200);
  EXPECT_NE(before.body.find("<script src=\"/refresh.js\" defer></script>"), std::string::npos);
  EXPECT_EQ(Get("/").body.find("refresh.js"), std::string::npos) << "the list does not poll";
  const std::string tag = HeaderOf(before, "ETag");
  ASSERT_FALSE(tag.empty());
  // The same request, with the tag of the first page, is sent before and after the insert, so only
  // the database differs between the two answers.
  WebRequest poll;
  poll.path = path;
  poll.if_none_match = tag;
  const WebResponse unchanged = site_->Handle(poll);
  EXPECT_EQ(unchanged.status, 304);
  EXPECT_TRUE(unchanged.body.empty());

  db::Connection db;
  db.Open(Connection());
  // Sample 99 stays in the shared database after this test. Later tests have to compare figures
  // read from the same state and not count on a fixed number of OD78 samples.
  db.Execute(
      "INSERT INTO JobSample (JobSerialNo, PartParaCode, SampleNo, XBAR, SampleRange, SampleDate, Operator) "
      "VALUES (1001, 'OD78', 99, 78.03, 0.01, '2024-03-05 10:00:00', 'New Operator')");
  // The readings run from 78.027 to 78.035, so their mean is 78.031 and their range 0.008, which
  // at two decimals are the 78.03 and 0.01 stored with the sample.
  for (int i = 1; i <= 5; ++i) {
    db.Execute(
        "INSERT INTO JobReading (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading, ShiftCode) "
        "VALUES (1001, 'OD78', 99, ?, ?, 'B')",
        std::vector<Value>{Value(i), Value(78.025 + 0.002 * i)});
  }
  const WebResponse after = site_->Handle(poll);
  ASSERT_EQ(after.status, 200);
  EXPECT_NE(HeaderOf(after, "ETag"), tag);
  // One new sample adds one point to each of the two charts.
  EXPECT_EQ(Count(after.body, "<circle class=\"point"), Count(before.body, "<circle class=\"point") + 2);
  EXPECT_NE(after.body.find("New Operator"), std::string::npos);
  EXPECT_EQ(Get("/refresh.js").content_type, "text/javascript; charset=utf-8");
}

// Past its export runs the site answers 503 with Retry-After; the job list
// runs no export and is still served.
TEST(SiteLimitTest, ExportRunsPastTheLimitAre503WithRetryAfter) {
  const fs::path dir = fs::path(BRENLOW_BINARY_DIR) / "scratch" / ("web-limit-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  demo::BuildDemoDatabase((dir / "demo.db").string());
  SiteOptions options;
  options.connection = "Driver=SQLite3;Database=" + (dir / "demo.db").string();
  options.templates = BRENLOW_SOURCE_DIR "/templates";
  // With no runs allowed, the first request is already past the limit, so the test needs no
  // requests running side by side.
  options.max_exports = 0;
  Site site(options);
  for (const std::string path : {"/jobs/1001", "/jobs/1001/parameters/ID74", "/jobs/1001/histogram.xlsx"}) {
    WebRequest r;
    r.path = path;
    const WebResponse busy = site.Handle(r);
    EXPECT_EQ(busy.status, 503) << path;
    EXPECT_EQ(HeaderOf(busy, "Retry-After"), "5") << path;
    // Without a file name the refusal of a workbook is not offered as a download.
    EXPECT_TRUE(busy.file_name.empty()) << path;
  }
  WebRequest list;
  list.path = "/";
  EXPECT_EQ(site.Handle(list).status, 200);
  fs::remove_all(dir);
}

TEST(SiteLimitTest, ADatabaseThatCannotBeReadIsAPageThatNamesNoConnection) {
  SiteOptions options;
  // The folder is missing as well as the file: SQLite can create a missing file on opening, but
  // not its folder. The parts of this string are then looked for in each page.
  options.connection = "Driver=SQLite3;Database=/nonexistent/secret-folder/quality.db;Pwd=hunter2";
  options.templates = BRENLOW_SOURCE_DIR "/templates";
  options.connect_timeout = 1;
  Site site(options);
  for (const std::string path : {"/", "/jobs/1001", "/jobs/1001/parameters/ID74", "/jobs/1001/control-chart.xlsx"}) {
    WebRequest r;
    r.path = path;
    const WebResponse page = site.Handle(r);
    EXPECT_EQ(page.status, 500) << path;
    EXPECT_NE(page.body.find("could not be read"), std::string::npos) << path;
    for (const char* secret : {"secret-folder", "hunter2", "Driver="}) {
      EXPECT_EQ(page.body.find(secret), std::string::npos) << path << ": " << secret;
    }
  }
}

// The job page's figures are the JSON summary's, which is the command
// line's own document.
TEST_F(SiteTest, JobPageAndJsonSummaryShowTheSameFigures) {
  // The shared site was given no summary writer. The Site built below differs from it in having
  // one.
  EXPECT_EQ(Get("/jobs/1001/summary.json").status, 404) << "no summary without the host's writer";
  SiteOptions options;
  options.connection = Connection();
  options.templates = BRENLOW_SOURCE_DIR "/templates";
  options.summary_json = cli::SummaryJsonOf;
  Site site(options);
  WebRequest r;
  r.path = "/jobs/1001/summary.json";
  const WebResponse json = site.Handle(r);
  ASSERT_EQ(json.status, 200);
  EXPECT_EQ(json.content_type, "application/json");
  EXPECT_NE(json.body.find("\"workbook\": null"), std::string::npos);
  r.path = "/jobs/1001";
  const WebResponse page = site.Handle(r);
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("/jobs/1001/summary.json"), std::string::npos);
  for (const std::string code : {"ID74", "OD78", "THK"}) {
    const size_t at = json.body.find("\"parameter\": \"" + code + "\"");
    ASSERT_NE(at, std::string::npos) << code;
    // Finds the key after the parameter's own entry and returns the text between the quotes of its
    // value: from "cp_text": "1.33" it returns 1.33. The key is matched with its opening quote and
    // its "_text" ending, so cp does not find cpk. The check inside is an EXPECT because ASSERT
    // can only be used in a function that returns void.
    auto text_of = [&](const std::string& key) {
      const size_t from = json.body.find("\"" + key + "_text\": \"", at);
      EXPECT_NE(from, std::string::npos) << code << " " << key;
      const size_t start = json.body.find(": \"", from) + 3;
      return json.body.substr(start, json.body.find('"', start) - start);
    };
    // The page's row of the parameter holds each figure as the summary's text.
    const size_t row = page.body.find("/parameters/" + code);
    // Cuts the page at the end of this row, so an equal figure in another parameter's row cannot
    // satisfy the check.
    const std::string cells = page.body.substr(row, page.body.find("</tr>", row) - row);
    for (const std::string key : {"x_double_bar", "r_bar", "cp", "cpk"}) {
      EXPECT_NE(cells.find("<td class=\"n\">" + text_of(key) + "</td>"), std::string::npos) << code << " " << key;
    }
  }
}

// The PDF: the workbook made in the request's private folder, handed to the
// host's renderer, the PDF it made sent, the folder removed.
TEST_F(SiteTest, PdfIsTheRenderedWorkbookAndFailsAsAPage) {
  EXPECT_EQ(Get("/jobs/1001/control-chart.pdf").status, 404) << "no PDF without a renderer";
  std::string rendered;
  bool works = true;
  SiteOptions options;
  options.connection = Connection();
  options.templates = BRENLOW_SOURCE_DIR "/templates";
  // Captures by reference, so the test can read the last workbook path and switch the renderer to
  // failing between requests. The path is noted before the failure, which lets the failing request
  // be checked too. Asking for the workbook's size throws if it does not exist yet, and the
  // temporary stream closes the PDF before true is returned.
  options.render_pdf = [&](const std::string& workbook, const std::string& pdf) {
    rendered = workbook;
    if (!works) return false;
    std::ofstream(pdf) << "%PDF-1.4 from " << fs::file_size(workbook) << " bytes";
    return true;
  };
  Site site(options);
  WebRequest r;
  r.path = "/jobs/1001";
  EXPECT_NE(site.Handle(r).body.find("/jobs/1001/control-chart.pdf"), std::string::npos);
  r.path = "/jobs/1001/control-chart.pdf";
  const WebResponse pdf = site.Handle(r);
  ASSERT_EQ(pdf.status, 200) << pdf.body;
  EXPECT_EQ(pdf.content_type, "application/pdf");
  EXPECT_EQ(pdf.file_name, "job1001-control-chart.pdf");
  EXPECT_EQ(pdf.body.rfind("%PDF-1.4 from ", 0), 0u);
  EXPECT_EQ(fs::path(rendered).filename(), "job1001-control-chart.xlsx");
  // The workbook lies in a folder directly under tmp, so going up twice from its path has to give
  // tmp itself.
  EXPECT_EQ(fs::path(rendered).parent_path().parent_path(), dir_ / "tmp") << "a private folder of its own";
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));

  works = false;
  const WebResponse failed = site.Handle(r);
  EXPECT_EQ(failed.status, 500);
  // The renderer has replaced the noted path in this second request, so the folder looked for is
  // the one of the request that failed.
  EXPECT_EQ(failed.body.find(fs::path(rendered).parent_path().string()), std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

// The other tests leave the method at its default and are served; this one sets POST on a path
// that answers 200 otherwise, so the 405 comes from the method alone.
TEST_F(SiteTest, OnlyGetIsServed) {
  WebRequest post;
  post.method = "POST";
  post.path = "/";
  const WebResponse r = site_->Handle(post);
  EXPECT_EQ(r.status, 405);
  EXPECT_EQ(Get("/style.css").content_type, "text/css; charset=utf-8");
}

}  // namespace
}  // namespace brenlow::web
