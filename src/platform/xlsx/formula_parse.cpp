// The formula reader: precedence climbing over the lexer's tokens, lowest
// first: comparisons, "&", "+" and "-", "*" and "/", "^", a leading sign,
// a trailing "%". Blanks between tokens carry no meaning here; one between
// two references would be an intersection, which is not read.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "cell_refs.h"
#include "formula_lexer.h"
#include "formula_tree.h"
#include "xml.h"

namespace brenlow::xlsx {
namespace {

// Reads the text of an A1 formula into a FormulaTree by recursive descent. Reader first lexes the
// whole text into a token list, then Read descends from comparisons to single operands, one method
// for each precedence level, all moving the same cursor at_. Each level returns the position of a
// node that Add has appended, so operands stand in the node list before the node that uses them.
// Whatever cannot be read throws NotRead, which Read turns into the tree's not_computed reason.
// FormulaTreeCache keeps finished trees by formula text, except those that depend on their sheet.
struct FunctionName {
  const char* name;
  Function function;
};
constexpr FunctionName kFunctions[] = {
    {"AND", Function::kAnd},         {"AVERAGE", Function::kAverage}, {"COUNT", Function::kCount},
    {"COUNTIF", Function::kCountIf}, {"COUNTIFS", Function::kCountIfs}, {"EXP", Function::kExp},
    {"IF", Function::kIf},           {"ISNUMBER", Function::kIsNumber}, {"MAX", Function::kMax},
    {"MIN", Function::kMin},         {"OR", Function::kOr},           {"PI", Function::kPi},
    {"SQRT", Function::kSqrt},
    {"STDEV", Function::kStdev},     {"SUM", Function::kSum},
};

// Folds ASCII letters alone, whatever the locale; other bytes pass unchanged.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// Stops the reading: the formula is not computed, for `reason`.
constexpr int kMaxTreeDepth = 256;

struct NotRead {
  std::string reason;
};

class Reader {
 public:
  // The bounds are raised to at least 1, so a whole row or column on an empty sheet still gives a
  // valid range. own_folded is kept as a view and must outlive the reader.
  Reader(std::string_view formula, std::string_view own_folded, int32_t last_row, int32_t last_column)
      : own_folded_(own_folded), last_row_(std::max(last_row, 1)), last_column_(std::max(last_column, 1)) {
    FormulaLexer lexer(formula, RefStyle::kA1);
    for (Token t; lexer.Next(&t);) {
      if (t.kind == TokenKind::kOther && (t.text == " " || t.text == "\n" || t.text == "\r" || t.text == "\t")) {
        continue;
      }
      tokens_.push_back(t);
    }
  }

  // Moves the tree out, so a Reader serves for one call.
  FormulaTree Read() {
    try {
      tree_.root = Comparison();
      // Tokens left over mean the text was not taken whole: "A1 B1" stops after A1, since no
      // operator joins the two.
      if (at_ != tokens_.size()) throw Unreadable();
    } catch (const NotRead& e) {
      // Nodes built before the failure are dropped while root stays 0, so not_computed must be
      // checked before root is followed. sheet_bound keeps its value for the cache.
      tree_.nodes.clear();
      tree_.not_computed = e.reason;
    }
    return std::move(tree_);
  }

 private:
  static NotRead Unreadable() { return {"formula text it does not read"}; }

  bool AtOther(std::string_view c) const {
    return at_ < tokens_.size() && tokens_[at_].kind == TokenKind::kOther && tokens_[at_].text == c;
  }
  bool TakeOther(std::string_view c) {
    if (!AtOther(c)) return false;
    ++at_;
    return true;
  }

