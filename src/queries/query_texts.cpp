#include "query_texts.h"

#include <array>
#include <string_view>

namespace brenlow::queries::sql {
namespace {

// The connection prepares each distinct text once, so every variant must be
// one stable string: the tables below are built on first use and never again.

struct Tables {
  std::string_view job_parameter;
  std::string_view job;
  std::string_view reading;
  std::string_view sample;
};

constexpr Tables kLive{"JobParameter", "Job", "JobReading", "JobSample"};
constexpr Tables kHistory{"HistoryJobParameter", "HistoryJob", "HistoryJobReading", "HistoryJobSample"};

const Tables& TablesFor(bool history) { return history ? kHistory : kLive; }

// A bound number that may carry a fraction, as a floating value. No CAST
// target names a double on every server family (DOUBLE PRECISION is refused
// by MariaDB and MySQL, DOUBLE by PostgreSQL and SQL Server, and FLOAT is
// single precision on MariaDB and MySQL), but adding the floating literal
// 0e0 types the placeholder as a double or an exact numeric everywhere, by
// each server's documented arithmetic rules, and never as an integer.
constexpr std::string_view kNumber = "(? + 0e0)";

std::string_view SerialPlaceholder(Serial serial) { return serial == Serial::kWhole ? "?" : kNumber; }

// The columns both export kinds read from the parameter row, in the order
// the rows have always carried them.
constexpr std::string_view kParameterColumns =
    "JP.PartParaCode, JP.SampleSize, JP.LSLValue, JP.LCLXBar, JP.LCLr, JP.USLValue, "
    "JP.UCLXBar, JP.LCLs, JP.UCLs, JP.JobSerialNo, JP.JobStartDate, JP.SubGroupSize, "
    "JP.JobStartTime, JP.WorkOrderNo, JP.UCLr, JP.Pp, JP.Ppk, JP.Cp, JP.Cpk, JP.MachineNo, "
    "JP.UCLInitXbar, JP.LCLInitXbar, JP.LCLRInitValue, JP.UCLRInitValue, JP.PartNo, "
    "JP.ProcessCode, JP.PartParaType, JP.Nominalvalue, JP.PrecisionInd, JP.UomCode, "
    "P.ProcessDescription, M.Description, WQ.SampleFrequency, PP.PartParaDescription";
constexpr std::string_view kControlChartColumns = ", JP.SampleUnit, PT.PartName";
constexpr std::string_view kCustomerColumns = ", C.CustomerName, JP.InstrumentNo";

std::string BuildJobParameter(ExportKind kind, bool history, bool customer, Serial serial) {
  const Tables& t = TablesFor(history);
  const bool chart = kind == ExportKind::kControlChart;
  std::string s = "SELECT ";
  s += kParameterColumns;
  if (chart) s += kControlChartColumns;
  if (customer) s += kCustomerColumns;
  s += " FROM ";
  s += t.job_parameter;
  s += " JP"
       " LEFT JOIN Process P ON JP.ProcessCode = P.ProcessCode"
       " LEFT JOIN Machine M ON JP.MachineNo = M.MachineNo"
       " LEFT JOIN WOQapParameter WQ ON WQ.WorkOrderNo = JP.WorkOrderNo"
       " AND WQ.WorkOrderDate = JP.WorkOrderDate AND WQ.PartParaCode = JP.PartParaCode"
       " AND WQ.QapProcessSeqNo = JP.QapProcessSeqNo"
       " LEFT JOIN PartParameter PP ON PP.PartParaCode = JP.PartParaCode";
  if (chart) s += " LEFT JOIN Part PT ON JP.PartNo = PT.PartNo";
  s += " LEFT JOIN ";
  s += t.job;
  s += " J ON JP.JobSerialNo = J.JobSerialNo";
  if (customer) {
    s += " LEFT JOIN CustomerPart CP ON J.PartNo = CP.PartNo"
         " AND J.OstrelCustomerCode = CP.CustomerCode"
         " LEFT JOIN Customer C ON J.OstrelCustomerCode = C.CustomerCode";
  }
  s += " WHERE JP.JobSerialNo = ";
  s += SerialPlaceholder(serial);
  return s;
}

// A reading takes part only when its sample is not marked homogenized; a
// reading without a sample row (null mark) takes part as well.
constexpr std::string_view kTakesPart = "(JS.HomogenizationInd IS NULL OR JS.HomogenizationInd = 'N')";

// Per parameter, or for every parameter of the job at once: the job-wide
// texts leave out the parameter code and read it as a column of their own
// instead. kJobWholeBounds is job-wide with the sample bounds bound as whole
// numbers (Bounds::kWhole).
enum class Scope { kParameter, kJob, kJobWholeBounds };

bool JobWide(Scope scope) { return scope != Scope::kParameter; }

Scope JobScope(Bounds bounds) { return bounds == Bounds::kWhole ? Scope::kJobWholeBounds : Scope::kJob; }

// The from and to sample numbers. Per parameter, job and code are bound and
// the range goes on into the key. Job-wide the code before the sample number
// is free, so no key can range on it, and it is written as the test of each
// row that it is there: spelled as a range, it has SQLite (with statistics of
// a database of few jobs) skip-scan the key over every job and code instead
// of matching the job, and sort the rows the key would have delivered in
// order. NOT (x < a OR x > b) is x >= a AND x <= b in three-valued logic too.
// Whole bounds, compared with the column as it is, are a range again: a
// server's planner reads the share of the rows in it from the column's
// statistics (a floating bound makes the column an expression it knows
// nothing of, and it plans for a few rows where all of the job's are).
std::string SampleRange(std::string_view column, Scope scope) {
  const std::string c(column);
  if (scope == Scope::kJobWholeBounds) return " AND " + c + " >= ? AND " + c + " <= ?";
  if (scope == Scope::kJob) {
    return " AND NOT (" + c + " < " + std::string(kNumber) + " OR " + c + " > " + std::string(kNumber) + ")";
  }
  return " AND " + c + " >= " + std::string(kNumber) + " AND " + c + " <= " + std::string(kNumber);
}

std::string_view CodeFilter(Scope scope, std::string_view column) {
  if (JobWide(scope)) return {};
  return column == "JR" ? " AND JR.PartParaCode = ?" : " AND JS.PartParaCode = ?";
}

// Reading table and sample table side by side, tied by the filters: the
// inner join of the count query and of the histogram list. `range_on` is
// the table whose sample number the range tests: the two are equal in the
// join.
std::string ReadingsJoinedToSamples(bool history, Serial serial, Scope scope, std::string_view range_on = "JR") {
  const Tables& t = TablesFor(history);
  std::string s = " FROM ";
  s += t.reading;
  s += " JR, ";
  s += t.sample;
  s += " JS WHERE JR.JobSerialNo = ";
  s += SerialPlaceholder(serial);
  s += CodeFilter(scope, "JR");
  s += " AND ";
  s += kTakesPart;
  s += " AND JR.JobSerialno = JS.JobSerialNo AND JR.PartParaCode = JS.PartParaCode"
       " AND JR.SampleNo = JS.SampleNo";
  s += SampleRange(std::string(range_on) + ".SampleNo", scope);
  return s;
}

// The job-wide texts put the parameter code first, and group by it.
std::string_view CodeColumn(Scope scope, std::string_view table) {
  if (scope == Scope::kParameter) return {};
  return table == "JR" ? "JR.PartParaCode, " : "JS.PartParaCode, ";
}

std::string GroupByCode(Scope scope, std::string_view table) {
  if (scope == Scope::kParameter) return {};
  return " GROUP BY " + std::string(table) + ".PartParaCode";
}

std::string BuildReadingCount(bool history, Serial serial, Scope scope) {
  // The schema's readings are DOUBLE PRECISION, so the sum is a double on
  // every server; the factor 1e0 keeps readings of an integer column from
  // dividing as integers (for the same reason as kNumber, it is no CAST).
  // Whole bounds range over the samples: PostgreSQL then hashes the job's
  // samples and reads the readings once, where a range over the readings
  // has it look up each sample's readings in the key (2.5 times as long).
  const std::string_view range_on = scope == Scope::kJobWholeBounds ? "JS" : "JR";
  return "SELECT " + std::string(CodeColumn(scope, "JR")) +
         "COUNT(JR.Reading), SUM(JR.Reading) * 1e0 / COUNT(JR.Reading)" +
         ReadingsJoinedToSamples(history, serial, scope, range_on) + GroupByCode(scope, "JR");
}

// A job-wide list comes grouped by parameter, each group in the order of
// the parameter's own list.
std::string ReadingOrder(Scope scope) {
  return scope == Scope::kParameter ? " ORDER BY JR.SampleNo, JR.ReadingSerialNo"
                                    : " ORDER BY JR.PartParaCode, JR.SampleNo, JR.ReadingSerialNo";
}

// The job-wide lists carry the parameter code as their last column, so
// that the columns before it are those of the parameter's own list.
std::string_view TrailingCode(Scope scope) { return JobWide(scope) ? ", JR.PartParaCode" : ""; }

std::string BuildHistogramList(bool history, Serial serial, Scope scope) {
  return "SELECT JR.Reading, JR.ReadingSerialNo, JR.SampleNo, JS.XBAR, JS.SampleRange" +
         std::string(TrailingCode(scope)) + ReadingsJoinedToSamples(history, serial, scope) + ReadingOrder(scope);
}

// With `deviations`, also the sample's standard deviation, for the S chart
// only: a database without the column fails no other export.
std::string BuildControlChartList(bool history, Serial serial, Scope scope, bool deviations) {
  const Tables& t = TablesFor(history);
  std::string s =
      "SELECT JR.Reading, JR.ReadingSerialNo, JR.SampleNo, JS.XBAR, JS.SampleRange, JS.SampleDate,"
      " JR.ShiftCode, JS.Operator, ER.Remarks";
  if (deviations) s += ", JS.StdDeviation";
  s += TrailingCode(scope);
  s += " FROM ";
  s += t.reading;
  s += " JR LEFT JOIN ";
  s += t.sample;
  s += " JS ON JR.JobSerialno = JS.JobSerialNo AND JR.PartParaCode = JS.PartParaCode"
       " AND JR.sampleno = JS.sampleno"
       " LEFT JOIN EventRemarks ER ON ER.JobSerialno = JS.JobSerialNo"
       " AND ER.PartParaCode = JS.PartParaCode AND ER.SampleNo = JS.SampleNo"
       " AND ER.MachineEvent = 'Y'"
       " WHERE JR.JobSerialno = ";
  s += SerialPlaceholder(serial);
  s += CodeFilter(scope, "JR");
  s += " AND ";
  s += kTakesPart;
  s += SampleRange("JR.SampleNo", scope);
  s += ReadingOrder(scope);
  return s;
}

// The total and the homogenized count stay two statements in the job-wide
// form too, so that the total is stored even where the homogenized count
// fails, as the per-parameter counts store it.
std::string BuildSampleCount(bool history, Serial serial, bool homogenized, Scope scope) {
  std::string s = "SELECT ";
  s += CodeColumn(scope, "JS");
  s += "COUNT(JS.sampleno) FROM ";
  s += TablesFor(history).sample;
  s += " JS WHERE JS.JobSerialNo = ";
  s += SerialPlaceholder(serial);
  s += CodeFilter(scope, "JS");
  if (homogenized) s += " AND JS.HomogenizationInd = 'Y'";
  s += SampleRange("JS.SampleNo", scope);
  s += GroupByCode(scope, "JS");
  return s;
}

// The per-parameter text binds the serial number as a 32-bit integer; the
// job-wide one binds the request's, whole or not.
std::string BuildSampleSums(bool history, Serial serial, Scope scope) {
  std::string s = "SELECT ";
  s += CodeColumn(scope, "JS");
  s += "SUM(JS.xbar), SUM(JS.SampleRange), SUM(JS.stddeviation) FROM ";
  s += TablesFor(history).sample;
  // The same samples that the readings take: not marked homogenized.
  s += " JS WHERE JS.JobSerialNo = ";
  s += SerialPlaceholder(serial);
  s += CodeFilter(scope, "JS");
  s += " AND ";
  s += kTakesPart;
  s += SampleRange("JS.SampleNo", scope);
  s += GroupByCode(scope, "JS");
  return s;
}

std::string BuildControlParameterDetail(bool history, Serial serial, Scope scope) {
  std::string s =
      "SELECT JP.SampleSize, JP.LSLValue, JP.LCLXBar, JP.LCLr, JP.USLValue, JP.UCLXBar, JP.UCLs,"
      " JP.JobSerialNo, JP.JobStartDate, JP.JobStartTime, JP.UCLr, JP.Pp, JP.Ppk, JP.instrumentno,"
      " JP.PartNo, JP.processcode, JP.PartParaCode, JP.onesidedind, JP.PrecisionInd,"
      " JP.centpercentinspind, JP.repetativeRecalc, JP.RecalcLimitAfterSamples, JP.partparatype,"
      " PP.partparadescription, JP.NominalValue, JP.LCLs FROM ";
  s += TablesFor(history).job_parameter;
  s += " JP, PartParameter PP WHERE JP.JobSerialNo = ";
  s += SerialPlaceholder(serial);
  s += scope == Scope::kParameter ? " AND JP.PartParaCode = ? AND PP.PartParaCode = ?"
                                  : " AND PP.PartParaCode = JP.PartParaCode";
  return s;
}

int Index(bool history, Serial serial) { return (history ? 2 : 0) + (serial == Serial::kWhole ? 0 : 1); }

// The four texts of a per-row query: live and history, whole and fractional
// serial number.
template <class Build>
std::array<std::string, 4> ByHistoryAndSerial(Build build) {
  std::array<std::string, 4> a;
  for (bool history : {false, true})
    for (Serial serial : {Serial::kWhole, Serial::kFraction}) a[Index(history, serial)] = build(history, serial);
  return a;
}

// The reading lists of both scopes: the histogram's, the control chart's and
// the control chart's with the samples' deviations (the S chart), each by
// history and serial form.
const std::string& ListText(Scope scope, ExportKind kind, bool history, Serial serial, bool deviations) {
  static const auto texts = [] {
    std::array<std::array<std::string, 4>, 9> t;
    for (Scope sc : {Scope::kParameter, Scope::kJob, Scope::kJobWholeBounds}) {
      const int base = 3 * static_cast<int>(sc);
      t[base] = ByHistoryAndSerial([sc](bool h, Serial s) { return BuildHistogramList(h, s, sc); });
      t[base + 1] = ByHistoryAndSerial([sc](bool h, Serial s) { return BuildControlChartList(h, s, sc, false); });
      t[base + 2] = ByHistoryAndSerial([sc](bool h, Serial s) { return BuildControlChartList(h, s, sc, true); });
    }
    return t;
  }();
  const int variant = kind == ExportKind::kHistogram ? 0 : (deviations ? 2 : 1);
  return texts[3 * static_cast<int>(scope) + variant][Index(history, serial)];
}

}  // namespace

Serial SerialOf(const Value& bound) { return bound.is_integer() ? Serial::kWhole : Serial::kFraction; }

const std::string& JobParameter(ExportKind kind, bool history, bool customer, Serial serial) {
  static const std::array<std::string, 16> texts = [] {
    std::array<std::string, 16> a;
    for (ExportKind k : {ExportKind::kHistogram, ExportKind::kControlChart})
      for (bool c : {false, true})
        for (bool h : {false, true})
          for (Serial s : {Serial::kWhole, Serial::kFraction})
            a[(k == ExportKind::kHistogram ? 0 : 8) + (c ? 4 : 0) + Index(h, s)] = BuildJobParameter(k, h, c, s);
    return a;
  }();
  return texts[(kind == ExportKind::kHistogram ? 0 : 8) + (customer ? 4 : 0) + Index(history, serial)];
}

const std::string& JobParameterCodes(bool history, Serial serial) {
  static const auto texts = ByHistoryAndSerial([](bool h, Serial s) {
    return "SELECT JP.PartParaCode FROM " + std::string(TablesFor(h).job_parameter) + " JP WHERE JP.JobSerialNo = " +
           std::string(SerialPlaceholder(s));
  });
  return texts[Index(history, serial)];
}

const std::string& ReadingCount(bool history, Serial serial) {
  static const auto texts = ByHistoryAndSerial([](bool h, Serial s) { return BuildReadingCount(h, s, Scope::kParameter); });
  return texts[Index(history, serial)];
}

const std::string& ReadingList(ExportKind kind, bool history, Serial serial, bool deviations) {
  return ListText(Scope::kParameter, kind, history, serial, deviations);
}

const std::string& SampleCount(bool history, Serial serial) {
  static const auto texts =
      ByHistoryAndSerial([](bool h, Serial s) { return BuildSampleCount(h, s, false, Scope::kParameter); });
  return texts[Index(history, serial)];
}

const std::string& HomogenizedSampleCount(bool history, Serial serial) {
  static const auto texts =
      ByHistoryAndSerial([](bool h, Serial s) { return BuildSampleCount(h, s, true, Scope::kParameter); });
  return texts[Index(history, serial)];
}

const std::string& SampleSums(bool history) {
  static const std::array<std::string, 2> texts = {BuildSampleSums(false, Serial::kWhole, Scope::kParameter),
                                                   BuildSampleSums(true, Serial::kWhole, Scope::kParameter)};
  return texts[history ? 1 : 0];
}

const std::string& ControlParameterDetail(bool history, Serial serial) {
  static const auto texts = ByHistoryAndSerial([](bool h, Serial s) { return BuildControlParameterDetail(h, s, Scope::kParameter); });
  return texts[Index(history, serial)];
}

// The job-wide texts of both bound forms, by history and serial form.
template <class Build>
const std::string& JobText(Bounds bounds, bool history, Serial serial, Build build) {
  static const std::array<std::array<std::string, 4>, 2> texts = {
      ByHistoryAndSerial([&](bool h, Serial s) { return build(h, s, Scope::kJob); }),
      ByHistoryAndSerial([&](bool h, Serial s) { return build(h, s, Scope::kJobWholeBounds); })};
  return texts[bounds == Bounds::kWhole ? 1 : 0][Index(history, serial)];
}

const std::string& JobReadingCounts(bool history, Serial serial, Bounds bounds) {
  return JobText(bounds, history, serial, [](bool h, Serial s, Scope sc) { return BuildReadingCount(h, s, sc); });
}

const std::string& JobReadingList(ExportKind kind, bool history, Serial serial, bool deviations, Bounds bounds) {
  return ListText(JobScope(bounds), kind, history, serial, deviations);
}

const std::string& JobSampleCounts(bool history, Serial serial, Bounds bounds) {
  return JobText(bounds, history, serial, [](bool h, Serial s, Scope sc) { return BuildSampleCount(h, s, false, sc); });
}

const std::string& JobHomogenizedSampleCounts(bool history, Serial serial, Bounds bounds) {
  return JobText(bounds, history, serial, [](bool h, Serial s, Scope sc) { return BuildSampleCount(h, s, true, sc); });
}

const std::string& JobSampleSums(bool history, Serial serial, Bounds bounds) {
  return JobText(bounds, history, serial, [](bool h, Serial s, Scope sc) { return BuildSampleSums(h, s, sc); });
}

const std::string& JobControlParameterDetails(bool history, Serial serial) {
  static const auto texts =
      ByHistoryAndSerial([](bool h, Serial s) { return BuildControlParameterDetail(h, s, Scope::kJob); });
  return texts[Index(history, serial)];
}

const std::string& AllStatsConstants() {
  static const std::string text = "SELECT SampleSize, a2, d3, d4, d2, b3, b4, e2 FROM StatsConstants";
  return text;
}

const std::string& StatsConstants() {
  static const std::string text =
      "SELECT a2, d3, d4, d2, b3, b4, e2 FROM StatsConstants WHERE SampleSize = ?";
  return text;
}

}  // namespace brenlow::queries::sql
