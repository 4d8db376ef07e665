/*
 * Drives the workbook library from outside, through opening, editing, saving and reading back. A
 * test typically builds a fixture workbook in memory, edits it through the workbook and the sheets
 * and charts it hands out, and then either reopens the saved bytes or searches the raw XML of a
 * single part for what the reading interface does not show. Sheet positions count from 0 while
 * rows, columns and chart series count from 1, and inserting a sheet at 0 moves the others up by
 * one, so later lines depend on the order of the copies before them. The file tests also work in a
 * directory of their own, where they look for temporary files left behind and let a second program
 * read the result.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "brenlow/xlsx.h"
#include "platform/xlsx/fixture.h"

namespace brenlow::xlsx {
namespace {

namespace fs = std::filesystem;

using testing::FixtureBytes;
using testing::FixtureOptions;
using testing::OpenFixture;
using testing::PartNames;
using testing::PartOf;
using testing::Reopen;

// Owns a fresh directory for one test and deletes it with its contents when the test's scope ends,
// also when an ASSERT returns early. Declare it before whatever uses paths inside it, since locals
// are destroyed in reverse order.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to sit in a writable
    // string. The pointer it returns points into that same string, and path_ takes its own copy
    // before the string goes out of scope.
    std::string tmpl = (fs::temp_directory_path() / "xlsx-test-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  // Gives a string and not a path, so that the result can be joined with + into the shell command
  // of the openpyxl test as well as passed to Save and Open.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Pins how each kind of cell is read. GetCell takes row then column, so (5, 1) is A5 and (7, 3) is
// C7. Formulas come back without their leading equals sign, and lookups of sheets and charts
// ignore case: "NOTES" finds the sheet at position 1, and "chart 1" finds "Chart 1".
TEST(WorkbookOpen, ReadsSheetsCellsAndCharts) {
  auto wb = OpenFixture();
  ASSERT_EQ(wb->SheetCount(), 2);
  EXPECT_EQ(wb->sheet(0).name(), "Template");
  EXPECT_EQ(wb->FindSheet("NOTES"), 1);
  EXPECT_EQ(wb->FindSheet("Nope"), -1);
  Sheet& t = wb->sheet(0);
  EXPECT_EQ(t.GetCell(1, 1), CellValue::Text("Company"));
  EXPECT_EQ(t.GetCell(1, 2), CellValue::Text("Control chart"));  // inline string
  EXPECT_EQ(t.GetCell(5, 1), CellValue::Number(2.5));
  EXPECT_EQ(t.GetCell(5, 3), CellValue::Boolean(true));
  EXPECT_EQ(t.GetCell(6, 1), CellValue::Formula("Template!B5*2"));
  // The saved form of C7 is only a pointer to shared group 0, without text of its own, so the
  // reader has to build the formula by moving the group's formula to the cell. One column further,
  // D7, the reference moves along from C5 to D5.
  EXPECT_EQ(t.GetCell(7, 3), CellValue::Formula("C5+1"));  // shifted from its shared group
  EXPECT_EQ(t.GetCell(7, 4), CellValue::Formula("D5+1"));
  EXPECT_EQ(t.GetCell(8, 1), CellValue::Text("Rich text"));
  EXPECT_EQ(t.GetCell(8, 2).type, CellType::kError);
  EXPECT_EQ(t.GetCell(2, 2), CellValue::Empty());
  EXPECT_EQ(wb->sheet(1).GetCell(1, 4), CellValue::Empty());  // an empty <v/>
  EXPECT_EQ(t.Merges().size(), 2u);
  ASSERT_EQ(t.ChartCount(), 2);
  EXPECT_NE(t.FindChart("chart 1"), nullptr);
  EXPECT_EQ(t.FindChart("Chart 3"), nullptr);
  // With two sheets the valid positions are 0 and 1, so 2 is the first that must throw.
  EXPECT_THROW(wb->sheet(2), Error);
}

// A spreadsheet has no negative zero: a -0 is written, and read, as 0.
TEST(WorkbookCells, NegativeZeroIsZero) {
  auto wb = OpenFixture();
  wb->sheet(0).SetNumber(42, 2, -0.0);
  // -0.0 == 0.0 holds for doubles, so comparing the cell values would pass either way. Only the
  // sign bit tells them apart, and it is checked once in memory and once after a save, because the
  // two go through different code.
  EXPECT_FALSE(std::signbit(wb->sheet(0).GetCell(42, 2).number));
  const std::string saved = wb->SaveToBytes();
  auto back = Workbook::OpenBytes(saved, "saved");
  EXPECT_FALSE(std::signbit(back->sheet(0).GetCell(42, 2).number));
}

// Writes one cell for each awkward kind of content, then reads them from a reopened copy, so that
// the expectations cover what the file holds and not what memory still remembers.
TEST(WorkbookCells, WriteReadAndKeepStyles) {
  auto wb = OpenFixture();
  Sheet& t = wb->sheet(0);
  t.SetNumber(42, 2, 2.75);
  t.SetText(43, 2, "=SUM(A1:A2)");  // a text, never a formula
  t.SetText(44, 2, " padded ");
  // In spreadsheet strings _x0041_ is itself an escape, for the letter A, and \x01 is a character
  // XML cannot hold. The writer therefore has to escape the literal underscore form as well as the
  // control character, or the text would come back as "A and ...".
  t.SetText(45, 2, "_x0041_ and \x01");
  // The equals sign is accepted on input but not kept: the cell reads back as AVERAGE(B42:B43).
  t.SetFormula(46, 2, "=AVERAGE(B42:B43)");
  t.SetBoolean(47, 2, false);
  // The byte 0xFF occurs nowhere in valid UTF-8. It is replaced by U+FFFD, the bytes EF BF BD
  // expected below, so one bad byte costs one character and not the whole worksheet.
  t.SetText(48, 2, "bad \xFF byte");
  t.SetFormula(49, 2, "\"_x0041_\"&A1");
  EXPECT_EQ(t.GetStyle(58, 2), 2u);
  t.SetNumber(58, 2, 1.5);  // an existing styled cell keeps its style
  EXPECT_EQ(t.GetStyle(58, 2), 2u);
  // E30 has no cell yet, so GetStyle answers with the style of its column. The write that follows
  // has to store that same style in the new cell, or the number would lose the column's look.
  EXPECT_EQ(t.GetStyle(30, 5), 1u);  // a new cell takes its column's style
  t.SetNumber(30, 5, 1);
  EXPECT_EQ(t.GetStyle(30, 5), 1u);
  // A5 held 2.5 in the fixture. It is overwritten and then cleared, and must be empty after the
  // reload, while the shared formula in C7 still reads C5+1.
  t.SetNumber(5, 1, 9);
  t.ClearCell(5, 1);

  auto back = Reopen(*wb);
  Sheet& b = back->sheet(0);
  EXPECT_EQ(b.GetCell(42, 2), CellValue::Number(2.75));
  EXPECT_EQ(b.GetCell(43, 2), CellValue::Text("=SUM(A1:A2)"));
  EXPECT_EQ(b.GetCell(44, 2), CellValue::Text(" padded "));
  EXPECT_EQ(b.GetCell(45, 2), CellValue::Text("_x0041_ and \x01"));
  EXPECT_EQ(b.GetCell(46, 2), CellValue::Formula("AVERAGE(B42:B43)"));
  EXPECT_EQ(b.GetCell(47, 2), CellValue::Boolean(false));
  EXPECT_EQ(b.GetCell(48, 2), CellValue::Text("bad \xEF\xBF\xBD byte"));  // no byte that breaks the part
  EXPECT_EQ(b.GetCell(49, 2), CellValue::Formula("\"_x0041_\"&A1"));
  EXPECT_EQ(b.GetCell(58, 2), CellValue::Number(1.5));
  EXPECT_EQ(b.GetStyle(58, 2), 2u);
  EXPECT_EQ(b.GetCell(5, 1), CellValue::Empty());
  EXPECT_EQ(b.GetCell(7, 3), CellValue::Formula("C5+1"));
}

// The limits are inclusive at both ends: rows run from 1 to kMaxRows and columns from 1 to
// kMaxColumns. Reading is refused outside them just as writing is, so a wrong index cannot pass
// for an empty cell.
TEST(WorkbookCells, RefusesCellsOutsideTheSheetAndBadNumbers) {
  auto wb = OpenFixture();
  Sheet& t = wb->sheet(0);
  // Each pair breaks exactly one limit and keeps the other coordinate valid, so a missing check
  // cannot hide behind another. The first element names std::pair to give the braced ones after it
  // a type.
  for (auto [r, c] : {std::pair{0, 1}, {1, 0}, {kMaxRows + 1, 1}, {1, kMaxColumns + 1}}) {
    EXPECT_THROW(t.SetNumber(r, c, 1), Error) << r << "," << c;
    EXPECT_THROW(t.GetCell(r, c), Error) << r << "," << c;
  }
  // The far corner is still a legal cell and has to survive a save.
  t.SetNumber(kMaxRows, kMaxColumns, 1);
  EXPECT_EQ(Reopen(*wb)->sheet(0).GetCell(kMaxRows, kMaxColumns), CellValue::Number(1));
  // A numeric cell has no way to hold infinity or NaN, so both are refused when set and not only
  // when the workbook is saved.
  EXPECT_THROW(t.SetNumber(1, 1, std::numeric_limits<double>::infinity()), Error);
  EXPECT_THROW(t.SetNumber(1, 1, std::nan("")), Error);
}

// The limit counts UTF-16 units, neither bytes nor code points. An accented letter is two bytes
// but one unit, and an emoji is four bytes and two units.
TEST(WorkbookCells, TextsAreCountedInCharactersAsTheSpreadsheetCountsThem) {
  auto wb = OpenFixture();
  Sheet& t = wb->sheet(0);
  std::string accents;
  // The finished string has kMaxCellTextLength characters in twice as many bytes. A check on
  // size() would refuse it, yet it must be accepted, and one more letter must tip it over.
  for (int i = 0; i < kMaxCellTextLength; ++i) accents += "\xC3\xA9";  // two bytes, one character
  t.SetText(1, 1, accents);
  EXPECT_THROW(t.SetText(1, 2, accents + "e"), Error);
  // A character beyond the BMP counts twice.
  EXPECT_THROW(t.SetText(1, 3, std::string(kMaxCellTextLength - 1, 'a') + "\xF0\x9F\x98\x80"), Error);
  // The units add up to kMaxCellTextLength - 2 + 2, exactly the limit, so this is accepted. One
  // letter more, as in the call before, gives the limit plus one and throws.
  t.SetText(1, 4, std::string(kMaxCellTextLength - 2, 'a') + "\xF0\x9F\x98\x80");
  EXPECT_EQ(Reopen(*wb)->sheet(0).GetCell(1, 1), CellValue::Text(accents));
}

// A copied sheet has to stand on its own: references to the source turn into references to the
// copy in cells, charts, conditional formats and scoped names, and each part belonging to it is
// duplicated under a free number.
TEST(WorkbookCopy, DuplicatesTheSheetWithItsChartsAndRewritesSelfReferences) {
  auto wb = OpenFixture();
  // The arguments are the source position, the position of the copy and its name. Since the copy
  // goes in at 0, the source is sheet(1) from here on.
  Sheet& copy = wb->CopySheet(0, 0, "Template (2)");
  ASSERT_EQ(wb->SheetCount(), 3);
  EXPECT_EQ(wb->IndexOf(copy), 0);
  EXPECT_EQ(wb->sheet(1).name(), "Template");
  EXPECT_EQ(copy.GetCell(6, 1), CellValue::Formula("'Template (2)'!B5*2"));
  // Only the reference to the source sheet changes. Notes!A1 in the same formula stays as it is,
  // and SUM(B5:C5) in the next cell names no sheet and so needs no rewrite. The new name has a
  // space and parentheses, hence the quotes.
  EXPECT_EQ(copy.GetCell(6, 2), CellValue::Formula("'Template (2)'!A5+Notes!A1"));
  EXPECT_EQ(copy.GetCell(6, 3), CellValue::Formula("SUM(B5:C5)"));
  EXPECT_EQ(copy.Merges(), wb->sheet(1).Merges());
  // The source keeps its references.
  EXPECT_EQ(wb->sheet(1).GetCell(6, 1), CellValue::Formula("Template!B5*2"));
  ASSERT_EQ(copy.ChartCount(), 2);
  EXPECT_EQ(copy.FindChart("Chart 1")->Series(2).val_ref, "'Template (2)'!$B$58:$AO$58");
  EXPECT_EQ(copy.FindChart("Chart 1")->Series(2).name_ref, "'Template (2)'!$A$58");
  EXPECT_EQ(wb->sheet(1).FindChart("Chart 1")->Series(2).val_ref, "Template!$B$58:$AO$58");

  // Defined names scoped to the source are duplicated for the copy.
  int print_areas = 0;
  // The same built-in name exists once per sheet, told apart by its scope, so the expected text is
  // chosen by comparing the scope pointer with the copy. The counter keeps the loop from passing
  // when no such name is found, or when the copy did not get one.
  for (const DefinedName& n : wb->DefinedNames()) {
    if (n.name != "_xlnm.Print_Area") continue;
    ++print_areas;
    EXPECT_EQ(n.text, n.scope == &copy ? "'Template (2)'!$A$1:$AO$63" : "Template!$A$1:$AO$63");
  }
  EXPECT_EQ(print_areas, 2);

  std::string saved = wb->SaveToBytes();
  auto names = PartNames(saved);
  // New parts take the next unused number of their kind. The fixture has two worksheets, one
  // drawing, two charts and one pair of chart style and colours, so the copy brings sheet3,
  // drawing2, chart3, chart4, style2 and colors2.
  for (const char* part : {"xl/worksheets/sheet3.xml", "xl/worksheets/_rels/sheet3.xml.rels",
                           "xl/drawings/drawing2.xml", "xl/drawings/_rels/drawing2.xml.rels", "xl/charts/chart3.xml",
                           "xl/charts/chart4.xml", "xl/charts/style2.xml", "xl/charts/colors2.xml"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), part), names.end()) << part;
  }
  std::string types = PartOf(saved, "[Content_Types].xml");
  // A part also has to be declared in the list of content types. The search text runs from the
  // part's name into its type, so the type found belongs to chart3 and not to some other chart.
  EXPECT_NE(types.find("/xl/charts/chart3.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
                       "drawingml.chart+xml"),
            std::string::npos);
  EXPECT_NE(types.find("/xl/charts/style2.xml"), std::string::npos);
  std::string sheet3 = PartOf(saved, "xl/worksheets/sheet3.xml");
  // Page orientation, column widths and conditional formats are looked up in the raw worksheet. In
  // the formula, the greater-than sign appears in its XML form, &gt;.
  EXPECT_NE(sheet3.find("orientation=\"landscape\""), std::string::npos);
  EXPECT_NE(sheet3.find("customWidth=\"1\""), std::string::npos);
  EXPECT_NE(sheet3.find("<formula>'Template (2)'!$B$5&gt;10</formula>"), std::string::npos);
  // The copied chart has to point to its own style part. A link still naming style1 would leave it
  // sharing that part with the source.
  EXPECT_NE(PartOf(saved, "xl/charts/_rels/chart3.xml.rels").find("style2.xml"), std::string::npos);

  auto back = Workbook::OpenBytes(saved, "saved");
  ASSERT_EQ(back->SheetCount(), 3);
  EXPECT_EQ(back->sheet(0).name(), "Template (2)");
  EXPECT_EQ(back->sheet(0).GetCell(6, 1), CellValue::Formula("'Template (2)'!B5*2"));
  EXPECT_EQ(back->sheet(0).FindChart("Chart 2")->Series(1).val_ref, "'Template (2)'!$B$63:$AO$63");
}

TEST(WorkbookCopy, ManyCopiesGetDistinctPartsAndPositions) {
  auto wb = OpenFixture();
  // Each copy goes in at 0 and pushes the template one position up, so its position is looked up
  // again on every pass. The copies end in reverse order: "Template (6)" at 0 down to "Template
  // (2)" at 4, with the template at 5.
  for (int i = 2; i <= 6; ++i) wb->CopySheet(wb->FindSheet("Template"), 0, "Template (" + std::to_string(i) + ")");
  // SheetCount() is 7 here, one past the last sheet, and is a valid position meaning the end. The
  // 99 further down lies beyond that and is refused.
  wb->CopySheet(wb->FindSheet("Template"), wb->SheetCount(), "At end");
  EXPECT_EQ(wb->sheet(0).name(), "Template (6)");
  EXPECT_EQ(wb->sheet(4).name(), "Template (2)");
  EXPECT_EQ(wb->sheet(7).name(), "At end");
  // A copy of a copy takes everything from the copy.
  Sheet& again = wb->CopySheet(0, 0, "Again");
  // The source is "Template (6)", so its quoted references have to be found and replaced. "Again"
  // needs no quotes, and they disappear with the old name.
  EXPECT_EQ(again.GetCell(6, 1), CellValue::Formula("Again!B5*2"));
  EXPECT_EQ(again.FindChart("Chart 1")->Series(1).val_ref, "Again!$B$47:$AO$47");
  auto names = PartNames(wb->SaveToBytes());
  // Sorting puts equal names next to each other, which is what adjacent_find needs to detect a
  // part written twice.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  // Of the nine sheets, eight come from the template or are the template, each with two charts and
  // one style part: 8 * 2 = 16 charts and 8 styles.
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) { return n.rfind("xl/charts/chart", 0) == 0; }),
            16);
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) { return n.rfind("xl/charts/style", 0) == 0; }),
            8);
  EXPECT_THROW(wb->CopySheet(0, 99, "x"), Error);
  EXPECT_THROW(wb->CopySheet(99, 0, "x"), Error);
}

TEST(WorkbookCopy, CopiesStopWhereTheSheetNumbersRunOut) {
  // The fixture's sheets are numbered 1 and 2; numbered 1 and 65531, only
  // three copies fit below the highest number the spreadsheet reads.
  EXPECT_EQ(OpenFixture()->SheetRoom(), kMaxSheets - 2);
  auto parts = testing::FixtureParts();
  std::string& list = parts["xl/workbook.xml"];
  const size_t at = list.find("sheetId=\"2\"");
  ASSERT_NE(at, std::string::npos);
  // The 11 is the length of sheetId="2", quotes included. With 65531 as the highest number in use,
  // the next copies get 65532, 65533 and 65534, which is why the room is 3 and not counted from
  // the number of sheets.
  list.replace(at, 11, "sheetId=\"65531\"");
  auto wb = Workbook::OpenBytes(testing::Pack(parts), "numbered.xlsx");
  EXPECT_EQ(wb->SheetRoom(), 3);
  for (int i = 1; i <= 3; ++i) wb->CopySheet(0, 0, "Copy " + std::to_string(i));
  EXPECT_EQ(wb->SheetRoom(), 0);
  // Caught by hand because both the error number and the wording are checked, which EXPECT_THROW
  // cannot do. FAIL covers the case where nothing is thrown.
  try {
    wb->CopySheet(0, 0, "One too many");
    FAIL() << "copied a sheet past the highest sheet number";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errc::kSpreadsheetRefused);
    EXPECT_NE(e.description().find("at most 65534 sheets"), std::string::npos) << e.description();
  }
  // The refused copy must leave nothing behind: 2 + 3 = 5 sheets, with 65534 as the highest number
  // in the saved list.
  EXPECT_EQ(wb->SheetCount(), 5);
  const std::string saved = PartOf(wb->SaveToBytes(), "xl/workbook.xml");
  EXPECT_NE(saved.find("sheetId=\"65534\""), std::string::npos) << saved;
  EXPECT_EQ(saved.find("sheetId=\"65535\""), std::string::npos) << saved;
}

// A rename has to reach cells, charts and defined names across the workbook, including those on
// other sheets. The order of tabs during the test is the copy at 0, the renamed template at 1 and
// Notes at 2.
TEST(WorkbookRename, RewritesReferencesEverywhere) {
  auto wb = OpenFixture();
  Sheet& copy = wb->CopySheet(0, 0, "Template (2)");
  wb->RenameSheet(1, "It's Ä");
  EXPECT_EQ(wb->sheet(1).name(), "It's Ä");
  EXPECT_EQ(wb->sheet(1).GetCell(6, 1), CellValue::Formula("'It''s Ä'!B5*2"));
  EXPECT_EQ(wb->sheet(2).GetCell(1, 2), CellValue::Formula("'It''s Ä'!B5"));
  // The reference is rewritten, with the apostrophe of the name doubled inside its quotes. The
  // "Template!B5" in the string literal is plain text to the formula and has to stay, so a simple
  // search and replace would fail here.
  EXPECT_EQ(wb->sheet(2).GetCell(1, 3), CellValue::Formula("SUM('It''s Ä'!B5:C5)&\"Template!B5\""));
  EXPECT_EQ(wb->sheet(1).FindChart("Chart 1")->Series(1).val_ref, "'It''s Ä'!$B$47:$AO$47");
  // The copy's own references were already its own.
  EXPECT_EQ(copy.GetCell(6, 1), CellValue::Formula("'Template (2)'!B5*2"));
  for (const DefinedName& n : wb->DefinedNames()) {
    if (n.name == "Limits") {
      EXPECT_EQ(n.text, "'It''s Ä'!$B$58:$AO$63");
    }
  }
  wb->RenameSheet(0, "P1");
  EXPECT_EQ(copy.GetCell(6, 1), CellValue::Formula("'P1'!B5*2"));  // "P1" reads as a cell: quoted
  EXPECT_EQ(copy.FindChart("Chart 2")->Series(1).val_ref, "'P1'!$B$63:$AO$63");
  // Going from P1 to Bore also drops the quotes, since Bore cannot be mistaken for a cell. The two
  // refused calls after this must not change anything, which the check of the copy's formula
  // confirms.
  wb->RenameSheet(0, "Bore");
  EXPECT_THROW(wb->RenameSheet(0, "tab\x01"), Error);  // XML cannot carry it
  EXPECT_THROW(wb->CopySheet(0, 0, "bad \xFF"), Error);
  EXPECT_EQ(copy.GetCell(6, 1), CellValue::Formula("Bore!B5*2"));

  auto back = Reopen(*wb);
  EXPECT_EQ(back->sheet(0).name(), "Bore");
  EXPECT_EQ(back->sheet(1).name(), "It's Ä");
  EXPECT_EQ(back->sheet(2).GetCell(1, 2), CellValue::Formula("'It''s Ä'!B5"));
  // A second rename of the same sheet follows the first one's rewrites.
  wb->RenameSheet(1, "Final");
  EXPECT_EQ(wb->sheet(2).GetCell(1, 2), CellValue::Formula("Final!B5"));
  EXPECT_EQ(wb->sheet(1).FindChart("Chart 1")->Series(1).val_ref, "Final!$B$47:$AO$47");
  // A formula written later that refers to a sheet follows its renames too.
  wb->sheet(2).SetFormula(2, 1, "Bore!A1+1");
  wb->RenameSheet(0, "Bore 2");
  EXPECT_EQ(wb->sheet(2).GetCell(2, 1), CellValue::Formula("'Bore 2'!A1+1"));
}

// As the exports work: many copies of the template, each renamed at once.
TEST(WorkbookRename, ManyCopiesKeepTheirOwnNamesAndReferencesThroughRenames) {
  auto wb = OpenFixture();
  constexpr int kCopies = 40;
  for (int i = 0; i < kCopies; ++i) {
    // The same name can be used on every pass because the copy before it has already been renamed.
    // Copy i ends at position kCopies - 1 - i: P0 at 39 and P39 at 0.
    wb->CopySheet(wb->FindSheet("Template"), 0, "Template (2)");
    wb->RenameSheet(0, "P" + std::to_string(i) + " x");
    // The loop index goes into the axis maximum and the series name, so each copy carries a value
    // of its own. If two copies shared chart data, one of them would show the other's number.
    wb->sheet(0).FindChart("Chart 1")->SetValueAxisMaximum(i);
    wb->sheet(0).FindChart("Chart 2")->SetSeriesName(1, "S" + std::to_string(i));
  }
  wb->RenameSheet(wb->FindSheet("Template"), "Base");
  // Found although the case differs from "P7 x". This copy is renamed three times in all, which
  // tests that a later rename works on the result of the earlier ones.
  wb->RenameSheet(wb->FindSheet("p7 X"), "Seven");
  wb->RenameSheet(wb->FindSheet("Seven"), "Seven 2");
  // Takes the workbook as a parameter so that the same checks run on the one in memory and on the
  // reopened one. One name, Limits, belongs to no sheet. Each of the others belongs to the
  // template or a copy, which gives kCopies + 1 = 41.
  auto expect_names = [&](Workbook& book) {
    int scoped = 0;
    for (const DefinedName& n : book.DefinedNames()) {
      if (n.name == "Limits") {
        EXPECT_EQ(n.scope, nullptr);
        EXPECT_EQ(n.text, "Base!$B$58:$AO$63");
        continue;
      }
      ASSERT_NE(n.scope, nullptr) << n.name;
      EXPECT_EQ(n.text, QuoteSheetName(n.scope->name()) + "!$A$1:$AO$63");
      ++scoped;
    }
    EXPECT_EQ(scoped, kCopies + 1);
  };
  expect_names(*wb);
  // Each copy keeps its own edits and references, in cells, charts and the
  // formulas of its conditional formats, in memory and once saved.
  auto expect_copies = [&](Workbook& book) {
    for (int i = 0; i < kCopies; ++i) {
      const std::string name = i == 7 ? "Seven 2" : "P" + std::to_string(i) + " x";
      const int at = book.FindSheet(name);
      ASSERT_EQ(at, kCopies - 1 - i) << name;
      Sheet& sheet = book.sheet(at);
      EXPECT_EQ(sheet.GetCell(6, 1), CellValue::Formula(QuoteSheetName(name) + "!B5*2"));
      EXPECT_EQ(sheet.FindChart("Chart 1")->Series(1).val_ref, QuoteSheetName(name) + "!$B$47:$AO$47");
      EXPECT_EQ(sheet.FindChart("Chart 1")->ValueAxis().maximum, i) << name;
      EXPECT_EQ(sheet.FindChart("Chart 2")->Series(1).name, "S" + std::to_string(i));
    }
    EXPECT_EQ(book.sheet(book.FindSheet("Notes")).GetCell(1, 2), CellValue::Formula("Base!B5"));
    // The template never had its axis maximum set, so it must still have none after forty copies
    // of its chart were edited.
    EXPECT_FALSE(book.sheet(book.FindSheet("Base")).FindChart("Chart 1")->ValueAxis().maximum.has_value());
  };
  expect_copies(*wb);

  const std::string saved = wb->SaveToBytes();
  std::string worksheets;
  for (const std::string& part : PartNames(saved)) {
    // rfind with position 0 can only match at the start, which makes it a prefix test. It keeps
    // out the relationship parts, whose names begin with xl/worksheets/_rels/.
    if (part.rfind("xl/worksheets/sheet", 0) == 0) worksheets += PartOf(saved, part);
  }
  for (const std::string& name : {std::string("'P0 x'"), std::string("'P39 x'"), std::string("'Seven 2'"),
                                  std::string("Base")}) {
    EXPECT_NE(worksheets.find("<formula>" + name + "!$B$5&gt;10</formula>"), std::string::npos) << name;
  }
  EXPECT_EQ(worksheets.find("<formula>'Template (2)'"), std::string::npos);
  const std::string rels = PartOf(saved, "xl/_rels/workbook.xml.rels");
  std::vector<std::string> ids;
  // Collects the identifiers of the workbook's relationships: at + 4 steps over the four
  // characters Id=" and the next quote ends the value. They have to be unique, since each sheet
  // finds its part by this identifier.
  for (size_t at = rels.find("Id=\""); at != std::string::npos; at = rels.find("Id=\"", at + 1)) {
    ids.push_back(rels.substr(at + 4, rels.find('"', at + 4) - at - 4));
  }
  // With 40 copies and the two fixture sheets this is 42 + 2 = 44. An entry left over for the
  // dropped calculation chain would make it 45.
  EXPECT_EQ(ids.size(), static_cast<size_t>(wb->SheetCount()) + 2);  // sheets, styles, shared strings
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  auto back = Workbook::OpenBytes(saved, "saved.xlsx");
  expect_names(*back);
  expect_copies(*back);
}

// A code name is how macros address a sheet, so two sheets must not carry the same one. The source
// keeps its name and the copies go without.
TEST(WorkbookCopy, TheCopyGetsNoCodeNameOfItsSource) {
  auto parts = testing::FixtureParts();
  std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  const size_t at = sheet.find("<sheetPr>");
  ASSERT_NE(at, std::string::npos);
  // The 9 is the length of <sheetPr>, so the plain opening tag is swapped for one with the
  // attribute.
  sheet.replace(at, 9, "<sheetPr codeName=\"Tabelle1\">");
  auto wb = Workbook::OpenBytes(testing::Pack(parts), "fixture.xltx");
  wb->CopySheet(0, 0, "Template (2)");
  // After the first copy the source stands at position 1, so this is a second copy of the source
  // and not a copy of the copy.
  wb->CopySheet(1, 0, "Template (3)");
  const std::string saved = wb->SaveToBytes();
  EXPECT_NE(PartOf(saved, "xl/worksheets/sheet1.xml").find("codeName=\"Tabelle1\""), std::string::npos);
  for (const char* copy : {"xl/worksheets/sheet3.xml", "xl/worksheets/sheet4.xml"}) {
    const std::string xml = PartOf(saved, copy);
    // PartOf gives an empty string for a part that does not exist, and looking for codeName in it
    // would find nothing and pass. This makes sure there is a part to look at.
    ASSERT_FALSE(xml.empty()) << copy;
    EXPECT_EQ(xml.find("codeName"), std::string::npos) << copy;
  }
}

// The tabs are the copy P1 at 0, the template at 1 and Notes at 2. Hiding the outer two leaves the
// template as the only visible sheet, and a workbook has to keep at least one.
TEST(WorkbookVisibility, HiddenSheetsStayHiddenAndTheFirstVisibleIsActive) {
  auto wb = OpenFixture();
  wb->CopySheet(0, 0, "P1");
  wb->SetHidden(0, true);
  wb->SetHidden(2, true);
  EXPECT_TRUE(wb->sheet(0).hidden());
  EXPECT_THROW(wb->SetHidden(1, true), Error);  // the last visible sheet
  std::string saved = wb->SaveToBytes();
  std::string book = PartOf(saved, "xl/workbook.xml");
  // activeTab counts every tab, hidden ones too, so the template is 1. Part names do not follow
  // the tab order: the copy at position 0 is sheet3.xml and the template is still sheet1.xml.
  EXPECT_NE(book.find("activeTab=\"1\""), std::string::npos);
  EXPECT_NE(book.find("fullCalcOnLoad=\"1\""), std::string::npos);
  // Only the active sheet is tab-selected.
  EXPECT_EQ(PartOf(saved, "xl/worksheets/sheet3.xml").find("tabSelected"), std::string::npos);
  EXPECT_NE(PartOf(saved, "xl/worksheets/sheet1.xml").find("tabSelected=\"1\""), std::string::npos);
  auto back = Workbook::OpenBytes(saved, "saved");
  EXPECT_TRUE(back->sheet(0).hidden());
  EXPECT_FALSE(back->sheet(1).hidden());
  EXPECT_TRUE(back->sheet(2).hidden());
  back->SetHidden(0, false);
  EXPECT_FALSE(Reopen(*back)->sheet(0).hidden());
}

TEST(WorkbookSave, IsAWorkbookNotATemplateAndDropsTheCalcChain) {
  auto wb = OpenFixture();
  std::string saved = wb->SaveToBytes();
  std::string types = PartOf(saved, "[Content_Types].xml");
  EXPECT_NE(types.find("spreadsheetml.sheet.main+xml"), std::string::npos);
  EXPECT_EQ(types.find("template.main"), std::string::npos);
  EXPECT_EQ(types.find("calcChain"), std::string::npos);
  EXPECT_TRUE(PartOf(saved, "xl/calcChain.xml").empty());
  EXPECT_EQ(PartOf(saved, "xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);
  // The template's cached formula values give way to the computed ones,
  // or to none where the programs may compute apart (a boolean summed in a
  // range); the workbook still asks to be recalculated.
  const std::string sheet = PartOf(saved, "xl/worksheets/sheet1.xml");
  // C5 holds TRUE. Inside a range, programs differ on whether a boolean counts, so no value is
  // written for the sum. Used directly, as in C5+1, it counts as 1, and C7 gets the value 2.
  EXPECT_NE(sheet.find("<f>SUM(B5:C5)</f></c>"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<c r=\"C7\"><f t=\"shared\" si=\"0\"/><v>2</v></c>"), std::string::npos) << sheet;
  EXPECT_NE(PartOf(saved, "xl/workbook.xml").find("fullCalcOnLoad=\"1\""), std::string::npos);
}

// DeriveStyle takes a base style and a request naming only the properties to change, and returns
// the number of a style with those changes. It must reuse an identical style if there is one,
// leave the base as it was, and never grow the table for a request it has already met.
TEST(WorkbookStyles, DerivedStylesChangeOnlyWhatIsAskedAndAreReused) {
  auto wb = OpenFixture();
  uint32_t bordered = 1;
  StyleChange center;
  center.horizontal = HorizontalAlignment::kCenter;
  center.vertical = VerticalAlignment::kCenter;
  uint32_t a = wb->DeriveStyle(bordered, center);
  EXPECT_NE(a, bordered);
  EXPECT_EQ(wb->DeriveStyle(bordered, center), a);
  StyleInfo ia = wb->GetStyleInfo(a);
  EXPECT_EQ(ia.horizontal, HorizontalAlignment::kCenter);
  EXPECT_EQ(ia.vertical, VerticalAlignment::kCenter);
  EXPECT_EQ(ia.number_format_id, 0);

  // Style 2 already is "0.000" centred: asking for that finds style 2.
  StyleChange same;
  same.number_format = "0.000";
  same.horizontal = HorizontalAlignment::kCenter;
  EXPECT_EQ(wb->DeriveStyle(2, same), 2u);

  struct FormatCase {
    const char* code;
    int32_t id;
  } formats[] = {{"General", 0}, {"@", 49}, {"mm-dd-yy", 14}, {"0.000", 164}, {"dd.mm.yyyy", 165}, {"0.0", 166}};
  for (const auto& f : formats) {
    StyleChange c;
    c.number_format = f.code;
    StyleInfo info = wb->GetStyleInfo(wb->DeriveStyle(bordered, c));
    EXPECT_EQ(info.number_format_id, f.id) << f.code;
    EXPECT_EQ(info.number_format, f.code);
  }

  StyleChange red;
  red.font_rgb = 0xFFFF0000u;
  red.font_tint = 0.25;
  uint32_t r = wb->DeriveStyle(2, red);
  StyleInfo ir = wb->GetStyleInfo(r);
  EXPECT_EQ(ir.font_color, (FontColor{FontColor::Kind::kRgb, 0xFFFF0000u, 0.25}));
  EXPECT_EQ(ir.horizontal, HorizontalAlignment::kCenter);  // kept from the base
  EXPECT_EQ(ir.number_format, "0.000");
  EXPECT_EQ(wb->GetStyleInfo(2).font_color.kind, FontColor::Kind::kTheme);  // the base is untouched
  // Counted after the first derivation, so the thousand repeats below must each find the existing
  // style. Exports style many cells alike, and without reuse the table would grow with every cell.
  uint32_t count = wb->StyleCount();
  for (int i = 0; i < 1000; ++i) wb->DeriveStyle(2, red);
  EXPECT_EQ(wb->StyleCount(), count);

  Sheet& t = wb->sheet(0);
  t.SetStyle(42, 2, r);
  auto back = Reopen(*wb);
  StyleInfo br = back->GetStyleInfo(back->sheet(0).GetStyle(42, 2));
  EXPECT_EQ(br.font_color, ir.font_color);
  EXPECT_EQ(br.number_format, "0.000");
  EXPECT_EQ(back->GetStyleInfo(back->DeriveStyle(bordered, center)).horizontal, HorizontalAlignment::kCenter);
  EXPECT_EQ(back->StyleCount(), count);  // found again after a reload, not duplicated
  // A font without a colour gets one in the place the spreadsheet writes it.
  StyleChange red_only;
  red_only.font_rgb = 0xFFFF0000u;
  // The full font element is compared because the position of the colour matters: it has to come
  // after the size and before the name. Style 3 is used as its font has no colour to replace.
  wb->DeriveStyle(3, red_only);
  EXPECT_NE(PartOf(wb->SaveToBytes(), "xl/styles.xml")
                .find("<font><b/><sz val=\"12\"/><color rgb=\"FFFF0000\"/><name val=\"Arial\"/></font>"),
            std::string::npos);
  EXPECT_THROW(wb->DeriveStyle(9999, red), Error);
  EXPECT_THROW(t.SetStyle(1, 1, 9999), Error);
}

// The derived styles are found again by their request: requests that differ
// in one property only must not find each other's answer.
TEST(WorkbookStyles, RequestsDifferingInOnePropertyDeriveTheirOwnStyles) {
  auto wb = OpenFixture();
  // Each request sets a single property. Entries 2 and 3, and 4 and 5, set the same property to
  // different values, so a lookup that noted only which property was set, and not its value, would
  // mix them up.
  std::vector<StyleChange> changes(8);
  changes[0].horizontal = HorizontalAlignment::kCenter;
  changes[1].vertical = VerticalAlignment::kCenter;
  changes[2].font_rgb = 0xFFFF0000u;
  changes[3].font_rgb = 0xFF0000FFu;
  changes[4].font_tint = 0.5;
  changes[5].font_tint = -0.5;
  changes[6].font_bold = true;
  changes[7].number_format = "0.0";
  std::vector<uint32_t> first;
  for (const StyleChange& c : changes) first.push_back(wb->DeriveStyle(1, c));
  // Asked again in reverse, after the others have been derived, so an answer that merely repeats
  // the latest result would be wrong. The decrement sits in the condition because an unsigned i
  // could never drop below 0.
  for (size_t i = changes.size(); i-- > 0;) EXPECT_EQ(wb->DeriveStyle(1, changes[i]), first[i]) << i;
  const auto info = [&](size_t i) { return wb->GetStyleInfo(first[i]); };
  EXPECT_EQ(info(0).horizontal, HorizontalAlignment::kCenter);
  EXPECT_EQ(info(1).vertical, VerticalAlignment::kCenter);
  EXPECT_EQ(info(2).font_color.value, 0xFFFF0000u);
  EXPECT_EQ(info(3).font_color.value, 0xFF0000FFu);
  EXPECT_EQ(info(4).font_color.tint, 0.5);
  EXPECT_EQ(info(5).font_color.tint, -0.5);
  EXPECT_TRUE(info(6).font_bold);
  EXPECT_EQ(info(7).number_format, "0.0");
}

TEST(WorkbookStyles, BoldIsSetAndClearedOnACopyOfTheFont) {
  auto wb = OpenFixture();
  // font_bold has three states: unset keeps the base's weight, true sets bold and false clears it.
  // A plain bool could not tell "leave it" from "make it not bold".
  StyleChange bold, plain, red;
  bold.font_bold = true;
  plain.font_bold = false;
  red.font_rgb = 0xFFFF0000u;
  const uint32_t red_style = wb->DeriveStyle(2, red);
  ASSERT_FALSE(wb->GetStyleInfo(red_style).font_bold);
  const uint32_t red_bold = wb->DeriveStyle(red_style, bold);
  EXPECT_TRUE(wb->GetStyleInfo(red_bold).font_bold);
  EXPECT_EQ(wb->GetStyleInfo(red_bold).font_color, wb->GetStyleInfo(red_style).font_color);
  EXPECT_FALSE(wb->GetStyleInfo(red_style).font_bold);  // the base is untouched
  // This exact request was never made before, yet the result equals red_style in every property,
  // so the existing number has to come back. The match is therefore on the resulting style and not
  // only on earlier requests.
  EXPECT_EQ(wb->DeriveStyle(red_bold, plain), red_style);  // back to the identical style
  wb->sheet(0).SetStyle(42, 2, red_bold);
  auto back = Reopen(*wb);
  EXPECT_TRUE(back->GetStyleInfo(back->sheet(0).GetStyle(42, 2)).font_bold);
}

// Ranges are given as first row, first column, last row, last column, so {1, 5, 2, 12} is E1:L2.
// Merged ranges must not overlap in a sheet, so a new one replaces those it touches. The count
// goes 2, 2, 2, 3 and, after the removal, 2.
TEST(WorkbookMerges, AddReplacesOverlapsAndRemoveDrops) {
  auto wb = OpenFixture();
  Sheet& t = wb->sheet(0);
  t.AddMerge({3, 1, 4, 1});  // identical to an existing one
  EXPECT_EQ(t.Merges().size(), 2u);
  t.AddMerge({1, 5, 2, 12});  // overlaps B1:K1, which gives way
  EXPECT_EQ(t.Merges().size(), 2u);
  t.AddMerge({50, 12, 50, 15});
  // Names only A3, but touching a merge is enough: the whole of A3:A4 is dropped.
  t.RemoveMerges({3, 1, 3, 1});
  auto back = Reopen(*wb);
  auto merges = back->sheet(0).Merges();
  ASSERT_EQ(merges.size(), 2u);
  EXPECT_EQ(merges[0], (CellRange{1, 5, 2, 12}));
  EXPECT_EQ(merges[1], (CellRange{50, 12, 50, 15}));
}

TEST(WorkbookCharts, ValueAxisAndSeriesNameEditsSurviveASave) {
  auto wb = OpenFixture();
  Sheet& copy = wb->CopySheet(0, 0, "P1");
  Chart& x = *copy.FindChart("Chart 1");
  Chart& r = *copy.FindChart("Chart 2");
  EXPECT_EQ(r.ValueAxis().major_unit, 5.0);
  EXPECT_EQ(r.ValueAxis().display_unit, -3);
  EXPECT_EQ(r.Series(1).name, "Old name");  // first by the chart's order, not the markup's
  x.SetValueAxisMaximum(3.5);
  x.SetValueAxisMinimum(2.5);
  x.SetValueAxisMajorUnit(0.1);
  x.SetValueAxisMinorUnit(0.1);
  // nullopt hands the bound back to the spreadsheet, which then picks it itself. The element has
  // to disappear from the chart, so that it reads back as nullopt and not as 0.
  r.SetValueAxisMaximum(std::nullopt);
  r.SetValueAxisMinimum(-0.001);
  r.SetValueAxisMajorUnit(std::nullopt);
  r.SetValueAxisDisplayUnit(0);
  r.SetSeriesName(1, "R Bar");
  EXPECT_THROW(r.SetSeriesName(4, "x"), Error);
  EXPECT_THROW(x.SetValueAxisMajorUnit(0.0), Error);
  EXPECT_THROW(x.SetValueAxisDisplayUnit(7), Error);

  std::string saved = wb->SaveToBytes();
  // Schema order inside the axis: scaling max before min; units after crossBetween.
  std::string chart = PartOf(saved, "xl/charts/chart3.xml");
  EXPECT_NE(chart.find("<c:orientation val=\"minMax\"/><c:max val=\"3.5\"/><c:min val=\"2.5\"/>"),
            std::string::npos);
  EXPECT_NE(chart.find("<c:crossBetween val=\"between\"/><c:majorUnit val=\"0.1\"/><c:minorUnit val=\"0.1\"/>"),
            std::string::npos);
  auto back = Workbook::OpenBytes(saved, "saved");
  Chart& bx = *back->sheet(0).FindChart("Chart 1");
  Chart& br = *back->sheet(0).FindChart("Chart 2");
  AxisScale sx = bx.ValueAxis();
  EXPECT_EQ(sx.maximum, 3.5);
  EXPECT_EQ(sx.minimum, 2.5);
  EXPECT_EQ(sx.major_unit, 0.1);
  EXPECT_EQ(sx.minor_unit, 0.1);
  AxisScale sr = br.ValueAxis();
  EXPECT_EQ(sr.maximum, std::nullopt);
  EXPECT_EQ(sr.minimum, -0.001);
  EXPECT_EQ(sr.major_unit, std::nullopt);
  EXPECT_EQ(sr.display_unit, 0);
  EXPECT_EQ(br.Series(1).name, "R Bar");
  // Setting a literal name has to remove the cell reference. If it stayed, the spreadsheet would
  // take the name from the cell again and the new text would be lost.
  EXPECT_EQ(br.Series(1).name_ref, "");
  EXPECT_EQ(br.Series(1).val_ref, "'P1'!$B$63:$AO$63");
  // A name reference's cached text is what its cell shows, not what the
  // template's cache held.
  EXPECT_EQ(br.Series(2).name, "");
  // Before the save this series showed "Old name", the text stored in the template's chart. After
  // it, the text is the content of the cell the name refers to.
  EXPECT_EQ(back->sheet(1).FindChart("Chart 2")->Series(1).name, "Limit ");
  EXPECT_EQ(back->sheet(1).FindChart("Chart 1")->ValueAxis().maximum, std::nullopt);
}

// A series range has to be a single area on a sheet of this workbook. The refused ones are, in
// turn, without a sheet, on an unknown sheet, an expression, in another workbook, a defined name,
// across several sheets, and a whole column.
TEST(WorkbookCharts, SeriesTakeValuesAndCategoriesFromARangeAndCacheOnlyItsCells) {
  auto wb = OpenFixture();
  Chart& x = *wb->sheet(0).FindChart("Chart 1");
  x.SetSeriesValues(1, "Template!$B$47:$CC$47");
  x.SetSeriesCategories(1, "'Notes'!$B$1:$CC$1");
  x.SetSeriesValues(2, "Notes!B2");
  for (const char* bad : {"$B$47:$CC$47", "Nope!$B$47", "Template!$B$47+1", "[1]Template!$B$47", "Template!Rates",
                          "Template:Notes!A1", "Template!A:A"}) {
    EXPECT_THROW(x.SetSeriesValues(1, bad), Error) << bad;
  }
  try {
    x.SetSeriesValues(9, "Template!$B$47");
    FAIL() << "no series 9";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errc::kSubscriptOutOfRange);
  }
  // A rename of the sheet the categories now come from reaches the chart.
  wb->RenameSheet(1, "Notes 2");
  const std::string saved = wb->SaveToBytes();
  const std::string chart = PartOf(saved, "xl/charts/chart1.xml");
  // No stale points: another sheet's range keeps none, the chart's own
  // sheet's empty cells give none.
  EXPECT_NE(chart.find("<c:cat><c:numRef><c:f>'Notes 2'!$B$1:$CC$1</c:f></c:numRef></c:cat>"
                       "<c:val><c:numRef><c:f>Template!$B$47:$CC$47</c:f><c:numCache><c:formatCode>General"
                       "</c:formatCode><c:ptCount val=\"80\"/></c:numCache></c:numRef></c:val>"),
            std::string::npos)
      << chart;
  auto back = Workbook::OpenBytes(saved, "saved");
  EXPECT_EQ(back->sheet(0).FindChart("Chart 1")->Series(2).val_ref, "'Notes 2'!B2");
  EXPECT_EQ(back->sheet(0).FindChart("Chart 1")->Series(3).val_ref, "Template!$B$59:$AO$59");

  // A scatter series holds x and y values; text categories stay texts.
  auto parts = testing::FixtureParts();
  std::string& xml = parts["xl/charts/chart2.xml"];
  // Turns the line chart into a scatter chart by renaming elements. Each search text ends in > but
  // starts after the bracket, so opening and closing tags are both caught. The search can resume
  // at the same place because no replacement contains the text looked for.
  for (auto [from, to] : {std::pair{"lineChart>", "scatterChart>"}, {"c:cat>", "c:xVal>"}, {"c:val>", "c:yVal>"}}) {
    for (size_t at = xml.find(from); at != std::string::npos; at = xml.find(from, at)) xml.replace(at, strlen(from), to);
  }
  const size_t first_num_ref = xml.find("<c:xVal><c:numRef>");
  // Makes the first x values a text reference. The lengths are those of the replaced pairs of
  // tags: 18 for the opening and 20 for the closing pair.
  xml.replace(first_num_ref, 18, "<c:xVal><c:strRef>");
  xml.replace(xml.find("</c:numRef></c:xVal>"), 20, "</c:strRef></c:xVal>");
  auto scatter = Workbook::OpenBytes(testing::Pack(parts), "scatter.xltx");
  Chart& r = *scatter->sheet(0).FindChart("Chart 2");
  r.SetSeriesValues(2, "Template!$C$48:$D$48");  // the markup's first series
  r.SetSeriesCategories(2, "Template!$C$6:$D$6");
  const std::string scatter_xml = PartOf(scatter->SaveToBytes(), "xl/charts/chart2.xml");
  EXPECT_NE(scatter_xml.find("<c:xVal><c:strRef><c:f>Template!$C$6:$D$6</c:f></c:strRef></c:xVal>"
                             "<c:yVal><c:numRef><c:f>Template!$C$48:$D$48</c:f><c:numCache>"),
            std::string::npos)
      << scatter_xml;
}

// Points count from 0 and series from 1. The markers are set in the order 6, 2, 6 but must be
// written as 2, 6, each point once, and the green first given to point 6 must be gone.
TEST(WorkbookCharts, PointMarkersAreDataPointsInPointOrderThatSurviveASave) {
  auto wb = OpenFixture();
  Chart& x = *wb->sheet(0).FindChart("Chart 1");
  x.SetPointMarkerFill(1, 6, 0x00FF00);
  x.SetPointMarkerFill(1, 2, 0xFF0000);
  x.SetPointMarkerFill(1, 6, 0xFF0000);  // replaces the earlier marker of point 6
  EXPECT_THROW(x.SetPointMarkerFill(1, -1, 0xFF0000), Error);
  EXPECT_THROW(x.SetPointMarkerFill(9, 0, 0xFF0000), Error);

  const std::string saved = wb->SaveToBytes();
  const std::string chart = PartOf(saved, "xl/charts/chart1.xml");
  // After the series' marker and before its categories, as the schema has
  // them; larger than the series' markers (5 points when it gives none), and
  // with no symbol of its own, which a reader crashes on.
  const std::string marker =
      "<c:marker><c:size val=\"9\"/><c:spPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>"
      "<a:ln><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln></c:spPr></c:marker>"
      "<c:spPr><a:ln w=\"19050\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln></c:spPr>";
  // One expected text serves both points, since both end up red. It starts at the marker of the
  // series and ends at the categories, which fixes the place of the new elements as well as their
  // content.
  EXPECT_NE(chart.find("<c:marker><c:symbol val=\"none\"/></c:marker><c:dPt><c:idx val=\"2\"/>" + marker +
                       "</c:dPt><c:dPt><c:idx val=\"6\"/>" + marker + "</c:dPt><c:cat>"),
            std::string::npos)
      << chart;
  auto back = Workbook::OpenBytes(saved, "saved");
  const std::vector<PointMarker> expected = {{2, 0xFF0000}, {6, 0xFF0000}};
  EXPECT_EQ(back->sheet(0).FindChart("Chart 1")->Series(1).point_markers, expected);
  EXPECT_TRUE(back->sheet(0).FindChart("Chart 1")->Series(2).point_markers.empty());
}

TEST(WorkbookCharts, AMarkerSeriesIsDrawnAsLargeCirclesWithoutALine) {
  auto wb = OpenFixture();
  Chart& x = *wb->sheet(0).FindChart("Chart 1");
  const int32_t before = x.SeriesCount();
  // Returns the number of the new series, which is the old count plus one. Marker size 1 and an
  // unknown sheet are refused, and the count checked after the reload shows that neither attempt
  // left a half-made series.
  EXPECT_EQ(x.AddMarkerSeries("Signals", "Template!$B$66:$AO$66", "Template!$B$6:$AO$6", 0xFF0000, 9), before + 1);
  EXPECT_THROW(x.AddMarkerSeries("Signals", "Template!$B$66:$AO$66", "Template!$B$6:$AO$6", 0xFF0000, 1), Error);
  EXPECT_THROW(x.AddMarkerSeries("Signals", "Nowhere!$B$66:$AO$66", "Template!$B$6:$AO$6", 0xFF0000, 9), Error);
  wb->RenameSheet(0, "Bore");  // the new series follows the sheet it refers to

  const std::string saved = wb->SaveToBytes();
  EXPECT_NE(PartOf(saved, "xl/charts/chart1.xml")
                .find("<c:tx><c:v>Signals</c:v></c:tx><c:spPr><a:ln><a:noFill/></a:ln></c:spPr><c:marker>"
                      "<c:symbol val=\"circle\"/><c:size val=\"9\"/><c:spPr><a:solidFill><a:srgbClr val=\"FF0000\"/>"),
            std::string::npos);
  auto back = Workbook::OpenBytes(saved, "saved");
  Chart& read = *back->sheet(0).FindChart("Chart 1");
  ASSERT_EQ(read.SeriesCount(), before + 1);
  const SeriesInfo info = read.Series(before + 1);
  EXPECT_EQ(info.name, "Signals");
  EXPECT_EQ(info.val_ref, "Bore!$B$66:$AO$66");
  EXPECT_EQ(info.cat_ref, "Bore!$B$6:$AO$6");
}

// The two numbers are the left edge and the width as fractions of the chart. Their sum may reach
// 1, as in 0.05 + 0.95, but not pass it, as in 0.5 + 0.6 = 1.1, and a width of 0 is refused.
TEST(WorkbookCharts, APlotAreaIsLaidOutAcrossAPartOfItsChart) {
  auto wb = OpenFixture();
  Chart& x = *wb->sheet(0).FindChart("Chart 1");
  x.SetPartSpan(Chart::Part::kPlotInside, 0.25, 0.5);
  x.SetPartSpan(Chart::Part::kPlotInside, 0.05, 0.9);  // the layout made before is changed, not doubled
  x.SetPartSpan(Chart::Part::kTitle, 0.05, 0.95);
  EXPECT_THROW(x.SetPartSpan(Chart::Part::kPlotInside, 0.5, 0.6), Error);
  EXPECT_THROW(x.SetPartSpan(Chart::Part::kLegend, 0.1, 0), Error);
  const std::string chart = PartOf(wb->SaveToBytes(), "xl/charts/chart1.xml");
  EXPECT_NE(chart.find("<c:plotArea><c:layout><c:manualLayout><c:layoutTarget val=\"inner\"/><c:xMode val=\"edge\"/>"
                       "<c:x val=\"0.05\"/><c:w val=\"0.9\"/></c:manualLayout></c:layout>"),
            std::string::npos)
      << chart;
  // A title is placed by its left edge alone.
  EXPECT_NE(chart.find("</c:tx><c:layout><c:manualLayout><c:xMode val=\"edge\"/><c:x val=\"0.05\"/></c:manualLayout>"
                       "</c:layout>"),
            std::string::npos)
      << chart;
}

TEST(WorkbookCharts, ATitleTakesNewTextInTheLookOfItsFirstRun) {
  auto parts = testing::FixtureParts();
  std::string& xml = parts["xl/charts/chart1.xml"];
  const std::string run = "<a:r><a:t>";
  // Gives the title two runs: a bold "Two " and then the original text. SetTitle has to put the
  // new text into the first run, keep its bold and the paragraph properties, and drop the second
  // run, or the old words would trail behind.
  xml.replace(xml.find(run), run.size(),
              "<a:pPr><a:defRPr/></a:pPr><a:r><a:rPr b=\"1\"/><a:t>Two </a:t></a:r><a:r><a:t>");
  auto wb = Workbook::OpenBytes(testing::Pack(parts), "titled.xltx");
  Chart& x = *wb->sheet(0).FindChart("Chart 1");
  EXPECT_NE(x.Title(), "");
  x.SetTitle("S chart");
  // The bell character cannot be written in XML, so the call is refused, and the title set just
  // before has to stay.
  EXPECT_THROW(x.SetTitle("bell\a"), Error);
  const std::string saved = wb->SaveToBytes();
  EXPECT_NE(PartOf(saved, "xl/charts/chart1.xml")
                .find("<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:rPr b=\"1\"/>"
                      "<a:t>S chart</a:t></a:r></a:p></c:rich></c:tx>"),
            std::string::npos)
      << PartOf(saved, "xl/charts/chart1.xml");
  auto back = Workbook::OpenBytes(saved, "saved");
  EXPECT_EQ(back->sheet(0).FindChart("Chart 1")->Title(), "S chart");
  EXPECT_NE(back->sheet(0).FindChart("Chart 2")->Title(), "S chart");
}

// An area may be given with or without dollar signs and as a list. It is stored with absolute
// references and the sheet's name before each part, as "$A$1:$B$5, D7" shows.
TEST(WorkbookPrint, PrintAreasAreTheSheetsOwnNames) {
  auto wb = OpenFixture();
  EXPECT_EQ(wb->PrintArea(0), "Template!$A$1:$AO$63");
  EXPECT_EQ(wb->PrintArea(1), "");
  wb->SetPrintArea(0, "A1:CC63");
  wb->SetPrintArea(1, "$A$1:$B$5, D7");
  EXPECT_EQ(wb->PrintArea(0), "Template!$A$1:$CC$63");
  EXPECT_EQ(wb->PrintArea(1), "Notes!$A$1:$B$5,Notes!$D$7");
  // The refused ones are half a range, an area naming a sheet, an empty item in the list, and
  // whole rows. None of them may disturb the area already set.
  for (const char* bad : {"A1:", "Notes!A1", "A1,,B2", "1:3"}) EXPECT_THROW(wb->SetPrintArea(0, bad), Error) << bad;
  EXPECT_EQ(wb->PrintArea(0), "Template!$A$1:$CC$63");
  // A copy's print area is its own name; setting one leaves the other.
  wb->CopySheet(0, 0, "P1");
  EXPECT_EQ(wb->PrintArea(0), "'P1'!$A$1:$CC$63");
  wb->SetPrintArea(0, "$A$1:$Z$9");
  EXPECT_EQ(wb->PrintArea(1), "Template!$A$1:$CC$63");
  // Removing a name leaves the others findable, by renames as well.
  wb->SetPrintArea(1, "");
  // An empty area removes the name altogether. The renames that follow show that the remaining
  // names are still tied to the right sheets after one has been taken out of the list.
  EXPECT_EQ(wb->PrintArea(1), "");
  wb->RenameSheet(1, "Base");
  wb->RenameSheet(0, "Bore");
  auto back = Reopen(*wb);
  EXPECT_EQ(back->PrintArea(0), "Bore!$A$1:$Z$9");
  EXPECT_EQ(back->PrintArea(1), "");
  EXPECT_EQ(back->PrintArea(2), "Notes!$A$1:$B$5,Notes!$D$7");
  for (const DefinedName& n : back->DefinedNames()) {
    if (n.name == "Limits") {
      EXPECT_EQ(n.text, "Base!$B$58:$AO$63");
    }
  }
  // localSheetId is the position of the sheet in the tab order. Notes moved from 1 to 2 when P1
  // was copied in before it, so the number has to be worked out at save time.
  EXPECT_NE(PartOf(wb->SaveToBytes(), "xl/workbook.xml")
                .find("<definedName name=\"_xlnm.Print_Area\" localSheetId=\"2\">Notes!$A$1:$B$5,Notes!$D$7"),
            std::string::npos);
}

TEST(WorkbookPrint, FitToPagesSetsThePageSetup) {
  auto wb = OpenFixture();
  // The arguments are the sheet, the pages across and the pages down, where 0 leaves that
  // direction free: one page wide and as long as it needs to be. Negative counts are refused.
  wb->SetFitToPage(0, 1, 0);
  wb->SetFitToPage(1, 2, 3);  // a sheet without page setup gets one, in schema order
  EXPECT_THROW(wb->SetFitToPage(1, -1, 1), Error);
  const std::string saved = wb->SaveToBytes();
  const std::string t = PartOf(saved, "xl/worksheets/sheet1.xml");
  EXPECT_NE(t.find("<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr>"), std::string::npos) << t;
  EXPECT_NE(t.find("<pageSetup paperSize=\"9\" orientation=\"landscape\" fitToHeight=\"0\" fitToWidth=\"1\"/>"),
            std::string::npos)
      << t;
  const std::string n = PartOf(saved, "xl/worksheets/sheet2.xml");
  // Elements of a worksheet have a fixed order. sheetPr has to come before sheetViews and
  // pageSetup after sheetData, so the neighbours are part of the expected text.
  EXPECT_NE(n.find("<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr><sheetViews>"), std::string::npos) << n;
  EXPECT_NE(n.find("</sheetData><pageSetup fitToWidth=\"2\" fitToHeight=\"3\"/></worksheet>"), std::string::npos)
      << n;
}

TEST(WorkbookPrint, ScaleBreaksAndTitlesSurviveASaveAndTheirNamesFollowTheSheet) {
  auto wb = OpenFixture();
  wb->SetPrintScale(0, 68);
  // A break is named by the column that starts the new page, while the file stores the number of
  // columns before it: 42 is written as 41 and 82 as 81. Column 1 has nothing before it and is
  // refused, and so is a repeated column.
  wb->SetColumnBreaks(0, {42, 82});
  wb->SetPrintTitles(0, {.first_row = 1, .last_row = 9, .first_column = 1, .last_column = 1});
  // Fields left out stay at their default and mean no titles in that direction, so Notes gets rows
  // only. The first sheet has both, written with the columns before the rows.
  wb->SetPrintTitles(1, {.first_row = 3, .last_row = 4});
  for (int32_t bad : {9, 401}) EXPECT_THROW(wb->SetPrintScale(0, bad), Error) << bad;
  EXPECT_THROW(wb->SetColumnBreaks(0, {1}), Error);
  EXPECT_THROW(wb->SetColumnBreaks(0, {42, 42}), Error);
  EXPECT_THROW(wb->SetPrintTitles(0, {.first_row = 9, .last_row = 1}), Error);
  wb->RenameSheet(0, "Bore diameter");

  const std::string saved = wb->SaveToBytes();
  const std::string t = PartOf(saved, "xl/worksheets/sheet1.xml");
  // No longer fitted: a print at a scale keeps the manual breaks.
  EXPECT_EQ(t.find("fitToPage"), std::string::npos) << t;
  EXPECT_NE(t.find("<colBreaks count=\"2\" manualBreakCount=\"2\"><brk id=\"41\" max=\"1048575\" man=\"1\"/>"
                   "<brk id=\"81\" max=\"1048575\" man=\"1\"/></colBreaks>"),
            std::string::npos)
      << t;
  auto back = Workbook::OpenBytes(saved, "saved");
  const PrintSetup setup = back->GetPrintSetup(0);
  EXPECT_FALSE(setup.fit_to_page);
  EXPECT_EQ(setup.scale, 68);
  EXPECT_EQ(setup.column_breaks, (std::vector<int32_t>{42, 82}));
  std::vector<std::string> titles;
  for (const DefinedName& n : back->DefinedNames()) {
    if (n.name == "_xlnm.Print_Titles") titles.push_back(n.text);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"'Bore diameter'!$A:$A,'Bore diameter'!$1:$9", "Notes!$3:$4"}));
  // Titles of nothing remove them; no breaks remove the breaks.
  back->SetPrintTitles(1, {});
  back->SetColumnBreaks(0, {});
  EXPECT_TRUE(back->GetPrintSetup(0).column_breaks.empty());
  EXPECT_EQ(PartOf(back->SaveToBytes(), "xl/workbook.xml").find("Notes!$3:$4"), std::string::npos);
}

TEST(WorkbookPrint, SizesAsPrintedAtFullScale) {
  auto wb = OpenFixture();
  const Sheet& t = wb->sheet(0);
  // 14.5 characters are 101 pixels, 5.25 are 37; the default 8.43 are 59.
  EXPECT_DOUBLE_EQ(t.ColumnWidth(1), 101 * 0.75);
  EXPECT_DOUBLE_EQ(t.ColumnWidth(41), 37 * 0.75);
  EXPECT_DOUBLE_EQ(t.ColumnWidth(42), 59 * 0.75);
  EXPECT_DOUBLE_EQ(t.RowHeight(1), 24);
  EXPECT_DOUBLE_EQ(t.RowHeight(2), 15);  // no row of its own: the sheet's default
  EXPECT_THROW((void)t.ColumnWidth(0), Error);
  // A4 turned to landscape, less 0.3 inches left and right, 0.4 at the top
  // and bottom; a sheet without page setup prints on Letter with the usual
  // margins.
  const PageArea a4 = wb->PrintablePage(0);
  // 297 mm is 841.89 points, less 0.6 inches or 43.2 points, which leaves 798.69. The height is
  // 595.28 - 57.6 = 537.68. The results carry rounding from the division, so they are compared
  // within a tolerance.
  EXPECT_NEAR(a4.width, 297 / 25.4 * 72 - 0.6 * 72, 1e-9);
  EXPECT_NEAR(a4.height, 210 / 25.4 * 72 - 0.8 * 72, 1e-9);
  const PageArea letter = wb->PrintablePage(1);
  EXPECT_NEAR(letter.width, (8.5 - 1.4) * 72, 1e-9);
  EXPECT_NEAR(letter.height, (11 - 1.5) * 72, 1e-9);
}

// An anchor is the block of cells a chart covers. Moving Chart 1 on the copy may affect neither
// Chart 2 on the same sheet nor Chart 1 on the template, so the copy has to have a drawing of its
// own. A block whose last column lies before its first is refused.
TEST(WorkbookCharts, AChartIsPlacedOverABlockOfCellsInItsSheetAlone) {
  auto wb = OpenFixture();
  wb->CopySheet(0, 0, "P1");
  Chart& x = *wb->sheet(0).FindChart("Chart 1");
  EXPECT_EQ(x.Anchor(), (CellRange{10, 2, 24, 40}));
  x.PlaceOver({10, 1, 25, 82});
  EXPECT_THROW(x.PlaceOver({10, 5, 25, 4}), Error);
  auto back = Reopen(*wb);
  EXPECT_EQ(back->sheet(0).FindChart("Chart 1")->Anchor(), (CellRange{10, 1, 25, 82}));
  EXPECT_EQ(back->sheet(0).FindChart("Chart 2")->Anchor(), (CellRange{26, 2, 40, 40}));
  EXPECT_EQ(back->sheet(1).FindChart("Chart 1")->Anchor(), (CellRange{10, 2, 24, 40}));
}

// A save writes a temporary file beside the target and renames it into place, so the target holds
// either the old contents or the complete new ones. Each failure has to leave the directory as it
// was found.
TEST(WorkbookFiles, SaveIsAtomicAndReportsWhy) {
  TempDir dir;
  auto wb = OpenFixture();
  std::string missing = dir / "no-such-folder/out.xlsx";
  try {
    wb->Save(missing);
    FAIL() << "saved into a missing folder";
  } catch (const Error& e) {
    EXPECT_NE(e.description().find("No such file or directory"), std::string::npos) << e.description();
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // The rename fails onto a folder: the temporary file goes again.
  fs::create_directory(dir / "taken.xlsx");
  EXPECT_THROW(wb->Save(dir / "taken.xlsx"), Error);
  // The one entry left is the folder taken.xlsx itself. A second would be the temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  fs::remove(dir / "taken.xlsx");

  std::string out = dir / "out.xlsx";
  {
    // The inner scope closes the stream, so the old contents are on disk before the save replaces
    // them.
    std::ofstream old(out);
    old << "previous contents";
  }
  wb->sheet(0).SetText(42, 2, "new");
  wb->Save(out);
  auto back = Workbook::Open(out);
  EXPECT_EQ(back->sheet(0).GetCell(42, 2), CellValue::Text("new"));
  // Only the saved file: no temporary left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A process number that no process has: a child's, once it has ended.
pid_t EndedProcess() {
  // The child leaves through _exit, which skips exit handlers and does not flush the output
  // buffers it inherited from the test program. Waiting for it matters too: until its parent has
  // collected it, an ended process still holds its number and would look alive.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// A temporary file carries the number of the process that writes it and a six-character ending. It
// may be removed if that process is gone or the file is more than a day old. Anything that does
// not fit the pattern exactly is someone else's and stays.
TEST(WorkbookFiles, ASaveRemovesTheTemporaryFilesThatKilledSavesLeftAndNoOthers) {
  TempDir dir;
  // Creates a file of the given age and returns its name, so the arrays below can be filled in
  // place. The stream is a temporary that closes at the end of its statement. Were it still open,
  // the later flush would set the time back to now.
  auto touch = [&](const std::string& name, std::chrono::hours age = std::chrono::hours(0)) {
    std::ofstream(dir / name) << "unfinished";
    fs::last_write_time(dir / name, fs::file_time_type::clock::now() - age);
    return name;
  };
  const std::string alive = std::to_string(::getppid());  // whoever started us runs on
  const std::string removed[] = {
      touch(".brenlow-save-" + std::to_string(EndedProcess()) + "-Ab12Cd"),
      touch(".brenlow-save-" + alive + "-Xy34Zw", std::chrono::hours(25)),  // too old to be at work
  };
  const std::string kept[] = {
      touch(".brenlow-save-" + alive + "-Qr56St"),
      touch(".brenlow-save-" + std::to_string(::getpid()) + "-Uv78Wx"),  // a save of ours in another thread
      touch(".brenlow-save-notes.txt"),
      touch(".brenlow-save-" + std::to_string(EndedProcess()) + "-toolong1"),
      touch("job.xlsx.Ab12Cd"),
  };
  OpenFixture()->Save(dir / "out.xlsx");
  for (const std::string& name : removed) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;

  // A host ending on a signal removes the files of this process's saves only.
  RemoveUnfinishedSaves(dir.path());
  // kept[1] is the file with this process's own number, the only one that may go here. Changing
  // the order of the array breaks this line.
  for (const std::string& name : kept) EXPECT_EQ(fs::exists(dir / name), name != kept[1]) << name;
  EXPECT_TRUE(fs::exists(dir / "out.xlsx"));
}

TEST(WorkbookFiles, ASaveWrittenInPiecesHoldsTheSameBytes) {
  TempDir dir;
  auto wb = OpenFixture({.filler_rows = 30});
  uint64_t noise = 12345;  // numbers that do not compress away
  for (int i = 0; i < 60; ++i) {
    wb->CopySheet(0, 0, "Copy " + std::to_string(i));
    for (int r = 10; r < 40; ++r) {
      for (int c = 2; c <= 41; ++c) {
        // A simple random sequence that relies on unsigned overflow wrapping round. Shifting by 11
        // leaves 53 bits, and dividing by 2 to the power 53 gives a number from 0 up to but not
        // including 1 that a double holds exactly.
        noise = noise * 6364136223846793005ull + 1442695040888963407ull;
        wb->sheet(0).SetNumber(r, c, static_cast<double>(noise >> 11) / 9007199254740992.0);
      }
    }
  }
  const std::string out = dir / "big.xlsx";
  wb->Save(out);
  const std::string bytes = wb->SaveToBytes();
  ASSERT_GT(bytes.size(), 1u << 20);  // more than one piece
  std::ifstream in(out, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not megabytes of binary
  // data.
  EXPECT_TRUE(written == bytes) << written.size() << " bytes written, " << bytes.size() << " expected";
  EXPECT_EQ(Workbook::Open(out)->SheetCount(), 62);
}

// The ending .xlt usually stands for the old binary format, but the file holds the fixture's
// zipped XML. Opening has to go by the contents and ignore the name.
TEST(WorkbookFiles, OpensATemplateWhateverItsName) {
  TempDir dir;
  std::string path = dir / "Process Control Chart.xlt";
  {
    std::ofstream f(path, std::ios::binary);
    f << FixtureBytes();
  }
  EXPECT_EQ(Workbook::Open(path)->sheet(0).name(), "Template");
  EXPECT_THROW(Workbook::Open(dir / "missing.xlt"), Error);
}

// An independent reader must load what we save and see the values.
TEST(WorkbookFiles, OpenpyxlReadsTheSavedWorkbook) {
  // The command fails when either the interpreter or the module is missing, and the test is then
  // skipped and not failed, as neither belongs to the library.
  if (std::system("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null") != 0) {
    GTEST_SKIP() << "python3-openpyxl is not installed";
  }
  TempDir dir;
  auto wb = OpenFixture();
  Sheet& copy = wb->CopySheet(0, 0, "It's 1");
  copy.SetNumber(42, 2, 2.75);
  copy.SetText(43, 2, "Müller & <Co>");
  copy.SetFormula(44, 2, "'It''s 1'!B42*2");
  copy.AddMerge({50, 12, 50, 15});
  StyleChange c;
  c.font_rgb = 0xFFFF0000u;
  // Derives from the style the cell has now, so its number format and alignment stay and only the
  // font colour changes.
  copy.SetStyle(42, 2, wb->DeriveStyle(copy.GetStyle(42, 2), c));
  copy.FindChart("Chart 2")->SetSeriesName(1, "R Bar");
  // Grown as an export grows its sheets.
  wb->InsertRows(0, 45, 3);
  // The insertions move what lies behind them. The merge L50:O50 becomes L53:O53, and the print
  // area grows from AO63 to AQ66. The cells written in rows 42 to 44 lie before row 45 and keep
  // their addresses.
  wb->InsertColumns(0, 30, 2);
  copy.FindChart("Chart 1")->SetSeriesValues(1, "'It''s 1'!$B$50:$CC$50");
  wb->SetFitToPage(0, 1, 0);
  wb->SetHidden(1, true);
  std::string out = dir / "out.xlsx";
  wb->Save(out);
  std::string script = dir / "check.py";
  {
    // The scope ends before the command runs, which closes the stream and puts the whole script on
    // disk.
    std::ofstream py(script);
    py << "import sys, openpyxl\n"
          "wb = openpyxl.load_workbook(sys.argv[1])\n"
          "ws = wb['It\\'s 1']\n"
          "print(wb.sheetnames)\n"
          "print(ws['B42'].value, ws['B43'].value, ws['B44'].value)\n"
          "print(ws['B42'].font.color.rgb, wb['Template'].sheet_state)\n"
          "print('L53:O53' in [str(m) for m in ws.merged_cells.ranges])\n"
          "print(ws.print_area, ws.sheet_properties.pageSetUpPr.fitToPage, ws.page_setup.fitToHeight)\n"
          "print(ws.column_dimensions['B'].max, ws.column_dimensions['B'].width, ws.row_dimensions[63].height)\n";
  }
  // The paths are quoted for the shell because a temporary path may contain spaces. Error output
  // goes into the same file, so a Python traceback appears in the message of the assertion on the
  // return code.
  std::string cmd = "/usr/bin/python3 '" + script + "' '" + out + "' > '" + (dir / "out.txt") + "' 2>&1";
  int rc = std::system(cmd.c_str());
  std::ifstream in(dir / "out.txt");
  std::stringstream text;
  text << in.rdbuf();
  ASSERT_EQ(rc, 0) << text.str();
  EXPECT_EQ(text.str(),
            "[\"It's 1\", 'Template', 'Notes']\n"
            "2.75 Müller & <Co> ='It''s 1'!B42*2\n"
            "FFFF0000 hidden\n"
            "True\n"
            "['$A$1:$AQ$66'] True 0\n"
            "43 5.25 12.75\n");
}

// Runs the steps of an export on the real template, which can hold markup that the small fixture
// lacks. It is skipped where the template is not present.
TEST(WorkbookFiles, TheProjectTemplateCopiesAndSaves) {
  std::string path = std::string(BRENLOW_SOURCE_DIR) + "/templates/Process Control Chart.xlt";
  if (!fs::exists(path)) GTEST_SKIP() << "no template at " << path;
  auto wb = Workbook::Open(path);
  int32_t t = wb->FindSheet("Template");
  ASSERT_GE(t, 0);
  Sheet& copy = wb->CopySheet(t, 0, "Template (2)");
  ASSERT_NE(copy.FindChart("Chart 1"), nullptr);
  ASSERT_NE(copy.FindChart("Chart 2"), nullptr);
  copy.FindChart("Chart 1")->SetValueAxisMaximum(3.5);
  copy.FindChart("Chart 2")->SetSeriesName(1, "R Bar");
  wb->RenameSheet(0, "Bore Ø");
  wb->SetHidden(wb->FindSheet("Template"), true);
  auto back = Reopen(*wb);
  EXPECT_EQ(back->sheet(0).name(), "Bore Ø");
  EXPECT_EQ(back->sheet(0).FindChart("Chart 1")->ValueAxis().maximum, 3.5);
  for (int32_t i = 1; i <= back->sheet(0).FindChart("Chart 1")->SeriesCount(); ++i) {
    // rfind from position 0 returns 0 only if the reference starts with the new sheet name, so
    // each series of the chart has to have followed both the copy and the rename.
    EXPECT_EQ(back->sheet(0).FindChart("Chart 1")->Series(i).val_ref.rfind("'Bore Ø'!", 0), 0u);
  }
  EXPECT_TRUE(back->sheet(back->FindSheet("Template")).hidden());
}

}  // namespace
}  // namespace brenlow::xlsx
