// Test doubles shared by the component tests.
#ifndef BRENLOW_TESTS_COMPONENT_FAKES_H_
#define BRENLOW_TESTS_COMPONENT_FAKES_H_

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "brenlow/error.h"
#include "brenlow/message_box.h"
#include "brenlow/spreadsheet.h"
#include "brenlow/spreadsheet_factory.h"

namespace brenlow::testing {

// Answers GetResString from a table and remembers what was asked; a number
// missing from the table fails as a provider would.
class TableProvider final : public MessageProvider {
 public:
  explicit TableProvider(std::map<int16_t, std::string> texts) : texts_(std::move(texts)) {}
  std::string GetResString(int16_t number) override {
    asked.push_back(number);
    auto it = texts_.find(number);
    if (it == texts_.end()) throw Error(-2147220991, "Message " + std::to_string(number) + " not found");
    return it->second;
  }
  std::vector<int16_t> asked;

 private:
  std::map<int16_t, std::string> texts_;
};

// Wraps the built-in spreadsheet: counts the applications asked for and keeps
// the last one. With `fail` set it makes none, as when none is installed.
class KeepingFactory final : public spreadsheet::ApplicationFactory {
 public:
  explicit KeepingFactory(bool fail = false) : fail_(fail) {}
  std::shared_ptr<spreadsheet::Application> Create(std::string_view prog_id) override {
    ++created;
    if (fail_) return nullptr;
    last = spreadsheet::DefaultApplicationFactory()->Create(prog_id);
    return last;
  }
  int created = 0;
  std::shared_ptr<spreadsheet::Application> last;

 private:
  bool fail_;
};

// A scratch folder removed with the fixture.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name)
      : path_(std::filesystem::path(BRENLOW_BINARY_DIR) / "scratch" /
              (name + "-" + std::to_string(getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace brenlow::testing

#endif  // BRENLOW_TESTS_COMPONENT_FAKES_H_
