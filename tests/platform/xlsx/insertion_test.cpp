// Rows and columns inserted into a sheet, read back from the saved package:
// what moves, what grows, what stays, and what is refused.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "brenlow/xlsx.h"
#include "platform/xlsx/fixture.h"

namespace brenlow::xlsx {
namespace {

using testing::FixtureParts;
using testing::OpenFixture;
using testing::Pack;
using testing::PartOf;
using testing::Reopen;

constexpr Insertion::Axis kRows = Insertion::Axis::kRows;
constexpr Insertion::Axis kColumns = Insertion::Axis::kColumns;

void Insert(Workbook& wb, int32_t sheet, const Insertion& ins) {
  if (ins.axis == kRows) {
    wb.InsertRows(sheet, ins.before, ins.count);
  } else {
    wb.InsertColumns(sheet, ins.before, ins.count);
  }
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// The fixture with what a template may also carry on its sheet: a
// validation, a hyperlink, an autofilter and a page break.
std::unique_ptr<Workbook> OpenWithRanges() {
  auto parts = FixtureParts();
  std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  Replace(sheet, "</sheetData>", "</sheetData><autoFilter ref=\"A5:C8\"/>");
  Replace(sheet, "</conditionalFormatting>",
          "</conditionalFormatting><dataValidations count=\"1\"><dataValidation type=\"list\" "
          "sqref=\"B58:B63 D5\"><formula1>$A$58:$A$63</formula1></dataValidation></dataValidations>"
          "<hyperlinks><hyperlink ref=\"A8\" location=\"Notes!A1\" display=\"Notes\"/></hyperlinks>");
  Replace(sheet, "<drawing ",
          "<rowBreaks count=\"1\" manualBreakCount=\"1\"><brk id=\"41\" max=\"16383\" man=\"1\"/></rowBreaks>"
          "<colBreaks count=\"1\" manualBreakCount=\"1\"><brk id=\"20\" max=\"1048575\" man=\"1\"/></colBreaks>"
          "<drawing ");
  return Workbook::OpenBytes(Pack(parts), "ranges.xltx");
}

struct FormulaCase {
  Insertion ins;
  const char* sheet;  // where the formula is: "Template", into which the insertion goes, or "Notes"
  const char* formula;
  const char* moved;
};

void PrintTo(const FormulaCase& c, std::ostream* os) { *os << c.sheet << ": " << c.formula; }

class InsertionFormulas : public ::testing::TestWithParam<FormulaCase> {};

// The formula stands in A2 of its sheet, which no insertion of the table
// moves.
TEST_P(InsertionFormulas, MoveAsTheCellsTheyReferTo) {
  const FormulaCase& c = GetParam();
  auto wb = OpenFixture();
  const int32_t at = wb->FindSheet(c.sheet);
  wb->sheet(at).SetFormula(2, 1, c.formula);
  Insert(*wb, 0, c.ins);
  EXPECT_EQ(Reopen(*wb)->sheet(at).GetCell(2, 1), CellValue::Formula(c.moved));
}

INSTANTIATE_TEST_SUITE_P(
    Table, InsertionFormulas,
    ::testing::Values(
        // Three rows in front of row 5: at and after it references move,
        // absolute ones too; a range spanning the point grows.
        FormulaCase{{kRows, 5, 3}, "Template", "B4+B5+$B$5*B$10", "B4+B8+$B$8*B$13"},
        FormulaCase{{kRows, 5, 3}, "Template", "SUM(B2:B6)+SUM(B5:B6)+SUM(B1:B4)",
                    "SUM(B2:B9)+SUM(B8:B9)+SUM(B1:B4)"},
        FormulaCase{{kRows, 5, 3}, "Template", "SUM(4:4)+SUM(5:7)+SUM($2:$6)+SUM(A:A)",
                    "SUM(4:4)+SUM(8:10)+SUM($2:$9)+SUM(A:A)"},
        FormulaCase{{kRows, 5, 3}, "Template", "Template!B5+'Template'!B5:C6+Notes!B5",
                    "Template!B8+'Template'!B8:C9+Notes!B5"},
        // Pushed off the sheet: a cell is lost, a range's end stays at the edge.
        FormulaCase{{kRows, 5, 3}, "Template", "B1048576+SUM(B5:B1048576)+SUM(1048575:1048576)",
                    "#REF!+SUM(B8:B1048576)+SUM(#REF!)"},
        // Texts, names, other workbooks and 3-D references stay.
        FormulaCase{{kRows, 5, 3}, "Template", "\"B5\"&Rate5+[1]Template!B5+Template:Notes!B5",
                    "\"B5\"&Rate5+[1]Template!B5+Template:Notes!B5"},
        FormulaCase{{kRows, 5, 3}, "Template", "SUM(Notes!B5:B6)+SUM([1]Template!B5:B6)",
                    "SUM(Notes!B5:B6)+SUM([1]Template!B5:B6)"},
        // On another sheet only the references qualified with the sheet move.
        FormulaCase{{kRows, 5, 3}, "Notes", "B5+Template!B5+SUM(Template!B2:C6)",
                    "B5+Template!B8+SUM(Template!B2:C9)"},
        FormulaCase{{kRows, 5, 3}, "Notes", "SUM(Template!5:5)+SUM(Notes!5:5)", "SUM(Template!8:8)+SUM(Notes!5:5)"},
        // Two columns in front of C.
        FormulaCase{{kColumns, 3, 2}, "Template", "B1+C1+$D$1+SUM(A1:C1)", "B1+E1+$F$1+SUM(A1:E1)"},
        FormulaCase{{kColumns, 3, 2}, "Template", "SUM(C:D)+SUM(B:B)+SUM(1:1)+XFD1", "SUM(E:F)+SUM(B:B)+SUM(1:1)+#REF!"},
        FormulaCase{{kColumns, 3, 2}, "Notes", "C1+template!C1", "C1+template!E1"}));

TEST(InsertRows, MovesCellsFormatsAndSharedFormulas) {
  auto wb = OpenFixture();
  wb->InsertRows(0, 5, 2);
  wb->InsertRows(0, 61, 2);  // in front of the old row 59, below the formatted row 58
  auto back = Reopen(*wb);
  const Sheet& t = back->sheet(0);
  EXPECT_EQ(t.GetCell(3, 1), CellValue::Text("Part No."));  // above the point: stays
  EXPECT_EQ(t.GetCell(5, 1), CellValue::Empty());
  EXPECT_EQ(t.GetCell(7, 1), CellValue::Number(2.5));
  EXPECT_EQ(t.GetCell(7, 3), CellValue::Boolean(true));
  EXPECT_EQ(t.GetCell(8, 1), CellValue::Formula("Template!B7*2"));
  EXPECT_EQ(t.GetCell(8, 3), CellValue::Formula("SUM(B7:C7)"));
  // The members of the shared group B7:D7 move with the group.
  EXPECT_EQ(t.GetCell(9, 2), CellValue::Formula("B7+1"));
  EXPECT_EQ(t.GetCell(9, 4), CellValue::Formula("D7+1"));
  EXPECT_EQ(Reopen(*wb)->sheet(1).GetCell(1, 3), CellValue::Formula("SUM(Template!B7:C7)&\"Template!B5\""));
  // The new rows 61 and 62 take the height and cell formats of row 60 (the
  // old 58), not its values.
  EXPECT_EQ(t.GetCell(60, 1), CellValue::Text("Limit "));
  for (int32_t r : {61, 62}) {
    EXPECT_EQ(t.GetCell(r, 1), CellValue::Empty()) << r;
    EXPECT_EQ(t.GetStyle(r, 2), 2u) << r;
  }
  EXPECT_EQ(t.GetCell(63, 1), CellValue::Text("Limit "));  // the old 59
  EXPECT_EQ(t.MaxRow(), 67);
  const std::string sheet = PartOf(wb->SaveToBytes(), "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<row r=\"62\" ht=\"12.75\" customHeight=\"1\"><c r=\"B62\" s=\"2\"/></row>"), std::string::npos);
  EXPECT_NE(sheet.find("<dimension ref=\"A1:D67\"/>"), std::string::npos);
}

TEST(InsertColumns, MovesCellsAndWidthsAndNewColumnsTakeTheFormatOnTheirLeft) {
  auto wb = OpenFixture();
  Sheet& t = wb->sheet(0);
  t.SetStyle(30, 1, 3);
  wb->InsertColumns(0, 2, 1);  // in front of B: column A's width and A30's format spread
  auto back = Reopen(*wb);
  const Sheet& b = back->sheet(0);
  EXPECT_EQ(b.GetCell(1, 3), CellValue::Text("Control chart"));
  EXPECT_EQ(b.GetCell(5, 3), CellValue::Number(7));
  EXPECT_EQ(b.GetCell(6, 4), CellValue::Formula("SUM(C5:D5)"));
  EXPECT_EQ(b.GetCell(7, 5), CellValue::Formula("E5+1"));
  EXPECT_EQ(b.GetStyle(30, 2), 3u);
  EXPECT_EQ(b.GetStyle(40, 3), 1u);   // the old B, by its column's format
  EXPECT_EQ(b.GetStyle(40, 43), 0u);  // past the old AO
  const std::string sheet = PartOf(wb->SaveToBytes(), "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<col min=\"1\" max=\"2\" width=\"14.5\" customWidth=\"1\"/>"
                       "<col min=\"3\" max=\"42\" width=\"5.25\" customWidth=\"1\" style=\"1\"/>"),
            std::string::npos);
  // Inside a span, the span grows.
  wb->InsertColumns(0, 10, 3);
  EXPECT_NE(PartOf(wb->SaveToBytes(), "xl/worksheets/sheet1.xml").find("<col min=\"3\" max=\"45\""),
            std::string::npos);
}

TEST(InsertRows, MergesMoveAndGrow) {
  struct Case {
    Insertion ins;
    std::vector<CellRange> merges;  // of B1:K1 and A3:A4
  } cases[] = {
      {{kRows, 4, 2}, {{1, 2, 1, 11}, {3, 1, 6, 1}}},
      {{kRows, 3, 1}, {{1, 2, 1, 11}, {4, 1, 5, 1}}},
      {{kRows, 5, 1}, {{1, 2, 1, 11}, {3, 1, 4, 1}}},  // just below a merge: it stays
      {{kColumns, 2, 2}, {{1, 4, 1, 13}, {3, 1, 4, 1}}},
      {{kColumns, 11, 1}, {{1, 2, 1, 12}, {3, 1, 4, 1}}},
  };
  for (const Case& c : cases) {
    auto wb = OpenFixture();
    Insert(*wb, 0, c.ins);
    EXPECT_EQ(Reopen(*wb)->sheet(0).Merges(), c.merges) << c.ins.before;
  }
}

TEST(InsertRows, ChartSeriesDefinedNamesAndPrintAreaMove) {
  auto wb = OpenFixture();
  wb->InsertRows(0, 50, 3);
  wb->InsertColumns(0, 20, 2);
  auto back = Reopen(*wb);
  Chart& x = *back->sheet(0).FindChart("Chart 1");
  EXPECT_EQ(x.Series(1).val_ref, "Template!$B$47:$AQ$47");  // above the rows, across the columns
  EXPECT_EQ(x.Series(2).val_ref, "Template!$B$61:$AQ$61");
  EXPECT_EQ(x.Series(2).name_ref, "Template!$A$61");
  EXPECT_EQ(x.Series(2).cat_ref, "Template!$B$6:$AQ$6");
  EXPECT_EQ(back->PrintArea(0), "Template!$A$1:$AQ$66");
  for (const DefinedName& n : back->DefinedNames()) {
    if (n.name == "Limits") {
      EXPECT_EQ(n.text, "Template!$B$61:$AQ$66");
    }
  }
  // Inserted just past the print area, it stays.
  wb->InsertColumns(0, 44, 1);
  EXPECT_EQ(wb->PrintArea(0), "Template!$A$1:$AQ$66");
}

TEST(InsertRows, ConditionalFormatsValidationsHyperlinksFiltersAndBreaksMove) {
  auto wb = OpenWithRanges();
  wb->InsertRows(0, 5, 2);
  wb->InsertColumns(0, 21, 1);
  const std::string sheet = PartOf(wb->SaveToBytes(), "xl/worksheets/sheet1.xml");
  for (const char* moved : {"<conditionalFormatting sqref=\"B7\">", "<formula>Template!$B$7&gt;10</formula>",
                            "sqref=\"B60:B65 D7\"><formula1>$A$60:$A$65</formula1>", "<hyperlink ref=\"A10\"",
                            "<autoFilter ref=\"A7:C10\"/>", "<rowBreaks count=\"1\" manualBreakCount=\"1\"><brk id=\"43\"",
                            "<colBreaks count=\"1\" manualBreakCount=\"1\"><brk id=\"21\""}) {
    EXPECT_NE(sheet.find(moved), std::string::npos) << moved << "\n" << sheet;
  }
}

// The anchors of the drawing, 0-based as the file has them: from and to,
// rows and columns.
struct Anchor {
  int from_col, from_row, to_col, to_row;
  friend bool operator==(const Anchor&, const Anchor&) = default;
};

void PrintTo(const Anchor& a, std::ostream* os) {
  *os << "(" << a.from_col << "," << a.from_row << ")-(" << a.to_col << "," << a.to_row << ")";
}

std::vector<Anchor> AnchorsOf(const std::string& drawing) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(drawing.c_str()));
  std::vector<Anchor> out;
  for (pugi::xpath_node a : doc.select_nodes("//xdr:twoCellAnchor")) {
    pugi::xml_node from = a.node().child("xdr:from"), to = a.node().child("xdr:to");
    out.push_back({from.child("xdr:col").text().as_int(), from.child("xdr:row").text().as_int(),
                   to.child("xdr:col").text().as_int(), to.child("xdr:row").text().as_int()});
  }
  return out;
}

