// The value rules and the functions of the evaluator: aggregates over
// references and values, the counting functions with their criteria, the
// logical tests and the few numeric functions the templates use.
#include <cmath>
#include <optional>
#include <string>

#include "formula_rules.h"
#include "value/convert.h"

namespace brenlow::xlsx {
namespace {

using Kind = FormulaValue::Kind;

constexpr const char* kValueError = "#VALUE!";
constexpr const char* kDivError = "#DIV/0!";
constexpr const char* kNumError = "#NUM!";

// Builds the refusal that callers throw with its reason in words. A bare NotComputed{} is thrown
// instead where the value read is itself kNone.
NotComputed Disagreement(std::string what) { return {std::move(what)}; }

// The loop variable is unsigned because a signed char would make bytes from 0x80 up negative, and
// the test would never see them.
bool IsAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool HasDigit(std::string_view s) { return s.find_first_of("0123456789") != std::string_view::npos; }

// The bound is 2^53; from there on doubles no longer hold every whole number. NaN and the
// infinities fail the first test.
bool IsWholeNumber(double v) { return std::fabs(v) < 9007199254740992.0 && v == std::trunc(v); }

// A sum with the error of each addition carried along (compensated
// summation), as the spreadsheet sums ranges.
class Sum {
 public:
  void Add(double v) {
    const double t = sum_ + v;
    // The operand of larger magnitude loses nothing to t, so subtracting t from it first recovers
    // what rounding took from the smaller one. Adding 1 to 1e16 leaves t at 1e16 and puts 1 into
    // error_; adding -1e16 then gives sum_ 0 and a total of 1.
    if (std::fabs(sum_) >= std::fabs(v)) {
      error_ += (sum_ - t) + v;
    } else {
      error_ += (v - t) + sum_;
    }
    sum_ = t;
  }
  double Get() const { return ApproxAdd(sum_, error_); }

