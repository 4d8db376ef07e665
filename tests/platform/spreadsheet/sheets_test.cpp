// Creation, opening, sheet copies and names, the active sheet and hiding.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "fixture.h"
#include "spreadsheet/sheet_names.h"

namespace brenlow::spreadsheet {
namespace {

using testing_support::ErrorNumberOf;
using testing_support::TemplateFolder;
using testing_support::TemplateTest;

// Yields null for every identifier, which shows that CreateApplication itself turns a null result
// into error 429.
class NullFactory final : public ApplicationFactory {
 public:
  std::shared_ptr<Application> Create(std::string_view) override { return nullptr; }
};

// The factory answers an unknown identifier with null, and CreateApplication raises error 429 for
// it. Identifiers match without regard to case.
TEST(CreateApplicationTest, ByProgramIdentifierOnly) {
  auto factory = DefaultApplicationFactory();
  EXPECT_NE(factory->Create("Excel.Application"), nullptr);
  EXPECT_NE(factory->Create("excel.application"), nullptr);
  EXPECT_EQ(factory->Create("Word.Application"), nullptr);
  EXPECT_EQ(ErrorNumberOf([&] { CreateApplication(*factory, "Word.Application"); }), 429);
  NullFactory none;
  EXPECT_EQ(ErrorNumberOf([&] { CreateApplication(none, "Excel.Application"); }), 429);
}

// With no workbook open, ActiveWorkbook returns null, while the calls that must return a reference
// raise an error instead.
TEST(CreateApplicationTest, SheetCallsWithoutAWorkbookAreNotSet) {
  auto app = CreateApplication(*DefaultApplicationFactory(), "Excel.Application");
  EXPECT_EQ(app->ActiveWorkbook(), nullptr);
  EXPECT_EQ(ErrorNumberOf([&] { app->ActiveSheet(); }), errc::kObjectNotSet);
  EXPECT_EQ(ErrorNumberOf([&] { app->Sheets(1); }), errc::kObjectNotSet);
  EXPECT_EQ(ErrorNumberOf([&] { app->Cells(1, 1); }), errc::kObjectNotSet);
}

TEST(OpenTest, BackslashAndDoubledSeparatorsReachTheFile) {
  auto app = CreateApplication(*DefaultApplicationFactory(), "Excel.Application");
  // The folder text ends in a separator and the file name begins with one.
  Workbook& book = app->GetWorkbooks().Open(TemplateFolder() + "\\\\Process Control Chart.xlt");
  EXPECT_EQ(app->ActiveWorkbook(), &book);
  EXPECT_EQ(app->ActiveSheet().Name(), "Template");
  EXPECT_EQ(app->GetWorkbooks().Count(), 1);
}

TEST(OpenTest, UnreadableTemplatesAreRefusedWithTheReason) {
  const std::string not_a_zip = ::testing::TempDir() + "brenlow-not-a-workbook.xlt";
  {
    // The inner scope closes the stream, so the text is on disk before Open reads the file.
    std::ofstream f(not_a_zip, std::ios::binary);
    f << "this is no workbook";
  }
  for (const std::string& path : {std::string("/nonexistent\\Process Control Chart.xlt"), not_a_zip}) {
    // Each path gets a fresh application, so the null workbook and the zero count below can only
    // be the result of this one failed Open.
    auto app = CreateApplication(*DefaultApplicationFactory(), "Excel.Application");
    std::string why;
    EXPECT_EQ(ErrorNumberOf([&] { app->GetWorkbooks().Open(path); }, &why), errc::kSpreadsheetRefused) << path;
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(app->ActiveWorkbook(), nullptr);
    EXPECT_EQ(app->GetWorkbooks().Count(), 0);
  }
  std::remove(not_a_zip.c_str());
}

TEST_F(TemplateTest, CopyBeforeTheFirstSheetIsActiveAndNumbered) {
  Worksheet& first = CopyTemplate();
  EXPECT_EQ(first.Name(), "Template (2)");
  // Compares addresses, not names: the reference CopyTemplate returned is the very sheet now at
  // position 1.
  EXPECT_EQ(&app_->Sheets(1), &first);
  EXPECT_EQ(app_->Selection().Address(), "$A$1");

  first.SetName("Diameter");
  // The freed number is taken again: the exports address every fresh copy
  // as "Template (2)".
  EXPECT_EQ(CopyTemplate().Name(), "Template (2)");
  EXPECT_EQ(CopyTemplate().Name(), "Template (3)");
  // A copy of a copy counts on from the base name.
  app_->Sheets("Template (3)").Copy(app_->Sheets(1));
  EXPECT_EQ(app_->ActiveSheet().Name(), "Template (4)");

  // Four copies and the template. Each copy went in front of sheet 1, so the newest comes first
  // and the template last.
  ASSERT_EQ(book_->SheetCount(), 5);
  const char* order[] = {"Template (4)", "Template (3)", "Template (2)", "Diameter", "Template"};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(book_->Sheets(i + 1).Name(), order[i]);
  // The engine counts sheets from 0, while Sheets counts from 1.
  EXPECT_EQ(book_->Engine().sheet(0).name(), "Template (4)");
}

TEST_F(TemplateTest, CopyKeepsTheSourceSelectionAndLongNamesStayWithin31) {
  app_->GetRange("C7").Select();
  Worksheet& copy = CopyTemplate();
  // The copy is now the active sheet, so this reads the selection it took over from the template,
  // where C7 was selected.
  EXPECT_EQ(app_->ActiveCell().Address(), "$C$7");
  copy.SetName(std::string(31, 'P'));
  copy.Copy(app_->Sheets(1));
  // The 31-character name is cut to 27 before the 4 characters of " (2)" are added.
  EXPECT_EQ(app_->ActiveSheet().Name(), std::string(27, 'P') + " (2)");
}

TEST_F(TemplateTest, RenameRefusals) {
  Worksheet& copy = CopyTemplate();
  // One name for each rule: empty, a forbidden character, an apostrophe at either end, the
  // reserved word and one character too many. The check after the loops shows that no refusal
  // changed the sheet's name.
  for (const std::string& bad : {std::string(), std::string("a:b"), std::string("a\\b"), std::string("a/b"),
                                std::string("a?b"), std::string("a*b"), std::string("a[b"),
                                std::string("a]b"), std::string("'x"), std::string("x'"),
                                std::string("history"), std::string(32, 'n')}) {
    std::string why;
    EXPECT_EQ(ErrorNumberOf([&] { copy.SetName(bad); }, &why), errc::kSpreadsheetRefused) << bad;
    EXPECT_NE(why.find("invalid name"), std::string::npos) << why;
  }
  std::string why;
  // A clash in another case with the existing "Template" is refused too, with a message of its own
  // rather than "invalid name".
  EXPECT_EQ(ErrorNumberOf([&] { copy.SetName("TEMPLATE"); }, &why), errc::kSpreadsheetRefused);
  EXPECT_EQ(why, "That name is already taken. Try a different one.");
  EXPECT_EQ(copy.Name(), "Template (2)");
  // A sheet may take its own name in another case.
  copy.SetName("TEMPLATE (2)");
  EXPECT_EQ(copy.Name(), "TEMPLATE (2)");
  EXPECT_EQ(&app_->Sheets("template (2)"), &copy);
}

TEST_F(TemplateTest, NamesStayFoundWithoutRegardToCaseAcrossManyCopiesAndRenames) {
  constexpr int kSheets = 60;
  for (int i = 0; i < kSheets; ++i) {
    Worksheet& copy = CopyTemplate();
    // Holds in every round only because the rename below releases the number, in whatever index
    // serves the lookup by name.
    ASSERT_EQ(copy.Name(), "Template (2)");
    copy.SetName("Part " + std::to_string(i));
  }
  // Every third sheet renamed once more, in another case: the old name is free again.
  for (int i = 0; i < kSheets; i += 3) app_->Sheets("PART " + std::to_string(i)).SetName("Bore " + std::to_string(i));
  for (int i = 0; i < kSheets; ++i) {
    // Multiples of 3 are now "Bore", the others still "Part"; both are looked up in a case they
    // were never given.
    const std::string name = (i % 3 == 0 ? "bORE " : "pArT ") + std::to_string(i);
    ASSERT_NE(book_->FindSheet(name), nullptr) << name;
    EXPECT_TRUE(SameSheetName(app_->Sheets(name).Name(), name));
    // Every copy went to the front, so number i stands at position 60 - i: number 0 at 60 and
    // number 59 at 1. Renaming must not move a sheet.
    EXPECT_EQ(&book_->Sheets(kSheets - i), &app_->Sheets(name));
  }
  // The names given up by renaming must no longer find a sheet.
  EXPECT_EQ(book_->FindSheet("Part 0"), nullptr);
  EXPECT_EQ(book_->FindSheet("Template (2)"), nullptr);
  // A freed name can be taken, a held one cannot, whatever the case.
  app_->Sheets("bore 3").SetName("part 0");
  EXPECT_EQ(&app_->Sheets("PART 0"), &app_->Sheets("part 0"));
  std::string why;
  EXPECT_EQ(ErrorNumberOf([&] { app_->Sheets("Part 1").SetName("BORE 6"); }, &why), errc::kSpreadsheetRefused);
  EXPECT_EQ(why, "That name is already taken. Try a different one.");
  // The sheet passed in is left out of the search: "bore 6" is taken as seen from Part 1, but not
  // from Bore 6 itself. "Bore 3" is free for all, since that sheet became "part 0" above.
  EXPECT_TRUE(book_->NameTakenByOther("bore 6", app_->Sheets("Part 1")));
  EXPECT_FALSE(book_->NameTakenByOther("bore 6", app_->Sheets("Bore 6")));
  EXPECT_FALSE(book_->NameTakenByOther("Bore 3", app_->Sheets("Part 1")));
  // Copies are numbered past the names in use.
  app_->Sheets("Part 1").SetName("Template (2)");
  EXPECT_EQ(CopyTemplate().Name(), "Template (3)");
}

TEST_F(TemplateTest, PrintAreaReadsAndSetsWithoutTheSheetName) {
  Worksheet& copy = CopyTemplate();
  Worksheet& source = app_->Sheets("Template");
  EXPECT_EQ(source.PrintArea(), "$A$1:$AP$65");
  EXPECT_EQ(copy.PrintArea(), "$A$1:$AP$65");
  copy.SetPrintArea("$A$1:$CC$70");
  // The copy is the active sheet, so only its rows move. Two rows inserted above row 70 stretch
  // its print area to row 72, and the template keeps row 65.
  app_->GetRange("A10:A11").InsertRows();
  EXPECT_EQ(copy.PrintArea(), "$A$1:$CC$72");
  // The engine keeps the area with the quoted sheet name in front, which PrintArea leaves out.
  EXPECT_EQ(book_->Engine().PrintArea(0), "'Template (2)'!$A$1:$CC$72");
  EXPECT_EQ(source.PrintArea(), "$A$1:$AP$65");
  std::string why;
  // A name is no cell address, so it is refused, whereas the empty text further down clears the
  // area.
  EXPECT_EQ(ErrorNumberOf([&] { copy.SetPrintArea("Totals"); }, &why), errc::kSpreadsheetRefused);
  EXPECT_NE(why.find("PrintArea"), std::string::npos) << why;
  copy.SetPrintArea("");
  EXPECT_EQ(copy.PrintArea(), "");
  // Zero is accepted as a page count; a negative one is refused.
  copy.FitToPages(1, 0);
  EXPECT_EQ(ErrorNumberOf([&] { copy.FitToPages(-1, 1); }, &why), errc::kSpreadsheetRefused);
  EXPECT_NE(why.find("FitToPages"), std::string::npos) << why;
}

TEST_F(TemplateTest, MissingSheetsAreOutOfRange) {
  EXPECT_EQ(ErrorNumberOf([&] { app_->Sheets("PCS"); }), errc::kSubscriptOutOfRange);
  // The workbook holds one sheet and positions start at 1, so 0 and 2 are the nearest positions
  // outside the range on either side.
  EXPECT_EQ(ErrorNumberOf([&] { app_->Sheets(0); }), errc::kSubscriptOutOfRange);
  EXPECT_EQ(ErrorNumberOf([&] { app_->Sheets(2); }), errc::kSubscriptOutOfRange);
  std::string why;
  ErrorNumberOf([&] { app_->Sheets("PCS"); }, &why);
  EXPECT_EQ(why, "Subscript out of range");
}

TEST_F(TemplateTest, HidingTheSelectedSheetActivatesAVisibleOne) {
  Worksheet& copy = CopyTemplate();
  app_->Sheets("Template").Select();
  app_->ActiveWindow().GetSelectedSheets().SetVisible(false);
  Worksheet& tmpl = app_->Sheets("Template");
  EXPECT_FALSE(tmpl.Visible());
  // The template is second, behind its copy, which is index 1 in the engine's count from 0.
  EXPECT_TRUE(book_->Engine().sheet(1).hidden());
  EXPECT_EQ(&app_->ActiveSheet(), &copy);
  // A hidden sheet cannot be selected, and the last visible one cannot go.
  EXPECT_EQ(ErrorNumberOf([&] { tmpl.Select(); }), errc::kSpreadsheetRefused);
  std::string why;
  // The selection has passed to the copy, now the only visible sheet, so this call would leave
  // none and is refused with the copy still shown.
  EXPECT_EQ(ErrorNumberOf([&] { app_->ActiveWindow().GetSelectedSheets().SetVisible(false); }, &why),
            errc::kSpreadsheetRefused);
  EXPECT_NE(why.find("visible"), std::string::npos) << why;
  EXPECT_TRUE(copy.Visible());
  tmpl.SetVisible(true);
  EXPECT_TRUE(tmpl.Visible());
}

TEST_F(TemplateTest, SheetHandleKeepsTheApplicationAlive) {
  // The handle shares ownership of the application, so it can outlive the fixture's own pointer,
  // dropped below.
  std::shared_ptr<Worksheet> sheet = book_->Handle(CopyTemplate());
  std::weak_ptr<Application> weak = app_;
  app_.reset();
  EXPECT_FALSE(weak.expired());
  EXPECT_EQ(sheet->Name(), "Template (2)");
  sheet.reset();
  // Once the handle goes, nothing else may hold the application; a cycle of shared pointers inside
  // it would keep it from expiring.
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace brenlow::spreadsheet
