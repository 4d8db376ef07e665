// The public piston-ring data set the tests check figures against
// (db/pistonrings.csv: sample, diameter, trial): the diameters of each trial
// sample by sample number, in the file's order. For test targets, which
// define BRENLOW_SOURCE_DIR.
#ifndef BRENLOW_TESTS_SUPPORT_PISTON_RINGS_H_
#define BRENLOW_TESTS_SUPPORT_PISTON_RINGS_H_

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace brenlow::test {

inline std::map<int, std::vector<double>> PistonRingTrialReadings() {
  std::ifstream in(std::string(BRENLOW_SOURCE_DIR) + "/db/pistonrings.csv");
  std::map<int, std::vector<double>> readings;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream cells(line);
    std::string sample, diameter, trial;
    std::getline(cells, sample, ',');
    std::getline(cells, diameter, ',');
    std::getline(cells, trial, ',');
    if (trial.rfind("TRUE", 0) == 0) readings[std::stoi(sample)].push_back(std::stod(diameter));
  }
  return readings;
}

}  // namespace brenlow::test

#endif  // BRENLOW_TESTS_SUPPORT_PISTON_RINGS_H_
