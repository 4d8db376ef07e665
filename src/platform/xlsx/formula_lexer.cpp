#include "formula_lexer.h"

#include "cell_refs.h"

#include <vector>

namespace brenlow::xlsx {
namespace {

// Names start with a letter, "_" or "\" (or any byte of a non-ASCII
// character) and go on with digits and points too.
bool IsNameStart(char c) {
  return IsAsciiLetter(c) || c == '_' || c == '\\' || static_cast<unsigned char>(c) >= 0x80;
}
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c) || c == '.'; }

// A reference ends where no name goes on: "LOG10(" is a function, "Rates"
// a name, "A1!" a sheet.
bool EndsReference(std::string_view s, size_t i) {
  return i >= s.size() || !(IsNameChar(s[i]) || s[i] == '(' || s[i] == '!');
}

size_t NameEnd(std::string_view s, size_t i) {
  while (i < s.size() && IsNameChar(s[i])) ++i;
  return i;
}

// Past a quoted run that starts at s[i] (a text or a quoted name), doubled
// quotes included.
size_t QuotedEnd(std::string_view s, size_t i) {
  const char q = s[i++];
  while (i < s.size()) {
    if (s[i] != q) {
      ++i;
    } else if (i + 1 < s.size() && s[i + 1] == q) {
      i += 2;
    } else {
      return i + 1;
    }
  }
  return i;
}

// Past a bracketed run that starts at s[i], nested brackets included.
size_t BracketedEnd(std::string_view s, size_t i) {
  int depth = 0;
  while (i < s.size()) {
    if (s[i] == '[') ++depth;
    if (s[i++] == ']' && --depth == 0) break;
  }
  return i;
}

// Past a number literal (digits, point, exponent), so that "1E5" is never
// read as a cell.
size_t NumberEnd(std::string_view s, size_t i) {
  while (i < s.size() && (IsDigit(s[i]) || s[i] == '.')) ++i;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && IsDigit(s[j])) {
      while (j < s.size() && IsDigit(s[j])) ++j;
      i = j;
    }
  }
  return i;
}

constexpr std::string_view kErrors[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",   "#NAME?",
                                        "#NUM!",  "#N/A",    "#SPILL!", "#CALC!", "#GETTING_DATA"};

}  // namespace

bool FormulaLexer::Next(Token* token) {
  if (i_ >= s_.size()) return false;
  const size_t begin = i_;
  token->kind = Lex();
  token->text = s_.substr(begin, i_ - begin);
  after_sheet_ = token->kind == TokenKind::kSheet;
  return true;
}

TokenKind FormulaLexer::Lex() {
  const char c = s_[i_];
  if (c == '"') {
    i_ = QuotedEnd(s_, i_);
    return TokenKind::kText;
  }
  if (c == '\'') {
    i_ = QuotedEnd(s_, i_);
    if (!At(i_, '!')) return TokenKind::kQuoted;
    ++i_;
    return TokenKind::kSheet;
  }
  if (c == '[') {
    i_ = BracketedEnd(s_, i_);
    return SheetFollowsBook() ? TokenKind::kSheet : TokenKind::kBracketed;
  }
  if (c == '#' && LexError()) return TokenKind::kError;
  TokenKind kind = TokenKind::kOther;
  if (style_ == RefStyle::kA1 && LexA1Reference(&kind)) return kind;
  if (style_ == RefStyle::kR1C1 && LexR1C1Reference()) return TokenKind::kR1C1;
  if (IsDigit(c)) {
    i_ = NumberEnd(s_, i_);
    return TokenKind::kNumber;
  }
  if (IsNameStart(c)) {
    i_ = NameEnd(s_, i_);
    return !after_sheet_ && SheetFollowsName() ? TokenKind::kSheet : TokenKind::kName;
  }
  ++i_;
  return TokenKind::kOther;
}

bool FormulaLexer::LexError() {
  for (std::string_view e : kErrors) {
    if (s_.substr(i_, e.size()) == e) {
      i_ += e.size();
      return true;
    }
  }
  return false;
}

