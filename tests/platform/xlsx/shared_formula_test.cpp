// Shared formula groups held as one text, and the caps on what a sheet of an
// untrusted package may hold.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "brenlow/xlsx.h"
#include "insertion.h"
#include "internal.h"
#include "platform/xlsx/fixture.h"
#include "shared_shift.h"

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

// The profile answers for each member what shifting the text would: the
// two must agree on every formula and shift.
TEST(ShiftProfiles, AgreeWithTheShiftOnSizeAndTheSheetsEdge) {
  const char* formulas[] = {"A1",         "$A$1+B$2+$C3",  "Z9+AA10:AZ99+ZZ702",   "XFD1048576",
                            "1:1+A:A+$2:3", "'A1 B'!B2+\"C3\"&SUM(C3:D4)", "a01+b1:C2", "R1C1+LOG10(9)+Rates",
                            "#REF!+A1"};
  const std::pair<int32_t, int32_t> shifts[] = {{0, 0},  {9, 0},        {0, 26},  {-1, 0}, {0, -1},
                                                {90, 700}, {999990, 0}, {-5, -5}, {1048575, 16383}};
  for (const char* f : formulas) {
    const ShiftProfile profile(f);
    const size_t refs_before = Count(f, "#REF!");
    for (auto [dr, dc] : shifts) {
      const std::string shifted = ShiftFormula(f, dr, dc);
      EXPECT_EQ(profile.LeavesSheet(dr, dc), Count(shifted, "#REF!") > refs_before) << f << " by " << dr << "," << dc;
      if (!profile.LeavesSheet(dr, dc)) {
        EXPECT_EQ(profile.ShiftedSize(dr, dc), shifted.size()) << f << " by " << dr << "," << dc;
      }
    }
  }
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

// An export's header may write over the cell that holds a group's text: the
// save must not then write the text out once per member.
TEST(SharedFormulaGroups, AGroupWhoseMasterWasWrittenOverIsSavedFromAMember) {
  const int kRows = 2000, kRepeats = 300;  // 20,000 cells sharing 3,000 characters
  auto wb = OpenWithNotes(GroupRows(kRows, kRepeats));
  wb->sheet(1).SetNumber(2, 2, 1);
  const std::string saved = PartOf(wb->SaveToBytes(), "xl/worksheets/sheet2.xml");
  // C2 holds the group's text now, shifted there; the others refer to it.
  EXPECT_EQ(Count(saved, "<c r=\"C2\"><f t=\"shared\" ref=\"B2:K2001\" si=\"0\">" + LongFormulaAt(2, 3, kRepeats) +
                             "</f>"),
            1u);
  EXPECT_EQ(Count(saved, "<f t=\"shared\" si=\"0\"/>"), 10u * kRows - 2);
  EXPECT_LT(saved.size(), 1u << 20);
  auto back = Reopen(*wb);
  EXPECT_EQ(back->sheet(1).GetCell(2, 2), CellValue::Number(1));
  for (auto [r, c] : {std::pair{2, 3}, {3, 2}, {500, 7}, {2001, 11}}) {
    EXPECT_EQ(back->sheet(1).GetCell(r, c), CellValue::Formula(LongFormulaAt(r, c, kRepeats))) << r << "," << c;
  }
}

// A member that the shift takes off the sheet has a #REF! of its own, and
// the group is written from one whose formula is whole: written from A3,
// whose A2 is off the sheet, every member would read #REF!.
TEST(SharedFormulaGroups, AMemberOffTheSheetNeverStandsForItsGroup) {
  auto wb = OpenWithNotes(
      "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"A2:D3\" si=\"0\">A1+$A$1</f></c></row>"
      "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" si=\"0\"/></c><c r=\"C3\"><f t=\"shared\" si=\"0\"/></c>"
      "<c r=\"D3\"><f t=\"shared\" si=\"0\"/></c></row>");
  wb->sheet(1).ClearCell(2, 2);
  auto back = Reopen(*wb);
  const Sheet& notes = back->sheet(1);
  EXPECT_EQ(notes.GetCell(3, 1), CellValue::Formula("#REF!+$A$1"));
  EXPECT_EQ(notes.GetCell(3, 3), CellValue::Formula("B2+$A$1"));
  EXPECT_EQ(notes.GetCell(3, 4), CellValue::Formula("C2+$A$1"));
  EXPECT_EQ(notes.GetCell(2, 2), CellValue::Empty());
  EXPECT_NE(PartOf(wb->SaveToBytes(), "xl/worksheets/sheet2.xml").find("<c r=\"C3\"><f t=\"shared\" ref=\"C3:D3\" si=\"0\">B2+$A$1</f>"),
            std::string::npos);
}

// Whether an inserted row or column keeps a member in its group is told from
// the group's parts alone; each member's formula afterwards must be its own
// formula before, moved as the insertion moves references.
TEST(SharedFormulaGroups, AfterAnInsertionEachMemberHoldsItsOwnFormulaMoved) {
  // Group 0 at C3 over C3:G7; group 1 at E10 over D9:G12, with members
  // before its master on both axes.
  struct Group {
    int32_t row, col, row1, col1, row2, col2;
    const char* text;
  } groups[] = {{3, 3, 3, 3, 7, 7, "A1+B$3+$C4+D5:E6+Notes!F7+Template!G8+2:3+C:D+$A$1:B2"},
                {10, 5, 9, 4, 12, 7, "F12+$B11:C14+Notes!H20+Template!J15+C3:C$4"}};
  std::string rows;
  for (int32_t r = 3; r <= 12; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\">";
    for (int32_t c = 3; c <= 7; ++c) {
      for (int g = 0; g < 2; ++g) {
        const Group& gr = groups[g];
        if (r < gr.row1 || r > gr.row2 || c < gr.col1 || c > gr.col2) continue;
        const std::string at = CellRef(r, c), si = std::to_string(g);
        rows += r == gr.row && c == gr.col
                    ? "<c r=\"" + at + "\"><f t=\"shared\" ref=\"" + RangeRef({gr.row1, gr.col1, gr.row2, gr.col2}) +
                          "\" si=\"" + si + "\">" + gr.text + "</f></c>"
                    : "<c r=\"" + at + "\"><f t=\"shared\" si=\"" + si + "\"/></c>";
      }
    }
    rows += "</row>";
  }
  for (Insertion::Axis axis : {Insertion::Axis::kRows, Insertion::Axis::kColumns}) {
    for (int32_t before = 1; before <= 12; ++before) {
      for (int sheet : {0, 1}) {  // into Template (referred to by name), into Notes (the group's own)
        auto wb = OpenWithNotes(rows);
        const Insertion ins{axis, before, 2};
        const std::string folded = FoldName(wb->sheet(sheet).name());
        std::map<std::pair<int32_t, int32_t>, std::string> expected;
        for (int32_t r = 3; r <= 12; ++r) {
          for (int32_t c = 3; c <= 7; ++c) {
            if (wb->sheet(1).GetCell(r, c).type != CellType::kFormula) continue;
            std::string formula = wb->sheet(1).GetCell(r, c).text, moved;
            if (MoveFormulaRefs(formula, ins, folded, sheet == 1, &moved)) formula = moved;
            int32_t at_r = r, at_c = c;
            if (sheet == 1) (axis == Insertion::Axis::kRows ? at_r : at_c) += (axis == Insertion::Axis::kRows ? r : c) >= before ? 2 : 0;
            expected[{at_r, at_c}] = formula;
          }
        }
        if (axis == Insertion::Axis::kRows) {
          wb->InsertRows(sheet, before, 2);
        } else {
          wb->InsertColumns(sheet, before, 2);
        }
        auto back = Reopen(*wb);
        for (const auto& [at, formula] : expected) {
          EXPECT_EQ(back->sheet(1).GetCell(at.first, at.second), CellValue::Formula(formula))
              << (axis == Insertion::Axis::kRows ? "rows" : "columns") << " before " << before << " on sheet "
              << sheet << ", cell " << CellRef(at.first, at.second);
        }
      }
    }
  }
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
  // The master written over: its members keep their formulas.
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