  // Evaluation recurses as deep as the tree: a chain of operators
  // ("1+1+...") deepens it without any nesting in the text.
  uint32_t Add(Node n) {
    // A leaf has depth 1 and a parent one more than its deepest operand: "1+1+1" gives 2 for the
    // first sum and 3 for the second. Operands must have been added already, as their depths are
    // looked up here.
    int depth = 1;
    for (uint32_t a : n.args) depth = std::max(depth, depths_[a] + 1);
    if (depth > kMaxTreeDepth) throw NotRead{"a formula nested too deeply"};
    depths_.push_back(depth);
    tree_.nodes.push_back(std::move(n));
    return static_cast<uint32_t>(tree_.nodes.size() - 1);
  }
  uint32_t Binary(BinaryOp op, uint32_t a, uint32_t b) {
    Node n;
    n.kind = NodeKind::kBinary;
    n.op = op;
    n.args = {a, b};
    return Add(std::move(n));
  }

  // Counts one level of nesting for as long as it lives.
  struct Level {
    explicit Level(int& depth) : depth_(depth) {
      // Comparison and Sign each hold a level, so a pair of parentheses costs two: 31 pairs around
      // a number reach 2 + 2 * 31 = 64, and one more pair is refused.
      if (++depth_ > kMaxFormulaDepth) throw NotRead{"a formula nested too deeply"};
    }
    ~Level() { --depth_; }
    int& depth_;
  };

  // Two-character operators come as two tokens: for "<>" the "<" is taken, "=" does not match, and
  // ">" makes it kNe. When false is returned, nothing is consumed and op is not set.
  bool TakeComparison(BinaryOp* op) {
    if (TakeOther("=")) {
      *op = BinaryOp::kEq;
    } else if (TakeOther("<")) {
      *op = TakeOther("=") ? BinaryOp::kLe : TakeOther(">") ? BinaryOp::kNe : BinaryOp::kLt;
    } else if (TakeOther(">")) {
      *op = TakeOther("=") ? BinaryOp::kGe : BinaryOp::kGt;
    } else {
      return false;
    }
    return true;
  }

  uint32_t Comparison() {
    Level level(depth_);
    uint32_t left = Concatenation();
    for (BinaryOp op; TakeComparison(&op);) left = Binary(op, left, Concatenation());
    return left;
  }

  uint32_t Concatenation() {
    uint32_t left = Additive();
    while (TakeOther("&")) left = Binary(BinaryOp::kConcat, left, Additive());
    return left;
  }

  // The loop groups from the left: 5-2-1 becomes (5-2)-1. Recursing for the right operand instead
  // would give 5-(2-1).
  uint32_t Additive() {
    uint32_t left = Multiplicative();
    for (;;) {
      if (TakeOther("+")) {
        left = Binary(BinaryOp::kAdd, left, Multiplicative());
      } else if (TakeOther("-")) {
        left = Binary(BinaryOp::kSub, left, Multiplicative());
      } else {
        return left;
      }
    }
  }

  uint32_t Multiplicative() {
    uint32_t left = Power();
    for (;;) {
      if (TakeOther("*")) {
        left = Binary(BinaryOp::kMul, left, Power());
      } else if (TakeOther("/")) {
        left = Binary(BinaryOp::kDiv, left, Power());
      } else {
        return left;
      }
    }
  }

  // The spreadsheet reads 2^3^2 as (2^3)^2, and -2^2 as (-2)^2.
  uint32_t Power() {
    // Operands on both sides come from Sign, which also lets 2^-1 be read.
    uint32_t left = Sign();
    while (TakeOther("^")) left = Binary(BinaryOp::kPow, left, Sign());
    return left;
  }

  uint32_t Sign() {
    // Sign calls itself without passing through Comparison, so a run of signs such as "---1" needs
    // its own count.
    Level level(depth_);
    // A leading plus leaves no node: "+A1" is the same tree as "A1".
    if (TakeOther("+")) return Sign();
    if (TakeOther("-")) {
      Node n;
      n.kind = NodeKind::kNegate;
      n.args = {Sign()};
      return Add(std::move(n));
    }
    uint32_t operand = Primary();
    // Percent signs are taken before the caller's minus is applied, so -5% is the negation of 5%;
    // "5%%" nests two nodes.
    while (TakeOther("%")) {
      Node n;
      n.kind = NodeKind::kPercent;
      n.args = {operand};
      operand = Add(std::move(n));
    }
    return operand;
  }