// A cell, whole rows or whole columns at i_, each end with or without "$".
bool FormulaLexer::LexA1Reference(TokenKind* kind) {
  const bool dollar = s_[i_] == '$';
  const char lead = dollar && i_ + 1 < s_.size() ? s_[i_ + 1] : s_[i_];
  A1Part a, b;
  size_t j = i_;
  if (IsDigit(lead)) {
    if (!ReadA1Row(s_, j, a) || !At(j, ':') || !ReadA1Row(s_, ++j, b) || !EndsReference(s_, j)) return false;
    *kind = TokenKind::kRows;
  } else if (IsAsciiLetter(lead)) {
    if (!ReadA1Column(s_, j, a)) return false;
    size_t k = j;
    if (ReadA1Row(s_, k, b) && EndsReference(s_, k)) {
      *kind = TokenKind::kCell;
      j = k;
    } else if (At(j, ':') && ReadA1Column(s_, ++j, b) && EndsReference(s_, j)) {
      *kind = TokenKind::kColumns;
    } else {
      return false;
    }
  } else {
    return false;
  }
  i_ = j;
  return true;
}

// A reference at i_; a whole row or column goes on to the other end of its
// span ("R2:R[1]") when one of the same kind follows.
bool FormulaLexer::LexR1C1Reference() {
  R1C1Ref first, last;
  size_t j = i_;
  if (!ReadR1C1Ref(s_, j, first) || !EndsReference(s_, j)) return false;
  i_ = j;
  if ((first.RowOnly() || first.ColumnOnly()) && At(j, ':') && ReadR1C1Ref(s_, ++j, last) &&
      EndsReference(s_, j) && last.RowOnly() == first.RowOnly() && last.ColumnOnly() == first.ColumnOnly()) {
    i_ = j;
  }
  return true;
}

// After a name: "!" (Sheet1!), or ":" and a second name and "!" (Jan:Mar!).
bool FormulaLexer::SheetFollowsName() {
  size_t j = i_;
  if (At(j, ':') && j + 1 < s_.size() && IsNameStart(s_[j + 1])) j = NameEnd(s_, j + 1);
  if (!At(j, '!')) return false;
  i_ = j + 1;
  return true;
}

// After another workbook's "[1]": its sheet (or sheets) and "!", or just
// "!" before one of its names.
bool FormulaLexer::SheetFollowsBook() {
  size_t j = NameEnd(s_, i_);
  if (j > i_ && At(j, ':')) j = NameEnd(s_, j + 1);
  if (!At(j, '!')) return false;
  i_ = j + 1;
  return true;
}

SheetNames SheetNamesOf(std::string_view t) {
  if (!t.empty() && t.back() == '!') t.remove_suffix(1);
  std::string names;
  if (!t.empty() && t.front() == '\'') {
    for (size_t i = 1; i < t.size(); ++i) {
      if (t[i] == '\'' && (i + 1 == t.size() || t[++i] != '\'')) break;
      names.push_back(t[i]);
    }
  } else {
    names = t;
  }
  SheetNames n;
  n.external = !names.empty() && names.front() == '[';
  const size_t colon = names.find(':');
  n.three_d = colon != std::string::npos;
  n.first = n.three_d ? names.substr(0, colon) : names;
  if (n.three_d) n.last = names.substr(colon + 1);
  return n;
}

std::optional<SheetCells> SheetCellsOf(std::string_view ref) {
  std::vector<Token> tokens;
  FormulaLexer lexer(ref, RefStyle::kA1);
  for (Token t; lexer.Next(&t);) tokens.push_back(t);
  const bool cell = tokens.size() == 2 && tokens[1].kind == TokenKind::kCell;
  const bool block = tokens.size() == 4 && tokens[1].kind == TokenKind::kCell && tokens[2].text == ":" &&
                     tokens[3].kind == TokenKind::kCell;
  if ((!cell && !block) || tokens[0].kind != TokenKind::kSheet) return std::nullopt;
  const SheetNames names = SheetNamesOf(tokens[0].text);
  if (names.external || names.three_d) return std::nullopt;
  SheetCells found{names.first, std::string(tokens[1].text)};
  if (block) found.cells += ":" + std::string(tokens[3].text);
  return found;
}

}  // namespace brenlow::xlsx
