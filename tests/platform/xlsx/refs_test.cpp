/*
 * Checks the text handling of cell references: parsing and formatting them, quoting and folding
 * sheet names, and rewriting formulas. Most tests run a table of inputs through a single function,
 * with the input printed on failure. The rewriting tests share one concern, that sheet names,
 * function names, string literals and table references which merely look like cells stay as they
 * are. One test goes through a whole workbook, to show that shared formulas are expanded with the
 * same shifting when a package is opened.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "brenlow/xlsx.h"
#include "platform/xlsx/fixture.h"
#include "internal.h"
#include "refs.h"

namespace brenlow::xlsx {
namespace {

TEST(CellRefs, ParseAndFormatRoundTrip) {
  struct Case {
    const char* text;
    // Both count from 1. Column letters work as base 26 with A as 1: AO is 1 * 26 + 15 = 41, and
    // XFD is 24 * 676 + 6 * 26 + 4 = 16384, the last column. Dollar signs are accepted and leave
    // no trace in the result.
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
  // The fields run first row, first column, last row, last column.
  EXPECT_EQ(range, (CellRange{58, 2, 58, 41}));
  EXPECT_EQ(RangeRef(range), "B58:AO58");
}

TEST(CellRefs, RefusesWhatIsOutsideTheSheet) {
  // Left unset on purpose of the check: just the return value is looked at, so nothing is assumed
  // about the outputs after a refusal.
  int32_t r, c;
  // A0 lies before the first row, XFE1 is column 16385 and A1048577 is one row past the end. The
  // others are malformed, including "A1B", where a valid reference is followed by more text.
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
  // An apostrophe inside a quoted name is doubled, as in 'It''s'. Underscores and dots need no
  // quotes, as P_1.2 shows.
  for (const auto& c : cases) EXPECT_EQ(QuoteSheetName(c.name), c.quoted) << c.name;
}

TEST(SheetNames, FoldIgnoresCaseBeyondAscii) {
  EXPECT_EQ(FoldName("TEMPLATE"), FoldName("template"));
  EXPECT_EQ(FoldName("ÄÖÜ Straße"), FoldName("äöü straße"));
  EXPECT_EQ(FoldName("ΣΙΓΜΑ"), FoldName("σιγμα"));
  // Folding changes case but does not trim, so a trailing space makes a different name.
  EXPECT_NE(FoldName("Template"), FoldName("Template "));
}

TEST(SheetRefRewrite, RewritesOnlyReferencesToTheSheet) {
  // The span Template:Other is quoted as one unit, 'P 1:Other', with the apostrophes around both
  // names. In A1:Template!B2 the part before the colon is a cell, so the two must be told apart.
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
      {"A1:Template!B2", "A1:'P 1'!B2"},  // a cell, not a sheet "A1"
      {"#REF!B5+Template!B5", "#REF!B5+'P 1'!B5"},
  };
  for (const auto& c : cases) {
    std::string out;
    // The name to look for is passed already folded, which is how "template!" and "TEMPLATE!"
    // match. The new name is passed plain, and the rewrite adds quotes where needed.
    bool changed = RewriteSheetRefs(c.formula, FoldName("Template"), "P 1", &out);
    if (c.expected) {
      EXPECT_TRUE(changed) << c.formula;
      EXPECT_EQ(out, c.expected) << c.formula;
    } else {
      // When nothing matches, the result is the false return; the content of out is not checked.
      EXPECT_FALSE(changed) << c.formula << " -> " << out;
    }
  }
}

TEST(SheetRefRewrite, QuotedNamesWithApostrophesAndNonAscii) {
  std::string out;
  ASSERT_TRUE(RewriteSheetRefs("'It''s'!A1+'My Sheet'!A1:B2", FoldName("it's"), "Größe", &out));
  EXPECT_EQ(out, "'Größe'!A1+'My Sheet'!A1:B2");
  // The same string is input and output here, so the formula must be read completely before the
  // result is stored. The new name Plain needs no quotes and gets none.
  ASSERT_TRUE(RewriteSheetRefs(out, FoldName("my sheet"), "Plain", &out));
  EXPECT_EQ(out, "'Größe'!A1+Plain!A1:B2");
  std::vector<std::string> names;
  CollectSheetRefs(out, &names);
  // Names come back folded, without quotes and in order of appearance, so Plain is reported as
  // "plain".
  EXPECT_EQ(names, (std::vector<std::string>{FoldName("Größe"), "plain"}));
}

TEST(SheetRefs, LeftOutAsASheetShowsItsOwnAreas) {
  struct Case {
    const char* formula;
    const char* without;
  } cases[] = {
      {"'Template'!$A$1:$AP$63", "$A$1:$AP$63"},
      {"'It''s, 1'!$A$1:$B$2,'It''s, 1'!$D$1", "$A$1:$B$2,$D$1"},
      {"P1!A1+\"P1!A1\"+[1]Other!B2", "A1+\"P1!A1\"+[1]Other!B2"},  // texts and other workbooks stay
  };
  // Removing a name takes its quotes and exclamation mark along. A comma inside the quotes, as in
  // 'It''s, 1', belongs to the name and does not separate areas.
  for (const auto& c : cases) EXPECT_EQ(WithoutSheetNames(c.formula), c.without) << c.formula;
}

TEST(SheetRefs, ErrorsAndCellsNameNoSheet) {
  struct Case {
    const char* formula;
    // The expected names are folded. A span such as Jan:Mar yields its two end sheets, and
    // references into other workbooks yield none.
    std::vector<std::string> sheets;
  } cases[] = {
      {"#REF!A1+#N/A", {}},  // a deleted sheet's reference names no sheet "REF"
      {"A1:B2:Template!C3", {"template"}},
      {"Jan:Mar!A1+'It''s'!B2", {"jan", "mar", "it's"}},
      {"[1]Template!A1+'[1]Other'!A1", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    CollectSheetRefs(c.formula, &names);
    EXPECT_EQ(names, c.sheets) << c.formula;
  }
}

TEST(SharedFormulas, RelativePartsShift) {
  struct Case {
    const char* formula;
    // How far the formula moves down and right; negative values move it up and left.
    int32_t drow, dcol;
    const char* shifted;
  } cases[] = {
      {"B5+1", 0, 1, "C5+1"},
      {"$B5+B$5+$B$5", 2, 2, "$B7+D$5+$B$5"},
      {"SUM(A1:B2)*LOG10(A1)", 1, 0, "SUM(A2:B3)*LOG10(A2)"},
      {"SUM(B42:B46)/COUNT(B42:B46)", 1, 1, "SUM(C43:C47)/COUNT(C43:C47)"},
      // Whole rows move with rows, whole columns with columns.
      {"SUM(1:1)+SUM(A:A)+A1", 1, 0, "SUM(2:2)+SUM(A:A)+A2"},
      {"SUM(1:1)+SUM(A:A)+A1", 0, 1, "SUM(1:1)+SUM(B:B)+B1"},
      {"SUM(A:B)+SUM(5:7)+SUM($A:$B)+SUM($5:$7)", 1, 1, "SUM(B:C)+SUM(6:8)+SUM($A:$B)+SUM($5:$7)"},
      {"SUM($1:2)+SUM($A:B)", 1, 1, "SUM($1:3)+SUM($A:C)"},
      // Sheet names, functions, numbers and texts that look like references.
      {"Template!A1&\"A1\"&\"1:1\"", 1, 0, "Template!A2&\"A1\"&\"1:1\""},
      {"'Template (2)'!C3+'A1 sheet'!A1", 0, 1, "'Template (2)'!D3+'A1 sheet'!B1"},
      {"'It''s B2'!B2:C3", 1, 0, "'It''s B2'!B3:C4"},
      {"LOG10(A1)*1E5+0.5+ATAN2(1,2)", 1, 0, "LOG10(A2)*1E5+0.5+ATAN2(1,2)"},
      {"Table1[[#This Row],[B2]]+B2", 1, 0, "Table1[[#This Row],[B2]]+B3"},
      {"_A1+\\A1+\xC3\x84" "B2+A1", 1, 0, "_A1+\\A1+\xC3\x84" "B2+A2"},  // names that end like a cell
      // Off the sheet.
      {"A1", -1, 0, "#REF!"},
      {"XFD1+1", 0, 1, "#REF!+1"},
      {"SUM(1:1)", -1, 0, "SUM(#REF!)"},
      {"SUM(XFD:XFD)", 0, 1, "SUM(#REF!)"},
      {"SUM(A1:B2)+SUM(B2:XFD2)", -1, 1, "SUM(#REF!)+SUM(#REF!)"},  // a range is lost as a whole
  };
  for (const auto& c : cases) {
    // Parts marked with a dollar sign stay and the rest move: $B5 shifted by (2, 2) becomes $B7,
    // and B$5 becomes D$5. In SUM(B2:XFD2) just the right end would leave the sheet, but the whole
    // range turns into one #REF!.
    EXPECT_EQ(ShiftFormula(c.formula, c.drow, c.dcol), c.shifted) << c.formula;
  }
}

TEST(SharedFormulas, ExpandedCellsShiftWholeRowsAndColumns) {
  auto parts = testing::FixtureParts();
  std::string& xml = parts["xl/worksheets/sheet1.xml"];
  // ASSERT returns from the lambda alone, so after a missed search text the test is marked as
  // failed but carries on with the XML unchanged.
  auto replace = [&xml](const std::string& from, const std::string& to) {
    const size_t at = xml.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    xml.replace(at, from.size(), to);
  };
  replace("si=\"0\">B5+1</f>", "si=\"0\">SUM(5:5)+SUM(A:A)+B5</f>");
  replace("<v>#DIV/0!</v></c>", "<v>#DIV/0!</v></c><c r=\"C8\"><f t=\"shared\" si=\"0\"/></c>");
  auto wb = Workbook::OpenBytes(testing::Pack(parts), "shared.xlsx");
  const Sheet& s = wb->sheet(0);
  // The stored formula has A:A and B5, and C7 shows B:B and C5: one column to the right, same row.
  EXPECT_EQ(s.GetCell(7, 3), CellValue::Formula("SUM(5:5)+SUM(B:B)+C5"));
  // C8 lies one row further down, so 5:5 becomes 6:6 and C5 becomes C6, while the whole column B:B
  // ignores the row shift.
  EXPECT_EQ(s.GetCell(8, 3), CellValue::Formula("SUM(6:6)+SUM(B:B)+C6"));
}

struct R1C1Case {
  const char* formula;
  // The cell that holds the formula, counted from 1; relative parts are measured from it.
  int32_t row, col;
  const char* a1;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// R1C1Case. Without it a failure would print the parameter as raw bytes.
void PrintTo(const R1C1Case& c, std::ostream* os) { *os << c.formula; }

class R1C1Test : public ::testing::TestWithParam<R1C1Case> {};

TEST_P(R1C1Test, ConvertsRelativeToTheCell) {
  const R1C1Case& c = GetParam();
  std::string out;
  ASSERT_TRUE(R1C1ToA1(c.formula, c.row, c.col, out)) << c.formula;
  // Brackets mean an offset and bare numbers an absolute position: at (5, 5), R[1]C[-1] is row 6,
  // column 4, so D6, and R2C is E$2. A row or column alone becomes a whole one, as R2 gives $2:$2.
  EXPECT_EQ(out, c.a1) << c.formula;
}

INSTANTIATE_TEST_SUITE_P(
    Formulas, R1C1Test,
    ::testing::Values(R1C1Case{"R1C1", 5, 5, "$A$1"}, R1C1Case{"R[1]C[-1]", 5, 5, "D6"},
                    R1C1Case{"RC", 5, 5, "E5"}, R1C1Case{"R2C", 5, 5, "E$2"},
                    R1C1Case{"RC3", 5, 5, "$C5"}, R1C1Case{"r[-4]c[+2]", 5, 5, "G1"},
                    R1C1Case{"SUM(R42C:R46C)/5", 47, 4, "SUM(D$42:D$46)/5"},
                    R1C1Case{"SUM(R1C1:R[1]C[1])", 5, 5, "SUM($A$1:F6)"},
                    R1C1Case{"AVERAGE(R2)", 5, 1, "AVERAGE($2:$2)"},
                    R1C1Case{"SUM(R[1]:R[3])", 5, 1, "SUM(6:8)"},
                    R1C1Case{"COUNT(C2)+C[1]", 1, 1, "COUNT($B:$B)+B:B"},
                    // Names, functions and texts that only look like references.
                    R1C1Case{"ROUND(RC[-1],2)&\"R1C1\"", 3, 3, "ROUND(B3,2)&\"R1C1\""},
                    R1C1Case{"Rates!R1C1+'R1C1 sheet'!RC", 2, 2, "Rates!$A$1+'R1C1 sheet'!B2"},
                    R1C1Case{"1E5+RC", 2, 2, "1E5+B2"}, R1C1Case{"COLUMN()", 2, 2, "COLUMN()"},
                    R1C1Case{"Table1[[#This Row],[RC]]+RC", 5, 5, "Table1[[#This Row],[RC]]+E5"}));

TEST(R1C1Formulas, RefusesReferencesOffTheSheet) {
  std::string out;
  // From A1, one row up would be row 0, and one column left, below, would be column 0.
  EXPECT_FALSE(R1C1ToA1("R[-1]C", 1, 1, out));
  EXPECT_FALSE(R1C1ToA1("RC[-1]", 1, 1, out));
  EXPECT_FALSE(R1C1ToA1("R1048577C1", 1, 1, out));
  EXPECT_FALSE(R1C1ToA1("R1C16385", 1, 1, out));
  // The last row and column are still accepted, so the refusals above start exactly one past the
  // limits.
  EXPECT_TRUE(R1C1ToA1("R1048576C16384", 1, 1, out));
  EXPECT_EQ(out, "$XFD$1048576");
}

}  // namespace
}  // namespace brenlow::xlsx