TEST(InsertRows, DrawingsBelowMoveDownAndDrawingsAcrossGrow) {
  // The charts: columns B to AO, rows 10 to 25 and 26 to 41; each ends at
  // the top (left) of the row (column) after it.
  const std::vector<Anchor> unmoved = {{1, 9, 40, 24}, {1, 25, 40, 40}};
  struct Case {
    Insertion ins;
    std::vector<Anchor> anchors;
  } cases[] = {
      {{kRows, 20, 4}, {{1, 9, 40, 28}, {1, 29, 40, 44}}},
      {{kRows, 25, 2}, {{1, 9, 40, 24}, {1, 27, 40, 42}}},  // where the upper chart ends: it keeps its size
      {{kColumns, 2, 1}, {{2, 9, 41, 24}, {2, 25, 41, 40}}},
      {{kColumns, 41, 1}, unmoved},  // where the charts end
  };
  for (const Case& c : cases) {
    auto wb = OpenFixture();
    wb->CopySheet(0, 0, "P1");  // the copy shares its source's drawing until it changes
    Insert(*wb, 0, c.ins);
    const std::string saved = wb->SaveToBytes();
    EXPECT_EQ(AnchorsOf(PartOf(saved, "xl/drawings/drawing2.xml")), c.anchors) << c.ins.before;
    EXPECT_EQ(AnchorsOf(PartOf(saved, "xl/drawings/drawing1.xml")), unmoved) << c.ins.before;
  }
}

