// Cells and ranges: addresses, values, FormulaR1C1, formats through the
// selection, copy and paste.
#include <gtest/gtest.h>

#include <string>

#include "references.h"
#include "fixture.h"

namespace brenlow::spreadsheet {
namespace {

using testing_support::ErrorNumberOf;
using testing_support::TemplateTest;

// Checks that what goes in through the application's cells, ranges and selection lands correctly
// in the engine's sheet. Each test starts with a fresh copy of "Template" as the active sheet, so
// the original stays behind as a sheet that is not active. Writes go through app_, while Cell and
// StyleOf read the engine directly, so a setter and a getter that were wrong in the same way could
// not hide each other. Both helpers look at whichever sheet is active at the moment of the call.
class RangeTest : public TemplateTest {
 protected:
  // The base must run first, because CopyTemplate works on the application it creates.
  void SetUp() override {
    TemplateTest::SetUp();
    CopyTemplate();
  }
  xlsx::CellValue Cell(int32_t row, int32_t col) { return ActiveEngineSheet().GetCell(row, col); }
};

TEST_F(RangeTest, CellsOutsideTheSheetAreRefused) {
  // Rows and columns count from 1, so these pairs step one past each of the four edges, and the
  // last has a valid column with a negative row.
  const int32_t outside[][2] = {{0, 1}, {1, 0}, {kMaxRows + 1, 1}, {1, kMaxColumns + 1}, {-5, 3}};
  for (const auto& rc : outside) {
    EXPECT_EQ(ErrorNumberOf([&] { app_->Cells(rc[0], rc[1]); }), errc::kSpreadsheetRefused)
        << rc[0] << "," << rc[1];
  }
  EXPECT_EQ(app_->Cells(kMaxRows, kMaxColumns).Address(), "$XFD$1048576");
  // In turn: no text, row 0, no column, a missing second corner, column 16385 (XFD is 16384), row
  // 1048577, and a name that is no address.
  for (const char* bad : {"", "B0", "58", "B58:", "XFE1", "B1048577", "Chart 1"}) {
    EXPECT_EQ(ErrorNumberOf([&] { app_->GetRange(bad); }), errc::kSpreadsheetRefused) << bad;
  }
}

TEST_F(RangeTest, RangeOfTwoAddressesSpansBoth) {
  const std::string first = app_->Cells(6, 2).Address();
  const std::string last = app_->Cells(6, 3).Address();
  EXPECT_EQ(first, "$B$6");
  EXPECT_EQ(app_->GetRange(first, last).Address(), "$B$6:$C$6");
  // Corners may come in any order: C9 and B6 give rows 6 to 9 and columns B to C, written from the
  // top left.
  EXPECT_EQ(app_->GetRange("C9", "B6").Address(), "$B$6:$C$9");
  EXPECT_EQ(app_->GetRange(" b6 ").Address(), "$B$6");
  EXPECT_EQ(app_->GetRange("AO58:B58").Address(), "$B$58:$AO$58");
}

TEST_F(RangeTest, SelectionAndActiveCellFollowSelect) {
  app_->GetRange("B58:AO58").Select();
  EXPECT_EQ(app_->Selection().Address(), "$B$58:$AO$58");
  EXPECT_EQ(app_->ActiveCell().Address(), "$B$58");
  // Only a range of the active sheet can be selected.
  Range other(app_.get(), &app_->Sheets("Template"), 1, 1, 1, 1);
  // Copying the sheet made the copy active, so the original "Template" is the wrong sheet to
  // select on.
  EXPECT_EQ(ErrorNumberOf([&] { other.Select(); }), errc::kSpreadsheetRefused);
}

TEST_F(RangeTest, ValuesKeepTheirKind) {
  app_->Cells(42, 2).SetValue(Value(12.5));
  app_->Cells(42, 3).SetValue(Value(int64_t{7}));
  // SetValue does not parse texts, so "12.5" stays a text here, whereas SetFormulaR1C1 turns the
  // same text into a number.
  app_->Cells(42, 4).SetValue(Value("12.5"));
  app_->Cells(42, 5).SetValue(Value("=A1+1"));  // a database text never becomes a formula
  app_->Cells(1, 1).SetValue(Value("Acme"));
  // A Value holding nothing empties the cell, so the "Acme" written just before is gone.
  app_->Cells(1, 1).SetValue(Value());
  app_->Cells(3, 3).SetValue(Value(""));  // stored as the spreadsheet stores it: empty
  EXPECT_EQ(Cell(42, 2), xlsx::CellValue::Number(12.5));
  EXPECT_EQ(Cell(42, 3), xlsx::CellValue::Number(7));
  EXPECT_EQ(Cell(42, 4), xlsx::CellValue::Text("12.5"));
  EXPECT_EQ(Cell(42, 5), xlsx::CellValue::Text("=A1+1"));
  EXPECT_EQ(Cell(1, 1).type, xlsx::CellType::kEmpty);
  EXPECT_EQ(Cell(3, 3).type, xlsx::CellType::kEmpty);
  EXPECT_EQ(app_->Cells(42, 5).GetValue(), Value("=A1+1"));
  EXPECT_EQ(app_->Cells(42, 2).GetValue(), Value(12.5));
  // Writing a block writes every cell of it.
  app_->GetRange("B43:C44").SetValue(Value(3.0));
  EXPECT_EQ(Cell(44, 3), xlsx::CellValue::Number(3));
}

TEST_F(RangeTest, DatesBecomeSerialsShownAsDates) {
  const DateTime d{2024, 3, 15, 0, 0, 0, 0};
  // Row 6 carries the template's "dd-mmm-yyyy"; A40 is General.
  app_->Cells(6, 2).SetValue(Value(d));
  app_->Cells(40, 1).SetValue(Value(d));
  app_->Cells(40, 2).SetValue(Value(DateTime{2024, 3, 15, 13, 30, 0, 0}));
  EXPECT_EQ(Cell(6, 2), xlsx::CellValue::Number(d.ToSerial()));
  EXPECT_EQ(StyleOf(6, 2).number_format, "dd-mmm-yyyy");
  // 1 January 2024 is serial 45292, and 15 March lies 31 + 29 + 14 = 74 days later, which gives
  // 45366.
  EXPECT_EQ(Cell(40, 1), xlsx::CellValue::Number(45366));
  // Format id 0 is General. A date in a General cell would show as a bare serial, so writing it
  // must also change the format, while B6 above keeps the date format it had.
  EXPECT_NE(StyleOf(40, 1).number_format_id, 0);
  EXPECT_NE(StyleOf(40, 1).number_format.find('y'), std::string::npos);
  // The 13:30 time of day needs a format with hours, or the cell would show the date alone.
  EXPECT_NE(StyleOf(40, 2).number_format.find('h'), std::string::npos);
  EXPECT_EQ(app_->Cells(40, 1).GetValue(), Value(d));
}

// The text given to SetFormulaR1C1 and the cell it must leave; expected formulas are in A1
// notation without the equals sign.
struct FormulaCase {
  const char* text;
  xlsx::CellValue expected;
};

TEST_F(RangeTest, FormulaR1C1GivesNumbersFormulasOrTexts) {
  // Offsets are taken from D5, row 5 and column 4: R[1]C is D6 and RC[-1] is C5. R42C fixes the
  // row but not the column, hence D$42. A quoted "R1C1" is a string and stays untouched. 1e999 is
  // too large for a double, so it is kept as text.
  const FormulaCase cases[] = {
      {"12.5", xlsx::CellValue::Number(12.5)},
      {"  -1.5E2 ", xlsx::CellValue::Number(-150)},
      {"+.5", xlsx::CellValue::Number(0.5)},
      {"1,234.5", xlsx::CellValue::Number(1234.5)},  // grouped limits stay numbers
      {"=R[1]C+RC[-1]", xlsx::CellValue::Formula("D6+C5")},
      {"=SUM(R42C:R46C)/5", xlsx::CellValue::Formula("SUM(D$42:D$46)/5")},
      {"=\"R1C1\"", xlsx::CellValue::Formula("\"R1C1\"")},
      {"12.5 mm", xlsx::CellValue::Text("12.5 mm")},
      {"n/a", xlsx::CellValue::Text("n/a")},
      {"1e999", xlsx::CellValue::Text("1e999")},
  };
  for (const FormulaCase& c : cases) {
    app_->GetRange("D5").Select();
    app_->ActiveCell().SetFormulaR1C1(Value(c.text));
    EXPECT_EQ(Cell(5, 4), c.expected) << c.text;
  }
  app_->ActiveCell().SetFormulaR1C1(Value(2.25));
  EXPECT_EQ(Cell(5, 4), xlsx::CellValue::Number(2.25));
  app_->ActiveCell().SetFormulaR1C1(Value());
  EXPECT_EQ(Cell(5, 4).type, xlsx::CellType::kEmpty);

  // Each cell of a block gets the formula relative to itself.
  app_->GetRange("E5:E6").SetFormulaR1C1(Value("=R[-1]C"));
  EXPECT_EQ(Cell(5, 5), xlsx::CellValue::Formula("E4"));
  EXPECT_EQ(Cell(6, 5), xlsx::CellValue::Formula("E5"));

  app_->SetRegional(RegionalSettings::DecimalComma());
  // Writing E5:E6 through GetRange selected nothing, so the active cell is still D5. Under the
  // decimal comma the point groups and the comma divides, so "1.234,5" is 1234.5.
  app_->ActiveCell().SetFormulaR1C1(Value("1.234,5"));
  EXPECT_EQ(Cell(5, 4), xlsx::CellValue::Number(1234.5));
}

TEST_F(RangeTest, FormulaR1C1RefusesBrokenFormulas) {
  app_->GetRange("B2").Select();
  // Seen from B2, R[-5] would be row -3 and RC[-2] column 0, both off the sheet. The others lack a
  // body, a closing parenthesis or a closing quote.
  for (const char* bad : {"=", "=SUM(RC", "=R[-5]C", "=RC[-2]", "=\"open"}) {
    EXPECT_EQ(ErrorNumberOf([&] { app_->ActiveCell().SetFormulaR1C1(Value(bad)); }), errc::kSpreadsheetRefused)
        << bad;
  }
}

TEST_F(RangeTest, FormatsThroughTheSelectionDeriveStyles) {
  // X-bar row 47 is centred in the template; a number format must keep that.
  app_->GetRange("B47").Select();
  const xlsx::StyleInfo before = StyleOf(47, 2);
  app_->Selection().SetNumberFormat("0.000");
  xlsx::StyleInfo after = StyleOf(47, 2);
  EXPECT_EQ(after.number_format, "0.000");
  EXPECT_EQ(after.horizontal, before.horizontal);
  EXPECT_EQ(after.font_color, before.font_color);

  app_->GetRange(app_->Cells(6, 4).Address(), app_->Cells(6, 5).Address()).Select();
  Range sel = app_->Selection();
  sel.SetNumberFormat("dd-mmm-yyyy");
  sel.SetMergeCells(true);
  sel.SetVerticalAlignment(kCenter);
  sel.SetHorizontalAlignment(kCenter);
  EXPECT_EQ(StyleOf(6, 4).vertical, xlsx::VerticalAlignment::kCenter);
  EXPECT_EQ(StyleOf(6, 5).horizontal, xlsx::HorizontalAlignment::kCenter);
  bool merged = false;
  // The template has merges of its own, so the new one is searched for among them. The range reads
  // first row, first column, last row, last column.
  for (const xlsx::CellRange& m : ActiveEngineSheet().Merges()) merged |= m == xlsx::CellRange{6, 4, 6, 5};
  EXPECT_TRUE(merged);

  // Red readings: the low three bytes are red 255, green 0, blue 0.
  app_->Cells(42, 2).Select();
  app_->Selection().SetFontColor(-16776961);
  app_->Selection().SetFontTintAndShade(0);
  const xlsx::FontColor red = StyleOf(42, 2).font_color;
  EXPECT_EQ(red.kind, xlsx::FontColor::Kind::kRgb);
  // -16776961 is 0xFF0000FF, with red in the lowest byte. The engine keeps red in the highest of
  // its three colour bytes, so 0x0000FF going in becomes 0xFF0000. The mask drops whatever lies
  // above them.
  EXPECT_EQ(red.value & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(red.tint, 0);
  EXPECT_EQ(StyleOf(42, 2).horizontal, StyleOf(42, 3).horizontal);

  // The same change on cells of the same style reuses one style.
  const uint32_t styles = book_->Engine().StyleCount();
  app_->Cells(42, 4).Select();
  app_->Selection().SetFontColor(-16776961);
  app_->Selection().SetFontTintAndShade(0);
  EXPECT_EQ(ActiveEngineSheet().GetStyle(42, 4), ActiveEngineSheet().GetStyle(42, 2));
  EXPECT_EQ(book_->Engine().StyleCount(), styles);
}

TEST_F(RangeTest, FormatRefusals) {
  Range sel = app_->Selection();
  EXPECT_EQ(ErrorNumberOf([&] { sel.SetHorizontalAlignment(42); }), errc::kSpreadsheetRefused);
  // kLeft is a horizontal alignment and has no vertical meaning, so the constant is refused here.
  EXPECT_EQ(ErrorNumberOf([&] { sel.SetVerticalAlignment(kLeft); }), errc::kSpreadsheetRefused);
  // A tint runs from -1 to 1.
  EXPECT_EQ(ErrorNumberOf([&] { sel.SetFontTintAndShade(1.5); }), errc::kSpreadsheetRefused);
  EXPECT_EQ(ErrorNumberOf([&] { sel.SetNumberFormat(""); }), errc::kSpreadsheetRefused);
}

TEST_F(RangeTest, PasteRepeatsTheCopiedPairAcrossTheTarget) {
  app_->GetRange("B58").Select();
  app_->ActiveCell().SetFormulaR1C1(Value("12.5"));
  app_->GetRange("C58").SetFormulaR1C1(Value("=RC[-1]*2"));
  app_->GetRange("C58").Select();
  app_->Selection().SetNumberFormat("0.00");
  app_->GetRange("B58:C58").Select();
  app_->Selection().Copy();
  app_->GetRange("B58:AO58").Select();
  app_->ActiveSheet().Paste();

  EXPECT_EQ(app_->Selection().Address(), "$B$58:$AO$58");
  EXPECT_EQ(app_->ActiveCell().Address(), "$B$58");
  // B to AO is 40 columns, so the copied pair fits 20 times; col is the left cell of each pair,
  // from 2 to 40.
  for (int32_t col = 2; col <= 41; col += 2) {
    EXPECT_EQ(Cell(58, col), xlsx::CellValue::Number(12.5)) << col;
    std::string left;
    xlsx::AppendColumnName(left, col);
    // The formula follows its own pair: at col 4 the cell E58 holds D58*2.
    EXPECT_EQ(Cell(58, col + 1), xlsx::CellValue::Formula(left + "58*2")) << col;
    EXPECT_EQ(StyleOf(58, col + 1).number_format, "0.00");
    EXPECT_EQ(ActiveEngineSheet().GetStyle(58, col), ActiveEngineSheet().GetStyle(58, 2));
  }
  // AP58 is the first cell past the target and must stay untouched.
  EXPECT_EQ(Cell(58, 42).type, xlsx::CellType::kEmpty);
}

TEST_F(RangeTest, PasteOnATargetThatIsNoMultipleTakesTheBlockOnce) {
  app_->GetRange("B60:C60").SetValue(Value(1.0));
  app_->GetRange("B60:C60").Select();
  app_->Selection().Copy();
  app_->GetRange("B61:D61").Select();
  app_->ActiveSheet().Paste();
  // Three columns are no multiple of two, so the pair goes in once from B61 and the selection
  // shrinks to what was pasted.
  EXPECT_EQ(app_->Selection().Address(), "$B$61:$C$61");
  EXPECT_EQ(Cell(61, 3), xlsx::CellValue::Number(1));
  EXPECT_NE(Cell(61, 4), xlsx::CellValue::Number(1));
}

TEST_F(RangeTest, InsertedRowsMoveTheSelectionAndTheCopiedBlockWithTheirCells) {
  app_->GetRange("B60").SetValue(Value(1.5));
  app_->GetRange("B61").SetFormulaR1C1(Value("=R60C2+R[-11]C"));  // $B$60+B50
  app_->GetRange("B61").Copy();
  app_->GetRange("B58:C62").Select();
  // Two rows go in above row 59, so B60 moves to B62 and B61 to B63. The reference $B$60 follows
  // to $B$62, while B50 lies above the insertion and stays. The selection spans the new rows and
  // grows from row 62 to 64.
  app_->GetRange("A59:C60").InsertRows();  // Rows("59:60").Insert
  EXPECT_EQ(Cell(62, 2), xlsx::CellValue::Number(1.5));
  EXPECT_EQ(Cell(63, 2), xlsx::CellValue::Formula("$B$62+B50"));
  EXPECT_EQ(app_->Selection().Address(), "$B$58:$C$64");
  EXPECT_EQ(app_->ActiveCell().Address(), "$B$58");
  // The copied cell is now B63, with the moved reference.
  app_->GetRange("B70").Select();
  app_->ActiveSheet().Paste();
  // From B63 the reference B50 lies 13 rows up, so in B70 it becomes B57; the absolute $B$62 does
  // not shift.
  EXPECT_EQ(Cell(70, 2), xlsx::CellValue::Formula("$B$62+B57"));
  // A copied block that the insertion parts is let go.
  app_->GetRange("B62:B63").Copy();
  // Row 63 lies between the two copied cells, so the block no longer holds together and the paste
  // below has no source. The selected B70 moves down to B71.
  app_->GetRange("A63").InsertRows();
  EXPECT_EQ(app_->Selection().Address(), "$B$71");
  EXPECT_EQ(ErrorNumberOf([&] { app_->ActiveSheet().Paste(); }), errc::kSpreadsheetRefused);
}

TEST_F(RangeTest, ABlockCopiedFromAFinishedSheetStaysAsCopiedWhenAnotherSheetGrows) {
  app_->GetRange("B60").SetValue(Value(1.5));
  app_->GetRange("B60").Copy();
  // Taken before CopyTemplate, which makes the new copy the active sheet.
  Worksheet& finished = app_->ActiveSheet();
  CopyTemplate();
  finished.Finish();
  // The insertion is above row 60 but on the other sheet. Were the copied block shifted too, the
  // paste would read B61 instead of the 1.5 in B60.
  app_->GetRange("A42").InsertRows();
  app_->GetRange("B70").Select();
  app_->ActiveSheet().Paste();
  EXPECT_EQ(Cell(70, 2), xlsx::CellValue::Number(1.5));
}

TEST_F(RangeTest, InsertedColumnsMoveTheSelectionWithTheirCells) {
  app_->GetRange("E5").SetValue(Value("moved"));
  app_->GetRange("E5:F6").Select();
  // Two columns go in before C, so E moves to G and F to H, and the selection moves with them.
  app_->GetRange("C1:D1").InsertColumns();
  EXPECT_EQ(Cell(5, 7), xlsx::CellValue::Text("moved"));
  EXPECT_EQ(app_->Selection().Address(), "$G$5:$H$6");
  EXPECT_EQ(app_->ActiveCell().Address(), "$G$5");
  // Pushing cells off the sheet is refused, and nothing moves.
  EXPECT_EQ(ErrorNumberOf([&] { app_->GetRange("B1:XFC1").InsertColumns(); }), errc::kSpreadsheetRefused);
  // B to XFC is 16382 columns, which would push G5 from column 7 to 16389, past the last one,
  // 16384.
  EXPECT_EQ(Cell(5, 7), xlsx::CellValue::Text("moved"));
  EXPECT_EQ(app_->Selection().Address(), "$G$5:$H$6");
}

TEST_F(RangeTest, PasteRefusals) {
  // Nothing has been copied yet in this test; the set-up copied a sheet, not cells.
  EXPECT_EQ(ErrorNumberOf([&] { app_->ActiveSheet().Paste(); }), errc::kSpreadsheetRefused);
  app_->GetRange("B58:C58").Select();
  app_->Selection().Copy();
  // Only the active sheet pastes.
  EXPECT_EQ(ErrorNumberOf([&] { app_->Sheets("Template").Paste(); }), errc::kSpreadsheetRefused);
  app_->GetRange("XFD1").Select();
  // The copied pair is two columns wide and XFD is the last column, so its second cell would fall
  // off the sheet.
  EXPECT_EQ(ErrorNumberOf([&] { app_->ActiveSheet().Paste(); }), errc::kSpreadsheetRefused);
}

TEST_F(RangeTest, PasteIntoAnotherWorkbookIsRefusedAndLeavesItAsItWas) {
  app_->GetRange("B58:C58").Select();
  app_->Selection().Copy();
  Workbook& other = app_->GetWorkbooks().Open(testing_support::TemplateFolder() + "/HISTOGRAM CHART.xlt");
  ASSERT_EQ(app_->ActiveWorkbook(), &other);
  // The target has the size of the copied block, so its shape gives no reason for a refusal.
  app_->GetRange("B58:C58").Select();
  const xlsx::CellValue before = ActiveEngineSheet().GetCell(58, 3);
  const uint32_t style_before = ActiveEngineSheet().GetStyle(58, 3);
  std::string why;
  EXPECT_EQ(ErrorNumberOf([&] { app_->ActiveSheet().Paste(); }, &why), errc::kSpreadsheetRefused);
  // Other refusals raise the same error number, so only the description shows that the foreign
  // workbook was the cause.
  EXPECT_NE(why.find("another workbook"), std::string::npos) << why;
  EXPECT_EQ(ActiveEngineSheet().GetCell(58, 3), before);
  EXPECT_EQ(ActiveEngineSheet().GetStyle(58, 3), style_before);
}

}  // namespace
}  // namespace brenlow::spreadsheet
