// The sheet evaluator: every formula cell read into its tree, the cells it
// reads computed before it (depth first, on a stack of its own, so that a
// long chain of references never deepens the call stack; a cell met again
// on its own chain is circular), then the tree evaluated.
#include "formula_eval.h"

#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "formula_rules.h"
#include "internal.h"

namespace brenlow::xlsx {
namespace {

using Kind = FormulaValue::Kind;

// The row sits above the low 16 bits and the column in them, so two cells get different keys as
// long as columns stay below 65536. Row 3, column 2 gives 3 * 65536 + 2 = 196610.
uint64_t Key(int32_t row, int32_t col) { return (static_cast<uint64_t>(row) << 16) | static_cast<uint32_t>(col); }

// What a cell that holds no formula shows.
FormulaValue OwnValue(const SheetData& s, const SheetFormulas& f, const Cell& c) {
  // Texts come from the copies in `f.texts`, errors from the sheet's own strings. `at` throws for
  // a text index that ReadSheetFormulas did not collect. A formula cell would fall to the default
  // and look empty, so ShownValue sorts those out first.
  switch (c.type) {
    case CellType::kNumber: return FormulaValue::Number(c.number);
    case CellType::kText: return FormulaValue::Text(f.texts.at(c.index));
    case CellType::kBoolean: return FormulaValue::Boolean(c.number != 0);
    case CellType::kError: return FormulaValue::Error(s.strings[c.index]);
    default: return {Kind::kEmpty, 0, {}};
  }
}

FormulaValue ShownValue(const SheetData& s, const SheetFormulas& f, const SheetResults& results, int32_t row,
                        const Cell& c) {
  if (c.type != CellType::kFormula) return OwnValue(s, f, c);
  const auto it = results.index.find(Key(row, c.col));
  // A formula with no index entry gives the same default value that ReadFormulas puts in each slot
  // before anything is computed.
  return it == results.index.end() ? FormulaValue{} : results.cells[it->second];
}

// The cells of `range` that hold something, row by row.
template <typename Visit>
void ForEachCell(const SheetData& s, const CellRange& range, Visit&& visit) {
  // Both binary searches need rows sorted by number and cells sorted by column. They skip straight
  // to the block's first row and, in each row, to its first column.
  auto row = std::lower_bound(s.rows.begin(), s.rows.end(), range.row1,
                              [](const Row& a, int32_t v) { return a.r < v; });
  for (; row != s.rows.end() && row->r <= range.row2; ++row) {
    auto cell = std::lower_bound(row->cells.begin(), row->cells.end(), range.col1,
                                 [](const Cell& a, int32_t v) { return a.col < v; });
    for (; cell != row->cells.end() && cell->col <= range.col2; ++cell) {
      if (cell->type != CellType::kEmpty) visit(row->r, *cell);
    }
  }
}

FormulaValue Power(double a, double b) {
  // The order of the tests matters: 0^0 is given up, 0^-1 is #DIV/0!, and (-8)^0.5 is given up
  // before `pow` can return NaN. (-2)^3 passes and gives -8. An overflow comes out infinite and is
  // left to Compute.
  if (a == 0 && b == 0) throw NotComputed{"0 to the power of 0"};
  if (a == 0 && b < 0) return FormulaValue::Error("#DIV/0!");
  if (a < 0 && b != std::trunc(b)) throw NotComputed{"a fractional power of a negative number"};
  return FormulaValue::Number(std::pow(a, b));
}

// Serves one Run over one sheet. A formula is known throughout by its position in reading order,
// which indexes `formulas_`, `state_`, `circular_`, `deps_` and `results_.cells` alike. The trees
// belong to the SheetFormulas, which must outlive the evaluator.
class SheetEvaluator {
 public:
  SheetEvaluator(const SheetData& s, const SheetFormulas& f, SheetResults& results)
      : s_(s), f_(f), r_(f.regional), results_(results), cells_(s, f, results) {}

