// Shared formula groups held as one text, and the caps on what a sheet of an
// untrusted package may hold.
#include <gtest/gtest.h>

#include <string>

#include "brenlow/xlsx.h"
#include "internal.h"
#include "platform/xlsx/fixture.h"

namespace brenlow::xlsx {
namespace {

using testing::FixtureParts;
using testing::Pack;
using testing::PartOf;
using testing::Reopen;

// The Notes sheet (sheet 1 of the fixture) replaced by `rows`.
std::unique_ptr<Workbook> OpenWithNotes(const std::string& rows) {
  auto parts = FixtureParts();
  parts["xl/worksheets/sheet2.xml"] =
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows +
      "</sheetData></worksheet>";
  return Workbook::OpenBytes(Pack(parts), "hostile.xlsx");
}

std::string OpenError(const std::string& rows) {
  try {
    OpenWithNotes(rows);
  } catch (const Error& e) {
    return e.description();
  }
  return "";
}

// "(A1+$B$1)*(A1+$B$1)*...*1" as the cell (row, col) holds it when the text
// is the group's at B2: the relative A1 moves with the cell.
std::string LongFormulaAt(int32_t row, int32_t col, int repeats) {
  std::string f;
  for (int i = 0; i < repeats; ++i) f += "(" + ColumnName(col - 1) + std::to_string(row - 1) + "+$B$1)*";
  return f + "1";
}

// A group at B2 covering B2:K(1 + rows), ten members a row, written as a
// hostile file does: only the first cell of each row names its place.
std::string GroupRows(int rows, int repeats) {
  std::string xml;
  for (int r = 2; r < 2 + rows; ++r) {
    xml += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 2; c <= 11; ++c) {
      const std::string at = c == 2 ? " r=\"B" + std::to_string(r) + "\"" : "";
      if (r == 2 && c == 2) {
        xml += "<c r=\"B2\"><f t=\"shared\" ref=\"B2:K" + std::to_string(1 + rows) + "\" si=\"7\">" +
               LongFormulaAt(2, 2, repeats) + "</f><v>0</v></c>";
      } else {
        xml += "<c" + at + "><f t=\"shared\" si=\"7\"/><v>0</v></c>";
      }
    }
    xml += "</row>";
  }
  return xml;
}

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

TEST(SharedFormulaGroups, ManyCellsSharingALongFormulaHoldItOnce) {
  const int kRows = 2000, kRepeats = 300;  // 20,000 cells sharing 3,000 characters
  auto wb = OpenWithNotes(GroupRows(kRows, kRepeats));
  const SheetData& notes = DataOf(wb->sheet(1));
  EXPECT_EQ(notes.strings.size(), 1u);
  ASSERT_EQ(notes.shared.size(), 1u);
  EXPECT_EQ(notes.strings[0].size(), LongFormulaAt(2, 2, kRepeats).size());
  for (auto [r, c] : {std::pair{2, 2}, {2, 3}, {3, 2}, {500, 7}, {2001, 11}}) {
    EXPECT_EQ(wb->sheet(1).GetCell(r, c), CellValue::Formula(LongFormulaAt(r, c, kRepeats))) << r << "," << c;
  }
  // Saved, the group stays one: its text once, every member by its group.
  const std::string saved = PartOf(wb->SaveToBytes(), "xl/worksheets/sheet2.xml");
  EXPECT_EQ(Count(saved, LongFormulaAt(2, 2, kRepeats)), 1u);
  EXPECT_NE(saved.find("<f t=\"shared\" ref=\"B2:K2001\" si=\"0\">"), std::string::npos);
  EXPECT_EQ(Count(saved, "<f t=\"shared\" si=\"0\"/>"), 10u * kRows - 1);
}

TEST(SharedFormulaGroups, CopiesRenamesAndWritingOverTheMasterKeepEachFormula) {
  // Members that refer to their own sheet by name and to another one.
  auto wb = OpenWithNotes(
      "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:C2\" si=\"0\">Notes!B5+Template!A1+A$1</f></c>"
      "<c r=\"B1\"><f t=\"shared\" si=\"0\"/></c><c r=\"C1\"><f t=\"shared\" si=\"0\"/></c></row>"
      "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\"/></c><c r=\"C2\"><f t=\"shared\" si=\"0\"/></c></row>");
  Sheet& copy = wb->CopySheet(1, 2, "Copy");
  wb->RenameSheet(0, "Chart data");
  auto back = Reopen(*wb);
  for (const char* name : {"Notes", "Copy"}) {
    const Sheet& s = back->sheet(back->FindSheet(name));
    const std::string own = name;
    EXPECT_EQ(s.GetCell(1, 1), CellValue::Formula(own + "!B5+'Chart data'!A1+A$1")) << name;
    EXPECT_EQ(s.GetCell(1, 3), CellValue::Formula(own + "!D5+'Chart data'!C1+C$1")) << name;
    EXPECT_EQ(s.GetCell(2, 3), CellValue::Formula(own + "!D6+'Chart data'!C2+C$1")) << name;
  }
  // The master written over: its members keep their formulas, written out
  // in full.
  copy.SetNumber(1, 1, 5);
  copy.ClearCell(1, 2);
  auto again = Reopen(*wb);
  const Sheet& c = again->sheet(again->FindSheet("Copy"));
  EXPECT_EQ(c.GetCell(1, 1), CellValue::Number(5));
  EXPECT_EQ(c.GetCell(1, 2), CellValue::Empty());
  EXPECT_EQ(c.GetCell(2, 1), CellValue::Formula("Copy!B6+'Chart data'!A2+A$1"));
  EXPECT_EQ(c.GetCell(1, 3), CellValue::Formula("Copy!D5+'Chart data'!C1+C$1"));
  EXPECT_EQ(again->sheet(again->FindSheet("Notes")).GetCell(2, 1),
            CellValue::Formula("Notes!B6+'Chart data'!A2+A$1"));
}

// A group at A1 = B10 down to A20 = B29: rows inserted in front of row 15
// move the cells from 15 and the references from 15, so the members of rows
// 6 to 14 (references past the point, cells above it) leave the group.
TEST(SharedFormulaGroups, InsertedRowsSplitOffTheMembersTheyPartFromTheGroup) {
  std::string rows = "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A20\" si=\"0\">B10+$C$20</f></c></row>";
  for (int r = 2; r <= 20; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><f t=\"shared\" si=\"0\"/></c></row>";
  }
  auto wb = OpenWithNotes(rows);
  wb->InsertRows(1, 15, 3);
  EXPECT_EQ(DataOf(wb->sheet(1)).strings.size(), 1u + 9u);  // the group's text and the nine split off
  auto back = Reopen(*wb);
  for (int r = 1; r <= 20; ++r) {
    const int ref = 9 + r;
    const int at = r >= 15 ? r + 3 : r;
    const std::string expected = "B" + std::to_string(ref >= 15 ? ref + 3 : ref) + "+$C$23";
    EXPECT_EQ(back->sheet(1).GetCell(at, 1), CellValue::Formula(expected)) << r;
  }
  EXPECT_EQ(back->sheet(1).GetCell(15, 1), CellValue::Empty());
}

TEST(SheetCaps, EachCapRefusesTheFileNamingSheetPartAndLimit) {
  const std::string empty_cells_row = [] {
    std::string row = "<row>";
    for (int c = 0; c < kMaxColumns; ++c) row += "<c/>";
    return row + "</row>";
  }();
  auto repeat = [](const std::string& s, int64_t times) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(times));
    for (int64_t i = 0; i < times; ++i) out += s;
    return out;
  };
  const std::string long_formula(8000, '1');
  struct Case {
    const char* what;
    std::string rows;
    std::string says;
  } cases[] = {
      {"cells", repeat(empty_cells_row, kMaxCellsPerSheet / kMaxColumns + 1),
       "more than " + std::to_string(kMaxCellsPerSheet) + " cells"},
      {"XML elements before parsing", "<row>" + repeat("<c/>", kMaxSheetElements) + "</row>",
       "more than " + std::to_string(kMaxSheetElements) + " XML elements"},
      {"formula text", repeat("<row><c><f>" + long_formula + "</f></c></row>", (kMaxFormulaText / 8000) + 1),
       "past " + std::to_string(kMaxFormulaText >> 20) + " MB"},
  };
  for (const Case& c : cases) {
    const std::string err = OpenError(c.rows);
    EXPECT_NE(err.find(c.says), std::string::npos) << c.what << ": " << err;
    EXPECT_NE(err.find("hostile.xlsx: sheet Notes (xl/worksheets/sheet2.xml)"), std::string::npos)
        << c.what << ": " << err;
  }
  // At the cell cap the sheet opens.
  EXPECT_EQ(OpenError(repeat(empty_cells_row, kMaxCellsPerSheet / kMaxColumns) +
                      "<row>" + repeat("<c/>", kMaxCellsPerSheet % kMaxColumns) + "</row>"),
            "");
}

