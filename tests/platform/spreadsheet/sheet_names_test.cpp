/*
 * Checks the rules for sheet names: which are valid, when two count as the same, how they are cut
 * to a length and how a copy is numbered. Lengths are counted in UTF-16 units, not bytes, with a
 * limit of 31. Comparison ignores case, and CopyName relies on its caller's predicate to say which
 * names are in use, so the tests pass one built on SameSheetName.
 */
#include "spreadsheet/sheet_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace brenlow::spreadsheet {
namespace {

TEST(SheetNameTest, ValidNames) {
  for (const char* ok : {"Template", "D1 - Diameter", "It's", "Histories", "History 2"}) {
    EXPECT_TRUE(IsValidSheetName(ok)) << ok;
  }
  EXPECT_TRUE(IsValidSheetName(std::string(31, 'x')));
  // 31 characters of two bytes each are still 31 characters.
  std::string umlauts;
  for (int i = 0; i < 31; ++i) umlauts += "\xC3\xA4";
  EXPECT_TRUE(IsValidSheetName(umlauts));
}

TEST(SheetNameTest, InvalidNames) {
  // "History" is refused in any case, but only as the whole name: "Histories" and "History 2" pass
  // above. An apostrophe is refused at either end, while "It's" is valid.
  for (const char* bad : {"", "a:b", "a\\b", "a/b", "a?b", "a*b", "a[b", "a]b", "'lead", "trail'",
                          "History", "HISTORY", "history"}) {
    EXPECT_FALSE(IsValidSheetName(bad)) << bad;
  }
  EXPECT_FALSE(IsValidSheetName(std::string(32, 'x')));
  // A character outside the basic plane counts twice, as the spreadsheet counts it.
  EXPECT_FALSE(IsValidSheetName(std::string(30, 'x') + "\xF0\x9F\x98\x80"));
}

TEST(SheetNameTest, ComparesWithoutRegardToCase) {
  EXPECT_TRUE(SameSheetName("Template (2)", "TEMPLATE (2)"));
  EXPECT_TRUE(SameSheetName("Durchmesser \xC3\x84", "durchmesser \xC3\xA4"));  // Ä, ä
  EXPECT_TRUE(SameSheetName("\xD0\x94", "\xD0\xB4"));                        // Cyrillic De
  // A trailing space counts, so these are two different names.
  EXPECT_FALSE(SameSheetName("Template", "Template "));
  EXPECT_FALSE(SameSheetName("a", "b"));
}

TEST(SheetNameTest, PrefixesNeverSplitACharacter) {
  EXPECT_EQ(SheetNamePrefix("abc", 2), "ab");
  // The limit counts units: "a" and the umlaut are two units though they take three bytes, so both
  // fit.
  EXPECT_EQ(SheetNamePrefix("a\xC3\xA4" "b", 2), "a\xC3\xA4");
  // A character outside the basic plane takes two units: it goes whole or not at all.
  EXPECT_EQ(SheetNamePrefix("a\xF0\x9F\x98\x80", 2), "a");
  EXPECT_EQ(SheetNamePrefix("a\xF0\x9F\x98\x80", 3), "a\xF0\x9F\x98\x80");
}

TEST(SheetNameTest, LookupKeysAgreeWithTheComparison) {
  // The list mixes names differing only in case with malformed UTF-8, such as a lone lead byte and
  // a character cut short. The lone byte C0 stands beside the valid letter U+00E0, whose capital
  // is U+00C0, so reading stray bytes as characters in just one of the two functions would show
  // up.
  const char* names[] = {"Template (2)", "TEMPLATE (2)", "template (2) ", "Durchmesser \xC3\x84",
                         "durchmesser \xC3\xA4", "\xD0\x94", "\xD0\xB4", "\xC3\xA0", "\xC0",
                         "\xC3", "\xC3\xA4x", "\xF0\x9F\x98\x80", "\xF0\x9F\x98", "a", "A", "b", ""};
  for (const char* a : names) {
    for (const char* b : names) {
      // Equal keys must mean equal names and the reverse, over all 289 ordered pairs. Otherwise a
      // lookup by folded key would miss a sheet or find the wrong one.
      EXPECT_EQ(xlsx::FoldName(a) == xlsx::FoldName(b), SameSheetName(a, b)) << a << " / " << b;
    }
  }
}

TEST(CopyNameTest, NextFreeNumberWithoutRegardToCase) {
  std::set<std::string> taken = {"Template"};
  // Captures the set by reference, so the later insert and erase change what CopyName sees.
  auto is_taken = [&](std::string_view n) {
    for (const auto& t : taken) {
      if (SameSheetName(t, n)) return true;
    }
    return false;
  };
  EXPECT_EQ(CopyName("Template", is_taken), "Template (2)");
  taken.insert("TEMPLATE (2)");
  EXPECT_EQ(CopyName("Template", is_taken), "Template (3)");
  // A copy of a copy counts on from the base name.
  EXPECT_EQ(CopyName("Template (2)", is_taken), "Template (3)");
  taken.erase("TEMPLATE (2)");
  EXPECT_EQ(CopyName("Template", is_taken), "Template (2)");
}

TEST(CopyNameTest, LongNamesAreShortenedBeforeTheNumber) {
  const std::string base(31, 'L');
  const std::string copy = CopyName(base, [](std::string_view) { return false; });
  // The suffix " (2)" takes 4 of the 31 units, which leaves 27 for the base.
  EXPECT_EQ(copy, std::string(27, 'L') + " (2)");
  // Shortening never splits a character.
  std::string wide;
  for (int i = 0; i < 31; ++i) wide += "\xC3\xA4";
  const std::string wide_copy = CopyName(wide, [](std::string_view) { return false; });
  // Here 27 umlauts and the 4-unit suffix make 31 units, though the text is 58 bytes long.
  EXPECT_EQ(SheetNameLength(wide_copy), 31);
  EXPECT_TRUE(IsValidSheetName(wide_copy));
}

}  // namespace
}  // namespace brenlow::spreadsheet