  void Run() {
    // Must come first: the arrays below take their size from the number of formulas it finds.
    // `deps_` is not resized after that, so references into it hold during the walk.
    ReadFormulas();
    state_.assign(formulas_.size(), State::kWaiting);
    circular_.assign(formulas_.size(), false);
    deps_.resize(formulas_.size());
    for (uint32_t i = 0; i < formulas_.size(); ++i) {
      // Formulas already computed because an earlier one reads them are passed over here.
      if (state_[i] == State::kWaiting) ComputeFrom(i);
    }
  }

 private:
  // kVisiting means the formula is on ComputeFrom's stack. kDone means its turn is over, whether
  // it got a result or not.
  enum class State : uint8_t { kWaiting, kVisiting, kDone };
  struct Formula {
    int32_t row, col;
    const FormulaTree* tree;
  };

  void ReadFormulas() {
    for (const Row& row : s_.rows) {
      for (const Cell& c : row.cells) {
        if (c.type != CellType::kFormula) continue;
        const auto at = static_cast<uint32_t>(formulas_.size());
        // Trees are matched to cells by position alone, so this loop must meet formula cells in
        // the order in which ReadSheetFormulas pushed their trees. A formula cell beyond the last
        // tree shows that the two no longer agree.
        if (at >= f_.trees.size()) {
          throw Error(errc::kSpreadsheetRefused, "internal error: a sheet changed as its formulas were computed");
        }
        results_.index.emplace(Key(row.r, c.col), at);
        formulas_.push_back({row.r, c.col, f_.trees[at].get()});
      }
    }
    results_.cells.assign(formulas_.size(), FormulaValue{});
  }

  // The formula cells in `range`, found once per sheet: a template's
  // formulas read the same blocks many times.
  const std::vector<uint32_t>& FormulasIn(const CellRange& range) {
    const std::array<int32_t, 4> key{range.row1, range.col1, range.row2, range.col2};
    // The map's nodes stay in place when others are added, so the reference returned here outlives
    // later calls.
    const auto [it, added] = formulas_in_.try_emplace(key);
    std::vector<uint32_t>& found = it->second;
    if (added) {
      ForEachCell(s_, range, [&](int32_t row, const Cell& c) {
        // The lookup cannot miss, as ReadFormulas has indexed the sheet's formula cells before any
        // range is asked for.
        if (c.type == CellType::kFormula) found.push_back(results_.index.at(Key(row, c.col)));
      });
    }
    return found;
  }

  // The formula cells formula `i` reads, found once.
  const std::vector<uint32_t>& Dependencies(uint32_t i) {
    std::vector<uint32_t>& deps = deps_[i];
    if (deps_known_.size() <= i) deps_known_.resize(formulas_.size(), false);
    if (deps_known_[i]) return deps;
    deps_known_[i] = true;
    // Ranges are taken from the whole tree, so both branches of an IF count as read, even the one
    // Eval will not take. The list may name a formula twice, as for A1+A1. ComputeFrom then finds
    // it done and moves on.
    for (const Node& n : formulas_[i].tree->nodes) {
      if (n.kind != NodeKind::kRange) continue;
      if (n.range.row1 == n.range.row2 && n.range.col1 == n.range.col2) {
        // A single cell is looked up directly, without an entry in `formulas_in_`. A cell without
        // a formula adds nothing, as there is nothing to compute before it.
        const auto it = results_.index.find(Key(n.range.row1, n.range.col1));
        if (it != results_.index.end()) deps.push_back(it->second);
        continue;
      }
      const std::vector<uint32_t>& in = FormulasIn(n.range);
      deps.insert(deps.end(), in.begin(), in.end());
    }
    return deps;
  }