  uint32_t Primary() {
    if (at_ >= tokens_.size()) throw Unreadable();
    const Token t = tokens_[at_++];
    Node n;
    switch (t.kind) {
      case TokenKind::kNumber:
        n.kind = NodeKind::kNumber;
        if (!ParseNumber(t.text, &n.number)) throw Unreadable();
        return Add(std::move(n));
      case TokenKind::kText:
        n.kind = NodeKind::kText;
        n.text = Unquoted(t.text);
        return Add(std::move(n));
      case TokenKind::kError:
        n.kind = NodeKind::kError;
        n.text = Upper(t.text);
        return Add(std::move(n));
      case TokenKind::kCell:
        return Cells(t.text);
      case TokenKind::kRows:
      case TokenKind::kColumns:
        return Span(t);
      case TokenKind::kName:
        return Name(t.text);
      case TokenKind::kOther:
        if (t.text == "(") {
          // Parentheses add no node; the shape of the tree holds the grouping.
          const uint32_t inner = Comparison();
          if (!TakeOther(")")) throw Unreadable();
          return inner;
        }
        if (t.text == "{") throw NotRead{"an array constant"};
        throw Unreadable();
      case TokenKind::kSheet:
        return OwnSheet(t.text);
      default:
        throw Unreadable();
    }
  }

  // "Template!B5" on the sheet Template is B5; the cells of other sheets
  // are not this sheet's to read.
  uint32_t OwnSheet(std::string_view sheet_token) {
    // Set before the checks, so a refusal stays out of the cache too: "Data!B5" is refused on
    // other sheets but readable on Data.
    tree_.sheet_bound = true;
    const SheetNames names = SheetNamesOf(sheet_token);
    if (names.external || names.three_d || FoldName(names.first) != own_folded_ || at_ >= tokens_.size()) {
      throw NotRead{"a reference to another sheet or workbook"};
    }
    const Token t = tokens_[at_++];
    if (t.kind == TokenKind::kCell) return Cells(t.text);
    if (t.kind == TokenKind::kRows || t.kind == TokenKind::kColumns) return Span(t);
    throw NotRead{"a defined name"};
  }

  static std::string Unquoted(std::string_view quoted) {
    std::string out;
    if (quoted.size() < 2 || quoted.back() != '"') throw Unreadable();
    // Runs between the outer quotes. For "a""b" it copies a, then one quote while skipping its
    // twin, then b.
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
      out += quoted[i];
      if (quoted[i] == '"') ++i;  // a doubled quote
    }
    return out;
  }

  // The whole text must be one cell. Absolute marks are not passed on, since the tree needs
  // positions alone.
  static void ReadCell(std::string_view text, int32_t* row, int32_t* col) {
    size_t i = 0;
    A1Part c, r;
    if (!ReadA1Column(text, i, c) || !ReadA1Row(text, i, r) || i != text.size()) throw Unreadable();
    *row = r.value;
    *col = c.value;
  }

  // A cell, or a block when ":" and a cell follow.
  uint32_t Cells(std::string_view first) {
    Node n;
    n.kind = NodeKind::kRange;
    ReadCell(first, &n.range.row1, &n.range.col1);
    n.range.row2 = n.range.row1;
    n.range.col2 = n.range.col1;
    // Looks at both tokens before consuming either.
    if (AtOther(":") && at_ + 1 < tokens_.size() && tokens_[at_ + 1].kind == TokenKind::kCell) {
      ReadCell(tokens_[at_ + 1].text, &n.range.row2, &n.range.col2);
      at_ += 2;
      // The axes are ordered separately: A9:B1 swaps its rows alone and becomes A1:B9.
      if (n.range.row1 > n.range.row2) std::swap(n.range.row1, n.range.row2);
      if (n.range.col1 > n.range.col2) std::swap(n.range.col1, n.range.col2);
    }
    // A colon still here, as in "A1:B2:C3", is a range form this reader does not take.
    if (AtOther(":")) throw Unreadable();
    return Add(std::move(n));
  }

