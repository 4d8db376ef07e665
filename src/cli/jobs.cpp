// brenlow jobs: the jobs of a database, or the parameters of one, for a
// person (a table) or a script (JSON, CSV).
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "brenlow/db.h"
#include "brenlow/error.h"
#include "cli/host.h"
#include "msgbox/printable.h"
#include "queries/queries.h"
#include "value/convert.h"

namespace brenlow::cli {

namespace {

// Joins a code and a name for one table cell: code "7" and name "Bolt" give "7 Bolt". With one of
// them empty, the other stands alone, without a stray blank beside it.
std::string Named(const std::string& code, const std::string& name) {
  if (name.empty()) return Printable(code);
  if (code.empty()) return Printable(name);
  return Printable(code + " " + name);
}

// The connection of a listing, with the command's limits; raises brenlow::Error.
void OpenForListing(db::Connection& db, const std::string& connection, const Timeouts& timeouts) {
  // Both limits are set before Open, so that opening the connection already runs under them.
  db.ConnectionTimeout = timeouts.connect;
  db.CommandTimeout = timeouts.query;
  db.Open(connection);
}

// The caller gives the listed thing as a phrase, such as "the jobs", and chooses its own exit
// status; this writes two lines to err. Of the connection string just the database name is passed
// on.
void SayCannotList(const std::string& what, const std::string& connection, const Error& e, std::ostream& err) {
  // The description is the provider's and never holds the connection string.
  err << "brenlow: cannot list " << what << ": " << PrintableLines(e.description()) << '\n'
      << "brenlow: check that " << db::DatabaseNameOf(connection)
      << " can be reached with the connection string and holds the quality tables\n";
}

// One field of an RFC 4180 record: quoted when it holds a separator, a
// quote or a line break, its quotes doubled.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    // A quote goes in twice, once here and once as the character itself, so 5" pipe, long becomes
    // "5"" pipe, long" with the outer quotes added.
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// A listing as plain records: the field names and, per record, each field's
// text and whether it is a number (JSON writes those bare) or absent (null).
struct Field {
  std::string text;
  // When set, PrintJson writes the text unquoted, so it must already be a valid JSON number.
  bool number = false;
  // Absent wins over number in JSON. CSV has no null and writes the text as it stands, so an
  // absent field must keep its text empty.
  bool absent = false;
};
// Every row must hold one field per name, in the order of the names: PrintJson indexes the row by
// the position of the name, and the CSV header lines up with its columns by nothing else.
struct Records {
  std::vector<std::string> names;
  std::vector<std::vector<Field>> rows;
};

// Writes one array with an object on a line of its own per record. The separator comes before each
// record but the first, so no comma trails; without records the result is [] and a line feed,
// still a valid document.
void PrintJson(const Records& records, std::ostream& out) {
  out << '[';
  for (size_t i = 0; i < records.rows.size(); ++i) {
    out << (i == 0 ? "\n  {" : ",\n  {");
    for (size_t f = 0; f < records.names.size(); ++f) {
      const Field& field = records.rows[i][f];
      out << (f == 0 ? "" : ", ") << JsonString(records.names[f]) << ": "
          << (field.absent ? "null" : field.number ? field.text : JsonString(field.text));
    }
    out << '}';
  }
  out << (records.rows.empty() ? "]\n" : "\n]\n");
}

// The header line is written even when there are no rows, so a script finds the field names in an
// empty listing too. Lines end in CR LF, as RFC 4180 has it.
void PrintCsv(const Records& records, std::ostream& out) {
  auto line = [&](const std::vector<std::string>& fields) {
    for (size_t f = 0; f < fields.size(); ++f) out << (f == 0 ? "" : ",") << CsvField(fields[f]);
    out << "\r\n";
  };
  line(records.names);
  for (const std::vector<Field>& row : records.rows) {
    std::vector<std::string> texts;
    for (const Field& field : row) texts.push_back(field.text);
    line(texts);
  }
}

// Anything but kJson comes out as CSV, so callers must deal with kTable before they get here.
void PrintRecords(const Records& records, ListFormat format, std::ostream& out) {
  if (format == ListFormat::kJson) {
    PrintJson(records, out);
  } else {
    PrintCsv(records, out);
  }
}

Field Text(std::string text) { return Field{std::move(text)}; }
// The digits come from an integer, which keeps the rule that a bare number must be valid JSON.
Field Number(int64_t n) { return Field{std::to_string(n), true}; }

// The names and the fields of each row are two lists in the same order; a new column has to go
// into both at the same place. The texts stay raw here, since the JSON and CSV writers do their
// own escaping.
Records JobRecords(const std::vector<queries::JobListing>& jobs) {
  Records records;
  records.names = {"job",           "part_no",    "part_name", "customer_code", "customer_name",
                   "work_order_no", "start_date", "status",    "parameters",    "readings"};
  for (const queries::JobListing& job : jobs) {
    // A job without a start date gives null in JSON and an empty field in CSV, where the table
    // shows "-".
    Field start = job.start_date ? Text(job.start_date->IsoDay()) : Field{"", false, true};
    records.rows.push_back({Text(job.serial_no), Text(job.part_no), Text(job.part_name), Text(job.customer_code),
                            Text(job.customer_name), Text(job.work_order_no), start, Text(job.status),
                            Number(job.parameter_count), Number(job.reading_count)});
  }
  return records;
}

// The sample size is held as text and so is quoted in JSON, while the readings are a bare number.
// As in JobRecords, names and fields must keep the same order.
Records ParameterRecords(const std::vector<ParameterListing>& parameters) {
  Records records;
  records.names = {"parameter", "description", "type", "sample_size", "readings"};
  for (const ParameterListing& p : parameters) {
    records.rows.push_back({Text(p.code), Text(p.description), Text(p.type), Text(p.sample_size),
                            Number(p.readings)});
  }
  return records;
}

// Words the filter for the messages about no match, with the parts that are set joined by " and ":
// statuses R and C with part 42 give "--status R,C and --part 42". An empty filter gives an empty
// text, which is why RunJobs tests for that case first.
std::string DescribeFilter(const queries::JobFilter& filter) {
  std::vector<std::string> parts;
  if (filter.since) parts.push_back("--since " + filter.since->IsoDay());
  if (filter.until) parts.push_back("--until " + filter.until->IsoDay());
  if (!filter.statuses.empty()) {
    std::string statuses;
    for (const std::string& s : filter.statuses) statuses += (statuses.empty() ? "" : ",") + Printable(s);
    parts.push_back("--status " + statuses);
  }
  if (!filter.part_no.empty()) parts.push_back("--part " + Printable(filter.part_no));
  if (!filter.customer_code.empty()) parts.push_back("the customer " + Printable(filter.customer_code));
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : " and ") + parts[i];
  return text;
}

// A calendar date yyyy-mm-dd of an option, or the reason it is none.
std::optional<DateTime> OptionDate(const std::string& option, const std::string& text, std::string* problem) {
  DateTime date;
  // On failure the parser leaves its reason in *problem, and the next line puts the option and the
  // text given in front of it.
  if (ParseCalendarDate(text, &date, problem)) return date;
  *problem = option + " " + Printable(text) + ": " + *problem;
  return std::nullopt;
}

// Splits at each comma and trims the blanks: "R, C" gives "R" and "C". Empty items are kept, so
// "R,,C" gives three and an empty text gives one; ParseJobFilter relies on this to refuse a
// missing status.
std::vector<std::string> CommaList(const std::string& text) {
  std::vector<std::string> items;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    items.emplace_back(TrimBlanks(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
    if (comma == std::string::npos) return items;
    from = comma + 1;
  }
}

// Turns the option texts into a filter without touching the database. The first bad option ends
// the work with nullopt and its reason in *problem. An option left empty sets no condition.
std::optional<queries::JobFilter> ParseJobFilter(const JobFilterOptions& options, std::string* problem) {
  queries::JobFilter filter;
  // The assignment inside the condition is meant: it stores the date and tests in one step whether
  // there is one. An option not given stops at the first test and leaves the field unset.
  if (!options.since.empty() && !(filter.since = OptionDate("--since", options.since, problem))) return std::nullopt;
  if (!options.until.empty() && !(filter.until = OptionDate("--until", options.until, problem))) return std::nullopt;
  // The same day for both passes, as a range of one day.
  if (filter.since && filter.until && filter.since->ToSerial() > filter.until->ToSerial()) {
    *problem = "--since " + options.since + " is after --until " + options.until + ": no job can match";
    return std::nullopt;
  }
  if (!options.statuses.empty()) {
    filter.statuses = CommaList(options.statuses);
    for (const std::string& status : filter.statuses) {
      if (status.empty()) {
        *problem = "--status " + Printable(options.statuses) + ": give the statuses separated by commas, e.g. R,C";
        return std::nullopt;
      }
    }
  }
  // After trimming, an option of nothing but blanks is empty and counts as not given.
  filter.part_no = std::string(TrimBlanks(options.part_no));
  filter.customer_code = std::string(TrimBlanks(options.customer_code));
  return filter;
}

}  // namespace

// The match is exact, so "JSON" is no format; the caller decides what to do with nullopt.
std::optional<ListFormat> ListFormatOf(std::string_view text) {
  if (text == "table") return ListFormat::kTable;
  if (text == "json") return ListFormat::kJson;
  if (text == "csv") return ListFormat::kCsv;
  return std::nullopt;
}

// Returns kExitFailed when the database raised an error, kExitNothing when the job has no
// parameters to show, and kExitOk once the listing is written. Messages go to err and the listing
// to out, so a script can read out alone.
int RunJobParameters(const std::string& connection, const std::string& job, bool history, ListFormat format,
                     const Timeouts& timeouts, std::ostream& out, std::ostream& err) {
  // Declared outside the try block so that it outlives the connection, which is gone before
  // anything is printed.
  JobParameters facts;
  try {
    db::Connection db;
    OpenForListing(db, connection, timeouts);
    facts = ListParameters(db, job, history);
  } catch (const Error& e) {
    SayCannotList("the parameters of job " + Printable(job), connection, e, err);
    return kExitFailed;
  }
  // This comes before the choice of format, so out stays empty in JSON and CSV as well. The listed
  // flag tells a job that exists without parameter rows from one that is not in the tables.
  if (facts.parameters.empty()) {
    err << "brenlow: "
        << (facts.listed ? "job " + Printable(job) + " has no parameter rows" : NotInTablesMessage(Printable(job), history))
        << '\n';
    return kExitNothing;
  }
  if (format != ListFormat::kTable) {
    PrintRecords(ParameterRecords(facts.parameters), format, out);
    return kExitOk;
  }
  // The third value of a column, where given, aligns it to the right, as suits numbers.
  TableColumn code{"Parameter", {}}, description{"Description", {}}, type{"Type", {}};
  TableColumn size{"Sample size", {}, true}, readings{"Readings", {}, true};
  for (const ParameterListing& p : facts.parameters) {
    code.cells.push_back(Printable(p.code));
    description.cells.push_back(Printable(p.description));
    type.cells.push_back(Printable(p.type));
    size.cells.push_back(Printable(p.sample_size));
    readings.cells.push_back(std::to_string(p.readings));
  }
  PrintTable({code, description, type, size, readings}, out);
  return kExitOk;
}

// Lets a caller check the options before any connection is opened. The result is the reverse of
// ParseJobFilter's: nullopt means that the options are good, a text is what is wrong with them.
std::optional<std::string> JobFilterProblem(const JobFilterOptions& options) {
  std::string problem;
  return ParseJobFilter(options, &problem) ? std::nullopt : std::optional<std::string>(problem);
}

namespace {

// A nullopt means that the database failed and err already says so; an empty list is a success
// without matches. Callers must keep the two apart.
std::optional<std::vector<queries::JobListing>> ListMatchingJobs(const std::string& connection, bool history,
                                                                 const queries::JobFilter& filter,
                                                                 const Timeouts& timeouts, std::ostream& err) {
  try {
    db::Connection db;
    OpenForListing(db, connection, timeouts);
    return ListJobs(db, history, filter);
  } catch (const Error& e) {
    SayCannotList("the jobs", connection, e, err);
    return std::nullopt;
  }
}

}  // namespace

// Has three outcomes: nullopt after a bad filter or a database error, already told on err; an
// empty list, with the reason in *nothing for the caller to report; or the serial numbers of the
// jobs found. In the other two cases *nothing is left as it was.
std::optional<std::vector<std::string>> MatchingJobs(const std::string& connection, bool history,
                                                     const JobFilterOptions& options, const Timeouts& timeouts,
                                                     std::string* nothing, std::ostream& err) {
  std::string problem;
  const std::optional<queries::JobFilter> filter = ParseJobFilter(options, &problem);
  if (!filter) {
    err << "brenlow: " << problem << '\n';
    return std::nullopt;
  }
  const std::optional<std::vector<queries::JobListing>> jobs =
      ListMatchingJobs(connection, history, *filter, timeouts, err);
  if (!jobs) return std::nullopt;
  std::vector<std::string> serials;
  for (const queries::JobListing& job : *jobs) serials.push_back(job.serial_no);
  if (serials.empty()) {
    *nothing = std::string("no job in the ") + (history ? "history" : "live") + " tables matches " +
               DescribeFilter(*filter);
  }
  return serials;
}

// A bad filter gives kExitUsage before the database is opened, and a database error gives
// kExitFailed. Finding no job is no failure here, unlike in RunJobParameters, and returns kExitOk.
int RunJobs(const std::string& connection, bool history, const JobFilterOptions& options, ListFormat format,
            const Timeouts& timeouts, std::ostream& out, std::ostream& err) {
  std::string problem;
  const std::optional<queries::JobFilter> parsed = ParseJobFilter(options, &problem);
  if (!parsed) {
    err << "brenlow: " << problem << '\n';
    return kExitUsage;
  }
  const queries::JobFilter& filter = *parsed;
  const std::optional<std::vector<queries::JobListing>> jobs =
      ListMatchingJobs(connection, history, filter, timeouts, err);
  if (!jobs) return kExitFailed;
  // Stands before the test for an empty list, so that a script gets an empty array or a bare
  // header line and not a sentence.
  if (format != ListFormat::kTable) {
    PrintRecords(JobRecords(*jobs), format, out);
    return kExitOk;
  }
  const char* tables = history ? "history" : "live";
  if (jobs->empty()) {
    if (!filter.empty()) {
      out << "No jobs in the " << tables << " tables match " << DescribeFilter(filter) << ".\n";
    } else {
      // The hint is left out when the history tables are the ones just read.
      out << "No jobs in the " << tables << " tables." << (history ? "" : " Try --history.") << '\n';
    }
    return kExitOk;
  }
  TableColumn serial{"Job", {}}, part{"Part", {}}, customer{"Customer", {}};
  TableColumn started{"Started", {}}, status{"Status", {}};
  TableColumn parameters{"Parameters", {}, true}, readings{"Readings", {}, true};
  // Each pass adds one cell to every column, "-" included where a value is missing, because
  // PrintTable needs columns of equal length.
  for (const queries::JobListing& job : *jobs) {
    serial.cells.push_back(Printable(job.serial_no));
    part.cells.push_back(Named(job.part_no, job.part_name));
    customer.cells.push_back(Named(job.customer_code, job.customer_name));
    started.cells.push_back(job.start_date ? job.start_date->IsoDay() : "-");
    status.cells.push_back(job.status.empty() ? "-" : Printable(job.status));
    parameters.cells.push_back(std::to_string(job.parameter_count));
    readings.cells.push_back(std::to_string(job.reading_count));
  }
  PrintTable({serial, part, customer, started, status, parameters, readings}, out);
  return kExitOk;
}

}  // namespace brenlow::cli
