#include "chart_caches.h"

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "formula_lexer.h"
#include "value/convert.h"
#include "xml.h"

namespace brenlow::xlsx {
namespace {

using Kind = FormulaValue::Kind;

// The block a series formula names on `sheet`: "'PCS'!$D$21:$D$30" or one
// cell; nullopt for anything else.
std::optional<CellRange> RangeOnSheet(std::string_view formula, const SheetData& sheet) {
  std::vector<Token> tokens;
  FormulaLexer lexer(formula, RefStyle::kA1);
  for (Token t; lexer.Next(&t);) tokens.push_back(t);
  const bool cell = tokens.size() == 2 && tokens[1].kind == TokenKind::kCell;
  const bool block = tokens.size() == 4 && tokens[1].kind == TokenKind::kCell && tokens[2].text == ":" &&
                     tokens[3].kind == TokenKind::kCell;
  if ((!cell && !block) || tokens[0].kind != TokenKind::kSheet) return std::nullopt;
  const SheetNames names = SheetNamesOf(tokens[0].text);
  if (names.external || names.three_d || FoldName(names.first) != sheet.folded) return std::nullopt;
  std::string text(tokens[1].text);
  if (block) text += ":" + std::string(tokens[3].text);
  CellRange range;
  if (!ParseRange(text, &range)) return std::nullopt;
  return range;
}

struct Point {
  int64_t idx;
  std::string text;
};

void AppendNumberText(std::string* out, double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, CachedNumber(v));
  out->append(buf, r.ptr);
}

// The points of a cache: numbers only for a number cache, every value
// shown for a text cache. False when a cell has no result.
bool PointsOf(const SheetData& sheet, const SheetFormulas& formulas, const SheetResults& results,
              const CellRange& range, bool numbers, std::vector<Point>* points) {
  int64_t idx = 0;
  for (int32_t row = range.row1; row <= range.row2; ++row) {
    for (int32_t col = range.col1; col <= range.col2; ++col, ++idx) {
      const FormulaValue v = results.At(sheet, formulas, row, col);
      Point p{idx, {}};
      switch (v.kind) {
        case Kind::kNone: return false;
        case Kind::kEmpty: continue;
        case Kind::kNumber:
          if (numbers) {
            AppendNumberText(&p.text, v.number);
          } else {
            p.text = OrdinaryText(CachedNumber(v.number), formulas.regional);
          }
          break;
        case Kind::kText:
        case Kind::kError:
          if (numbers) continue;
          p.text = v.text;
          break;
        case Kind::kBoolean:
          if (numbers) continue;
          p.text = v.number != 0 ? "TRUE" : "FALSE";
          break;
      }
      points->push_back(std::move(p));
    }
  }
  return true;
}

void RemoveCaches(pugi::xml_node ref) {
  for (pugi::xml_node n = ref.first_child(); n;) {
    const pugi::xml_node next = n.next_sibling();
    const std::string_view local = LocalName(n);
    if (local == "numCache" || local == "strCache") ref.remove_child(n);
    n = next;
  }
}

pugi::xml_node AddWith(pugi::xml_node parent, const std::string& name, const char* attribute,
                       const std::string& value) {
  pugi::xml_node n = parent.append_child(name.c_str());
  n.append_attribute(attribute).set_value(value.c_str());
  return n;
}

// One reference's cache made anew; false when it names none of the sheet's
// cells.
bool FillCache(pugi::xml_node ref, const SheetData& sheet, const SheetFormulas& formulas,
               const SheetResults& results) {
  const pugi::xml_node f = Child(ref, "f");
  if (!f) return false;
  const std::optional<CellRange> range = RangeOnSheet(f.child_value(), sheet);
  if (!range) return false;
  const bool numbers = LocalName(ref) == "numRef";
  std::vector<Point> points;
  const bool complete = PointsOf(sheet, formulas, results, *range, numbers, &points);
  RemoveCaches(ref);
  if (!complete) return true;
  const std::string prefix = Prefix(ref);
  pugi::xml_node cache = ref.insert_child_after((prefix + (numbers ? "numCache" : "strCache")).c_str(), f);
  if (numbers) cache.append_child((prefix + "formatCode").c_str()).text().set("General");
  const int64_t count = int64_t{range->row2 - range->row1 + 1} * (range->col2 - range->col1 + 1);
  AddWith(cache, prefix + "ptCount", "val", std::to_string(count));
  for (const Point& p : points) {
    pugi::xml_node pt = AddWith(cache, prefix + "pt", "idx", std::to_string(p.idx));
    pt.append_child((prefix + "v").c_str()).text().set(p.text.c_str());
  }
  return true;
}

// In document order, without recursion: the markup is the template's.
std::vector<pugi::xml_node> SeriesRefs(pugi::xml_node root) {
  std::vector<pugi::xml_node> refs;
  pugi::xml_node n = root.first_child();
  while (n) {
    const std::string_view local = n.type() == pugi::node_element ? LocalName(n) : std::string_view();
    const bool ref = local == "numRef" || local == "strRef";
    if (ref) refs.push_back(n);
    if (!ref && n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }
  return refs;
}

}  // namespace

std::string ChartTextWithCaches(const std::string& text, const SheetData& sheet, const SheetFormulas& formulas,
                                const SheetResults& results) {
  pugi::xml_document doc;
  ParseXml(&doc, text, sheet.book->label, "a chart of sheet " + sheet.name);
  bool filled = false;
  for (pugi::xml_node ref : SeriesRefs(doc.document_element())) {
    filled = FillCache(ref, sheet, formulas, results) || filled;
  }
  return filled ? SerializeDocument(doc) : text;
}

}  // namespace brenlow::xlsx
