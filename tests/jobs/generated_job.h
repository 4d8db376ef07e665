// Whole jobs as plants have them, made from a seed: one job mixes variable
// and attribute parameters, sample sizes 1 to 25 (and samples holding more
// or fewer readings than their size), 1 to 300 samples, two-sided and
// one-sided limits, null and text readings, homogenized samples, stored,
// null and recalculated limits, 100 % inspection, the live or the history
// tables, a sample range and descriptions of any characters. The same seed
// and options make the same job on every machine (the generator draws from
// std::mt19937_64 through its own arithmetic, never a standard
// distribution, whose results the standard leaves to the library).
//
// A job is written into a JobDb and exported; what it holds is what the
// checks (job_checks.h) expect of the saved workbook. To make the
// generator draw a new feature, add its field here, draw it in
// generated_job.cpp and write it in WriteJob; the checks see the job
// through `InGrid` and the samples' own fields.
#ifndef BRENLOW_TESTS_JOBS_GENERATED_JOB_H_
#define BRENLOW_TESTS_JOBS_GENERATED_JOB_H_

#include <cstdint>
#include <string>
#include <vector>

#include "brenlow/value.h"
#include "exports/job_db.h"

namespace brenlow::jobs_test {

struct GeneratedSample {
  int no = 1;
  // A number, null, or a text that is no number.
  std::vector<Value> readings;
  bool homogenized = false;
  DateTime date;
  std::string shift;
  // Of the readings that are numbers, as the sample row stores them.
  double xbar = 0, range = 0, std_dev = 0;
};

struct GeneratedParameter {
  exports_test::Param param;
  std::vector<GeneratedSample> samples;  // in sample number order
};

struct GeneratedJob {
  uint64_t seed = 0;
  bool history = false;
  bool customer = false;
  double from_sample = 1, to_sample = 100000;
  std::vector<GeneratedParameter> parameters;  // in code order

  // Whether the sample is exported: in the range and not homogenized, with
  // readings (a sample row without readings has no place in the grid).
  bool InGrid(const GeneratedSample& s) const;
  bool HasTextReadings() const;
  int ReadingCount() const;
};

struct GeneratorOptions {
  // Texts in the number column Reading: SQLite only (PostgreSQL cannot sum
  // a text column, and a text column turns every reading of MariaDB's into
  // a text).
  bool text_readings = true;
  int max_parameters = 8;
  int max_samples = 300;
  // A bound on the readings of the whole job, so that a run of many jobs
  // takes a known time: samples are drawn fewer until it holds.
  int max_readings = 20000;
  // A one-sided parameter without the limit of its other side, as some
  // plants keep them: off, as the capability step then fails (Type
  // mismatch) on data that is valid.
  bool null_unused_limit = false;
};

GeneratedJob GenerateJob(uint64_t seed, const GeneratorOptions& options = {});

// Writes the job as exports_test::kJob into `db`, in one transaction.
void WriteJob(const GeneratedJob& job, exports_test::JobDb& db);

// A line telling the job's shape, for a failure's message.
std::string Describe(const GeneratedJob& job);

}  // namespace brenlow::jobs_test

#endif  // BRENLOW_TESTS_JOBS_GENERATED_JOB_H_
