/*
 * Checks how a wanted text becomes a sheet name that fits 31 UTF-16 units and clashes with no name
 * in use. Cases run through one helper, which puts a list of taken names behind the callback that
 * the function asks about each candidate. The expected texts show the repairs: forbidden
 * characters replaced, outer apostrophes and control characters dropped, long names cut. A clash
 * then adds a numbered suffix, for which the name is shortened again.
 */
#include "sheet_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "spreadsheet/sheet_names.h"

namespace brenlow::exports {
namespace {

// The callback compares with SameSheetName rather than ==, so "DIAMETER" in the list blocks
// "Diameter". Both lambdas capture by reference, which is fine as long as the callback is used
// within this call.
std::string Valid(const std::string& wanted, const std::vector<std::string>& taken) {
  return ValidSheetName(wanted, [&](std::string_view name) {
    return std::any_of(taken.begin(), taken.end(),
                       [&](const std::string& t) { return spreadsheet::SameSheetName(t, name); });
  });
}

struct NameCase {
  std::string wanted;
  std::vector<std::string> taken;
  std::string expected;
};

TEST(ValidSheetName, MakesNamesTheSpreadsheetAccepts) {
  const std::string thirty_one(31, 'x');
  // A text with nothing usable left gives an empty name, not an invented one. "History" gets "
  // (2)" although nothing is taken, because that name counts as reserved.
  const NameCase cases[] = {
      {"Diameter", {}, "Diameter"},
      {"a:b\\c/d?e*f[g]h", {}, "a_b_c_d_e_f_g_h"},
      {"''Bore'", {}, "Bore"},
      {"'it''s'", {}, "it''s"},
      {"'''", {}, ""},
      {"", {}, ""},
      {"abcdefghijklmnopqrstuvwxyz0123456789", {}, "abcdefghijklmnopqrstuvwxyz01234"},
      // A cut that leaves an apostrophe at the end drops it as well.
      {"abcdefghijklmnopqrstuvwxyz0123'56", {}, "abcdefghijklmnopqrstuvwxyz0123"},
      // Characters, not bytes, and the spreadsheet counts beyond-BMP ones twice.
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9",
       {},
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
      {std::string(30, 'a') + "\xF0\x9F\x98\x80", {}, std::string(30, 'a')},
      {"Diameter", {"DIAMETER"}, "Diameter (2)"},
      {"Diameter", {"diameter", "Diameter (2)"}, "Diameter (3)"},
      {"\xC3\x84ussere", {"\xC3\xA4ussere"}, "\xC3\x84ussere (2)"},
      {thirty_one, {thirty_one}, std::string(27, 'x') + " (2)"},
      {thirty_one, {thirty_one, std::string(27, 'x') + " (2)"}, std::string(27, 'x') + " (3)"},
      {"History", {}, "History (2)"},
      // Control characters (C0, DEL, C1) go; bytes that are no UTF-8, a
      // surrogate and U+FFFF become U+FFFD.
      {"Bo\tre\n\x01\x7F\xC2\x85", {}, "Bore"},
      {"\x01\x1F", {}, ""},
      // A stray byte and an overlong NUL, one U+FFFD each.
      {"Bore \xFF\xC0\x80", {}, "Bore \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a\xED\xA0\x80" "b\xEF\xBF\xBF", {}, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"\xC3\xA9t\xC3", {}, "\xC3\xA9t\xEF\xBF\xBD"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(Valid(c.wanted, c.taken), c.expected) << c.wanted;
  }
}

TEST(ValidSheetName, SuffixRunsPastNine) {
  std::vector<std::string> taken = {"Bore"};
  // Takes 2 to 10, so the first free number is 11.
  for (int n = 2; n <= 10; ++n) taken.push_back("Bore (" + std::to_string(n) + ")");
  EXPECT_EQ(Valid("Bore", taken), "Bore (11)");
  const std::string thirty_one(31, 'y');
  taken = {thirty_one};
  for (int n = 2; n <= 9; ++n) taken.push_back(std::string(27, 'y') + " (" + std::to_string(n) + ")");
  // " (10)" is five characters, one more than " (9)", so 26 letters stay instead of 27 to keep the
  // total at 31.
  EXPECT_EQ(Valid(thirty_one, taken), std::string(26, 'y') + " (10)");
}

}  // namespace
}  // namespace brenlow::exports
