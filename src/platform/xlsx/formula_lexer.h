// Formula text in tokens. Every walker of formula text (the shifter of shared
// formulas and pastes, the R1C1 converter, the finder and rewriter of sheet
// references) reads formulas through this one lexer, so that all of them
// agree on what is a text, a quoted name, a bracketed part, a number, an
// error, a reference or a name.
//
// The tokens cover the formula without gaps or overlaps: their texts, put
// together, give the formula back. Malformed text still lexes (an unclosed
// quote runs to the end), so a walker never has to refuse what a template
// holds.
#ifndef BRENLOW_PLATFORM_XLSX_FORMULA_LEXER_H_
#define BRENLOW_PLATFORM_XLSX_FORMULA_LEXER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brenlow::xlsx {

// How the formula writes its references.
enum class RefStyle : uint8_t { kA1, kR1C1 };

enum class TokenKind : uint8_t {
  kText,       // "a ""quoted"" text", quotes included
  kQuoted,     // 'a quoted name' that no "!" follows
  kSheet,      // the sheet part of a reference up to its "!": Sheet1!
               // 'My Sheet'!  Jan:Mar!  [1]Sheet1!  '[1]Sheet 1'!
  kBracketed,  // [1] of another workbook, [[#This Row],[B2]] of a table
  kNumber,     // 1  0.5  1E5
  kError,      // #REF!  #N/A  #DIV/0!
  kCell,       // A1 style only: B5  $B$5
  kRows,       // A1 style only: 5:7  $5:$7
  kColumns,    // A1 style only: A:C  $A:$C
  kR1C1,       // R1C1 style only: R1C1  R[1]C[-1]  RC  R2  C[1]  R2:R[1]
  kName,       // a function, defined name or constant: SUM  LOG10  Rates  TRUE
  kOther,      // one character: an operator, parenthesis, separator, blank, "$"
};

struct Token {
  TokenKind kind = TokenKind::kOther;
  std::string_view text;  // a view into the formula
};

class FormulaLexer {
 public:
  FormulaLexer(std::string_view formula, RefStyle style) : s_(formula), style_(style) {}

  // The next token; false at the end of the formula.
  bool Next(Token* token);

 private:
  TokenKind Lex();
  bool LexA1Reference(TokenKind* kind);
  bool LexR1C1Reference();
  bool LexError();
  bool SheetFollowsName();
  bool SheetFollowsBook();
  bool At(size_t i, char c) const { return i < s_.size() && s_[i] == c; }

  std::string_view s_;
  RefStyle style_;
  size_t i_ = 0;
  // A name right after a sheet is that sheet's cell or name ("Sheet1!A1:
  // Sheet2!B2" holds no sheet "A1:Sheet2"), never another sheet.
  bool after_sheet_ = false;
};

// The sheet names a kSheet token holds, quotes undone: `first`, and `last`
// too for a 3-D reference. `external` when they are another workbook's.
struct SheetNames {
  std::string first, last;
  bool three_d = false;
  bool external = false;
};
SheetNames SheetNamesOf(std::string_view sheet_token);

// A reference to one sheet's cell or block of cells, as a chart series
// holds it ("'PCS'!$D$21:$D$30"): the sheet's name, quotes undone, and the
// cells ("$D$21:$D$30"); nullopt for anything else (another workbook,
// several sheets, a name, a formula).
struct SheetCells {
  std::string sheet;
  std::string cells;
};
std::optional<SheetCells> SheetCellsOf(std::string_view ref);

}  // namespace brenlow::xlsx

#endif  // BRENLOW_PLATFORM_XLSX_FORMULA_LEXER_H_