  void ComputeFrom(uint32_t start) {
    // Each entry is a formula and the position of the next dependency to look at. With A1 = B1+1
    // and B1 = 5*2, A1 is pushed, then B1. B1 has no dependencies, so it is computed and popped,
    // and A1 follows with B1's 10 at hand.
    std::vector<std::pair<uint32_t, size_t>> stack{{start, 0}};
    state_[start] = State::kVisiting;
    while (!stack.empty()) {
      const uint32_t f = stack.back().first;
      const std::vector<uint32_t>& deps = Dependencies(f);
      if (stack.back().second < deps.size()) {
        // The position is advanced before the push, which may move the stack's storage, and so
        // that the same dependency is not looked at again on return.
        const uint32_t g = deps[stack.back().second++];
        if (state_[g] == State::kWaiting) {
          state_[g] = State::kVisiting;
          stack.emplace_back(g, 0);
        } else if (state_[g] == State::kVisiting) {
          // Only the formula that closes the loop is marked. If A1 reads B1 and B1 reads A1, a
          // start at A1 marks B1, which gets no result. A1 then fails on reading B1, so the walk
          // ends and the reason is noted once.
          circular_[f] = true;
        }
        continue;
      }
      Compute(f);
      state_[f] = State::kDone;
      stack.pop_back();
    }
  }

  void Compute(uint32_t i) {
    const FormulaTree& tree = *formulas_[i].tree;
    try {
      // This comes before Eval because such a tree may have no nodes: TreeOf gives an array
      // formula nothing but its reason.
      if (!tree.not_computed.empty()) throw NotComputed{tree.not_computed};
      if (circular_[i]) throw NotComputed{"a circular reference"};
      FormulaValue v = Eval(tree, tree.root);
      // A formula that only refers to a blank cell shows 0, not a blank.
      if (v.kind == Kind::kEmpty) v = FormulaValue::Number(0);
      // Overflow is caught here, on the final value: 1E200*1E200 becomes infinite and is stored as
      // #NUM!.
      if (v.kind == Kind::kNumber && !std::isfinite(v.number)) v = FormulaValue::Error("#NUM!");
      results_.cells[i] = std::move(v);
    } catch (const NotComputed& e) {
      // The slot keeps its default value, so formulas that read this cell fail in turn.
      Note(e.reason);
    }
  }

  void Note(const std::string& reason) {
    // An empty reason means that the formula failed only because a cell it reads has no result.
    // The cause was noted at that cell, so a long chain of failures adds one entry.
    if (reason.empty()) return;
    for (const std::string& known : results_.not_computed) {
      if (known == reason) return;
    }
    results_.not_computed.push_back(reason);
  }

  // Recursion follows the nesting of one formula only; other cells are read as finished values
  // through `cells_`. Error values are returned like any other value, while NotComputed leaves the
  // whole formula.
  FormulaValue Eval(const FormulaTree& t, uint32_t at) const {
    const Node& n = t.nodes[at];
    switch (n.kind) {
      case NodeKind::kNumber: return FormulaValue::Number(n.number);
      case NodeKind::kText: return FormulaValue::Text(n.text);
      case NodeKind::kBoolean: return FormulaValue::Boolean(n.number != 0);
      case NodeKind::kError: return FormulaValue::Error(n.text);
      case NodeKind::kMissing: return {Kind::kEmpty, 0, {}};
      case NodeKind::kRange:
        // A block is accepted only as a direct argument of a function, where Call hands it over
        // without coming here.
        if (n.range.row1 != n.range.row2 || n.range.col1 != n.range.col2) {
          throw NotComputed{"a block of cells where one value is wanted"};
        }
        return cells_.At(n.range.row1, n.range.col1);
      case NodeKind::kNegate:
      case NodeKind::kPercent: {
        double x = 0;
        FormulaValue error;
        if (!OperandNumber(Eval(t, n.args[0]), r_, &x, &error)) return error;
        return FormulaValue::Number(n.kind == NodeKind::kNegate ? -x : x / 100);
      }
      case NodeKind::kBinary: return Binary(n.op, Eval(t, n.args[0]), Eval(t, n.args[1]));
      case NodeKind::kCall: return Call(t, n);
    }
    return {};
  }

