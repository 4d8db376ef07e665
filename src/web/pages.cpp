/*
 * Writes the job list, the job page, the parameter page and the problem page as HTML strings, from
 * listings and exported rows the caller has already fetched. Each function builds a body from
 * small helpers and hands it to Page, which adds the frame. Cell inserts its argument as HTML, so
 * text is escaped before it gets there, while numbers go through Figure, which shows a missing one
 * as a dash. ChartQuery::Links carries the chart choices from page to page, so that following a
 * link keeps them. Job and parameter pages of a running job ask Page for the refresh script.
 */
#include "pages.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "charts.h"
#include "html.h"

namespace brenlow::web {

namespace {

// The result is ready for HTML: a date is written to the minute, text is escaped, and a value of
// another type gives an empty string.
std::string DateText(const Value& v) {
  if (v.is_datetime()) {
    const DateTime& t = v.datetime();
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    return text;
  }
  if (v.is_text()) return Escape(v.text());
  return "";
}

// Joins the two with a space, but uses one alone when the other is empty, so no stray space
// appears. The result is already escaped and must not be escaped again.
std::string Named(const std::string& code, const std::string& name) {
  if (name.empty()) return Escape(code);
  if (code.empty()) return Escape(name);
  return Escape(code + " " + name);
}

std::string Cell(std::string_view html, bool number = false) {
  return std::string(number ? "<td class=\"n\">" : "<td>") + std::string(html) + "</td>";
}

// The flag right-aligns a heading and should match the flag given to Cell for the same column.
// Names are inserted unescaped, so they must be plain literals.
std::string Head(std::initializer_list<std::pair<const char*, bool>> names) {
  std::string row = "<thead><tr>";
  for (const auto& [name, number] : names)
    row += std::string(number ? "<th class=\"n\"" : "<th") + " scope=\"col\">" + name + "</th>";
  return row + "</tr></thead>";
}

std::optional<double> NumberIn(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The whole text has to be a number: "74.017" gives 74.017, but "74.017 mm" or a text without
  // digits gives nothing.
  if (end == text.c_str() || *end != '\0') return std::nullopt;
  return v;
}

// The value is evaluated even when the flag is false, so a caller must not dereference a missing
// row in it; JobPage passes 0 in that case.
std::optional<double> If(bool defined, double v) { return defined ? std::optional(v) : std::nullopt; }

std::string JobHeader(const JobListing& job, bool history) {
  std::string html = "<h1>Job " + Escape(job.serial_no) + (history ? " (history)" : "") + "</h1><dl class=\"job\">";
  // The value goes in as HTML, so free text has to be escaped by the caller, directly or through
  // Named.
  auto item = [&](const char* name, const std::string& value) {
    html += "<dt>" + std::string(name) + "</dt><dd>" + value + "</dd>";
  };
  item("Part", Named(job.part_no, job.part_name));
  item("Customer", Named(job.customer_code, job.customer_name));
  item("Work order", Escape(job.work_order_no));
  item("Started", job.start_date ? job.start_date->IsoDay() : "");
  item("Status", Escape(job.status));
  return html + "</dl>";
}

// A job still taking samples: status R.
bool Running(const JobListing& job) { return job.status == "R"; }

}  // namespace

// Only readings strictly beyond a limit count: with an upper limit of 10, a reading of 10 is
// inside. A limit that is absent is not checked, and missing readings are skipped.
bool HasReadingOutOfTolerance(const ExportedRow& row) {
  for (const ExportedSample& s : row.samples) {
    for (const std::optional<double>& x : s.readings) {
      if (x && ((row.usl && *x > *row.usl) || (row.lsl && *x < *row.lsl))) return true;
    }
  }
  return false;
}

// The separators are already written as &amp;, so the result belongs in an href as it stands;
// escaping it again would break the link. It starts the query with '?', so nothing may put another
// query before it. Sample bounds are left out when empty.
std::string ChartQuery::Links() const {
  std::string q = "?rules=" + UrlEncode(rules) + "&amp;chart=" + UrlEncode(chart);
  if (history) q += "&amp;history=1";
  if (!from_sample.empty()) q += "&amp;from=" + UrlEncode(from_sample);
  if (!to_sample.empty()) q += "&amp;to=" + UrlEncode(to_sample);
  return q;
}

std::string JobsPage(const std::vector<JobListing>& jobs, const JobsQuery& query, int page_size) {
  std::string body = std::string("<h1>") + (query.history ? "Jobs in history" : "Jobs") + "</h1>";
  body += "<form class=\"filters\" action=\"/\" method=\"get\">";
  body += "<label>Search <input name=\"q\" type=\"search\" value=\"" + Escape(query.search) + "\"></label>";
  body += "<label>Started from <input name=\"since\" type=\"date\" value=\"" + Escape(query.since) + "\"></label>";
  body += "<label>to <input name=\"until\" type=\"date\" value=\"" + Escape(query.until) + "\"></label>";
  body += "<label>Status <select name=\"status\">";
  for (const auto& [value, name] : {std::pair{"", "any"}, std::pair{"R", "R running"}, std::pair{"C", "C complete"}}) {
    body += "<option value=\"" + std::string(value) + "\"" + (query.status == value ? " selected" : "") + ">" + name +
            "</option>";
  }
  body += "</select></label><label>Tables <select name=\"history\"><option value=\"0\">live</option>";
  body +=
      std::string("<option value=\"1\"") + (query.history ? " selected" : "") + ">history</option></select></label>";
  body += "<button type=\"submit\">Show</button></form>";

  // Pages count from 1, and a lower number is treated as 1. With 50 jobs a page, page 3 starts at
  // index 100.
  const size_t first = static_cast<size_t>(std::max(0, query.page - 1)) * static_cast<size_t>(page_size);
  if (jobs.empty()) {
    body += "<p>No job matches.</p>";
    return Page("Jobs", body);
  }
  // This counts all matches, not just those on the page shown: the vector holds the full result,
  // and the loop below picks out its slice.
  body += "<p>" + std::to_string(jobs.size()) + (jobs.size() == 1 ? " job" : " jobs") + ", newest first.</p>";
  body += "<div class=\"scroll\"><table>" +
          Head({{"Job", false},
                {"Part", false},
                {"Customer", false},
                {"Work order", false},
                {"Started", false},
                {"Status", false},
                {"Parameters", true},
                {"Readings", true}}) +
          "<tbody>";
  // The job's link has to name the history tables again, or it would open the live ones.
  const std::string tables = query.history ? "?history=1" : "";
  for (size_t i = first; i < jobs.size() && i < first + static_cast<size_t>(page_size); ++i) {
    const JobListing& job = jobs[i];
    body += "<tr>" +
            Cell("<a href=\"/jobs/" + UrlEncode(job.serial_no) + tables + "\">" + Escape(job.serial_no) + "</a>") +
            Cell(Named(job.part_no, job.part_name)) + Cell(Named(job.customer_code, job.customer_name)) +
            Cell(Escape(job.work_order_no)) + Cell(job.start_date ? job.start_date->IsoDay() : "") +
            Cell(Escape(job.status)) + Cell(std::to_string(job.parameter_count), true) +
            Cell(std::to_string(job.reading_count), true) + "</tr>";
  }
  body += "</tbody></table></div>";
  if (jobs.size() > static_cast<size_t>(page_size)) {
    // Rounds up, so a partly filled last page counts: 101 jobs at 50 a page give (101 + 49) / 50 =
    // 3.
    const int pages =
        static_cast<int>((jobs.size() + static_cast<size_t>(page_size) - 1) / static_cast<size_t>(page_size));
    // Each link repeats all the filters, since the page number alone would lead into a different
    // list.
    auto link = [&](int page, const char* text) {
      return "<a href=\"/?q=" + UrlEncode(query.search) + "&amp;since=" + UrlEncode(query.since) +
             "&amp;until=" + UrlEncode(query.until) + "&amp;status=" + UrlEncode(query.status) +
             (query.history ? "&amp;history=1" : "") + "&amp;page=" + std::to_string(page) + "\">" + text + "</a> ";
    };
    body += "<nav>Page " + std::to_string(query.page) + " of " + std::to_string(pages) + ": ";
    if (query.page > 1) body += link(query.page - 1, "previous");
    if (query.page < pages) body += link(query.page + 1, "next");
    body += "</nav>";
  }
  return Page("Jobs", body);
}

std::string JobPage(const JobListing& job, const std::vector<ParameterListing>& parameters,
                    const std::vector<ExportedRow>& rows, const ChartQuery& query, bool pdf) {
  std::string body = JobHeader(job, query.history);
  const std::string base = "/jobs/" + UrlEncode(job.serial_no);
  const std::string tables = query.history ? "?history=1" : "";
  // The histogram link carries only the choice of tables, while the control chart and the summary
  // also take rules, chart type and sample bounds.
  body += "<p class=\"downloads\"><a href=\"" + base + "/control-chart.xlsx" + query.Links() +
          "\" download>Control chart workbook</a><a href=\"" + base + "/histogram.xlsx" + tables +
          "\" download>Histogram workbook</a><a href=\"" + base + "/summary.json" + query.Links() + "\">JSON summary</a>";
  if (pdf) body += "<a href=\"" + base + "/control-chart.pdf" + query.Links() + "\" download>Control chart PDF</a>";
  body += "</p>";
  const bool s_chart = query.chart == "s";
  body += "<div class=\"scroll\"><table>" +
          Head({{"Parameter", false},
                {"Description", false},
                {"Type", false},
                {"Sample size", true},
                {"Samples", true},
                {"X double bar", true},
                {s_chart ? "s bar" : "R bar", true},
                {"Cp", true},
                {"Cpk", true},
                {"Pp", true},
                {"Ppk", true},
                {"Signals", true}}) +
          "<tbody>";
  // The listing drives the table, so a parameter without an exported row still gets a line, with
  // dashes for its figures. Rows are matched by code, and the first match is used.
  for (const ParameterListing& p : parameters) {
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const ExportedRow& r) { return r.part_para_code == p.code; });
    const bool have = row != rows.end();
    // A row can exist without statistics. The sample count and signals are then still shown, while
    // the mean and the s bar or R bar column get a dash.
    const bool stats = have && row->has_statistics;
    // Without a row there is no precision to use; -1 is a placeholder, as the figures are then all
    // missing.
    const int d = have ? row->precision : -1;
    // A reading outside tolerance is enough to highlight the line, even when no run rule gave a
    // signal.
    const bool alert = have && (!row->signals.empty() || HasReadingOutOfTolerance(*row));
    body += std::string(alert ? "<tr class=\"alert\">" : "<tr>") +
            Cell("<a href=\"" + base + "/parameters/" + UrlEncode(p.code) + query.Links() + "\">" + Escape(p.code) +
                 "</a>") +
            Cell(Escape(p.description)) + Cell(Escape(p.type)) + Cell(Escape(p.sample_size), true) +
            Cell(have ? std::to_string(row->samples.size()) : "-", true) +
            Cell(Figure(If(stats, have ? row->process_mean : 0), d), true) +
            Cell(stats ? (s_chart ? Figure(row->s_bar, d) : Figure(row->range_mean, d)) : "-", true) +
            Cell(Figure(If(have && row->cp_defined, have ? row->cp : 0), d), true) +
            Cell(Figure(If(have && row->cpk_defined, have ? row->cpk : 0), d), true) +
            Cell(Figure(have ? row->capability.pp : std::nullopt, d), true) +
            Cell(Figure(have ? row->capability.ppk : std::nullopt, d), true) +
            Cell(have ? std::to_string(row->signals.size()) : "-", true) + "</tr>";
  }
  body += "</tbody></table></div><p>A highlighted row has signals or a reading outside its tolerance limits.</p>";
  // Only a running job's page polls for changes; the page of any other job stays as it was loaded.
  return Page("Job " + job.serial_no, body, Running(job));
}