  // "5:7" or "A:C", bounded to the part of the sheet in use: the rest is
  // empty.
  uint32_t Span(const Token& t) {
    tree_.sheet_bound = true;
    const bool columns = t.kind == TokenKind::kColumns;
    auto read = columns ? ReadA1Column : ReadA1Row;
    A1Part first, last;
    size_t i = 0;
    if (!read(t.text, i, first) || !TakeColon(t.text, i) || !read(t.text, i, last)) throw Unreadable();
    Node n;
    n.kind = NodeKind::kRange;
    const int32_t a = std::min(first.value, last.value), b = std::max(first.value, last.value);
    // With last_row_ 40, "A:C" becomes rows 1 to 40 of columns 1 to 3. These bounds end up in the
    // tree, which is why it is sheet-bound.
    n.range = columns ? CellRange{1, a, last_row_, b} : CellRange{a, 1, b, last_column_};
    return Add(std::move(n));
  }
  static bool TakeColon(std::string_view s, size_t& i) {
    if (i >= s.size() || s[i] != ':') return false;
    ++i;
    return true;
  }

  uint32_t Name(std::string_view name) {
    const std::string upper = Upper(name);
    if (!AtOther("(")) {
      if (upper == "TRUE" || upper == "FALSE") {
        Node n;
        n.kind = NodeKind::kBoolean;
        n.number = upper == "TRUE" ? 1 : 0;
        return Add(std::move(n));
      }
      throw NotRead{"a defined name"};
    }
    ++at_;
    Node n;
    n.kind = NodeKind::kCall;
    // Looked up before the arguments, so an unknown function is the reason given even when its
    // arguments cannot be read either.
    n.function = Known(upper);
    if (!TakeOther(")")) {
      do {
        // In IF(A1,,2) the second argument starts at a comma, so Missing holds its place and 2
        // stays third. The comma is left for the loop condition to take.
        n.args.push_back(AtOther(",") || AtOther(")") ? Missing() : Comparison());
      } while (TakeOther(","));
      if (!TakeOther(")")) throw Unreadable();
    }
    return Add(std::move(n));
  }

  static Function Known(const std::string& upper) {
    for (const FunctionName& f : kFunctions) {
      if (upper == f.name) return f.function;
    }
    throw NotRead{"the function " + upper};
  }

  uint32_t Missing() {
    Node n;
    n.kind = NodeKind::kMissing;
    return Add(std::move(n));
  }

  std::vector<Token> tokens_;
  size_t at_ = 0;
  // Nesting of the descent at this moment, unlike depths_, which holds the heights of finished
  // nodes.
  int depth_ = 0;
  std::vector<int> depths_;  // parallel to tree_.nodes
  std::string_view own_folded_;
  int32_t last_row_, last_column_;
  FormulaTree tree_;
};

}  // namespace

std::shared_ptr<const FormulaTree> FormulaTreeCache::Find(const std::string& text) const {
  const auto it = trees_.find(text);
  return it == trees_.end() ? nullptr : it->second;
}

// The key is the text alone, so a sheet-bound tree would give another sheet wrong cells. The tree
// must not be null; a text already present keeps its first tree.
void FormulaTreeCache::Keep(const std::string& text, std::shared_ptr<const FormulaTree> tree) {
  if (tree->sheet_bound) return;
  // Trees handed out by Find survive the clearing through their shared ownership.
  if (trees_.size() >= kMaxTrees) trees_.clear();
  trees_.emplace(text, std::move(tree));
}

// The result owns its strings, so the formula text need not outlive the call.
FormulaTree ReadFormula(std::string_view formula, std::string_view own_folded, int32_t last_row,
                        int32_t last_column) {
  return Reader(formula, own_folded, last_row, last_column).Read();
}

}  // namespace brenlow::xlsx
