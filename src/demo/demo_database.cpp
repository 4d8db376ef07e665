#include "demo/demo_database.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "brenlow/db.h"
#include "brenlow/error.h"
#include "db/quality_schema.h"

namespace brenlow::demo {
namespace embedded {
extern const char kPistonRingsCsv[];
extern const size_t kPistonRingsCsvSize;
}  // namespace embedded

namespace {

using db::Connection;
using Values = std::vector<Value>;

constexpr const char* kPartNo = "PR-74";
constexpr const char* kCustomerCode = "C-117";
constexpr const char* kWorkOrderNo = "WO-2403-118";
const DateTime kWorkOrderDate{2024, 3, 1, 0, 0, 0, 0};

struct Sample {
  int32_t no = 0;
  std::vector<double> readings;
  const char* homogenization = "N";
};

struct Remark {
  int32_t sample_no;
  const char* machine_event;
  const char* text;
};

struct Parameter {
  const char* code;
  const char* description;
  const char* type;  // "V" variable, "A" attribute
  const char* process;
  int32_t qap_seq;
  const char* machine;
  std::optional<double> lsl, usl, nominal;
  const char* one_sided;
  const char* cent_percent;
  const char* repetitive;
  double recalc_after;
  int32_t precision_ind;
  const char* uom;
  const char* instrument;
  const char* frequency;
  std::vector<Sample> samples;
  std::vector<Remark> remarks;
  // Limits from an earlier capability study, for a parameter with no
  // readings of its own yet.
  std::optional<double> study_xbar, study_range;
};

// Deterministic readings: the same demo on every machine and every run.
class Generator {
 public:
  explicit Generator(uint64_t seed) : state_(seed) {}
  double Uniform() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }
  // Sum of twelve uniforms: near enough to normal, and free of libm.
  double Normal(double mean, double sd) {
    double sum = 0;
    for (int i = 0; i < 12; ++i) sum += Uniform();
    return mean + (sum - 6.0) * sd;
  }

