// An application with the control chart template open, for the object model
// tests.
#ifndef BRENLOW_TESTS_PLATFORM_SPREADSHEET_FIXTURE_H_
#define BRENLOW_TESTS_PLATFORM_SPREADSHEET_FIXTURE_H_

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "brenlow/error.h"
#include "brenlow/spreadsheet.h"
#include "brenlow/xlsx.h"

namespace brenlow::spreadsheet::testing_support {

inline std::string TemplateFolder() { return std::string(BRENLOW_SOURCE_DIR) + "/templates"; }

// Runs `call` and returns the number of the brenlow::Error it raised (0 when
// it raised none); the description goes to `description`.
inline int32_t ErrorNumberOf(const std::function<void()>& call, std::string* description = nullptr) {
  try {
    call();
  } catch (const Error& e) {
    if (description != nullptr) *description = e.description();
    return e.number();
  }
  return 0;
}

class TemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = CreateApplication(*DefaultApplicationFactory(), "Excel.Application");
    app_->SetRegional(RegionalSettings::English());
    book_ = &app_->GetWorkbooks().Open(TemplateFolder() + "\\Process Control Chart.xlt");
  }

  // Copies "Template" in front of the first sheet, as the exports do.
  Worksheet& CopyTemplate() {
    app_->Sheets("Template").Select();
    app_->Sheets("Template").Copy(app_->Sheets(1));
    return app_->ActiveSheet();
  }

  xlsx::Sheet& ActiveEngineSheet() { return app_->ActiveSheet().Engine(); }
  xlsx::StyleInfo StyleOf(int32_t row, int32_t col) {
    return book_->Engine().GetStyleInfo(ActiveEngineSheet().GetStyle(row, col));
  }

  std::shared_ptr<Application> app_;
  Workbook* book_ = nullptr;
};

}  // namespace brenlow::spreadsheet::testing_support

#endif  // BRENLOW_TESTS_PLATFORM_SPREADSHEET_FIXTURE_H_
