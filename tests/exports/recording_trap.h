// A trap for the statistics tests: it records what it caught, shows nothing.
#ifndef BRENLOW_TESTS_EXPORTS_RECORDING_TRAP_H_
#define BRENLOW_TESTS_EXPORTS_RECORDING_TRAP_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/trap.h"

namespace brenlow::exports_test {

class RecordingTrap final : public core::ErrorTrap {
 public:
  struct Caught {
    std::string operation;
    int32_t number;
  };
  std::vector<Caught> caught;

 protected:
  void Handle(std::string_view operation, core::TrapKind, const Error& error) override {
    caught.push_back({std::string(operation), error.number()});
  }
};

}  // namespace brenlow::exports_test

#endif  // BRENLOW_TESTS_EXPORTS_RECORDING_TRAP_H_
