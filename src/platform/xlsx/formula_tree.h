// A cell formula read into a tree for the evaluator (formula_eval.h): the
// formula lexer's tokens put together by the spreadsheet's operator
// precedence. What the evaluator cannot compute faithfully is not guessed
// at: a formula the reader does not take whole (another sheet, a defined
// name, an array, an intersection, text it cannot read) or a function the
// evaluator does not know marks the tree as not computable, with the reason
// in words.
#ifndef BRENLOW_PLATFORM_XLSX_FORMULA_TREE_H_
#define BRENLOW_PLATFORM_XLSX_FORMULA_TREE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "brenlow/xlsx.h"

namespace brenlow::xlsx {

// The functions the evaluator computes.
enum class Function : uint8_t {
  kAnd, kAverage, kCount, kCountIf, kCountIfs, kExp, kIf, kIsNumber, kMax, kMin, kOr, kPi, kSqrt, kStdev, kSum,
};

enum class NodeKind : uint8_t {
  kNumber,   // number
  kText,     // text
  kBoolean,  // number: 0 or 1
  kError,    // text: "#DIV/0!"
  kRange,    // range: one cell or a block of this sheet
  kMissing,  // an argument left out: IF(A1,,2)
  kCall,     // function, args
  kNegate,   // args[0]
  kPercent,  // args[0]
  kBinary,   // op, args[0] and args[1]
};

// Binary operators; the comparisons by their usual spelling.
enum class BinaryOp : uint8_t { kAdd, kSub, kMul, kDiv, kPow, kConcat, kEq, kNe, kLt, kLe, kGt, kGe };

struct Node {
  NodeKind kind = NodeKind::kNumber;
  BinaryOp op = BinaryOp::kAdd;
  Function function = Function::kSum;
  double number = 0;
  std::string text;
  CellRange range;
  std::vector<uint32_t> args;  // positions in FormulaTree::nodes
};

struct FormulaTree {
  std::vector<Node> nodes;
  uint32_t root = 0;
  // Why the formula is not computed ("the function VLOOKUP"); empty when it is.
  std::string not_computed;
  // Whether the tree depends on the sheet as well as on the text: a
  // reference by the sheet's name, a whole row or column.
  bool sheet_bound = false;
};

// Trees of texts that many sheets hold alike (a template's copies), read
// once. Used on one thread at a time.
class FormulaTreeCache {
 public:
  std::shared_ptr<const FormulaTree> Find(const std::string& text) const;
  void Keep(const std::string& text, std::shared_ptr<const FormulaTree> tree);

 private:
  // Enough for the formulas of a few templates' sheets at every grid size
  // an export makes; past it the cache starts over.
  static constexpr size_t kMaxTrees = 4096;
  std::unordered_map<std::string, std::shared_ptr<const FormulaTree>> trees_;
};

// The deepest nesting of operators, parentheses and calls the reader takes:
// a template's formula is far from it, and evaluation recurses that deep.
constexpr int kMaxFormulaDepth = 64;

// The tree of an A1 formula without its "=" of the sheet whose folded name
// is `own_folded` (its references by that name are its own cells).
// `last_row` and `last_column` bound whole rows and columns ("A:A") to the
// part of the sheet in use.
FormulaTree ReadFormula(std::string_view formula, std::string_view own_folded, int32_t last_row,
                        int32_t last_column);

}  // namespace brenlow::xlsx

#endif  // BRENLOW_PLATFORM_XLSX_FORMULA_TREE_H_
