/*
 * Drives the export component through its public calls, with a recording message box and a
 * spreadsheet factory that counts what it creates. Exports are made to fail early, on a database
 * file that does not exist or on one without tables; the tests then read which operation was
 * recorded, how many boxes appeared and which connection is held. Settings go in before the export
 * that uses them, and the error record is read before the next public call replaces it. One test
 * works a layer lower and follows stored properties into the export request.
 */
#include "brenlow/cls_main.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "component/fakes.h"
#include "instance.h"
#include "db/quality_schema.h"

namespace brenlow {
namespace {

using brenlow::testing::KeepingFactory;
using brenlow::testing::ScratchDir;

// Gives each test a new component with the fakes already in place and the regional settings fixed
// to English, so that results do not depend on the machine.
class ClsMainTest : public ::testing::Test {
 protected:
  ClsMainTest()
      : box(std::make_shared<RecordingMessageBox>()), factory(std::make_shared<KeepingFactory>()) {
    main.SetMessageBox(box);
    main.SetRegionalSource(FixedRegional(RegionalSettings::English()));
    main.SetSpreadsheetFactory(factory);
  }

  // A database that opens but holds no tables, so the export's first query
  // fails inside whichever export the request chose.
  std::string TablelessDatabase() { return db::CreateSqliteFile((dir.path() / "empty.db").string()); }