  FormulaValue Binary(BinaryOp op, const FormulaValue& a, const FormulaValue& b) const {
    switch (op) {
      case BinaryOp::kConcat: {
        // With errors on both sides the left one is the result.
        if (a.kind == Kind::kError) return a;
        if (b.kind == Kind::kError) return b;
        return FormulaValue::Text(TextOf(a) + TextOf(b));
      }
      case BinaryOp::kEq:
      case BinaryOp::kNe:
      case BinaryOp::kLt:
      case BinaryOp::kLe:
      case BinaryOp::kGt:
      case BinaryOp::kGe:
        return CompareValues(a, b, op);
      default: break;
    }
    double x = 0, y = 0;
    FormulaValue error;
    // The right operand is not converted once the left has failed, so the left one's error is
    // returned.
    if (!OperandNumber(a, r_, &x, &error) || !OperandNumber(b, r_, &y, &error)) return error;
    switch (op) {
      case BinaryOp::kAdd: return FormulaValue::Number(ApproxAdd(x, y));
      case BinaryOp::kSub: return FormulaValue::Number(ApproxSub(x, y));
      case BinaryOp::kMul: return FormulaValue::Number(x * y);
      case BinaryOp::kDiv: return y == 0 ? FormulaValue::Error("#DIV/0!") : FormulaValue::Number(x / y);
      // Any operator not named above is computed as a power, so a new BinaryOp needs a case of its
      // own.
      default: return Power(x, y);
    }
  }

  std::string TextOf(const FormulaValue& v) const {
    switch (v.kind) {
      case Kind::kNone: throw NotComputed{};
      case Kind::kEmpty: return {};
      case Kind::kNumber: {
        // A template joins the same limits into texts row after row.
        auto [it, added] = number_texts_.try_emplace(v.number);
        if (added) it->second = NumberAsText(v.number, r_);
        return it->second;
      }
      case Kind::kText: return v.text;
      // Binary returns error values before it calls this, which leaves only booleans for this
      // reason to describe.
      default: throw NotComputed{"a boolean joined into a text"};
    }
  }

  FormulaValue Call(const FormulaTree& t, const Node& n) const {
    // IF goes its own way because the code below evaluates every argument that is not a range.
    if (n.function == Function::kIf) return If(t, n);
    std::vector<Argument> args(n.args.size());
    for (size_t k = 0; k < n.args.size(); ++k) {
      const Node& a = t.nodes[n.args[k]];
      if (a.kind == NodeKind::kRange) {
        // A reference to one cell is passed as a range too, so the function can tell a cell from a
        // value written in the formula.
        args[k].is_range = true;
        args[k].range = a.range;
      } else {
        args[k].value = Eval(t, n.args[k]);
      }
    }
    return CallFunction(n.function, args, cells_);
  }

  // Only the branch taken is evaluated; one left out is 0, a missing
  // third argument FALSE.
  FormulaValue If(const FormulaTree& t, const Node& n) const {
    if (n.args.size() < 2 || n.args.size() > 3) {
      throw NotComputed{"a function called with a number of arguments it does not take"};
    }
    const FormulaValue c = Eval(t, n.args[0]);
    bool taken = false;
    switch (c.kind) {
      case Kind::kError: return c;
      case Kind::kEmpty: taken = false; break;
      case Kind::kNumber:
      case Kind::kBoolean: taken = c.number != 0; break;
      default: throw NotComputed{"a text as the condition of IF"};
    }
    if (!taken && n.args.size() == 2) return FormulaValue::Boolean(false);
    const FormulaValue v = Eval(t, n.args[taken ? 1 : 2]);
    // An empty value alone does not show that the argument was left out, so the node is checked
    // too. IF(TRUE,) gives 0, but IF(TRUE,B1) with B1 blank stays empty and joins into a text as
    // nothing.
    return v.kind == Kind::kEmpty && t.nodes[n.args[taken ? 1 : 2]].kind == NodeKind::kMissing
               ? FormulaValue::Number(0)
               : v;
  }

