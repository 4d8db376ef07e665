// Writes a quality database holding one job of variable parameters, each
// with samples of five normally scattered readings, through the project's
// own data access layer and schema.
#ifndef BRENLOW_BENCH_EXPORT_JOB_GENERATOR_H_
#define BRENLOW_BENCH_EXPORT_JOB_GENERATOR_H_

#include <string>

namespace brenlow::bench {

constexpr int kBenchJob = 4711;

void GenerateJob(const std::string& path, int parameters, int samples);

}  // namespace brenlow::bench

#endif  // BRENLOW_BENCH_EXPORT_JOB_GENERATOR_H_