TEST(SheetCaps, AnInsertionThatWouldSplitPastTheFormulaTextCapChangesNothing) {
  // 2,100 cells of 8,000 characters: the master's reference is above the
  // point, every member's at or below it, so each member would leave.
  const std::string pad(7995, ' ');
  std::string rows = "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A2100\" si=\"0\">B2500" + pad +
                     "</f></c></row>";
  for (int r = 2; r <= 2100; ++r) rows += "<row><c r=\"A" + std::to_string(r) + "\"><f t=\"shared\" si=\"0\"/></c></row>";
  auto wb = OpenWithNotes(rows);
  try {
    wb->InsertRows(1, 2501, 1);
    ADD_FAILURE() << "the insertion went through";
  } catch (const Error& e) {
    EXPECT_NE(e.description().find("inserting 1 row in front of row 2501 of sheet Notes would split shared "
                                   "formulas into more than 16 MB"),
              std::string::npos)
        << e.description();
  }
  EXPECT_EQ(wb->sheet(1).GetCell(2100, 1), CellValue::Formula("B4599" + pad));
  EXPECT_EQ(DataOf(wb->sheet(1)).strings.size(), 1u);
  // One row fewer to split fits.
  wb->InsertRows(1, 2600, 1);
  EXPECT_EQ(wb->sheet(1).GetCell(2100, 1), CellValue::Formula("B4600" + pad));
}

}  // namespace
}  // namespace brenlow::xlsx
