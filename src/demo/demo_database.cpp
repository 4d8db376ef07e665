/*
 * Builds a SQLite quality database holding one demo job twice, in the live tables and in the
 * history tables. The parameters, with their samples and remarks, are first assembled in memory,
 * partly from the embedded CSV and partly from seeded generators. Build then writes schema,
 * lookups, live job and history job in one transaction. Control limits and sample statistics are
 * worked out on the way in, from the readings or, where there are none, from study figures. The
 * finished file gets its real name as the last step, and the returned text describes the same
 * in-memory data.
 */
#include "demo/demo_database.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "brenlow/db.h"
#include "brenlow/error.h"
#include "db/quality_rows.h"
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
// The job, its parameters and the work order's parameter rows all store this number with the date
// below, so change them only here.
constexpr const char* kWorkOrderNo = "WO-2403-118";
const DateTime kWorkOrderDate{2024, 3, 1, 0, 0, 0, 0};

// One subgroup. Only samples marked "N" count towards the trial limits; the readings of the others
// are still stored.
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

// Everything one parameter contributes to the tables. LiveParameters fills it by position, so a
// new or moved field means going through each initializer there.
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
    // A linear congruential step; unsigned overflow wraps modulo 2^64, which is part of the
    // sequence. The shift keeps the upper 53 bits, as many as a double holds exactly, and dividing
    // by 2^53 gives a value from 0 up to but not including 1.
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }
  // Sum of twelve uniforms: near enough to normal, and free of libm.
  double Normal(double mean, double sd) {
    // Each uniform has mean 1/2 and variance 1/12, so twelve add up to mean 6 and variance 1. No
    // value can lie further than six sd from the mean: 78.0 with 0.006 stays within 77.964 to
    // 78.036.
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

// One generator runs through all samples, so a larger count adds samples at the end and leaves the
// earlier ones as they were.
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

// The first non-empty line is skipped as the header, and blank lines are passed over. Consecutive
// lines with the same sample number build one sample, so the rows of a sample have to stand
// together.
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
    // Without a second comma c2 is npos and the reading runs to the end of the line, so further
    // columns are optional. Without a first one c1 + 1 wraps to 0, which keeps the substr calls in
    // range until the check rejects the line.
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

Value Opt(const std::optional<double>& v) { return v ? Value(*v) : Value(); }

struct Factors {
  double a2 = 0, d3 = 0, d4 = 0, b3 = 0, b4 = 0;
};

// Has to run after the schema is created, because it reads StatsConstants. With no row for the
// size all factors are 0, and limits computed from them collapse: both mean limits onto the mean,
// the range limits onto 0.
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
  // One decimal more than precision_ind. HARD has a study mean of 97.0, a range of 3.4 and
  // precision 0; with an A2 of 0.577 its upper limit is 97.0 + 0.577 * 3.4 = 98.9618, stored as
  // 99.0.
  const int decimals = p.precision_ind + 1;
  Limits l;
  double xbar = 0, range = 0, sd = 0;
  int n = 0;
  for (const Sample& s : p.samples) {
    // Counts the samples used, not those passed: OD78 has 25 samples, two of them marked "Y", so
    // its limits rest on 23.
    if (n == 25) break;
    if (std::strcmp(s.homogenization, "N") != 0) continue;
    const db::SampleStatistics st = db::StatisticsOf(s.readings);
    xbar += st.xbar;
    range += st.sample_range;
    sd += st.std_deviation;
    ++n;
  }
  // Without a usable sample the study figures step in; with neither, the limits stay empty rather
  // than zero.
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

// HistoryParameters picks these entries by index, so a new parameter belongs at the end.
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
  // Indexes run one behind the sample numbers: 5 and 16 mark samples 6 and 17.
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
  // Starts from the live set so that the codes agree: AddLookups runs for the live list alone and
  // serves both. HARD stays without readings here too.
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

// Shifts are half-open: 06:00 starts A, 14:00 starts B, and 22:00 starts C, which runs over
// midnight.
const char* ShiftOf(int hour) { return hour >= 6 && hour < 14 ? "A" : hour >= 14 && hour < 22 ? "B" : "C"; }
const char* OperatorOf(const char* shift) {
  return shift[0] == 'A' ? "R. Lindqvist" : shift[0] == 'B' ? "T. Okafor" : "J. Mensah";
}

DateTime DayOf(const DateTime& t) { return {t.year, t.month, t.day, 0, 0, 0, 0}; }

DateTime SampleTime(const DateTime& start, int32_t sample_no) {
  // One sample every 30 minutes from the job's start.
  const int32_t minutes = start.hour * 60 + start.minute + (sample_no - 1) * 30;
  // Whole days are added to the date and the time is set in integers, so no fraction of a day gets
  // rounded. From 06:00, sample 38 is at 360 + 37 * 30 = 1470 minutes: one day on, at 00:30.
  DateTime t = DateTime::FromSerial(DayOf(start).ToSerial() + minutes / 1440);
  t.hour = (minutes % 1440) / 60;
  t.minute = minutes % 60;
  return t;
}

void AddLookups(Connection& db, const std::vector<Parameter>& ps) {
  db::Insert(db, db::Customer{kCustomerCode, "Ardent Motor Works"});
  db::Insert(db, db::Part{kPartNo, "Piston ring 74 mm, compression", "D-7413 rev C"});
  db::Insert(db, db::CustomerPart{kCustomerCode, kPartNo, "AMW-55812"});
  db::Insert(db, db::Process{"FORGE", "Ring forging"});
  db::Insert(db, db::Process{"GRIND", "Face and gap grinding"});
  db::Insert(db, db::Machine{"FRG-03", "Forging press 3"});
  db::Insert(db, db::Machine{"GRD-01", "Double-disc grinder 1"});
  for (const Parameter& p : ps) {
    db::Insert(db, db::PartParameter{p.code, p.description});
    db::Insert(db, db::WOQapParameter{kWorkOrderNo, kWorkOrderDate, p.qap_seq, p.code, 1, p.frequency});
  }
}

struct Counts {
  int32_t parameters = 0, samples = 0, readings = 0;
};

void AddParameter(Connection& db, db::Tables tables, const Parameter& par, const DateTime& start,
                  const Factors& factors) {
  // An attribute parameter gets an empty Limits, so its limit columns hold no value. The sizes of
  // 5 below agree with the factors Build looks up and the five readings the generators make;
  // change them together.
  const bool variable = par.type[0] == 'V';
  const Limits l = variable ? TrialLimits(par, factors) : Limits{};
  const db::JobParameter row{
      .job_serial_no = kDemoJobSerialNo, .part_para_code = par.code, .sample_size = 5, .sub_group_size = 5,
      .lsl_value = Opt(par.lsl), .usl_value = Opt(par.usl), .nominal_value = Opt(par.nominal),
      .lcl_xbar = Opt(l.lcl_x), .ucl_xbar = Opt(l.ucl_x), .lcl_r = Opt(l.lcl_r), .ucl_r = Opt(l.ucl_r),
      .lcl_s = Opt(l.lcl_s), .ucl_s = Opt(l.ucl_s),
      // The trial limits stand as the initial limits too.
      .ucl_init_xbar = Opt(l.ucl_x), .lcl_init_xbar = Opt(l.lcl_x), .ucl_r_init_value = Opt(l.ucl_r),
      .lcl_r_init_value = Opt(l.lcl_r),
      .job_start_date = DayOf(start), .job_start_time = start, .work_order_no = kWorkOrderNo,
      .work_order_date = kWorkOrderDate, .qap_process_seq_no = par.qap_seq, .machine_no = par.machine,
      .part_no = kPartNo, .process_code = par.process, .part_para_type = par.type,
      .precision_ind = par.precision_ind, .uom_code = par.uom,
      .sample_unit = std::string("5 ") + (variable ? "rings" : "checks"), .instrument_no = par.instrument,
      .one_sided_ind = par.one_sided, .cent_percent_insp_ind = par.cent_percent,
      .repetative_recalc = par.repetitive, .recalc_limit_after_samples = par.recalc_after};
  db::Insert(db, row, tables);
}

// Readings are numbered on through all samples of a parameter.
void AddSamples(Connection& db, db::Tables tables, const Parameter& par, const DateTime& start,
                Counts& counts) {
  // Counts the readings before the current sample; with samples of five the first serials are 1,
  // 6, 11. It restarts for each parameter.
  int32_t serial = 0;
  for (const Sample& s : par.samples) {
    const DateTime when = SampleTime(start, s.no);
    const char* shift = ShiftOf(when.hour);
    const db::SampleStatistics st = db::StatisticsOf(s.readings);
    // Stored to six decimals, as the plant's data collection writes them.
    const db::JobSample row{.job_serial_no = kDemoJobSerialNo, .part_para_code = par.code,
                            .sample_no = s.no, .readings = s.readings,
                            .first_reading_serial_no = serial + 1, .shift_code = shift,
                            .xbar = RoundTo(st.xbar, 6), .sample_range = RoundTo(st.sample_range, 6),
                            .std_deviation = RoundTo(st.std_deviation, 6),
                            .homogenization_ind = s.homogenization, .sample_date = when,
                            .operator_name = OperatorOf(shift)};
    db::Insert(db, row, tables);
    serial += static_cast<int32_t>(s.readings.size());
    ++counts.samples;
    counts.readings += static_cast<int32_t>(s.readings.size());
  }
}

// Writes the job into the live or the history tables; remarks have no
// history copy.
Counts AddJob(Connection& db, db::Tables tables, const std::vector<Parameter>& ps, const DateTime& start,
              const Factors& factors) {
  const bool live = tables == db::Tables::kLive;
  const db::Job job{.job_serial_no = kDemoJobSerialNo, .part_no = kPartNo,
                    .ostrel_customer_code = kCustomerCode, .work_order_no = kWorkOrderNo,
                    .work_order_date = kWorkOrderDate, .machine_no = "FRG-03",
                    .job_start_date = DayOf(start), .job_status = live ? "R" : "C"};
  db::Insert(db, job, tables);
  Counts counts;
  for (const Parameter& par : ps) {
    AddParameter(db, tables, par, start, factors);
    ++counts.parameters;
    AddSamples(db, tables, par, start, counts);
    if (!live) continue;
    int32_t remark_no = 0;
    for (const Remark& r : par.remarks) {
      db::Insert(db, db::EventRemark{kDemoJobSerialNo, par.code, r.sample_no, ++remark_no, r.machine_event,
                                     r.text});
    }
  }
  return counts;
}

// The live figures are counted again from the parameters, while the history ones come from what
// AddJob wrote. OD78 reads "25 samples, 125 readings, 2 homogenized"; the history line gives 5
// parameters, 66 samples and 330 readings.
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

// An exception leaves the transaction uncommitted, and the caller discards the file. The
// connection is local, so it is destroyed before the caller renames, links or deletes that file.
void Build(const std::string& path, const std::vector<Parameter>& live,
           const std::vector<Parameter>& history, Counts& history_counts) {
  Connection db;
  db.Open(db::CreateSqliteFile(path));
  db.ExecuteScript("BEGIN");
  db::CreateQualityDatabase(db);
  const Factors factors = FactorsFor(db, 5);
  AddLookups(db, live);
  AddJob(db, db::Tables::kLive, live, DateTime{2024, 3, 4, 6, 0, 0, 0}, factors);
  history_counts = AddJob(db, db::Tables::kHistory, history, DateTime{2024, 2, 5, 6, 0, 0, 0}, factors);
  db.ExecuteScript("COMMIT");
}

}  // namespace

std::string BuildDemoDatabase(const std::string& path, bool replace_existing) {
  // An early refusal that spares the build; a file that appears after this test is caught by
  // link() below.
  if (!replace_existing && ::access(path.c_str(), F_OK) == 0) {
    throw Error(db::errc::kCannotOpen, "the demo database file exists already: " + path);
  }
  // Both sets are ready before a file exists, so malformed CSV data ends the call with nothing to
  // clean up.
  const std::vector<Parameter> live = LiveParameters();
  const std::vector<Parameter> history = HistoryParameters();
  // Placed next to the target, since neither link() nor rename() works across file systems. The
  // process id keeps two processes apart, and the unlink clears a leftover of the same name.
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
  // Saved first, because the unlink below may overwrite errno.
  const int saved = errno;
  // After a successful link the file has two names and the temporary one goes; after a successful
  // rename it is already gone. On failure it is removed in either mode.
  if (!replace_existing || rc != 0) ::unlink(partial.c_str());
  if (rc != 0) {
    throw Error(db::errc::kCannotOpen,
                "cannot put the demo database in place at " + path + ": " + std::strerror(saved));
  }
  return Describe(path, live, history_counts);
}

}  // namespace brenlow::demo
