/*
 * Checks how a number is rounded to a given count of decimals as text, as a value read under
 * regional settings, and as a value with halves going to the even digit. One table runs the same
 * inputs through these forms, so their differences on halves stand side by side. Further tests
 * feed texts in, including texts the formatter itself produces, and expect the same number or text
 * back. Error numbers are compared through ErrorOf, where 0 means that nothing was raised.
 */
#include "stats/value_forms.h"

#include <gtest/gtest.h>

#include <limits>

#include "brenlow/error.h"
#include "value/convert.h"
#include "support/error_of.h"

namespace brenlow::stats {
namespace {

const RegionalSettings kEnglish = RegionalSettings::English();
const RegionalSettings kComma = RegionalSettings::DecimalComma();

using test::ErrorOf;

// One value at one precision in every form; the texts under English and
// decimal-comma settings.
struct FormCase {
  double v;
  int p;
  const char* english;
  const char* comma;
  // Expected from PrecisionRound under both settings: halves go away from zero, as in the texts,
  // so -2.5 at 0 decimals gives -3.
  double rounded;
  // Expected from EvenRound: a half goes to the even neighbour, so 0.125 at 2 decimals gives 0.12
  // but 0.375 gives 0.38. The half is judged on the 15-digit form: 1.005 is stored slightly low,
  // yet counts as a half and goes to 1.00.
  double even;
};

TEST(ValueFormsTest, HalvesNegativesAndTheFifteenDigitForm) {
  const FormCase cases[] = {
      {0.25, 1, "0.3", "0,3", 0.3, 0.2},
      {-0.0625, 3, "-0.063", "-0,063", -0.063, -0.062},
      {0.125, 2, "0.13", "0,13", 0.13, 0.12},
      {0.375, 2, "0.38", "0,38", 0.38, 0.38},
      {2.5, 0, "3", "3", 3, 2},
      {3.5, 0, "4", "4", 4, 4},
      {-2.5, 0, "-3", "-3", -3, -2},
      // Just below the half in binary, a half in the 15-digit form.
      {2.675, 2, "2.68", "2,68", 2.68, 2.68},
      {1.005, 2, "1.01", "1,01", 1.01, 1.0},
      {1.5, 3, "1.500", "1,500", 1.5, 1.5},
      {1234.5, 2, "1234.50", "1234,50", 1234.5, 1234.5},
      {1234567.891, 2, "1234567.89", "1234567,89", 1234567.89, 1234567.89},
      {2.5, 1, "2.5", "2,5", 2.5, 2.5},
      {9.995, 2, "10.00", "10,00", 10, 10},
      {-0.0004, 3, "0.000", "0,000", 0, 0},
      {0.0004, 3, "0.000", "0,000", 0, 0},
      {0.0005, 3, "0.001", "0,001", 0.001, 0},
      {0.00005, 3, "0.000", "0,000", 0, 0},
      {-74.01431, 3, "-74.014", "-74,014", -74.014, -74.014},
      {1e20, 1, "100000000000000000000.0", "100000000000000000000,0", 1e20, 1e20},
      {74.00118, 5, "74.00118", "74,00118", 74.00118, 74.00118},
  };
  // The separator may change only the text, so the rounded value must agree under both settings.
  // EvenRound takes no settings and is checked once per row.
  for (const auto& c : cases) {
    EXPECT_EQ(PrecisionText(c.v, c.p, kEnglish), c.english) << c.v << " P=" << c.p;
    EXPECT_EQ(PrecisionText(c.v, c.p, kComma), c.comma) << c.v << " P=" << c.p;
    // This comparison treats 0 and -0 as equal, so for -0.0004 only the text checks show that the
    // minus sign is gone.
    EXPECT_DOUBLE_EQ(PrecisionRound(c.v, c.p, kEnglish), c.rounded) << c.v << " P=" << c.p;
    EXPECT_DOUBLE_EQ(PrecisionRound(c.v, c.p, kComma), c.rounded) << c.v << " P=" << c.p;
    EXPECT_DOUBLE_EQ(EvenRound(c.v, c.p), c.even) << c.v << " P=" << c.p;
  }
}

TEST(ValueFormsTest, RoundingBeyondTheLargestDoubleOverflows) {
  // Its 15-digit form is 1.79769313486232e308, above the actual 1.7976931348623157e308, so even a
  // finite input can overflow here.
  const double max = std::numeric_limits<double>::max();
  // The 15-digit form of the largest double rounds up past it.
  EXPECT_EQ(ErrorOf([&] { EvenRound(max, 2); }), errc::kOverflow);
  EXPECT_EQ(ErrorOf([&] { EvenRound(-max, 0); }), errc::kOverflow);
  EXPECT_EQ(ErrorOf([&] { PrecisionRound(max, 2, kEnglish); }), errc::kOverflow);
  EXPECT_EQ(ErrorOf([&] { EvenRound(std::numeric_limits<double>::infinity(), 2); }),
            errc::kOverflow);
  // Just inside the range the value comes back.
  EXPECT_DOUBLE_EQ(EvenRound(1.5e308, 2), 1.5e308);
  EXPECT_DOUBLE_EQ(EvenRound(-1.5e308, 0), -1.5e308);
}

TEST(ValueFormsTest, TextsAreReadUnderTheSettingsThenCut) {
  EXPECT_EQ(PrecisionText(std::string_view("12.3"), 3, kEnglish), "12.300");
  EXPECT_EQ(PrecisionText(std::string_view(" 12,3 "), 3, kComma), "12,300");
  EXPECT_EQ(PrecisionText(std::string_view("10.0004"), 3, kEnglish), "10.000");
  EXPECT_EQ(GroupedPrecisionText("1234567.891", 2, kEnglish), "1,234,567.89");
  EXPECT_EQ(GroupedPrecisionText("1234567,891", 2, kComma), "1.234.567,89");
  // Grouping has to follow rounding: -999.995 carries to -1000.00 and only then gains a separator.
  EXPECT_EQ(GroupedPrecisionText("-999.995", 2, kEnglish), "-1,000.00");
  // A grouped text is read back as the same number.
  EXPECT_EQ(PrecisionText(std::string_view("1,234,567.89"), 2, kEnglish), "1234567.89");
  EXPECT_EQ(PrecisionText(std::string_view("1.234.567,89"), 1, kComma), "1234567,9");
  // Empty and blank texts are errors, not zero, and a second decimal point makes the whole text
  // invalid instead of ending the number early.
  for (const char* bad : {"", "  ", "abc", "1.2.3"}) {
    EXPECT_EQ(ErrorOf([&] { PrecisionText(std::string_view(bad), 2, kEnglish); }),
              errc::kTypeMismatch)
        << bad;
    EXPECT_EQ(ErrorOf([&] { GroupedPrecisionText(bad, 2, kEnglish); }), errc::kTypeMismatch);
  }
}

TEST(ValueFormsTest, RegionalNegativeFormAndLeadingZeroReadBack) {
  using F = RegionalSettings::NegativeForm;
  // The text must come out of v at 2 decimals and also read back under the same settings. The last
  // row rounds to zero and therefore loses its parentheses.
  struct Case { F form; bool leading_zero; double v; const char* text; };
  const Case cases[] = {
      {F::kParentheses, true, -0.5, "(0.50)"},
      {F::kLeadingMinusSpace, false, -0.5, "- .50"},
      {F::kTrailingMinus, true, -1234.5, "1234.50-"},
      {F::kTrailingSpaceMinus, false, 0.25, ".25"},
      {F::kParentheses, false, -0.001, ".00"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row keeps one row's sign form and leading zero out of the next.
    RegionalSettings r = kEnglish;
    r.negative_form = c.form;
    r.leading_zero = c.leading_zero;
    EXPECT_EQ(PrecisionText(c.v, 2, r), c.text);
    EXPECT_DOUBLE_EQ(PrecisionRound(c.v, 2, r), ParseNumber(c.text, r));
    // Formatting its own output must change nothing, whichever side the sign is on.
    EXPECT_EQ(PrecisionText(std::string_view(c.text), 2, r), c.text);
  }
  RegionalSettings paren = kEnglish;
  paren.negative_form = F::kParentheses;
  // The input carries a plain leading minus, which is still read when the settings write negatives
  // in parentheses.
  EXPECT_EQ(GroupedPrecisionText("-1234.5", 1, paren), "(1,234.5)");
}

TEST(WorkingPrecisionTest, ReadAnewFromTheText) {
  EXPECT_EQ(WorkingPrecision("3", kEnglish), 3);
  EXPECT_EQ(WorkingPrecision(" 1 ", kComma), 1);
  // A negative precision is raised to 0, whereas an oversized one such as 1000 below is an error
  // and is not cut down to a limit.
  EXPECT_EQ(WorkingPrecision("-2", kEnglish), 0);
  EXPECT_EQ(ErrorOf([] { WorkingPrecision("", kEnglish); }), errc::kTypeMismatch);
  EXPECT_EQ(ErrorOf([] { WorkingPrecision("x", kEnglish); }), errc::kTypeMismatch);
  EXPECT_EQ(ErrorOf([] { WorkingPrecision("1000", kEnglish); }), errc::kOverflow);
}

}  // namespace
}  // namespace brenlow::stats