  const SheetData& s_;
  const SheetFormulas& f_;
  const RegionalSettings& r_;
  SheetResults& results_;
  CellSource cells_;
  std::map<std::array<int32_t, 4>, std::vector<uint32_t>> formulas_in_;
  // The number alone serves as key because the regional settings stay the same for the whole run.
  // It is mutable since evaluation is const.
  mutable std::unordered_map<double, std::string> number_texts_;
  std::vector<Formula> formulas_;
  std::vector<State> state_;
  std::vector<bool> circular_;
  std::vector<std::vector<uint32_t>> deps_;
  std::vector<bool> deps_known_;
};

}  // namespace

FormulaValue CellSource::At(int32_t row, int32_t col) const {
  const Cell* c = s_.FindCell(row, col);
  if (!c) return {Kind::kEmpty, 0, {}};
  return Shown(row, *c);
}

FormulaValue CellSource::Shown(int32_t row, const Cell& c) const {
  FormulaValue v = ShownValue(s_, f_, results_, row, c);
  // Thrown without a reason, which Note drops. Code that reads through CellSource thus never has
  // to handle kNone.
  if (v.kind == Kind::kNone) throw NotComputed{};
  return v;
}

FormulaValue SheetResults::At(const SheetData& s, const SheetFormulas& f, int32_t row, int32_t col) const {
  const Cell* c = s.FindCell(row, col);
  if (!c) return {Kind::kEmpty, 0, {}};
  // Unlike CellSource::At, this does not throw for a formula without a result but returns kNone,
  // which the caller must test for.
  return ShownValue(s, f, *this, row, *c);
}

namespace {

std::shared_ptr<const FormulaTree> TreeOf(const SheetData& s, int32_t row, const Cell& c, int32_t last_row,
                                          int32_t last_col, FormulaTreeCache* trees) {
  // The formula's text is neither read nor looked up in the cache. The tree still takes the cell's
  // place in `trees`.
  if (c.formula == FormulaKind::kArray) {
    auto tree = std::make_shared<FormulaTree>();
    tree->not_computed = "an array formula";
    return tree;
  }
  const std::string text = s.FormulaText(row, c);
  if (trees) {
    if (std::shared_ptr<const FormulaTree> known = trees->Find(text)) return known;
  }
  auto tree = std::make_shared<const FormulaTree>(ReadFormula(text, s.folded, last_row, last_col));
  if (trees) trees->Keep(text, tree);
  return tree;
}

}  // namespace

SheetFormulas ReadSheetFormulas(const SheetData& s, const RegionalSettings& r, FormulaTreeCache* trees) {
  SheetFormulas f;
  f.regional = r;
  // The extent of the used cells, at least 1 by 1, is passed on to ReadFormula. Rows ending in
  // columns 4 and 3, the last being row 7, give 7 and 4.
  const int32_t last_row = s.rows.empty() ? 1 : s.rows.back().r;
  int32_t last_col = 1;
  for (const Row& row : s.rows) {
    if (!row.cells.empty()) last_col = std::max<int32_t>(last_col, row.cells.back().col);
  }
  for (const Row& row : s.rows) {
    for (const Cell& c : row.cells) {
      if (c.type == CellType::kText) {
        // Each text is copied once however many cells share it, so that evaluation does not go
        // back to the book's string table.
        f.texts.try_emplace(c.index, s.book->sst.text[c.index]);
      } else if (c.type == CellType::kFormula) {
        // One tree is pushed for each formula cell, even one that cannot be computed; skipping one
        // would shift all later formulas onto wrong trees.
        f.trees.push_back(TreeOf(s, row.r, c, last_row, last_col, trees));
        const std::string& reason = f.trees.back()->not_computed;
        if (!reason.empty() &&
            std::find(f.not_computed.begin(), f.not_computed.end(), reason) == f.not_computed.end()) {
          f.not_computed.push_back(reason);
        }
      }
    }
  }
  return f;
}

SheetResults ComputeFormulas(const SheetData& s, const SheetFormulas& formulas) {
  SheetResults results;
  // The sheet must still hold the formula cells it had when `formulas` was read from it.
  SheetEvaluator(s, formulas, results).Run();
  return results;
}

double CachedNumber(double v) {
  if (!std::isfinite(v) || v == 0) return v;
  char buf[32];
  // One digit before the point and 14 after make 15 significant digits: 0.30000000000000004 prints
  // as 3.00000000000000e-01 and reads back as 0.3.
  const auto printed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  double out = v;
  // Near the largest double, rounding up can give a number out of range. `from_chars` then leaves
  // `out` alone, and the value is returned unrounded.
  std::from_chars(buf, printed.ptr, out);
  return out;
}

}  // namespace brenlow::xlsx