 private:
  uint64_t state_;
};

double RoundTo(double v, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(v * scale) / scale;
}

std::vector<Sample> Generated(uint64_t seed, int32_t count, double mean, double sd, int decimals) {
  Generator g(seed);
  std::vector<Sample> out;
  for (int32_t s = 1; s <= count; ++s) {
    Sample sample;
    sample.no = s;
    for (int i = 0; i < 5; ++i) sample.readings.push_back(RoundTo(g.Normal(mean, sd), decimals));
    out.push_back(std::move(sample));
  }
  return out;
}

std::vector<Sample> Defects(uint64_t seed, int32_t count) {
  Generator g(seed);
  std::vector<Sample> out;
  for (int32_t s = 1; s <= count; ++s) {
    Sample sample;
    sample.no = s;
    for (int i = 0; i < 5; ++i) sample.readings.push_back(g.Uniform() < 0.08 ? 1.0 : 0.0);
    out.push_back(std::move(sample));
  }
  return out;
}

std::vector<Sample> PistonRings() {
  std::string_view csv(embedded::kPistonRingsCsv, embedded::kPistonRingsCsvSize);
  std::vector<Sample> out;
  bool header = true;
  while (!csv.empty()) {
    const size_t eol = csv.find('\n');
    std::string_view line = csv.substr(0, eol);
    csv = eol == std::string_view::npos ? std::string_view() : csv.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (header) {
      header = false;
      continue;
    }
    const size_t c1 = line.find(',');
    const size_t c2 = line.find(',', c1 + 1);
    int32_t no = 0;
    double reading = 0;
    const std::string_view no_text = line.substr(0, c1);
    const std::string_view reading_text = line.substr(c1 + 1, c2 - c1 - 1);
    if (c1 == std::string_view::npos ||
        std::from_chars(no_text.data(), no_text.data() + no_text.size(), no).ec != std::errc() ||
        std::from_chars(reading_text.data(), reading_text.data() + reading_text.size(), reading).ec !=
            std::errc()) {
      throw Error(db::errc::kQueryRejected, "piston-ring data: a line is not sample,diameter");
    }
    if (out.empty() || out.back().no != no) out.push_back(Sample{no, {}, "N"});
    out.back().readings.push_back(reading);
  }
  return out;
}

struct SampleStats {
  double mean, range;
  std::optional<double> sd;
};

SampleStats Stats(const std::vector<double>& r) {
  double sum = 0;
  for (double x : r) sum += x;
  const double mean = sum / static_cast<double>(r.size());
  const auto [lo, hi] = std::minmax_element(r.begin(), r.end());
  SampleStats s{mean, *hi - *lo, std::nullopt};
  if (r.size() > 1) {
    double squares = 0;
    for (double x : r) squares += (x - mean) * (x - mean);
    s.sd = std::sqrt(squares / static_cast<double>(r.size() - 1));
  }
  return s;
}

Value Opt(const std::optional<double>& v) { return v ? Value(*v) : Value(); }

struct Factors {
  double a2 = 0, d3 = 0, d4 = 0, b3 = 0, b4 = 0;
};

Factors FactorsFor(Connection& db, int32_t sample_size) {
  db::Recordset rs = db.Execute("SELECT A2, D3, D4, B3, B4 FROM StatsConstants WHERE SampleSize = ?",
                                Values{sample_size});
  if (rs.RecordCount() < 1) return {};
  return {rs.Fields("A2").GetValue().number(), rs.Fields("D3").GetValue().number(),
          rs.Fields("D4").GetValue().number(), rs.Fields("B3").GetValue().number(),
          rs.Fields("B4").GetValue().number()};
}

struct Limits {
  std::optional<double> ucl_x, lcl_x, ucl_r, lcl_r, ucl_s, lcl_s;
};

// Limits from the first (at most) 25 samples: the trial run of the job.
Limits TrialLimits(const Parameter& p, const Factors& f) {
  const int decimals = p.precision_ind + 1;
  Limits l;
  double xbar = 0, range = 0, sd = 0;
  int n = 0;
  for (const Sample& s : p.samples) {
    if (n == 25) break;
    if (std::strcmp(s.homogenization, "N") != 0) continue;
    const SampleStats st = Stats(s.readings);
    xbar += st.mean;
    range += st.range;
    sd += st.sd.value_or(0);
    ++n;
  }
  if (n > 0) {
    xbar /= n;
    range /= n;
    sd /= n;
  } else if (p.study_xbar && p.study_range) {
    xbar = *p.study_xbar;
    range = *p.study_range;
    sd = range / 2.326;  // d2 for samples of five
  } else {
    return l;
  }
  l.ucl_x = RoundTo(xbar + f.a2 * range, decimals);
  l.lcl_x = RoundTo(xbar - f.a2 * range, decimals);
  l.ucl_r = RoundTo(f.d4 * range, decimals);
  l.lcl_r = RoundTo(f.d3 * range, decimals);
  l.ucl_s = RoundTo(f.b4 * sd, decimals);
  l.lcl_s = RoundTo(f.b3 * sd, decimals);
  return l;
}

std::vector<Parameter> LiveParameters() {
  std::vector<Parameter> ps;
  Parameter id{"ID74", "Inside diameter", "V", "FORGE", 10, "FRG-03", 73.95, 74.05, 74.0,
               "B", "N", "Y", 25, 2, "mm", "BG-074-02", "5 rings every 30 min", PistonRings(),
               {{12, "Y", "Forging die changed"}, {20, "N", "Visual check of ring faces"},
                {31, "Y", "Coolant topped up"}},
               std::nullopt, std::nullopt};
  ps.push_back(std::move(id));

  Parameter od{"OD78", "Outside diameter", "V", "FORGE", 10, "FRG-03", 77.97, 78.03, 78.0,
               "B", "N", "N", 25, 2, "mm", "MC-078-11", "5 rings every 30 min",
               Generated(78, 25, 78.0, 0.006, 3), {{6, "Y", "Ring stock batch changed"}},
               std::nullopt, std::nullopt};
  // Samples taken while the press was re-set: kept out of the statistics.
  od.samples[5].homogenization = "Y";
  od.samples[16].homogenization = "Y";
  ps.push_back(std::move(od));

  Parameter thk{"THK", "Axial thickness", "V", "GRIND", 20, "GRD-01", 2.485, 2.515, 2.5,
                "B", "Y", "N", 0, 2, "mm", "MM-025-04", "Every ring",
                Generated(2500, 12, 2.5, 0.003, 3), {}, std::nullopt, std::nullopt};
  ps.push_back(std::move(thk));

  Parameter gap{"GAP", "End gap out of tolerance", "A", "GRIND", 20, "GRD-01", std::nullopt,
                std::nullopt, std::nullopt, "B", "N", "N", 0, 0, "pcs", "FG-GAP-01",
                "5 rings every hour", Defects(5, 10), {}, std::nullopt, std::nullopt};
  ps.push_back(std::move(gap));

  Parameter hard{"HARD", "Hardness", "V", "GRIND", 20, "GRD-01", 92.0, std::nullopt, std::nullopt,
                 "L", "N", "Y", 10, 0, "HRB", "HT-RB-07", "5 rings per shift", {}, {}, 97.0, 3.4};
  ps.push_back(std::move(hard));
  return ps;
}

// The same job as it stood in an earlier run: other readings, earlier dates.
std::vector<Parameter> HistoryParameters() {
  std::vector<Parameter> ps = LiveParameters();
  ps[0].samples = Generated(7402, 30, 74.003, 0.009, 3);
  ps[0].remarks = {{9, "Y", "Press 3 restarted after power cut"}};
  ps[1].samples = Generated(7802, 20, 78.004, 0.007, 3);
  ps[1].samples[3].homogenization = "Y";
  ps[1].remarks = {};
  ps[2].samples = Generated(2502, 8, 2.501, 0.003, 3);
  ps[3].samples = Defects(55, 8);
  return ps;
}

const char* ShiftOf(int hour) { return hour >= 6 && hour < 14 ? "A" : hour >= 14 && hour < 22 ? "B" : "C"; }
const char* OperatorOf(const char* shift) {
  return shift[0] == 'A' ? "R. Lindqvist" : shift[0] == 'B' ? "T. Okafor" : "J. Mensah";
}

DateTime SampleTime(const DateTime& start, int32_t sample_no) {
  // One sample every 30 minutes from the job's start.
  const int32_t minutes = start.hour * 60 + start.minute + (sample_no - 1) * 30;
  const DateTime day{start.year, start.month, start.day, 0, 0, 0, 0};
  DateTime t = DateTime::FromSerial(day.ToSerial() + minutes / 1440);
  t.hour = (minutes % 1440) / 60;
  t.minute = minutes % 60;
  return t;
}

void AddLookups(Connection& db, const std::vector<Parameter>& ps) {
  db.Execute("INSERT INTO Customer (CustomerCode, CustomerName) VALUES (?, ?)",
             Values{kCustomerCode, "Ardent Motor Works"});
  db.Execute("INSERT INTO Part (PartNo, PartName, DrawingNo) VALUES (?, ?, ?)",
             Values{kPartNo, "Piston ring 74 mm, compression", "D-7413 rev C"});
  db.Execute("INSERT INTO CustomerPart (CustomerCode, PartNo, CustomerPartNo) VALUES (?, ?, ?)",
             Values{kCustomerCode, kPartNo, "AMW-55812"});
  db.Execute("INSERT INTO Process (ProcessCode, ProcessDescription) VALUES (?, ?)",
             Values{"FORGE", "Ring forging"});
  db.Execute("INSERT INTO Process (ProcessCode, ProcessDescription) VALUES (?, ?)",
             Values{"GRIND", "Face and gap grinding"});
  db.Execute("INSERT INTO Machine (MachineNo, Description) VALUES (?, ?)",
             Values{"FRG-03", "Forging press 3"});
  db.Execute("INSERT INTO Machine (MachineNo, Description) VALUES (?, ?)",
             Values{"GRD-01", "Double-disc grinder 1"});
  for (const Parameter& p : ps) {
    db.Execute("INSERT INTO PartParameter (PartParaCode, PartParaDescription) VALUES (?, ?)",
               Values{p.code, p.description});
    db.Execute(
        "INSERT INTO WOQapParameter (WorkOrderNo, WorkOrderDate, QapProcessSeqNo, PartParaCode, "
        "QapLineNo, SampleFrequency) VALUES (?, ?, ?, ?, ?, ?)",
        Values{kWorkOrderNo, kWorkOrderDate, p.qap_seq, p.code, 1, p.frequency});
  }
}

struct Counts {
  int32_t parameters = 0, samples = 0, readings = 0;
};

// Writes the job into the live tables (prefix "") or the history tables
// (prefix "History"); the prefix is one of those two constants.
Counts AddJob(Connection& db, const char* prefix, const std::vector<Parameter>& ps,
              const DateTime& start, const Factors& factors) {
  const std::string p(prefix);
  db.Execute("INSERT INTO " + p +
                 "Job (JobSerialNo, PartNo, OstrelCustomerCode, WorkOrderNo, WorkOrderDate, "
                 "MachineNo, JobStartDate, JobStatus) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             Values{kDemoJobSerialNo, kPartNo, kCustomerCode, kWorkOrderNo, kWorkOrderDate,
                    "FRG-03", DateTime{start.year, start.month, start.day, 0, 0, 0, 0},
                    p.empty() ? "R" : "C"});
  const std::string insert_parameter =
      "INSERT INTO " + p +
      "JobParameter (JobSerialNo, PartParaCode, SampleSize, SubGroupSize, LSLValue, USLValue, "
      "NominalValue, LCLXBar, UCLXBar, LCLr, UCLr, LCLs, UCLs, UCLInitXbar, LCLInitXbar, "
      "UCLRInitValue, LCLRInitValue, JobStartDate, JobStartTime, WorkOrderNo, WorkOrderDate, "
      "QapProcessSeqNo, MachineNo, PartNo, ProcessCode, PartParaType, PrecisionInd, UomCode, "
      "SampleUnit, InstrumentNo, OneSidedInd, CentPercentInspInd, RepetativeReCalc, "
      "RecalcLimitAfterSamples) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  const std::string insert_sample =
      "INSERT INTO " + p +
      "JobSample (JobSerialNo, PartParaCode, SampleNo, XBAR, SampleRange, StdDeviation, "
      "HomogenizationInd, SampleDate, Operator) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
  const std::string insert_reading =
      "INSERT INTO " + p +
      "JobReading (JobSerialNo, PartParaCode, SampleNo, ReadingSerialNo, Reading, ShiftCode) "
      "VALUES (?, ?, ?, ?, ?, ?)";
  Counts counts;
  for (const Parameter& par : ps) {
    const bool variable = par.type[0] == 'V';
    const Limits l = variable ? TrialLimits(par, factors) : Limits{};
    db.Execute(insert_parameter,
               Values{kDemoJobSerialNo, par.code, 5, 5, Opt(par.lsl), Opt(par.usl), Opt(par.nominal),
                      Opt(l.lcl_x), Opt(l.ucl_x), Opt(l.lcl_r), Opt(l.ucl_r), Opt(l.lcl_s),
                      Opt(l.ucl_s), Opt(l.ucl_x), Opt(l.lcl_x), Opt(l.ucl_r), Opt(l.lcl_r),
                      DateTime{start.year, start.month, start.day, 0, 0, 0, 0}, start, kWorkOrderNo,
                      kWorkOrderDate, par.qap_seq, par.machine, kPartNo, par.process, par.type,
                      par.precision_ind, par.uom, std::string("5 ") + (variable ? "rings" : "checks"),
                      par.instrument, par.one_sided, par.cent_percent, par.repetitive,
                      par.recalc_after});
    ++counts.parameters;
    int32_t serial = 0;
    for (const Sample& s : par.samples) {
      const DateTime when = SampleTime(start, s.no);
      const char* shift = ShiftOf(when.hour);
      const SampleStats st = Stats(s.readings);
      // Stored to six decimals, as the plant's data collection writes them.
      const std::optional<double> sd = st.sd ? std::optional<double>(RoundTo(*st.sd, 6)) : std::nullopt;
      db.Execute(insert_sample, Values{kDemoJobSerialNo, par.code, s.no, RoundTo(st.mean, 6),
                                       RoundTo(st.range, 6), Opt(sd),
                                       s.homogenization, when, OperatorOf(shift)});
      ++counts.samples;
      for (double r : s.readings) {
        db.Execute(insert_reading, Values{kDemoJobSerialNo, par.code, s.no, ++serial, r, shift});
        ++counts.readings;
      }
    }
    int32_t remark_no = 0;
    if (p.empty()) {
      for (const Remark& r : par.remarks) {
        db.Execute(
            "INSERT INTO EventRemarks (JobSerialNo, PartParaCode, SampleNo, RemarkSerialNo, "
            "MachineEvent, Remarks) VALUES (?, ?, ?, ?, ?, ?)",
            Values{kDemoJobSerialNo, par.code, r.sample_no, ++remark_no, r.machine_event, r.text});
      }
    }
  }
  return counts;
}

