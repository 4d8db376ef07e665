// The brenlow command-line host.
#ifndef BRENLOW_CLI_HOST_H_
#define BRENLOW_CLI_HOST_H_

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "brenlow/message_box.h"
#include "brenlow/spreadsheet_factory.h"

namespace brenlow::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Runs one command line (args[0] is the program name); returns the exit
// status. Boxes and diagnostics go to `err`, results to `out`.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// What one export needs.
struct ExportRequest {
  std::string connection;
  std::string job;
  std::filesystem::path out;
  std::string kind = "ControlChart";
  std::string templates;
  std::string company;
  std::string from_date;  // empty: today
  std::string to_date;
  double from_sample = 0;
  double to_sample = 2147483647;
  bool history = false;
  bool customer = false;
};
int RunExport(const ExportRequest& request, std::ostream& out, std::ostream& err);
int RunDemo(const std::filesystem::path& dir, std::ostream& out, std::ostream& err);
int RunRegister(bool unregister, std::ostream& out, std::ostream& err);

// Keeps the application it made, so the host can save the workbook after
// the component has let go of it.
class KeepingApplicationFactory final : public spreadsheet::ApplicationFactory {
 public:
  explicit KeepingApplicationFactory(std::shared_ptr<spreadsheet::ApplicationFactory> inner)
      : inner_(std::move(inner)) {}
  std::shared_ptr<spreadsheet::Application> Create(std::string_view prog_id) override;
  const std::shared_ptr<spreadsheet::Application>& last() const { return last_; }

 private:
  std::shared_ptr<spreadsheet::ApplicationFactory> inner_;
  std::shared_ptr<spreadsheet::Application> last_;
};

// The host's message texts.
class HostMessages final : public MessageProvider {
 public:
  std::string GetResString(int16_t number) override;
};

// The installed templates folder, or the source tree's when running from a
// build tree.
std::filesystem::path DefaultTemplatesDir();
// The server library beside this program, likewise.
std::filesystem::path ServerLibraryPath();
// Today as yyyy-mm-dd in local time.
std::string Today();

}  // namespace brenlow::cli

#endif  // BRENLOW_CLI_HOST_H_