 private:
  double sum_ = 0, error_ = 0;
};

// The numbers an aggregate reads: a reference's numbers (texts and empty
// cells skipped), and the values given directly.
struct Numbers {
  std::vector<double> values;
  std::optional<FormulaValue> error;  // the first error met
};

// Equal errors collapse into one: two #N/A give #N/A, while #N/A beside #DIV/0! leaves the cell
// without a result.
void TakeError(Numbers& n, const FormulaValue& v) {
  if (!n.error) {
    n.error = v;
  } else if (n.error->text != v.text) {
    // Which of two errors a program reports first depends on its order of
    // reading a block.
    throw Disagreement("different errors in one function's arguments");
  }
}

// A reference and a direct value follow different rules: a text inside a range is passed over, but
// the same text given directly refuses the whole call.
Numbers CollectNumbers(const std::vector<Argument>& args, const CellSource& cells, bool skip_errors) {
  Numbers n;
  for (const Argument& a : args) {
    if (a.is_range) {
      cells.ForEachFilled(a.range, [&](int32_t, int32_t, const FormulaValue& v) {
        if (v.kind == Kind::kNumber) {
          n.values.push_back(v.number);
        } else if (v.kind == Kind::kBoolean) {
          throw Disagreement("a boolean in a range a function sums or counts");
        } else if (v.kind == Kind::kError && !skip_errors) {
          TakeError(n, v);
        }
      });
      continue;
    }
    switch (a.value.kind) {
      case Kind::kNumber:
      // A boolean given directly counts as 1 or 0, so SUM(TRUE,2) is 3; only one found in a range
      // is refused.
      case Kind::kBoolean:
        n.values.push_back(a.value.number);
        break;
      case Kind::kError:
        if (!skip_errors) TakeError(n, a.value);
        break;
      default:
        throw Disagreement("a text or a left-out argument given to a function that sums or counts");
    }
  }
  return n;
}

FormulaValue Aggregate(Function f, const std::vector<Argument>& args, const CellSource& cells) {
  // COUNT passes over errors, so it has its result before the error check below; for the other
  // functions an error wins over whatever numbers were found.
  const Numbers n = CollectNumbers(args, cells, f == Function::kCount);
  if (f == Function::kCount) return FormulaValue::Number(static_cast<double>(n.values.size()));
  if (n.error) return *n.error;
  const auto count = static_cast<double>(n.values.size());
  switch (f) {
    case Function::kMin:
    case Function::kMax: {
      // MIN and MAX of no numbers are 0. The check also guards front(), which needs an element.
      if (n.values.empty()) return FormulaValue::Number(0);
      double best = n.values.front();
      for (double v : n.values) best = f == Function::kMin ? std::min(best, v) : std::max(best, v);
      return FormulaValue::Number(best);
    }
    case Function::kSum:
    case Function::kAverage: {
      Sum sum;
      for (double v : n.values) sum.Add(v);
      if (f == Function::kSum) return FormulaValue::Number(sum.Get());
      // Tested only after SUM has returned: a sum of nothing is 0, an average of nothing is an
      // error.
      if (n.values.empty()) return FormulaValue::Error(kDivError);
      return FormulaValue::Number(sum.Get() / count);
    }
    default: {  // kStdev: the sample's, from the deviations from the mean
      // The divisor is count - 1, which a single number would make 0.
      if (n.values.size() < 2) return FormulaValue::Error(kDivError);
      Sum sum;
      for (double v : n.values) sum.Add(v);
      const double mean = sum.Get() / count;
      Sum squares;
      for (double v : n.values) squares.Add((v - mean) * (v - mean));
      // For 2, 4 and 6 the mean is 4, the squared deviations add up to 8, and the root of 8 / 2
      // gives 2.
      return FormulaValue::Number(std::sqrt(squares.Get() / (count - 1)));
    }
  }
}

// The one value of an argument: a reference to one cell gives that cell's.
FormulaValue SingleValue(const Argument& a, const CellSource& cells) {
  if (!a.is_range) return a.value;
  // A reference counts as one value only when both its ends are the same cell; no cell is picked
  // out of a larger block.
  if (a.range.row1 != a.range.row2 || a.range.col1 != a.range.col2) {
    throw Disagreement("a block of cells where one value is wanted");
  }
  return cells.At(a.range.row1, a.range.col1);
}

// AND (all true) and OR (one true) by the same rules: numbers and booleans
// count, texts and empty cells of a range are passed over, the first error
// is the result, and no value at all is #VALUE!.
FormulaValue AndOr(bool is_and, const std::vector<Argument>& args, const CellSource& cells) {
  // `all` starts true, so it alone cannot tell "every value was true" from "there was no value";
  // `any` keeps the two apart.
  bool any = false, all = true, one = false;
  std::optional<FormulaValue> error;
  auto take = [&](const FormulaValue& v, bool from_range) {
    switch (v.kind) {
      case Kind::kNumber:
      case Kind::kBoolean:
        any = true;
        all = all && v.number != 0;
        one = one || v.number != 0;
        break;
      case Kind::kError:
        // Reading goes on after an error, so a later text given directly, or a later value not
        // computed, still throws and leaves the cell without a result.
        if (!error) error = v;
        break;
      case Kind::kText:
      case Kind::kEmpty:
        if (!from_range) throw Disagreement(is_and ? "a text or a left-out argument given to AND"
                                                   : "a text or a left-out argument given to OR");
        break;
      case Kind::kNone:
        throw NotComputed{};
    }
  };
  for (const Argument& a : args) {
    if (a.is_range) {
      cells.ForEachFilled(a.range, [&](int32_t, int32_t, const FormulaValue& v) { take(v, true); });
    } else {
      take(a.value, false);
    }
  }
  if (error) return *error;
  if (!any) return FormulaValue::Error(kValueError);
  return FormulaValue::Boolean(is_and ? all : one);
}

// An error is an answer here and is not passed on: ISNUMBER of a cell holding #N/A is FALSE, as it
// is for a text or an empty cell.
FormulaValue IsNumber(const Argument& a, const CellSource& cells) {
  const FormulaValue v = SingleValue(a, cells);
  if (v.kind == Kind::kBoolean) throw Disagreement("ISNUMBER of a boolean");
  return FormulaValue::Boolean(v.kind == Kind::kNumber);
}

// ---- criteria of COUNTIF and COUNTIFS -------------------------------------

enum class Relation : uint8_t { kEq, kNe, kLt, kLe, kGt, kGe };

// A criterion taken apart: "<=5" is kLe with the number 5, "abc" is kEq with a text, "<>" is kNe
// with operand kNone. The defaults stand for the criterion "".
struct Criterion {
  Relation relation = Relation::kEq;
  enum class Operand : uint8_t { kNone, kNumber, kText } operand = Operand::kNone;
  double number = 0;
  std::string text;
  // Whether an empty cell may meet it: such a criterion needs every cell
  // of the block looked at, not only the filled ones.
  bool MeetsEmpty() const { return operand == Operand::kNone || relation == Relation::kNe; }
};

Relation TakeRelation(std::string_view& s) {
  // The two-character relations must come first: were "<" tried before "<=", "<=5" would become
  // kLt with "=5" left over as its operand.
  static constexpr std::pair<std::string_view, Relation> kPrefixes[] = {
      {"<=", Relation::kLe}, {">=", Relation::kGe}, {"<>", Relation::kNe},
      {"<", Relation::kLt},  {">", Relation::kGt},  {"=", Relation::kEq}};
  for (const auto& [prefix, relation] : kPrefixes) {
    if (s.substr(0, prefix.size()) == prefix) {
      s.remove_prefix(prefix.size());
      return relation;
    }
  }
  return Relation::kEq;
}

Criterion ReadCriterion(const FormulaValue& v, const RegionalSettings& r) {
  Criterion c;
  // A number carries no relation, so it means "equal to" and needs no parsing.
  if (v.kind == Kind::kNumber) {
    c.operand = Criterion::Operand::kNumber;
    c.number = v.number;
    return c;
  }
  if (v.kind != Kind::kText) throw Disagreement("a criterion that is no number or text");
  std::string_view s = v.text;
  c.relation = TakeRelation(s);
  // Nothing after the relation, or an empty criterion, leaves the operand at kNone, which Meets
  // handles as a test for empty or filled cells.
  if (s.empty()) return c;
  if (s.find_first_of("*?~") != std::string_view::npos) throw Disagreement("a criterion with wildcards");
  // A number as a formula writes it ("<"&K21) reads back alike everywhere;
  // grouped digits, dates, times and percentages each program reads its own
  // way.
  const bool grouped = !r.grouping_separator.empty() && s.find(r.grouping_separator) != std::string_view::npos;
  try {
    // Thrown into the handler below, so grouped text takes the same digit test as text that does
    // not parse. With "," as grouping separator, "1,234" is refused, while "a,b" becomes a text
    // criterion.
    if (grouped) throw Error::TypeMismatch();
    c.number = ParseNumber(s, r);
    c.operand = Criterion::Operand::kNumber;
  } catch (const Error&) {
    if (HasDigit(s)) throw Disagreement("a criterion that may read as a date or another form of number");
    c.operand = Criterion::Operand::kText;
    c.text = std::string(s);
  }
  return c;
}

// The plain comparison first: most cells of a block lie far from a bound.
bool Relates(Relation relation, double a, double b) {
  // Values within the tolerance count as equal for every relation: 0.1+0.2 against 0.3 fails "<>"
  // and ">" but meets "=", ">=" and "<=", although its double is slightly larger.
  switch (relation) {
    case Relation::kEq: return ApproxEqual(a, b);
    case Relation::kNe: return !ApproxEqual(a, b);
    case Relation::kLt: return a < b && !ApproxEqual(a, b);
    case Relation::kLe: return a <= b || ApproxEqual(a, b);
    case Relation::kGt: return a > b && !ApproxEqual(a, b);
    case Relation::kGe: return a >= b || ApproxEqual(a, b);
  }
  return false;
}

bool Meets(const Criterion& c, const FormulaValue& v, const RegionalSettings& r) {
  switch (v.kind) {
    case Kind::kNone: throw NotComputed{};
    case Kind::kBoolean: throw Disagreement("a boolean in a range COUNTIF reads");
    // Error cells are passed over, even by "<>", so they never become the result of the count.
    case Kind::kError: return false;
    case Kind::kEmpty:
      // An empty cell meets "" and "=" but not "<>" or another relation without an operand.
      if (c.operand == Criterion::Operand::kNone) return c.relation == Relation::kEq;
      // This is why MeetsEmpty is true for every kNe criterion: "<>5" must visit the empty cells
      // to be refused, and a walk over filled cells alone would miss them.
      if (c.relation == Relation::kNe) throw Disagreement("a criterion \"<>\" and a value over empty cells");
      return false;
    default: break;
  }
  if (v.kind == Kind::kText && v.text.empty()) throw Disagreement("an empty text in a range COUNTIF reads");
  switch (c.operand) {
    case Criterion::Operand::kNone:
      // Only a number or a text that is not empty gets this far, so "=" alone never holds and "<>"
      // alone does.
      if (c.relation == Relation::kEq) return false;
      if (c.relation == Relation::kNe) return true;
      throw Disagreement("a criterion of a relation alone");
    case Criterion::Operand::kNumber:
      if (v.kind == Kind::kNumber) return Relates(c.relation, v.number, c.number);
      // A text that does not parse differs from any number and so meets only "<>". One that parses
      // may equal the number in one program and not in another.
      try {
        (void)ParseNumber(v.text, r);
      } catch (const Error&) {
        return c.relation == Relation::kNe;
      }
      throw Disagreement("a text that reads as a number in a range COUNTIF reads");
    case Criterion::Operand::kText:
      if (v.kind == Kind::kNumber) return c.relation == Relation::kNe;
      if (c.relation == Relation::kEq) return TextsEqual(v.text, c.text);
      if (c.relation == Relation::kNe) return !TextsEqual(v.text, c.text);
      throw Disagreement("texts compared by their order");
  }
  return false;
}

// The first factor is widened so that the product is made in 64 bits: a full sheet of 1048576 rows
// by 16384 columns has 2^34 cells, too many for 32 bits.
int64_t Area(const CellRange& range) {
  return int64_t{range.row2 - range.row1 + 1} * (range.col2 - range.col1 + 1);
}

// Blocks COUNTIFS visits cell by cell when a criterion may count empty
// cells; larger ones are left to the spreadsheet.
constexpr int64_t kMaxVisitedArea = 1 << 20;

// Serves COUNTIF too, as a single pair of range and criterion. All pairs are read and checked
// first; then either the filled cells of the first block or, if some criterion may meet empty
// cells, all positions are tested.
FormulaValue CountIfs(const std::vector<Argument>& args, const CellSource& cells) {
  if (args.size() < 2 || args.size() % 2 != 0) throw Disagreement("COUNTIFS with an odd number of arguments");
  std::vector<CellRange> ranges;
  std::vector<Criterion> criteria;
  bool meets_empty = false;
  for (size_t i = 0; i < args.size(); i += 2) {
    if (!args[i].is_range) throw Disagreement("a COUNTIF range that is no reference");
    const FormulaValue crit = SingleValue(args[i + 1], cells);
    if (crit.kind == Kind::kError) return crit;
    ranges.push_back(args[i].range);
    criteria.push_back(ReadCriterion(crit, cells.Regional()));
    meets_empty = meets_empty || criteria.back().MeetsEmpty();
    // Blocks may lie anywhere but must match the first in height and width, since cells are paired
    // by their offset from each block's top left corner.
    const CellRange& a = ranges.front();
    const CellRange& b = ranges.back();
    if (a.row2 - a.row1 != b.row2 - b.row1 || a.col2 - a.col1 != b.col2 - b.col1) {
      throw Disagreement("COUNTIFS over blocks of different sizes");
    }
  }
  const RegionalSettings& r = cells.Regional();
  // Takes offsets, not sheet positions: with blocks B2:B10 and D5:D13, B4 is offset 2 and is
  // paired with D7. `from` skips the criteria already tested on the same cell.
  auto meets_all = [&](int32_t dr, int32_t dc, size_t from) {
    for (size_t k = from; k < ranges.size(); ++k) {
      if (!Meets(criteria[k], cells.At(ranges[k].row1 + dr, ranges[k].col1 + dc), r)) return false;
    }
    return true;
  };
  double count = 0;
  const CellRange& first = ranges.front();
  // Templates count one block between bounds: its cells are looked up once.
  size_t same = 1;
  while (same < ranges.size() && ranges[same] == first) ++same;
  // An empty cell in the first block fails its criterion here, so walking the filled cells misses
  // no match. An empty cell in another block still reaches Meets through At.
  if (!meets_empty) {
    cells.ForEachFilled(first, [&](int32_t row, int32_t col, const FormulaValue& v) {
      for (size_t k = 0; k < same; ++k) {
        if (!Meets(criteria[k], v, r)) return;
      }
      if (meets_all(row - first.row1, col - first.col1, same)) ++count;
    });
    return FormulaValue::Number(count);
  }
  // The limit is 2^20 = 1048576 cells, and a block of exactly that size, one whole column, is
  // still counted.
  if (Area(first) > kMaxVisitedArea) throw Disagreement("COUNTIF of empty cells over a very large block");
  for (int32_t dr = 0; dr <= first.row2 - first.row1; ++dr) {
    for (int32_t dc = 0; dc <= first.col2 - first.col1; ++dc) {
      if (meets_all(dr, dc, 0)) ++count;
    }
  }
  return FormulaValue::Number(count);
}

// ---- numeric functions ----------------------------------------------------

FormulaValue OneNumber(const std::vector<Argument>& args, const CellSource& cells, double* out) {
  if (args.size() != 1) throw Disagreement("a function called with a number of arguments it does not take");
  FormulaValue error;
  if (!OperandNumber(SingleValue(args[0], cells), cells.Regional(), out, &error)) return error;
  // The kNone returned here means success, with the number in *out; callers test for kError alone.
  return {};
}

// Turns an overflow into the spreadsheet's error: EXP(1000) exceeds a double and gives #NUM!.
FormulaValue Finite(double v) {
  if (!std::isfinite(v)) return FormulaValue::Error(kNumError);
  return FormulaValue::Number(v);
}

}  // namespace

// ---- value rules ------------------------------------------------------------

bool ApproxEqual(double a, double b) {
  if (a == b) return true;
  // Zero equals only zero, because a tolerance relative to 0 would be 0. Infinities equal only
  // themselves, by the exact test above.
  if (a == 0 || b == 0 || !std::isfinite(a) || !std::isfinite(b)) return false;
  constexpr double kTolerance = 1.0 / 281474976710656.0;  // 2^-48
  const double d = std::fabs(a - b);
  if (!(d < std::fabs(a) * kTolerance && d < std::fabs(b) * kTolerance)) return false;
  // Whole numbers below 2^53 are exact, so a whole difference between them is real: 1e15 and
  // 1e15+1 lie within the tolerance of about 3.55 but stay different.
  return !(IsWholeNumber(a) && IsWholeNumber(b) && IsWholeNumber(d));
}

double ApproxAdd(double a, double b) {
  // Only operands of opposite sign can cancel. 0.3 plus -(0.1+0.2) gives 0 here instead of about
  // -5.6e-17.
  if (((a < 0 && b > 0) || (a > 0 && b < 0)) && ApproxEqual(a, -b)) return 0;
  return a + b;
}

double ApproxSub(double a, double b) {
  if (((a < 0 && b < 0) || (a > 0 && b > 0)) && ApproxEqual(a, b)) return 0;
  return a - b;
}

std::string NumberAsText(double v, const RegionalSettings& r) {
  std::string text = OrdinaryText(v, r);
  if (text.find('E') != std::string::npos) throw Disagreement("a number written into a text in exponent form");
  return text;
}

// True means *out is set, false means *error is set; when it throws, neither is.
bool OperandNumber(const FormulaValue& v, const RegionalSettings& r, double* out, FormulaValue* error) {
  switch (v.kind) {
    case Kind::kNone: throw NotComputed{};
    case Kind::kEmpty: *out = 0; return true;
    case Kind::kNumber:
    case Kind::kBoolean: *out = v.number; return true;
    case Kind::kError: *error = v; return false;
    case Kind::kText: break;
  }
  // A text with digits may be a number, a date or a time to the program
  // that reads it; one without is none to any.
  (void)r;
  // "abc" gives #VALUE!, while "12" and also the empty text are refused.
  if (!v.text.empty() && !HasDigit(v.text)) {
    *error = FormulaValue::Error(kValueError);
    return false;
  }
  throw Disagreement("a text used as a number");
}

bool TextsEqual(std::string_view a, std::string_view b) {
  // Bytes are compared first with only A to Z folded, which also settles texts beyond ASCII that
  // match byte for byte.
  if (a.size() == b.size()) {
    bool same = true;
    for (size_t i = 0; i < a.size() && same; ++i) {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
      same = x == y;
    }
    if (same) return true;
  }
  // Folding ASCII letters keeps the length, so for two ASCII texts a mismatch above, in length or
  // in a byte, is final.
  if (IsAscii(a) && IsAscii(b)) return false;
  // Equal folded forms are accepted as equality, but different ones are not taken as proof of a
  // difference.
  if (FoldName(a) == FoldName(b)) return true;
  throw Disagreement("texts beyond ASCII compared without regard to case");
}

FormulaValue CompareValues(const FormulaValue& a, const FormulaValue& b, BinaryOp op) {
  if (a.kind == Kind::kNone || b.kind == Kind::kNone) throw NotComputed{};
  if (a.kind == Kind::kError) return a;
  if (b.kind == Kind::kError) return b;
  // An empty cell stands for what it is compared with: 0, "" or FALSE.
  Kind ka = a.kind == Kind::kEmpty ? (b.kind == Kind::kEmpty ? Kind::kNumber : b.kind) : a.kind;
  // ka is already settled, so two empty cells both count as numbers and compare as 0 with 0.
  Kind kb = b.kind == Kind::kEmpty ? ka : b.kind;
  // An empty cell has taken the other side's kind by now, so comparing it with a boolean passes
  // and is made as 0 against 0 or 1.
  if ((ka == Kind::kBoolean) != (kb == Kind::kBoolean)) throw Disagreement("a boolean compared with another value");
  int order = 0;
  if (ka == Kind::kText || kb == Kind::kText) {
    const bool ta = ka == Kind::kText, tb = kb == Kind::kText;
    if (ta != tb) {
      order = ta ? 1 : -1;  // every text comes after every number
    } else {
      const std::string_view x = a.kind == Kind::kEmpty ? "" : std::string_view(a.text);
      const std::string_view y = b.kind == Kind::kEmpty ? "" : std::string_view(b.text);
      if (TextsEqual(x, y)) {
        order = 0;
      } else if (x.empty() || y.empty()) {
        // The empty text comes before every other, so this order needs no sorting rules: ""<"a" is
        // TRUE.
        order = x.empty() ? -1 : 1;
      } else if (op != BinaryOp::kEq && op != BinaryOp::kNe) {
        throw Disagreement("texts compared by their order");
      } else {
        // Only = and <> get here, and they ask just whether the order is 0, so the sign has no
        // meaning.
        order = 1;
      }
    }
  } else {
    const double x = a.kind == Kind::kEmpty ? 0 : a.number, y = b.kind == Kind::kEmpty ? 0 : b.number;
    order = ApproxEqual(x, y) ? 0 : (x < y ? -1 : 1);
  }
  switch (op) {
    case BinaryOp::kEq: return FormulaValue::Boolean(order == 0);
    case BinaryOp::kNe: return FormulaValue::Boolean(order != 0);
    case BinaryOp::kLt: return FormulaValue::Boolean(order < 0);
    case BinaryOp::kLe: return FormulaValue::Boolean(order <= 0);
    case BinaryOp::kGt: return FormulaValue::Boolean(order > 0);
    // Every operator not listed above is answered as >=, so the caller must pass a comparison.
    default: return FormulaValue::Boolean(order >= 0);
  }
}

// The argument counts are checked here before the helpers index into args; only CountIfs and
// OneNumber check their own.
FormulaValue CallFunction(Function f, const std::vector<Argument>& args, const CellSource& cells) {
  switch (f) {
    case Function::kSum:
    case Function::kAverage:
    case Function::kCount:
    case Function::kMin:
    case Function::kMax:
    case Function::kStdev:
      if (args.empty()) throw Disagreement("a function called without arguments");
      return Aggregate(f, args, cells);
    case Function::kAnd:
    case Function::kOr:
      if (args.empty()) throw Disagreement("a function called without arguments");
      return AndOr(f == Function::kAnd, args, cells);
    case Function::kIsNumber:
      if (args.size() != 1) throw Disagreement("a function called with a number of arguments it does not take");
      return IsNumber(args[0], cells);
    case Function::kCountIf:
      if (args.size() != 2) throw Disagreement("a function called with a number of arguments it does not take");
      return CountIfs(args, cells);
    case Function::kCountIfs:
      return CountIfs(args, cells);
    case Function::kPi:
      if (!args.empty()) throw Disagreement("a function called with a number of arguments it does not take");
      return FormulaValue::Number(3.14159265358979323846);
    case Function::kSqrt: {
      double x = 0;
      if (FormulaValue e = OneNumber(args, cells, &x); e.kind == Kind::kError) return e;
      if (x < 0) throw Disagreement("the square root of a negative number");
      return FormulaValue::Number(std::sqrt(x));
    }
    case Function::kExp: {
      double x = 0;
      if (FormulaValue e = OneNumber(args, cells, &x); e.kind == Kind::kError) return e;
      return Finite(std::exp(x));
    }
    case Function::kIf:
      break;  // the evaluator's own
  }
  // Reached by IF, which has no value rule here because the evaluator handles it before values are
  // passed in.
  throw NotComputed{"the function IF"};
}

}  // namespace brenlow::xlsx