std::string Describe(const std::string& path, const std::vector<Parameter>& live, const Counts& history) {
  std::string out = "Demo quality database " + path + "\n";
  out += "Job " + std::to_string(kDemoJobSerialNo) + ": part " + kPartNo +
         " (Piston ring 74 mm, compression), customer " + kCustomerCode + ", work order " +
         kWorkOrderNo + "\n";
  for (const Parameter& p : live) {
    int32_t readings = 0, homogenized = 0;
    for (const Sample& s : p.samples) {
      readings += static_cast<int32_t>(s.readings.size());
      homogenized += s.homogenization[0] == 'Y';
    }
    std::string kind = p.type[0] == 'A' ? "attribute" : p.cent_percent[0] == 'Y' ? "100 % inspection" : "sampling";
    out += "  " + std::string(p.code) + " " + p.description + " (" + kind + "): ";
    if (p.samples.empty()) {
      out += "no readings\n";
      continue;
    }
    out += std::to_string(p.samples.size()) + " samples, " + std::to_string(readings) + " readings";
    if (homogenized) out += ", " + std::to_string(homogenized) + " homogenized";
    out += "\n";
  }
  out += "History copy of job " + std::to_string(kDemoJobSerialNo) + ": " +
         std::to_string(history.parameters) + " parameters, " + std::to_string(history.samples) +
         " samples, " + std::to_string(history.readings) + " other readings\n";
  return out;
}

