// ClsMain on the demo database: which template each export opens,
// what the instance holds afterwards, and error 429 in both exports.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "brenlow/cls_main.h"
#include "brenlow/spreadsheet.h"
#include "component/fakes.h"
#include "demo/demo_database.h"

namespace brenlow {
namespace {

using brenlow::testing::KeepingFactory;
using brenlow::testing::ScratchDir;
using brenlow::testing::TableProvider;

// Builds a fresh demo database for each test and prepares ClsMain objects that share one recording
// box and one factory.
class ExportPathTest : public ::testing::Test {
 protected:
  ExportPathTest() {
    std::string path = (dir.path() / "demo.db").string();
    demo::BuildDemoDatabase(path);
    connection = "Driver=SQLite3;Database=" + path;
  }
  // The message provider is set through a free function and outlives the ClsMain objects, so it is
  // taken away here to keep one test's texts out of the next.
  void TearDown() override { SetMessageProvider(nullptr); }

  // Sets everything an export needs but does not start it, so a test can still change a setting
  // before calling ExportToExcel. It reads the factory member at call time; a test that replaces
  // the member must do so first.
  void Request(ClsMain& main, const std::string& kind) {
    main.SetMessageBox(box);
    main.SetRegionalSource(FixedRegional(RegionalSettings::English()));
    main.SetSpreadsheetFactory(factory);
    main.ConnectionString(connection);
    main.JobSerialNo(std::to_string(demo::kDemoJobSerialNo));
    main.FromDate("05/03/2024");
    // The sample range runs from 0 to the largest 32-bit value, so no sample is left out by its
    // number.
    main.FromSampleNo(0);
    main.ToSampleNo(2147483647);
    main.Applicationpath(std::string(BRENLOW_SOURCE_DIR) + "/templates");
    main.ExportTo(kind);
  }

  // Declared first, so the folder is removed after the other members are gone.
  ScratchDir dir{"export-path"};
  std::string connection;
  std::shared_ptr<RecordingMessageBox> box = std::make_shared<RecordingMessageBox>();
  std::shared_ptr<KeepingFactory> factory = std::make_shared<KeepingFactory>();
};

TEST_F(ExportPathTest, EachExportOpensItsOwnTemplate) {
  struct Case {
    const char* kind;
    const char* template_sheet;
  } cases[] = {{"histogram", "PCS"}, {"ControlChart", "Template"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ClsMain main;
    Request(main, c.kind);
    main.ExportToExcel();
    // The streamed description is evaluated only when the expectation fails, so index 0 is not
    // touched while the list is empty.
    EXPECT_TRUE(main.LastErrors().empty()) << main.LastErrors()[0].description;
    ASSERT_NE(factory->last, nullptr);
    // The factory keeps its own pointer to the application. That is what lets the workbook be
    // examined although the exporter has let go of it.
    spreadsheet::Workbook* book = factory->last->ActiveWorkbook();
    ASSERT_NE(book, nullptr);
    spreadsheet::Worksheet& template_sheet = book->Sheets(c.template_sheet);
    EXPECT_FALSE(template_sheet.Visible());
    EXPECT_GT(book->SheetCount(), 1);  // the parameter sheets in front of it
    // The application belongs to the user now; the last sheet is still held.
    EXPECT_EQ(main.objExcelApp(), nullptr);
    EXPECT_NE(main.objExcelSheet(), nullptr);
  }
  // One application for each export: the factory is shared by both turns of the loop while ClsMain
  // is new in each.
  EXPECT_EQ(factory->created, 2);
}

// A factory that returns null makes the export fail with error 429. The user sees the text of
// message 478 instead, while the recorded error keeps 429 and names the export that was running.
TEST_F(ExportPathTest, NoSpreadsheetApplicationShowsMessage478InBothExports) {
  auto provider = std::make_shared<TableProvider>(
      std::map<int16_t, std::string>{{478, "The spreadsheet application could not be started."}});
  SetMessageProvider(provider);
  factory = std::make_shared<KeepingFactory>(/*fail=*/true);
  struct Case {
    const char* kind;
    const char* operation;
  } cases[] = {{"Histogram", "ExportToExcel"}, {"", "ExportControlChart"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    // The box is shared by both turns, so it is emptied for the count of one below to hold.
    box->Clear();
    ClsMain main;
    Request(main, c.kind);
    main.ExportToExcel();
    ASSERT_EQ(box->boxes().size(), 1u);
    EXPECT_EQ(box->boxes()[0].text, "The spreadsheet application could not be started.");
    // The empty title tells this message from the trap's own box, which is titled "Error".
    EXPECT_EQ(box->boxes()[0].title, "");
    ASSERT_EQ(main.LastErrors().size(), 1u);
    EXPECT_EQ(main.LastErrors()[0].number, 429);
    EXPECT_EQ(main.LastErrors()[0].operation, c.operation);
  }
}

// Host code may throw what it likes; the export still returns to the host.
class IntThrowingFactory final : public spreadsheet::ApplicationFactory {
 public:
  std::shared_ptr<spreadsheet::Application> Create(std::string_view) override { throw 7; }
};

TEST_F(ExportPathTest, AHostFactoryThrowingANonStandardExceptionIsTrappedAsError51) {
  ClsMain main;
  Request(main, "ControlChart");
  // Must follow Request, which installs the fixture's factory.
  main.SetSpreadsheetFactory(std::make_shared<IntThrowingFactory>());
  EXPECT_NO_THROW(main.ExportToExcel());
  ASSERT_EQ(main.LastErrors().size(), 1u);
  // An int carries no error number of its own, so the trap files it under 51 and shows its
  // ordinary error box.
  EXPECT_EQ(main.LastErrors()[0].number, 51);
  EXPECT_TRUE(main.LastErrors()[0].shown);
  ASSERT_EQ(box->boxes().size(), 1u);
  EXPECT_EQ(box->boxes()[0].title, "Error");
}

}  // namespace
}  // namespace brenlow