  // Declared before `main` and so destroyed after it: the component lets go of its connection
  // while the folder with the database file still exists.
  ScratchDir dir{"cls-main"};
  std::shared_ptr<RecordingMessageBox> box;
  std::shared_ptr<KeepingFactory> factory;
  ClsMain main;
};

TEST_F(ClsMainTest, NewInstanceStartsEmpty) {
  EXPECT_EQ(main.db(), nullptr);
  EXPECT_EQ(main.objExcelApp(), nullptr);
  EXPECT_EQ(main.objExcelSheet(), nullptr);
  EXPECT_EQ(main.s_lclConnectinoString(), "");
  EXPECT_EQ(main.s_lclJobSerialNo(), "");
  EXPECT_EQ(main.b_lclHistory(), 0);
  EXPECT_EQ(main.b_lclOstrel(), 0);
  EXPECT_TRUE(main.LastErrors().empty());
}

// Blanks, a date that cannot be read and a flag of -1 are all kept as given: the setters neither
// trim, check nor normalise, and show no box.
TEST_F(ClsMainTest, SettersFillThePublicVariablesUnchanged) {
  main.ConnectionString(" Driver=SQLite3;Database=x.db ");
  main.JobSerialNo("  1042 ");
  main.FromDate("2026-01-05");
  main.ToDate("not a date");
  main.History(-1);
  main.Ostrel(-1);
  EXPECT_EQ(main.s_lclConnectinoString(), " Driver=SQLite3;Database=x.db ");
  EXPECT_EQ(main.s_lclJobSerialNo(), "  1042 ");
  EXPECT_EQ(main.s_lclFromDate(), "2026-01-05");
  EXPECT_EQ(main.s_lclToDate(), "not a date");
  EXPECT_EQ(main.b_lclHistory(), -1);
  EXPECT_EQ(main.b_lclOstrel(), -1);
  // The last value wins, and writing the variable is the same as the setter.
  main.JobSerialNo("7");
  EXPECT_EQ(main.s_lclJobSerialNo(), "7");
  // The accessor returns a reference, so this assignment writes the stored variable itself.
  main.s_lclJobSerialNo() = "8";
  EXPECT_EQ(main.s_lclJobSerialNo(), "8");
  EXPECT_TRUE(box->boxes().empty());
}

TEST(InstanceSettersTest, PropertiesStoreUnchangedAndAnExportSeesThemAsItsRequest) {
  // Uses the instance directly, because the request is built from its members and no export has to
  // run for it.
  component::Instance instance(std::make_shared<RecordingMessageBox>());
  using component::Members;
  instance.SetProperty("CompanyName", &Members::s_lclCompanyName, std::string("ACME "));
  instance.SetProperty("Applicationpath", &Members::s_lclApplicationPath, std::string("C:\\Templates\\"));
  instance.SetProperty("ExportTo", &Members::s_lclExportTo, std::string(" Histogram"));
  instance.SetProperty("FromSampleNo", &Members::d_lclFromSampleNo, 3.5);
  instance.SetProperty("ToSampleNo", &Members::d_lclToSampleNo, 2147483647.0);
  instance.SetProperty("History", &Members::b_lclHistory, int16_t{1});
  const Members& m = instance.members();
  EXPECT_EQ(m.s_lclCompanyName, "ACME ");
  EXPECT_EQ(m.s_lclApplicationPath, "C:\\Templates\\");
  EXPECT_EQ(m.s_lclExportTo, " Histogram");
  EXPECT_EQ(m.d_lclFromSampleNo, 3.5);
  EXPECT_EQ(m.d_lclToSampleNo, 2147483647.0);

  const core::ExportRequest r = m.Request();
  EXPECT_EQ(r.company_name, "ACME ");
  EXPECT_EQ(r.template_folder, "C:\\Templates\\");
  EXPECT_EQ(r.export_to, " Histogram");
  EXPECT_EQ(core::KindOf(r.export_to), ExportKind::kControlChart);  // not trimmed
  EXPECT_EQ(r.from_sample_no, 3.5);
  EXPECT_EQ(r.to_sample_no, 2147483647.0);
  EXPECT_TRUE(r.history);  // any flag other than 0 is true
  EXPECT_FALSE(r.customer);
  EXPECT_TRUE(instance.Errors().empty());
}

// The box text is the number, two spaces, the description, one space and the optional method,
// between line breaks. Without a method the space before the last line break stays, as the first
// expected text shows.
TEST_F(ClsMainTest, DisplayErrorComposesItsBox) {
  main.DisplayError(5, "Invalid procedure call");
  main.DisplayError(-32768, "Low", "Method");
  main.DisplayError(91, "not shown");
  main.DisplayError(0, "not shown");
  // Four calls give two boxes: numbers 91 and 0 are passed over in silence.
  ASSERT_EQ(box->boxes().size(), 2u);
  EXPECT_EQ(box->boxes()[0].text, "\r\n5  Invalid procedure call \r\n");
  EXPECT_EQ(box->boxes()[1].text, "\r\n-32768  Low Method\r\n");
  for (const auto& b : box->boxes()) {
    EXPECT_EQ(b.title, "Error");
    EXPECT_EQ(b.style, 0);
  }
}

TEST_F(ClsMainTest, ConnectionSettingCalledDirectlyRaisesAndShowsNothing) {
  main.ConnectionString("Driver=SQLite3;Database=" + (dir.path() / "missing.db").string());
  // Only the export calls trap errors. Called on its own, this method lets the error reach the
  // caller and leaves neither a box nor a record.
  EXPECT_THROW(main.ConnectionSetting(), Error);
  EXPECT_TRUE(box->boxes().empty());
  EXPECT_TRUE(main.LastErrors().empty());
}

TEST_F(ClsMainTest, ConnectionSettingOpensAFreshConnectionWithTheFixedSettings) {
  main.ConnectionString(TablelessDatabase());
  main.ConnectionSetting();
  // Holding the pointer keeps the first connection alive, so the second cannot be given the same
  // address and the comparison at the end means what it says.
  std::shared_ptr<db::Connection> first = main.db();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsOpen());
  EXPECT_EQ(first->CursorLocation, 3);
  EXPECT_EQ(first->ConnectionTimeout, 6000);
  EXPECT_EQ(first->CommandTimeout, 0);
  main.ConnectionSetting();
  EXPECT_NE(main.db(), first);
}

TEST_F(ClsMainTest, ConnectionSettingTakesTheTimeoutsTheHostSets) {
  main.ConnectionString(TablelessDatabase());
  // Has to come before ConnectionSetting, which applies the values to the connection it opens: 15
  // for connecting, 120 for commands.
  main.SetConnectionTimeouts(15, 120);
  main.ConnectionSetting();
  EXPECT_EQ(main.db()->ConnectionTimeout, 15);
  EXPECT_EQ(main.db()->CommandTimeout, 120);
}

TEST_F(ClsMainTest, BadConnectionGivesOneBoxAndNoApplication) {
  main.ConnectionString("Driver=SQLite3;Database=" + (dir.path() / "missing.db").string());
  main.JobSerialNo("1");
  main.ExportToExcel();
  ASSERT_EQ(box->boxes().size(), 1u);
  EXPECT_EQ(box->boxes()[0].title, "Error");
  EXPECT_EQ(box->boxes()[0].text.find("missing.db"), std::string::npos)
      << "the connection string must not be shown";
  // The connection is opened before a spreadsheet application is asked for, so a failed login
  // creates none.
  EXPECT_EQ(factory->created, 0);
  ASSERT_EQ(main.LastErrors().size(), 1u);
  EXPECT_EQ(main.LastErrors()[0].operation, "ExportToExcel");
  EXPECT_EQ(main.LastErrors()[0].number, db::errc::kCannotOpen);
  EXPECT_TRUE(main.LastErrors()[0].shown);
  // The record belongs to the last public call only.
  main.JobSerialNo("2");
  // Even a plain setter counts as a public call and empties the record.
  EXPECT_TRUE(main.LastErrors().empty());
}

// The histogram export fails in ExportToExcel's own trap, the control chart
// export in ExportControlChart's: the record tells which one ran.
TEST_F(ClsMainTest, ExportKindChoosesTheExport) {
  // The word is compared without regard to case but in full: hIsToGrAm chooses the histogram,
  // while a blank at either end, a shortened word or no value at all falls to the control chart.
  struct Case {
    const char* export_to;  // null: never set
    const char* operation;
  } cases[] = {
      {"HISTOGRAM", "ExportToExcel"},       {"histogram", "ExportToExcel"},
      {"Histogram", "ExportToExcel"},       {"hIsToGrAm", "ExportToExcel"},
      {"Histogram ", "ExportControlChart"}, {" Histogram", "ExportControlChart"},
      {"Histo", "ExportControlChart"},      {"", "ExportControlChart"},
      {nullptr, "ExportControlChart"},
  };
  std::string connection = TablelessDatabase();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.export_to ? c.export_to : "(never set)");
    // A new object for each case; on a shared one the "never set" case would still hold the value
    // of the case before it.
    ClsMain fresh;
    fresh.SetMessageBox(box);
    fresh.SetSpreadsheetFactory(factory);
    fresh.ConnectionString(connection);
    fresh.JobSerialNo("1");
    if (c.export_to != nullptr) fresh.ExportTo(c.export_to);
    fresh.ExportToExcel();
    ASSERT_EQ(fresh.LastErrors().size(), 1u);
    EXPECT_EQ(fresh.LastErrors()[0].operation, c.operation);
    // Shows that the connection did open, so the recorded failure comes from the export that was
    // chosen and not from the login both kinds share.
    EXPECT_NE(fresh.db(), nullptr);
  }
  EXPECT_EQ(factory->created, 0);
}