void Build(const std::string& path, const std::vector<Parameter>& live,
           const std::vector<Parameter>& history, Counts& history_counts) {
  Connection db;
  db.Open(db::CreateSqliteFile(path));
  db.ExecuteScript("BEGIN");
  db::CreateQualityDatabase(db);
  const Factors factors = FactorsFor(db, 5);
  AddLookups(db, live);
  AddJob(db, "", live, DateTime{2024, 3, 4, 6, 0, 0, 0}, factors);
  history_counts = AddJob(db, "History", history, DateTime{2024, 2, 5, 6, 0, 0, 0}, factors);
  db.ExecuteScript("COMMIT");
}

}  // namespace

std::string BuildDemoDatabase(const std::string& path, bool replace_existing) {
  if (!replace_existing && ::access(path.c_str(), F_OK) == 0) {
    throw Error(db::errc::kCannotOpen, "the demo database file exists already: " + path);
  }
  const std::vector<Parameter> live = LiveParameters();
  const std::vector<Parameter> history = HistoryParameters();
  const std::string partial = path + ".partial-" + std::to_string(::getpid());
  ::unlink(partial.c_str());
  Counts history_counts;
  try {
    Build(partial, live, history, history_counts);
  } catch (...) {
    ::unlink(partial.c_str());
    throw;
  }
  // link() refuses an existing name, rename() replaces it; either way the
  // finished file appears whole.
  const int rc = replace_existing ? ::rename(partial.c_str(), path.c_str())
                                  : ::link(partial.c_str(), path.c_str());
  const int saved = errno;
  if (!replace_existing || rc != 0) ::unlink(partial.c_str());
  if (rc != 0) {
    throw Error(db::errc::kCannotOpen,
                "cannot put the demo database in place at " + path + ": " + std::strerror(saved));
  }
  return Describe(path, live, history_counts);
}

}  // namespace brenlow::demo