TEST(InsertRows, OnACopyLeavesItsSourceAsItWas) {
  auto wb = OpenFixture();
  Sheet& copy = wb->CopySheet(0, 0, "P1");
  const std::string before = wb->SaveToBytes();
  wb->InsertRows(0, 50, 3);
  wb->InsertColumns(0, 3, 2);
  const std::string after = wb->SaveToBytes();
  for (const char* part : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/drawings/drawing1.xml",
                           "xl/charts/chart1.xml", "xl/charts/chart2.xml"}) {
    EXPECT_EQ(PartOf(after, part), PartOf(before, part)) << part;
  }
  EXPECT_EQ(wb->PrintArea(1), "Template!$A$1:$AO$63");
  EXPECT_EQ(wb->PrintArea(0), "'P1'!$A$1:$AQ$66");
  EXPECT_EQ(copy.FindChart("Chart 1")->Series(2).val_ref, "'P1'!$B$61:$AQ$61");
  EXPECT_EQ(copy.GetCell(6, 1), CellValue::Formula("'P1'!B5*2"));
  EXPECT_EQ(copy.GetCell(6, 2), CellValue::Formula("'P1'!A5+Notes!A1"));
  EXPECT_EQ(copy.GetCell(6, 5), CellValue::Formula("SUM(B5:E5)"));
  // A later rename of the copy still finds everything that was moved.
  wb->RenameSheet(0, "Bore");
  EXPECT_EQ(copy.FindChart("Chart 1")->Series(2).val_ref, "Bore!$B$61:$AQ$61");
  EXPECT_EQ(wb->PrintArea(0), "Bore!$A$1:$AQ$66");
}

