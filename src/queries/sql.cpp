#include "sql.h"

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

std::string SampleRange(std::string_view column) {
  std::string s = " AND ";
  s += column;
  s += " >= ";
  s += kNumber;
  s += " AND ";
  s += column;
  s += " <= ";
  s += kNumber;
  return s;
}

// Reading table and sample table side by side, tied by the filters: the
// inner join of the count query and of the histogram list.
std::string ReadingsJoinedToSamples(bool history, Serial serial) {
  const Tables& t = TablesFor(history);
  std::string s = " FROM ";
  s += t.reading;
  s += " JR, ";
  s += t.sample;
  s += " JS WHERE JR.JobSerialNo = ";
  s += SerialPlaceholder(serial);
  s += " AND JR.PartParaCode = ? AND ";
  s += kTakesPart;
  s += " AND JR.JobSerialno = JS.JobSerialNo AND JR.PartParaCode = JS.PartParaCode"
       " AND JR.SampleNo = JS.SampleNo";
  s += SampleRange("JR.SampleNo");
  return s;
}

std::string BuildReadingCount(bool history, Serial serial) {
  // The schema's readings are DOUBLE PRECISION, so the sum is a double on
  // every server; the factor 1e0 keeps readings of an integer column from
  // dividing as integers (for the same reason as kNumber, it is no CAST).
  return "SELECT COUNT(JR.Reading), SUM(JR.Reading) * 1e0 / COUNT(JR.Reading)" +
         ReadingsJoinedToSamples(history, serial);
}

constexpr std::string_view kReadingOrder = " ORDER BY JR.SampleNo, JR.ReadingSerialNo";

std::string BuildHistogramList(bool history, Serial serial) {
  return "SELECT JR.Reading, JR.ReadingSerialNo, JR.SampleNo, JS.XBAR, JS.SampleRange" +
         ReadingsJoinedToSamples(history, serial) + std::string(kReadingOrder);
}

// With `deviations`, also the sample's standard deviation, for the S chart
// only: a database without the column fails no other export.
std::string BuildControlChartList(bool history, Serial serial, bool deviations) {
  const Tables& t = TablesFor(history);
  std::string s =
      "SELECT JR.Reading, JR.ReadingSerialNo, JR.SampleNo, JS.XBAR, JS.SampleRange, JS.SampleDate,"
      " JR.ShiftCode, JS.Operator, ER.Remarks";
  if (deviations) s += ", JS.StdDeviation";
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
  s += " AND JR.PartParaCode = ? AND ";
  s += kTakesPart;
  s += SampleRange("JR.SampleNo");
  s += kReadingOrder;
  return s;
}

std::string BuildSampleCount(bool history, Serial serial, bool homogenized) {
  std::string s = "SELECT COUNT(JS.sampleno) FROM ";
  s += TablesFor(history).sample;
  s += " JS WHERE JS.JobSerialNo = ";
  s += SerialPlaceholder(serial);
  s += " AND JS.PartParaCode = ?";
  if (homogenized) s += " AND JS.HomogenizationInd = 'Y'";
  s += SampleRange("JS.SampleNo");
  return s;
}

std::string BuildSampleSums(bool history) {
  std::string s = "SELECT SUM(JS.xbar), SUM(JS.SampleRange), SUM(JS.stddeviation) FROM ";
  s += TablesFor(history).sample;
  // The same samples that the readings take: not marked homogenized.
  s += " JS WHERE JS.JobSerialNo = ? AND JS.PartParaCode = ? AND ";
  s += kTakesPart;
  s += SampleRange("JS.SampleNo");
  return s;
}

std::string BuildControlParameterDetail(bool history, Serial serial) {
  std::string s =
      "SELECT JP.SampleSize, JP.LSLValue, JP.LCLXBar, JP.LCLr, JP.USLValue, JP.UCLXBar, JP.UCLs,"
      " JP.JobSerialNo, JP.JobStartDate, JP.JobStartTime, JP.UCLr, JP.Pp, JP.Ppk, JP.instrumentno,"
      " JP.PartNo, JP.processcode, JP.PartParaCode, JP.onesidedind, JP.PrecisionInd,"
      " JP.centpercentinspind, JP.repetativeRecalc, JP.RecalcLimitAfterSamples, JP.partparatype,"
      " PP.partparadescription, JP.NominalValue, JP.LCLs FROM ";
  s += TablesFor(history).job_parameter;
  s += " JP, PartParameter PP WHERE JP.JobSerialNo = ";
  s += SerialPlaceholder(serial);
  s += " AND JP.PartParaCode = ? AND PP.PartParaCode = ?";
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

const std::string& ReadingCount(bool history, Serial serial) {
  static const auto texts = ByHistoryAndSerial(BuildReadingCount);
  return texts[Index(history, serial)];
}

const std::string& ReadingList(ExportKind kind, bool history, Serial serial, bool deviations) {
  static const auto histogram = ByHistoryAndSerial(BuildHistogramList);
  static const auto chart = ByHistoryAndSerial([](bool h, Serial s) { return BuildControlChartList(h, s, false); });
  static const auto s_chart = ByHistoryAndSerial([](bool h, Serial s) { return BuildControlChartList(h, s, true); });
  if (kind == ExportKind::kHistogram) return histogram[Index(history, serial)];
  return (deviations ? s_chart : chart)[Index(history, serial)];
}

const std::string& SampleCount(bool history, Serial serial) {
  static const auto texts =
      ByHistoryAndSerial([](bool h, Serial s) { return BuildSampleCount(h, s, false); });
  return texts[Index(history, serial)];
}

const std::string& HomogenizedSampleCount(bool history, Serial serial) {
  static const auto texts =
      ByHistoryAndSerial([](bool h, Serial s) { return BuildSampleCount(h, s, true); });
  return texts[Index(history, serial)];
}

const std::string& SampleSums(bool history) {
  static const std::array<std::string, 2> texts = {BuildSampleSums(false), BuildSampleSums(true)};
  return texts[history ? 1 : 0];
}

const std::string& ControlParameterDetail(bool history, Serial serial) {
  static const auto texts = ByHistoryAndSerial(BuildControlParameterDetail);
  return texts[Index(history, serial)];
}

const std::string& StatsConstants() {
  static const std::string text =
      "SELECT a2, d3, d4, d2, b3, b4, e2 FROM StatsConstants WHERE SampleSize = ?";
  return text;
}

}  // namespace brenlow::queries::sql