std::string ParameterPage(const JobListing& job, const ExportedRow& row, const ChartQuery& query) {
  const int d = row.precision;
  std::string body = "<p><a href=\"/jobs/" + UrlEncode(job.serial_no) + query.Links() + "\">Job " +
                     Escape(job.serial_no) + "</a> " + Named(job.part_no, job.part_name) + "</p>";
  body += "<h1>" + Escape(row.part_para_code) + " " + Escape(row.sheet_name) + "</h1>";
  // The form has no action, so it is submitted to this parameter's own address.
  body += "<form class=\"filters\" method=\"get\"><label>Run rules <select name=\"rules\">";
  for (const auto& [value, name] :
       {std::pair{"we", "Western Electric"}, std::pair{"nelson", "Nelson"}, std::pair{"none", "none"}}) {
    body += "<option value=\"" + std::string(value) + "\"" + (query.rules == value ? " selected" : "") + ">" + name +
            "</option>";
  }
  body += "</select></label><label>Second chart <select name=\"chart\">";
  body += std::string("<option value=\"r\"") + (query.chart == "r" ? " selected" : "") + ">range</option>";
  body += std::string("<option value=\"s\"") + (query.chart == "s" ? " selected" : "") + ">S</option></select></label>";
  body += "<label>From sample <input name=\"from\" inputmode=\"numeric\" size=\"6\" value=\"" +
          Escape(query.from_sample) + "\"></label>";
  body += "<label>to <input name=\"to\" inputmode=\"numeric\" size=\"6\" value=\"" + Escape(query.to_sample) +
          "\"></label>";
  // Submitting a GET form replaces the address's whole query, so without this hidden field the
  // page would fall back to the live tables.
  if (query.history) body += "<input type=\"hidden\" name=\"history\" value=\"1\">";
  body += "<button type=\"submit\">Show</button></form>";

  // A signal belongs to one chart and one sample, so both must match: a sample flagged on the
  // range chart is not drawn red on the X-bar chart.
  auto signalled = [&](std::string_view chart, int sample) {
    return std::any_of(row.signals.begin(), row.signals.end(),
                       [&](const ExportedSignal& s) { return s.chart == chart && s.sample_no == sample; });
  };
  std::vector<ChartPoint> xbar, second;
  // This name is compared with the chart name stored in each signal, so it must keep that exact
  // spelling. The visible chart title is chosen separately below.
  const std::string second_name = row.s_chart ? "S" : "Range";
  // A sample without a mean or a spread is left out of that chart, so the two charts can hold
  // different numbers of points.
  for (const ExportedSample& s : row.samples) {
    if (s.xbar) xbar.push_back({s.sample_no, *s.xbar, signalled("X-bar", s.sample_no)});
    const std::optional<double>& v = row.s_chart ? s.s : s.range;
    if (v) second.push_back({s.sample_no, *v, signalled(second_name, s.sample_no)});
  }
  // Collects the lines of one chart, leaving out those without a value. Control limits arrive as
  // text: the parsed number sets the height, while the label shows the text unchanged.
  auto lines = [&](std::optional<double> centre, const std::string& centre_name, const std::string& ucl,
                   const std::string& lcl, bool tolerance) {
    std::vector<ChartLine> out;
    if (centre) out.push_back({ChartLine::Kind::kCentre, *centre, centre_name + " " + Figure(centre, d)});
    if (const auto u = NumberIn(ucl)) out.push_back({ChartLine::Kind::kControl, *u, "UCL " + ucl});
    if (const auto l = NumberIn(lcl)) out.push_back({ChartLine::Kind::kControl, *l, "LCL " + lcl});
    if (tolerance && row.usl) out.push_back({ChartLine::Kind::kTolerance, *row.usl, "USL " + Figure(row.usl, -1)});
    if (tolerance && row.lsl) out.push_back({ChartLine::Kind::kTolerance, *row.lsl, "LSL " + Figure(row.lsl, -1)});
    return out;
  };
  const std::optional<double> mean = If(row.has_statistics, row.process_mean);
  const std::vector<ChartLine> xbar_lines = lines(mean, "X double bar", row.ucl_xbar, row.lcl_xbar, true);
  // Tolerance limits apply to the measured values, not to their spread, so the second chart is
  // drawn without them. Its type follows the exported row, not the query.
  const std::vector<ChartLine> second_lines =
      row.s_chart ? lines(row.s_bar, "s bar", row.ucl_s, row.lcl_s, false)
                  : lines(If(row.has_statistics, row.range_mean), "R bar", row.ucl_r, row.lcl_r, false);
  body += "<section><h2>Control charts</h2>" + ControlChartSvg("X-bar chart", xbar, xbar_lines) +
          ControlChartSvg(row.s_chart ? "S chart" : "Range chart", second, second_lines);
  body +=
      "<p>" + std::to_string(row.samples.size()) + " samples, " + std::to_string(row.reading_count) + " readings.</p>";
  if (row.signals.empty()) {
    // Tells an uneventful chart from one on which no rules were run.
    body += "<p>No signals" + std::string(query.rules == "none" ? " (no run rules applied)" : "") + ".</p>";
  } else {
    body += "<h3>Signals</h3><ul class=\"signals\">";
    for (const ExportedSignal& s : row.signals) {
      body += "<li><span class=\"signal\">" + Escape(s.chart) + " sample " + std::to_string(s.sample_no) +
              "</span>: " + Escape(s.rule) + "</li>";
    }
    body += "</ul>";
  }
  body += "</section>";

  // Flattens the samples into one list, skipping missing readings, because the histogram ignores
  // subgroups.
  std::vector<double> readings;
  for (const ExportedSample& s : row.samples) {
    for (const std::optional<double>& x : s.readings)
      if (x) readings.push_back(*x);
  }
  const CapabilityFigures& c = row.capability;
  // The curve uses the overall sigma, which fits a histogram of all readings taken together;
  // without that sigma only the bars and limits are drawn.
  body +=
      "<section><h2>Histogram</h2>" + HistogramSvg(readings, row.lsl, row.usl, mean, c.sigma_overall) + "</section>";
  body += "<section><h2>Capability</h2><table>" + Head({{"", false}, {"Sigma", true}, {"Cp", true}, {"Cpk", true}}) +
          "<tbody>";
  // The first line takes the row's own figures, each guarded by its flag. The next two come from
  // the separate capability figures and can differ from it.
  body += "<tr><th scope=\"row\">As the sheet shows it</th>" +
          Cell(Figure(If(row.has_statistics, row.standard_deviation), d), true) +
          Cell(Figure(If(row.cp_defined, row.cp), d), true) + Cell(Figure(If(row.cpk_defined, row.cpk), d), true) +
          "</tr>";
  body += "<tr><th scope=\"row\">Within subgroups</th>" + Cell(Figure(c.sigma_within, d), true) +
          Cell(Figure(c.cp, d), true) + Cell(Figure(c.cpk, d), true) + "</tr>";
  body += "<tr><th scope=\"row\">Overall (Pp, Ppk)</th>" + Cell(Figure(c.sigma_overall, d), true) +
          Cell(Figure(c.pp, d), true) + Cell(Figure(c.ppk, d), true) + "</tr></tbody></table>";
  body += "<p>X double bar " + Figure(mean, d) + ", UCL " + Escape(row.ucl_xbar) + ", LCL " + Escape(row.lcl_xbar) +
          "; tolerance " + Figure(row.lsl, -1) + " to " + Figure(row.usl, -1) + ".</p></section>";

  // Samples may differ in size, so the largest one sets the number of reading columns.
  size_t widest = 0;
  for (const ExportedSample& s : row.samples) widest = std::max(widest, s.readings.size());
  body +=
      "<section><h2>Readings</h2><div class=\"scroll\"><table><thead><tr><th scope=\"col\">Sample</th>"
      "<th scope=\"col\">Date</th><th scope=\"col\">Shift</th><th scope=\"col\">Operator</th>";
  for (size_t i = 1; i <= widest; ++i) body += "<th class=\"n\" scope=\"col\">" + std::to_string(i) + "</th>";
  body += "<th class=\"n\" scope=\"col\">X-bar</th><th class=\"n\" scope=\"col\">Range</th>";
  if (row.s_chart) body += "<th class=\"n\" scope=\"col\">s</th>";
  body += "</tr></thead><tbody>";
  for (const ExportedSample& s : row.samples) {
    // A signal on either chart marks the row, because the table shows both the mean and the
    // spread.
    const bool alert = signalled("X-bar", s.sample_no) || signalled(second_name, s.sample_no);
    body += std::string(alert ? "<tr class=\"alert\">" : "<tr>") + Cell(std::to_string(s.sample_no), true) +
            Cell(DateText(s.date)) + Cell(Escape(s.shift)) + Cell(Escape(s.op));
    // Shorter samples are padded to keep the later columns aligned. With 5 columns, a sample of 3
    // gets two empty cells, while a reading missing within the sample shows a dash.
    for (size_t i = 0; i < widest; ++i) body += Cell(i < s.readings.size() ? Figure(s.readings[i], d) : "", true);
    body += Cell(Figure(s.xbar, d), true) + Cell(Figure(s.range, d), true);
    if (row.s_chart) body += Cell(Figure(s.s, d), true);
    body += "</tr>";
  }
  body += "</tbody></table></div></section>";
  return Page(row.part_para_code + " of job " + job.serial_no, body, Running(job));
}

std::string ProblemPage(std::string_view title, std::string_view text) {
  // Page escapes the title itself, so it is passed raw here and escaped only for the heading. The
  // search field has an id of its own because the header's field already uses "q", and ids must be
  // unique for labels to find their fields.
  return Page(title,
              "<h1>" + Escape(title) + "</h1><p>" + Escape(text) +
                  "</p><form role=\"search\" action=\"/\" method=\"get\"><label for=\"again\">Search the jobs</label> "
                  "<input id=\"again\" name=\"q\" type=\"search\"> <button type=\"submit\">Search</button></form>"
                  "<p><a href=\"/\">All jobs</a></p>");
}

}  // namespace brenlow::web
