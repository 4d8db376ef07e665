/*
 * Turns a seed into a synthetic inspection job, writes it to a database and sums it up in a line
 * for failure messages. One Draw goes by reference through all the drawing helpers, so each value
 * depends on the draws made before it, and a draw added or moved changes what follows. GenerateJob
 * settles the job's flags and parameter count. For each parameter, a Process then feeds the
 * tolerance, the limits and the samples, whose statistics come from their own numeric readings.
 * WriteJob stores the finished job without drawing anything.
 */
#include "jobs/generated_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <utility>

#include "db/quality_rows.h"

namespace brenlow::jobs_test {
namespace {

using exports_test::Param;

// Draws through its own arithmetic, so that a seed makes the same job with
// any standard library.
class Draw {
 public:
  // Not to be copied into a helper: a copy would repeat the same numbers in the caller.
  explicit Draw(uint64_t seed) : rng_(seed) {}
  // 0 to n - 1.
  int Below(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
  // Both ends are included: Between(6, 10) is 6 + Below(5). An empty range, hi = lo - 1, would
  // divide by zero in Below.
  int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
  // [0, 1).
  double Unit() { return static_cast<double>(rng_() >> 11) * 0x1.0p-53; }
  bool Chance(double p) { return Unit() < p; }
  double Normal() {
    // Unit can return 0 but not 1, so 1 - Unit() lies above 0 and the logarithm stays finite.
    const double u = 1 - Unit(), v = Unit();
    return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
  // The result refers into `v`, which must not be empty.
  template <typename T>
  const T& Of(const std::vector<T>& v) {
    return v[static_cast<size_t>(Below(static_cast<int>(v.size())))];
  }

 private:
  std::mt19937_64 rng_;
};

// Halves go away from zero: 74.126 to 2 decimals is 7412.6, then 7413, then 74.13. A tiny negative
// value comes out as -0.
double Rounded(double v, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(v * scale) / scale;
}

// Names as plants type them: any script, the characters a sheet name may
// not hold, quotes, a leading "=", blanks, line breaks, an emoji, texts
// longer than a sheet name, the empty text.
std::string DrawDescription(Draw& d, int index) {
  static const std::vector<std::string> words = {
      "Bore diameter", "Ø 74 mm", "Rundlauf", "Härte HRC", "表面粗さ", "Épaisseur", "Длина", "Ra 0,8",
      "Thread M8x1.25", "Flatness", "O'Brien's gap", "\"quoted\"", "[A]:*?/\\", "=SUM(A1:A9)", "+1", "@ref",
      "  spaced  ", "tab\there", "two\nlines", "bell\x07", "nul\x01\x1f", "🔧 torque", "ring/groove", "Template", "'", "History"};
  // Of 20 kinds, 0 is the empty text, 1 a plain numbered name, 2 to 14 a single entry, and 15 to
  // 19 join two to seven entries, with or without a blank between them.
  const int kind = d.Below(20);
  if (kind == 0) return "";
  if (kind == 1) return "Parameter " + std::to_string(index);
  std::string text = d.Of(words);
  const int more = kind < 15 ? 0 : d.Between(1, 6);
  for (int i = 0; i < more; ++i) text += (d.Chance(0.5) ? " " : "") + d.Of(words);
  return text;
}

// Size 5 comes up in 40 of 100 draws; 10 give single readings, 15 sizes 2 to 4, 20 sizes 6 to 10
// and 15 sizes 11 to 25.
int DrawSampleSize(Draw& d) {
  const int k = d.Below(100);
  if (k < 10) return 1;
  if (k < 25) return d.Between(2, 4);
  if (k < 65) return 5;
  if (k < 85) return d.Between(6, 10);
  return d.Between(11, 25);
}

// Never below 1, even when `most` is 0, so a parameter has at least one sample. Counts above
// `most` are cut to it, not drawn again.
int DrawSampleCount(Draw& d, int most) {
  const int k = d.Below(100);
  int n = k < 30 ? d.Between(1, 20) : k < 70 ? d.Between(21, 60) : k < 90 ? d.Between(61, 150) : d.Between(151, 300);
  return std::clamp(n, 1, std::max(1, most));
}

// What a parameter's readings scatter around. `tolerance` is the distance from nominal to either
// limit, not the full width.
struct Process {
  double nominal, tolerance, sigma;
  int decimals;
};

// Stored current and initial limits as a plant's job holds them: computed
// ones, none at all, or limits the export recomputes after so many samples.
void DrawLimits(Draw& d, const Process& pr, int size, Param& p) {
  const double d4 = 2.114;
  // Three sigma of a sample's mean: sigma 0.1 and size 9 give 0.1 * 3 / 3 = 0.1 either side of
  // nominal.
  const double spread = pr.sigma * 3 / std::sqrt(static_cast<double>(size));
  auto limit = [&](double v) { return Value(Rounded(v, pr.decimals + 1)); };
  // One draw decides two things: 0 and 1 leave the limits null, 7 to 9 ask for recalculation. So a
  // recalculated parameter always has stored limits too.
  const int k = d.Below(10);
  if (k < 2) {
    p.ucl_xbar = p.lcl_xbar = p.ucl_r = p.lcl_r = p.ucl_s = p.lcl_s = Value();
  } else {
    p.ucl_xbar = limit(pr.nominal + spread);
    p.lcl_xbar = limit(pr.nominal - spread);
    p.ucl_r = limit(d4 * pr.sigma * 2);
    p.lcl_r = Value(0.0);
    p.ucl_s = limit(pr.sigma * 2);
    p.lcl_s = Value(0.0);
  }
  // Copied after the current limits are set, so the initial ones are null when those are.
  if (d.Chance(0.5)) {
    p.ucl_init_xbar = p.ucl_xbar;
    p.lcl_init_xbar = p.lcl_xbar;
    p.ucl_init_r = p.ucl_r;
    p.lcl_init_r = p.lcl_r;
  }
  if (k >= 7) {
    p.recalc = "Y";
    p.recalc_after = d.Between(3, 25);
  }
}

void DrawTolerance(Draw& d, const Process& pr, const GeneratorOptions& options, Param& p) {
  const double lsl = Rounded(pr.nominal - pr.tolerance, pr.decimals);
  const double usl = Rounded(pr.nominal + pr.tolerance, pr.decimals);
  const int k = d.Below(100);
  p.one_sided = k < 70 ? "B" : k < 85 ? "U" : "L";
  p.lsl = Value(lsl);
  p.usl = Value(usl);
  // The chance is drawn before the option is looked at, so switching the option does not shift the
  // later draws.
  const bool unused_null = d.Chance(0.5) && options.null_unused_limit;
  if (p.one_sided == "U" && unused_null) p.lsl = Value();
  if (p.one_sided == "L" && unused_null) p.usl = Value();
}

Value DrawReading(Draw& d, const Process& pr, double sample_mean, const GeneratorOptions& options) {
  const int k = d.Below(100);
  if (k < 3) return Value();
  // With texts off, 3 and 4 fall through to a number, which takes two draws instead of one; the
  // same seed then goes on differently.
  if (k < 5 && options.text_readings) {
    static const std::vector<std::string> texts = {"OOT", "n/a", "missing", "gauge broken", "kaputt", "—"};
    return Value(d.Of(texts));
  }
  return Value(Rounded(sample_mean + d.Normal() * pr.sigma, pr.decimals));
}

// Nulls and texts are left out, so 4.1, null and 4.3 are summarized as two values.
void StoreStatistics(GeneratedSample& s) {
  std::vector<double> numbers;
  for (const Value& v : s.readings) {
    if (v.is_number()) numbers.push_back(v.number());
  }
  const db::SampleStatistics st = db::StatisticsOf(numbers);
  s.xbar = st.xbar;
  s.range = st.sample_range;
  s.std_dev = st.std_deviation;
}

std::string ShiftAt(int hour) { return hour >= 6 && hour < 14 ? "A" : hour >= 14 && hour < 22 ? "B" : "C"; }

std::vector<GeneratedSample> DrawSamples(Draw& d, const Process& pr, int size, int count,
                                         const GeneratorOptions& options) {
  std::vector<GeneratedSample> samples;
  int no = d.Chance(0.8) ? 1 : d.Between(2, 50);
  // Taken as a copy, since the list is gone at the end of the statement.
  const int step_hours = d.Of(std::vector<int>{1, 2, 4, 8});
  const double drift = d.Normal() * pr.sigma / 10;
  for (int i = 0; i < count; ++i) {
    GeneratedSample s;
    s.no = no;
    // One sample in twenty is followed by a gap of one to three missing numbers; the numbers still
    // rise strictly.
    no += d.Chance(0.05) ? d.Between(2, 4) : 1;
    int n = size;
    if (d.Chance(0.1)) n = std::clamp(size + d.Between(-3, 3), 1, 30);
    // A steady drift over the samples plus a shift of the sample's own, on top of the scatter
    // within it.
    const double mean = pr.nominal + drift * i + d.Normal() * pr.sigma / 4;
    for (int r = 0; r < n; ++r) s.readings.push_back(DrawReading(d, pr, mean, options));
    s.homogenized = d.Chance(0.04);
    // Hours count from midnight of the first day: with step 8, sample index 3 is at hour 30, which
    // is 06:00 the next day.
    const int hours = 6 + step_hours * i;
    const DateTime day = DateTime::FromSerial(DateTime{2024, 3, 4}.ToSerial() + hours / 24);
    s.date = DateTime{day.year, day.month, day.day, hours % 24, 0, 0, 0};
    s.shift = ShiftAt(hours % 24);
    StoreStatistics(s);
    samples.push_back(std::move(s));
  }
  return samples;
}

// `most_readings`: the parameter's share of the job's readings.
GeneratedParameter DrawParameter(Draw& d, int index, int most_readings, const GeneratorOptions& options) {
  GeneratedParameter gp;
  Param& p = gp.param;
  char code[16];
  std::snprintf(code, sizeof code, "P%02d", index + 1);
  p.code = code;
  p.description = d.Chance(0.04) ? Value() : Value(DrawDescription(d, index + 1));
  p.type = d.Chance(0.15) ? "A" : "V";
  const int decimals = d.Between(0, 4);
  p.precision = Value(decimals);
  const double nominal = Rounded(1 + d.Unit() * 199, decimals);
  // At least five units of the last decimal, so rounding cannot bring the limits together: 0.05 at
  // 2 decimals, 5 at none.
  const double tolerance = std::max(std::pow(10.0, -decimals) * 5, nominal * (0.001 + d.Unit() * 0.05));
  const Process pr{nominal, tolerance, tolerance / 4, decimals};
  const int size = DrawSampleSize(d);
  p.sample_size = Value(size);
  DrawTolerance(d, pr, options, p);
  DrawLimits(d, pr, size, p);
  p.cent_percent = d.Chance(0.15) ? "Y" : "N";
  p.sample_unit = d.Of(std::vector<std::string>{"Hour", "Shift", "Day"});
  // Whole division: a share of 2500 readings at size 25 allows 100 samples, and a share below the
  // size gives 0, which DrawSampleCount raises to 1.
  const int most_samples = std::min(options.max_samples, most_readings / size);
  gp.samples = DrawSamples(d, pr, size, DrawSampleCount(d, most_samples), options);
  return gp;
}

}  // namespace

// Both ends of the range count. A sample whose readings are all null is still in the grid.
bool GeneratedJob::InGrid(const GeneratedSample& s) const {
  return !s.homogenized && !s.readings.empty() && s.no >= from_sample && s.no <= to_sample;
}

bool GeneratedJob::HasTextReadings() const {
  for (const GeneratedParameter& p : parameters) {
    for (const GeneratedSample& s : p.samples) {
      for (const Value& v : s.readings) {
        if (v.is_text()) return true;
      }
    }
  }
  return false;
}

// Counts nulls and texts as well as numbers.
int GeneratedJob::ReadingCount() const {
  int n = 0;
  for (const GeneratedParameter& p : parameters) {
    for (const GeneratedSample& s : p.samples) n += static_cast<int>(s.readings.size());
  }
  return n;
}

GeneratedJob GenerateJob(uint64_t seed, const GeneratorOptions& options) {
  Draw d(seed);
  GeneratedJob job;
  job.seed = seed;
  job.history = d.Chance(0.3);
  job.customer = d.Chance(0.5);
  const int parameters = d.Between(1, options.max_parameters);
  const int per_parameter = options.max_readings / parameters;
  for (int i = 0; i < parameters; ++i) job.parameters.push_back(DrawParameter(d, i, per_parameter, options));
  // Otherwise the wide default range stays. A drawn range may miss all samples of a short
  // parameter.
  if (d.Chance(0.3)) {
    job.from_sample = d.Between(1, 40);
    job.to_sample = job.from_sample + d.Between(0, 120);
  }
  return job;
}

void WriteJob(const GeneratedJob& job, exports_test::JobDb& db) {
  db.AddJob(exports_test::kJob, job.history);
  // The parameters first: on a server a long description retypes its
  // column, which a transaction would have to wait for.
  for (const GeneratedParameter& p : job.parameters) db.AddParameter(p.param, job.history);
  db.Run("BEGIN");
  for (const GeneratedParameter& p : job.parameters) {
    for (const GeneratedSample& s : p.samples) {
      exports_test::Sample row{.sample_no = s.no, .homogenized = s.homogenized ? "Y" : "N"};
      char date[32];
      std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:00", s.date.year, s.date.month, s.date.day,
                    s.date.hour, s.date.minute);
      row.date = date;
      row.shift = s.shift;
      row.xbar = s.xbar;
      row.range = s.range;
      row.std_dev = s.std_dev;
      // A 0 holds the place of a null or text, so that positions match the indexes used below. The
      // row's statistics were computed without it.
      for (const Value& v : s.readings) row.readings.push_back(v.is_number() ? v.number() : 0);
      db.AddSample(p.param.code, row, job.history);
      // After AddSample, as this replaces the placeholders in the row just written.
      for (size_t i = 0; i < s.readings.size(); ++i) {
        if (!s.readings[i].is_number()) {
          db.SetReading(p.param.code, s.no, static_cast<int>(i), s.readings[i], job.history);
        }
      }
    }
  }
  db.Run("COMMIT");
}

// A parameter reads like "P01 V/n5/40s/B/recalc": code, type, sample size, sample count,
// sidedness, then marks for what applies.
std::string Describe(const GeneratedJob& job) {
  std::ostringstream out;
  out << "job seed " << job.seed << (job.history ? " (history" : " (live") << ", samples " << job.from_sample
      << " to " << job.to_sample << ", " << job.ReadingCount() << " readings):";
  for (const GeneratedParameter& p : job.parameters) {
    out << " " << p.param.code << " " << p.param.type.text() << "/n" << p.param.sample_size.number() << "/"
        << p.samples.size() << "s/" << p.param.one_sided.text() << (p.param.cent_percent.text() == "Y" ? "/100%" : "")
        << (p.param.recalc.text() == "Y" ? "/recalc" : "") << (p.param.ucl_xbar.is_null() ? "/nolimits" : "");
  }
  return out.str();
}

}  // namespace brenlow::jobs_test