TEST(InsertRows, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(std::map<std::string, std::string>&)> edit;  // of the fixture's parts
    std::function<void(Workbook&)> insert;
    int32_t error;
  } cases[] = {
      {"a cell at the last row", [](auto& p) {
         Replace(p["xl/worksheets/sheet1.xml"], "</sheetData>", "<row r=\"1048576\"><c r=\"A1048576\"/></row></sheetData>");
       }, [](Workbook& wb) { wb.InsertRows(0, 64, 1); }, errc::kSpreadsheetRefused},
      {"a formatted row at the end", [](auto& p) {
         Replace(p["xl/worksheets/sheet1.xml"], "</sheetData>", "<row r=\"1048570\" ht=\"30\" customHeight=\"1\"/></sheetData>");
       }, [](Workbook& wb) { wb.InsertRows(0, 10, 7); }, errc::kSpreadsheetRefused},
      {"a cell at the last column", [](auto& p) {
         Replace(p["xl/worksheets/sheet1.xml"], "<c r=\"C5\" t=\"b\"><v>1</v></c>",
                 "<c r=\"C5\" t=\"b\"><v>1</v></c><c r=\"XFD5\"/>");
       }, [](Workbook& wb) { wb.InsertColumns(0, 42, 1); }, errc::kSpreadsheetRefused},
      {"a merge to the last column", [](auto& p) {
         Replace(p["xl/worksheets/sheet1.xml"], "<mergeCell ref=\"A3:A4\"/>", "<mergeCell ref=\"A3:A4\"/><mergeCell ref=\"XFC90:XFD90\"/>");
       }, [](Workbook& wb) { wb.InsertColumns(0, 100, 1); }, errc::kSpreadsheetRefused},
      {"a drawing pushed off", [](auto& p) {
         Replace(p["xl/drawings/drawing1.xml"], "<xdr:row>40</xdr:row>", "<xdr:row>100</xdr:row>");
       }, [](Workbook& wb) { wb.InsertRows(0, 70, kMaxRows - 80); }, errc::kSpreadsheetRefused},
      {"a formula past its cap", [](auto& p) {
         // On another sheet: each reference grows by a digit.
         std::string f = "Template!B9";
         while (f.size() < 8180) f += "+Template!B9";
         Replace(p["xl/worksheets/sheet2.xml"], "</row>", "<c r=\"E1\"><f>" + f + "</f></c></row>");
       }, [](Workbook& wb) { wb.InsertRows(0, 5, 1); }, errc::kSpreadsheetRefused},
      {"nothing to insert", nullptr, [](Workbook& wb) { wb.InsertRows(0, 5, 0); }, errc::kSpreadsheetRefused},
      {"in front of row 0", nullptr, [](Workbook& wb) { wb.InsertRows(0, 0, 1); }, errc::kSpreadsheetRefused},
      {"past the last column", nullptr, [](Workbook& wb) { wb.InsertColumns(0, kMaxColumns, 2); },
       errc::kSpreadsheetRefused},
      {"no such sheet", nullptr, [](Workbook& wb) { wb.InsertRows(5, 1, 1); }, errc::kSubscriptOutOfRange},
  };
  for (const Case& c : cases) {
    auto parts = FixtureParts();
    if (c.edit) c.edit(parts);
    auto wb = Workbook::OpenBytes(Pack(parts), "fixture.xltx");
    const std::string before = wb->SaveToBytes();
    int32_t error = 0;
    try {
      c.insert(*wb);
    } catch (const Error& e) {
      error = e.number();
    }
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_TRUE(wb->SaveToBytes() == before) << c.what;
  }
}

}  // namespace
}  // namespace brenlow::xlsx