TEST_F(ClsMainTest, TwoExportsInARowEachOpenAFreshConnection) {
  main.ConnectionString(TablelessDatabase());
  main.JobSerialNo("1");
  main.ExportTo("Histogram");
  main.ExportToExcel();
  // Kept across the second export so that the two connections can be told apart by address.
  std::shared_ptr<db::Connection> first = main.db();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(main.LastErrors().size(), 1u);
  EXPECT_EQ(main.LastErrors()[0].operation, "ExportToExcel");

  main.ExportTo("ControlChart");
  main.ExportToExcel();
  EXPECT_NE(main.db(), first);
  EXPECT_TRUE(main.db()->IsOpen());
  // Still one entry, since the second export replaced the first one's record, while the box fake
  // keeps both and counts two.
  ASSERT_EQ(main.LastErrors().size(), 1u);
  EXPECT_EQ(main.LastErrors()[0].operation, "ExportControlChart");
  EXPECT_EQ(box->boxes().size(), 2u);
}

// The host's connection serves the next export in place of a login of its
// own (the connection string names a file that is not there), and that
// export only: the one after it opens its own again, and fails to.
TEST_F(ClsMainTest, AHandedConnectionServesTheNextExportOnly) {
  auto handed = std::make_shared<db::Connection>();
  handed->Open(TablelessDatabase());
  main.ConnectionString("Driver=SQLite3;Database=" + (dir.path() / "missing.db").string());
  main.JobSerialNo("1");
  main.ExportTo("Histogram");
  main.SetConnection(handed);
  main.ExportToExcel();
  // The very object that was handed over is used, not a copy, so its statement count can be
  // followed from here.
  EXPECT_EQ(main.db(), handed);
  EXPECT_EQ(handed->StatementsExecuted(), 1);  // the job parameter query, which finds no table
  ASSERT_EQ(main.LastErrors().size(), 1u);
  EXPECT_EQ(main.LastErrors()[0].operation, "ExportToExcel");
  // The string names a missing file, so an export that had opened its own connection would have
  // ended with this number.
  EXPECT_NE(main.LastErrors()[0].number, db::errc::kCannotOpen);

  // Repeats the export with nothing handed over. The count on the earlier connection staying at 1
  // shows that it was not touched again.
  main.ExportToExcel();
  EXPECT_NE(main.db(), handed);
  EXPECT_EQ(handed->StatementsExecuted(), 1);
  ASSERT_EQ(main.LastErrors().size(), 1u);
  EXPECT_EQ(main.LastErrors()[0].number, db::errc::kCannotOpen);
}

TEST_F(ClsMainTest, StandardDeviationOfTheHost) {
  const double values[] = {2, 4, 4, 4, 5, 5, 7, 9};
  // Divides by n - 1: the mean is 5, the squared differences add up to 32, and the root of 32 / 7
  // is 2.138.
  EXPECT_NEAR(main.StandardDeviation(values, 8), 2.138089935, 1e-9);
  // A count of 0 does not throw: the caller gets 0.0 and the user one box, the only one of this
  // test.
  EXPECT_EQ(main.StandardDeviation(values, 0), 0.0);  // trapped: 0 / 0
  EXPECT_EQ(box->boxes().size(), 1u);
}

}  // namespace
}  // namespace brenlow
