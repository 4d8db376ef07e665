#include <gtest/gtest.h>

#include "brenlow/xlsx.h"
#include "platform/xlsx/internal.h"
#include "platform/xlsx/refs.h"

namespace brenlow::xlsx {
namespace {

TEST(CellRefs, ParseAndFormatRoundTrip) {
  struct Case {
    const char* text;
    int32_t row, col;
  } cases[] = {{"A1", 1, 1}, {"B58", 58, 2}, {"AO63", 63, 41}, {"$AO$58", 58, 41}, {"XFD1048576", 1048576, 16384}};
  for (const auto& c : cases) {
    int32_t r = 0, col = 0;
    ASSERT_TRUE(ParseCellRef(c.text, &r, &col)) << c.text;
    EXPECT_EQ(r, c.row) << c.text;
    EXPECT_EQ(col, c.col) << c.text;
  }
  EXPECT_EQ(CellRef(63, 41), "AO63");
  EXPECT_EQ(ColumnName(16384), "XFD");
  CellRange range;
  ASSERT_TRUE(ParseRange("B58:AO58", &range));
  EXPECT_EQ(range, (CellRange{58, 2, 58, 41}));
  EXPECT_EQ(RangeRef(range), "B58:AO58");
}

TEST(CellRefs, RefusesWhatIsOutsideTheSheet) {
  int32_t r, c;
  for (const char* bad : {"", "A0", "XFE1", "A1048577", "1A", "A1B", "AAAA1", "A 1"}) {
    EXPECT_FALSE(ParseCellRef(bad, &r, &c)) << bad;
  }
}

TEST(SheetNames, QuotedOnlyWhereAReferenceNeedsIt) {
  struct Case {
    const char* name;
    const char* quoted;
  } cases[] = {
      {"Template", "Template"},
      {"Template (2)", "'Template (2)'"},
      {"My Sheet", "'My Sheet'"},
      {"It's", "'It''s'"},
      {"A1", "'A1'"},      // would read as a cell
      {"R1C1", "'R1C1'"},  // would read as an R1C1 cell
      {"2024", "'2024'"},
      {"TRUE", "'TRUE'"},
      {"Müller", "'Müller'"},
      {"Say \"hi\"", "'Say \"hi\"'"},
      {"P_1.2", "P_1.2"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteSheetName(c.name), c.quoted) << c.name;
}

TEST(SheetNames, FoldIgnoresCaseBeyondAscii) {
  EXPECT_EQ(FoldName("TEMPLATE"), FoldName("template"));
  EXPECT_EQ(FoldName("ÄÖÜ Straße"), FoldName("äöü straße"));
  EXPECT_EQ(FoldName("ΣΙΓΜΑ"), FoldName("σιγμα"));
  EXPECT_NE(FoldName("Template"), FoldName("Template "));
}

TEST(SheetRefRewrite, RewritesOnlyReferencesToTheSheet) {
  struct Case {
    const char* formula;
    const char* expected;  // nullptr: nothing to rewrite
  } cases[] = {
      {"Template!B5", "'P 1'!B5"},
      {"'Template'!$B$58:$AO$58", "'P 1'!$B$58:$AO$58"},
      {"template!B5+TEMPLATE!C5", "'P 1'!B5+'P 1'!C5"},
      {"(Template!$B$58,Template!$D$58)", "('P 1'!$B$58,'P 1'!$D$58)"},
      {"SUM(Template!A1:Template!B2)", "SUM('P 1'!A1:'P 1'!B2)"},
      {"Template:Other!A1", "'P 1:Other'!A1"},
      {"\"Template!B5\"&Template!B5", "\"Template!B5\"&'P 1'!B5"},  // a text stays a text
      {"Templates!B5", nullptr},
      {"MyTemplate!B5", nullptr},
      {"[1]Template!B5", nullptr},  // another workbook's sheet
      {"'[1]Template'!B5", nullptr},
      {"SUM(B5:C5)", nullptr},
  };
  for (const auto& c : cases) {
    std::string out;
    bool changed = RewriteSheetRefs(c.formula, FoldName("Template"), "P 1", &out);
    if (c.expected) {
      EXPECT_TRUE(changed) << c.formula;
      EXPECT_EQ(out, c.expected) << c.formula;
    } else {
      EXPECT_FALSE(changed) << c.formula << " -> " << out;
    }
  }
}

TEST(SheetRefRewrite, QuotedNamesWithApostrophesAndNonAscii) {
  std::string out;
  ASSERT_TRUE(RewriteSheetRefs("'It''s'!A1+'My Sheet'!A1:B2", FoldName("it's"), "Größe", &out));
  EXPECT_EQ(out, "'Größe'!A1+'My Sheet'!A1:B2");
  ASSERT_TRUE(RewriteSheetRefs(out, FoldName("my sheet"), "Plain", &out));
  EXPECT_EQ(out, "'Größe'!A1+Plain!A1:B2");
  std::vector<std::string> names;
  CollectSheetRefs(out, &names);
  EXPECT_EQ(names, (std::vector<std::string>{FoldName("Größe"), "plain"}));
}

TEST(SharedFormulas, RelativePartsShift) {
  EXPECT_EQ(ShiftFormula("B5+1", 0, 1), "C5+1");
  EXPECT_EQ(ShiftFormula("$B5+B$5+$B$5", 2, 2), "$B7+D$5+$B$5");
  EXPECT_EQ(ShiftFormula("SUM(A1:B2)*LOG10(A1)", 1, 0), "SUM(A2:B3)*LOG10(A2)");
  EXPECT_EQ(ShiftFormula("Template!A1&\"A1\"", 1, 0), "Template!A2&\"A1\"");
  EXPECT_EQ(ShiftFormula("A1", -1, 0), "#REF!");
}

}  // namespace
}  // namespace brenlow::xlsx
