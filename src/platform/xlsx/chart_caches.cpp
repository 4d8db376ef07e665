#include "chart_caches.h"

#include <algorithm>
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

void AppendNumberText(std::string* out, double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, CachedNumber(v));
  out->append(buf, r.ptr);
}

void AppendPoint(std::string* out, const std::string& prefix, int64_t idx, std::string_view text, bool escape) {
  *out += '<';
  *out += prefix;
  *out += "pt idx=\"";
  *out += std::to_string(idx);
  *out += "\"><";
  *out += prefix;
  *out += "v>";
  if (escape) {
    AppendText(out, text);
  } else {
    out->append(text);
  }
  *out += "</";
  *out += prefix;
  *out += "v></";
  *out += prefix;
  *out += "pt>";
}

// The cache of a reference to `range` as markup: numbers only for a number
// cache, every value shown for a text cache. False when a cell has no
// result.
bool CacheMarkup(const SheetData& sheet, const SheetFormulas& formulas, const SheetResults& results,
                 const CellRange& range, bool numbers, const std::string& prefix, std::string* out) {
  const std::string cache = prefix + (numbers ? "numCache" : "strCache");
  *out += '<' + cache + '>';
  if (numbers) *out += '<' + prefix + "formatCode>General</" + prefix + "formatCode>";
  const int64_t count = int64_t{range.row2 - range.row1 + 1} * (range.col2 - range.col1 + 1);
  *out += '<' + prefix + "ptCount val=\"" + std::to_string(count) + "\"/>";
  const int64_t width = range.col2 - range.col1 + 1;
  std::string number;
  for (int32_t r = range.row1; r <= range.row2; ++r) {
    const Row* row = sheet.FindRow(r);
    if (!row) continue;
    auto cell = std::lower_bound(row->cells.begin(), row->cells.end(), range.col1,
                                 [](const Cell& a, int32_t v) { return a.col < v; });
    for (; cell != row->cells.end() && cell->col <= range.col2; ++cell) {
      const int64_t idx = (r - range.row1) * width + (cell->col - range.col1);
      const FormulaValue v = results.At(sheet, formulas, r, cell->col);
      switch (v.kind) {
        case Kind::kNone: return false;
        case Kind::kEmpty: break;
        case Kind::kNumber:
          number.clear();
          if (numbers) {
            AppendNumberText(&number, v.number);
          } else {
            number = OrdinaryText(CachedNumber(v.number), formulas.regional);
          }
          AppendPoint(out, prefix, idx, number, false);
          break;
        case Kind::kText:
        case Kind::kError:
          if (!numbers) AppendPoint(out, prefix, idx, v.text, true);
          break;
        case Kind::kBoolean:
          if (!numbers) AppendPoint(out, prefix, idx, v.number != 0 ? "TRUE" : "FALSE", false);
          break;
      }
    }
  }
  *out += "</" + cache + '>';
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

// Where a cache goes in the serialized part: an element of this name, which
// the chart's own markup never holds (checked), is replaced by the cache's
// markup, made as text: a chart plots hundreds of points.
constexpr std::string_view kMarker = "brenlow-cache";

// One reference's cache made anew, its markup added to `caches` and a marker
// put where it goes; false when it names none of the sheet's cells.
bool FillCache(pugi::xml_node ref, const SheetData& sheet, const SheetFormulas& formulas,
               const SheetResults& results, std::vector<std::string>* caches) {
  const pugi::xml_node f = Child(ref, "f");
  if (!f) return false;
  const std::optional<CellRange> range = RangeOnSheet(f.child_value(), sheet);
  if (!range) return false;
  std::string markup;
  const bool complete =
      CacheMarkup(sheet, formulas, results, *range, LocalName(ref) == "numRef", Prefix(ref), &markup);
  RemoveCaches(ref);
  if (!complete) return true;
  ref.insert_child_after(std::string(kMarker).c_str(), f);
  caches->push_back(std::move(markup));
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
  if (text.find(kMarker) != std::string::npos) return text;
  pugi::xml_document doc;
  ParseXml(&doc, text, sheet.book->label, "a chart of sheet " + sheet.name);
  bool filled = false;
  std::vector<std::string> caches;
  for (pugi::xml_node ref : SeriesRefs(doc.document_element())) {
    filled = FillCache(ref, sheet, formulas, results, &caches) || filled;
  }
  if (!filled) return text;
  const std::string marked = SerializeDocument(doc);
  const std::string marker = "<" + std::string(kMarker) + "/>";
  std::string out;
  out.reserve(marked.size() + caches.size() * 256);
  size_t done = 0;
  for (const std::string& cache : caches) {
    const size_t at = marked.find(marker, done);
    if (at == std::string::npos) break;
    out.append(marked, done, at - done);
    out += cache;
    done = at + marker.size();
  }
  out.append(marked, done);
  return out;
}

}  // namespace brenlow::xlsx
