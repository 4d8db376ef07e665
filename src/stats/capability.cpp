/*
 * Computes the capability indices as plain divisions by six or three sigma and picks Cpk from the
 * two sides; sigma is not tested here.
 */
#include "stats/stats.h"

namespace brenlow::stats {

// Limits 10 and 4 with sigma 0.5 give 6 / 3 = 2.
double Cp(double usl, double lsl, double sigma) { return (usl - lsl) / (sigma * 6); }
double Cpl(double mean, double lsl, double sigma) { return (mean - lsl) / (sigma * 3); }
double Cpu(double mean, double usl, double sigma) { return (usl - mean) / (sigma * 3); }

double Cpk(std::string_view one_sided, double cpl, double cpu) {
  if (one_sided == "B") return cpl < cpu ? cpl : cpu;
  if (one_sided == "L") return cpl;
  if (one_sided == "U") return cpu;
  return 0;
}

}  // namespace brenlow::stats
