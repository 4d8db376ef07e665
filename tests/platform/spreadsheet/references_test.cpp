#include "platform/spreadsheet/references.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace brenlow::spreadsheet {
namespace {

TEST(AddressTest, AbsoluteAddressOfCellAndBlock) {
  EXPECT_EQ(AbsoluteAddress(Area{6, 2, 6, 2}), "$B$6");
  EXPECT_EQ(AbsoluteAddress(Area{6, 2, 6, 3}), "$B$6:$C$6");
  EXPECT_EQ(AbsoluteAddress(Area{58, 2, 58, 41}), "$B$58:$AO$58");
  EXPECT_EQ(AbsoluteAddress(Area{1048576, 16384, 1048576, 16384}), "$XFD$1048576");
  std::string s;
  AppendColumnLetters(s, 26);
  AppendColumnLetters(s, 27);
  AppendColumnLetters(s, 702);
  AppendColumnLetters(s, 703);
  EXPECT_EQ(s, "ZAAZZAAA");
}

struct R1C1Case {
  const char* formula;
  int32_t row, col;
  const char* a1;
};

void PrintTo(const R1C1Case& c, std::ostream* os) { *os << c.formula; }

class R1C1Test : public testing::TestWithParam<R1C1Case> {};

TEST_P(R1C1Test, ConvertsRelativeToTheCell) {
  const R1C1Case& c = GetParam();
  std::string out;
  ASSERT_TRUE(R1C1ToA1(c.formula, c.row, c.col, out)) << c.formula;
  EXPECT_EQ(out, c.a1) << c.formula;
}

INSTANTIATE_TEST_SUITE_P(
    Formulas, R1C1Test,
    testing::Values(R1C1Case{"R1C1", 5, 5, "$A$1"}, R1C1Case{"R[1]C[-1]", 5, 5, "D6"},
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
                    R1C1Case{"1E5+RC", 2, 2, "1E5+B2"}, R1C1Case{"COLUMN()", 2, 2, "COLUMN()"}));

TEST(R1C1Test, RefusesReferencesOffTheSheet) {
  std::string out;
  EXPECT_FALSE(R1C1ToA1("R[-1]C", 1, 1, out));
  EXPECT_FALSE(R1C1ToA1("RC[-1]", 1, 1, out));
  EXPECT_FALSE(R1C1ToA1("R1048577C1", 1, 1, out));
  EXPECT_FALSE(R1C1ToA1("R1C16385", 1, 1, out));
  EXPECT_TRUE(R1C1ToA1("R1048576C16384", 1, 1, out));
  EXPECT_EQ(out, "$XFD$1048576");
}

TEST(ShiftA1FormulaTest, ShiftsRelativePartsOnly) {
  EXPECT_EQ(ShiftA1Formula("B58+$B58+B$58+$B$58", 0, 2), "D58+$B58+D$58+$B$58");
  EXPECT_EQ(ShiftA1Formula("SUM(B42:B46)/COUNT(B42:B46)", 1, 1), "SUM(C43:C47)/COUNT(C43:C47)");
  EXPECT_EQ(ShiftA1Formula("SUM(A:B)+SUM(5:7)+SUM($A:$B)", 1, 1), "SUM(B:C)+SUM(6:8)+SUM($A:$B)");
  // Functions, numbers, names and texts stay as they are.
  EXPECT_EQ(ShiftA1Formula("LOG10(A1)*1E5+\"A1\"&Template!A1", 1, 0),
            "LOG10(A2)*1E5+\"A1\"&Template!A2");
  EXPECT_EQ(ShiftA1Formula("'Template (2)'!C3", 0, 1), "'Template (2)'!D3");
  EXPECT_EQ(ShiftA1Formula("A1", -1, 0), "#REF!");
  EXPECT_EQ(ShiftA1Formula("XFD1+1", 0, 1), "#REF!+1");
}

}  // namespace
}  // namespace brenlow::spreadsheet
