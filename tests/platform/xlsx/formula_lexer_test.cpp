/*
 * Tests how FormulaLexer cuts a formula into tokens under the A1 and R1C1 styles, and how
 * SheetNamesOf takes a sheet prefix apart. Lex gathers the tokens into pairs of kind and text,
 * which most tests compare with a full expected list. One test only joins the texts again, to show
 * that nothing of the input is lost.
 */
#include "formula_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace brenlow::xlsx {
namespace {

using Tokens = std::vector<std::pair<TokenKind, std::string>>;

// Copies each text into a string of its own, so the list does not depend on the lexer or the
// formula after the return.
Tokens Lex(std::string_view formula, RefStyle style) {
  Tokens out;
  FormulaLexer lexer(formula, style);
  for (Token t; lexer.Next(&t);) out.emplace_back(t.kind, std::string(t.text));
  return out;
}

using enum TokenKind;

TEST(FormulaLexer, ReadsEveryKindOfA1Token) {
  EXPECT_EQ(Lex("SUM('My Sheet'!$A$1:B2,Jan:Mar!5:7,[1]Data!A:C)", RefStyle::kA1),
            (Tokens{{kName, "SUM"}, {kOther, "("}, {kSheet, "'My Sheet'!"}, {kCell, "$A$1"}, {kOther, ":"},
                    {kCell, "B2"}, {kOther, ","}, {kSheet, "Jan:Mar!"}, {kRows, "5:7"}, {kOther, ","},
                    {kSheet, "[1]Data!"}, {kColumns, "A:C"}, {kOther, ")"}}));
  // LOG10 has the shape of a cell address, but in front of a parenthesis it must be a name. The
  // doubled quotes stay in the text token as written.
  EXPECT_EQ(Lex("\"A1\"\"B2\"&'x'+1E5-#REF!A1+Table1[[#This Row],[B2]]*LOG10(_A1)", RefStyle::kA1),
            (Tokens{{kText, "\"A1\"\"B2\""}, {kOther, "&"}, {kQuoted, "'x'"}, {kOther, "+"}, {kNumber, "1E5"},
                    {kOther, "-"}, {kError, "#REF!"}, {kCell, "A1"}, {kOther, "+"}, {kName, "Table1"},
                    {kBracketed, "[[#This Row],[B2]]"}, {kOther, "*"}, {kName, "LOG10"}, {kOther, "("},
                    {kName, "_A1"}, {kOther, ")"}}));
}

TEST(FormulaLexer, WhatFollowsASheetIsItsCellOrNameNeverAnotherSheet) {
  // "Rate:Sheet2!" looks like the 3-D prefix "Jan:Mar!", but after "Sheet1!" it has to be split.
  EXPECT_EQ(Lex("Sheet1!Rate:Sheet2!B2", RefStyle::kA1),
            (Tokens{{kSheet, "Sheet1!"}, {kName, "Rate"}, {kOther, ":"}, {kSheet, "Sheet2!"}, {kCell, "B2"}}));
  // A cell is no sheet name: that one would be quoted.
  EXPECT_EQ(Lex("A1:Sheet2!B2", RefStyle::kA1),
            (Tokens{{kCell, "A1"}, {kOther, ":"}, {kSheet, "Sheet2!"}, {kCell, "B2"}}));
}

TEST(FormulaLexer, ReadsR1C1ReferencesOnlyInR1C1Style) {
  EXPECT_EQ(Lex("R[1]C[-1]+R2:R[1]+Rates!RC*C2:R3", RefStyle::kR1C1),
            (Tokens{{kR1C1, "R[1]C[-1]"}, {kOther, "+"}, {kR1C1, "R2:R[1]"}, {kOther, "+"}, {kSheet, "Rates!"},
                    {kR1C1, "RC"}, {kOther, "*"}, {kR1C1, "C2"}, {kOther, ":"}, {kR1C1, "R3"}}));
  // The same spellings are plain names in A1 style.
  EXPECT_EQ(Lex("RC+ROUND(R1C1)", RefStyle::kA1),
            (Tokens{{kName, "RC"}, {kOther, "+"}, {kName, "ROUND"}, {kOther, "("}, {kName, "R1C1"}, {kOther, ")"}}));
}

TEST(FormulaLexer, TokensGiveBackEvenMalformedFormulas) {
  // The last input is a lone lead byte of a UTF-8 sequence, which must come back unchanged too.
  for (const char* f : {"'open", "\"open", "[1", "Table1[[#Data]", "$", "A1:", "Sheet1!", "#REF", "R[", "1E", "\xC3"}) {
    for (RefStyle style : {RefStyle::kA1, RefStyle::kR1C1}) {
      std::string joined;
      for (const auto& [kind, text] : Lex(f, style)) joined += text;
      EXPECT_EQ(joined, f);
    }
  }
}

TEST(FormulaLexer, SheetNamesUndoQuotesAndSplitThreeD) {
  struct Case {
    const char* token;
    const char* first;
    const char* last;
    bool external;
  } cases[] = {
      {"Sheet1!", "Sheet1", "", false},
      {"'It''s'!", "It's", "", false},
      {"Jan:Mar!", "Jan", "Mar", false},
      {"'My Jan:My Mar'!", "My Jan", "My Mar", false},
      {"[1]Sheet1!", "[1]Sheet1", "", true},
      {"'[1]My Sheet'!", "[1]My Sheet", "", true},
  };
  for (const auto& c : cases) {
    // The prefix [1] of another workbook stays part of the first name, even when the quotes around
    // it are removed.
    const SheetNames n = SheetNamesOf(c.token);
    EXPECT_EQ(n.first, c.first) << c.token;
    EXPECT_EQ(n.last, c.last) << c.token;
    // A prefix is 3-D exactly when the case gives a last sheet.
    EXPECT_EQ(n.three_d, *c.last != '\0') << c.token;
    EXPECT_EQ(n.external, c.external) << c.token;
  }
}

}  // namespace
}  // namespace brenlow::xlsx
