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
  const std::optional<SheetCells> ref = SheetCellsOf(formula);
  if (!ref || FoldName(ref->sheet) != sheet.folded) return std::nullopt;
  CellRange range;
  if (!ParseRange(ref->cells, &range)) return std::nullopt;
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

// One reference's cache, made anew from the cells it names.
struct RefCache {
  pugi::xml_node ref, f;
  bool complete = false;  // false: the reference keeps no cache
  std::string markup;
};

// The caches of the references that name the sheet's cells.
std::vector<RefCache> CachesOf(const std::vector<pugi::xml_node>& refs, const SheetData& sheet,
                               const SheetFormulas& formulas, const SheetResults& results) {
  std::vector<RefCache> caches;
  for (pugi::xml_node ref : refs) {
    const pugi::xml_node f = Child(ref, "f");
    if (!f) continue;
    const std::optional<CellRange> range = RangeOnSheet(f.child_value(), sheet);
    if (!range) continue;
    RefCache c{ref, f, false, {}};
    c.complete = CacheMarkup(sheet, formulas, results, *range, LocalName(ref) == "numRef", Prefix(ref), &c.markup);
    caches.push_back(std::move(c));
  }
  return caches;
}

// Where element `n` stands in `text`, the text it was parsed from; nullopt
// when the parse's offsets do not match it (a part in another encoding).
std::optional<std::pair<size_t, size_t>> SpanOf(const std::string& text, pugi::xml_node n) {
  const std::string name = n.name();
  const ptrdiff_t at = n.offset_debug();
  if (at < 1 || static_cast<size_t>(at) + name.size() > text.size() || text[at - 1] != '<' ||
      text.compare(static_cast<size_t>(at), name.size(), name) != 0) {
    return std::nullopt;
  }
  const size_t start = static_cast<size_t>(at) - 1;
  const size_t gt = text.find('>', start);
  if (gt == std::string::npos) return std::nullopt;
  if (text[gt - 1] == '/') return std::make_pair(start, gt + 1);
  const std::string close = "</" + name + ">";
  const size_t end = text.find(close, gt);
  if (end == std::string::npos) return std::nullopt;
  return std::make_pair(start, end + close.size());
}

// The caches spliced into the part's own text: each old cache taken out,
// each new one put right after its reference's formula, the rest of the
// text as it was. Nullopt when the text cannot be spliced.
std::optional<std::string> Spliced(const std::string& text, const std::vector<RefCache>& caches) {
  struct Edit {
    size_t from, to;
    const std::string* insert;
  };
  std::vector<Edit> edits;
  for (const RefCache& c : caches) {
    const auto f = SpanOf(text, c.f);
    if (!f) return std::nullopt;
    for (pugi::xml_node n = c.ref.first_child(); n; n = n.next_sibling()) {
      const std::string_view local = LocalName(n);
      if (local != "numCache" && local != "strCache") continue;
      const auto old = SpanOf(text, n);
      if (!old) return std::nullopt;
      edits.push_back({old->first, old->second, nullptr});
    }
    if (c.complete) edits.push_back({f->second, f->second, &c.markup});
  }
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.from < b.from; });
  std::string out;
  out.reserve(text.size() + caches.size() * 256);
  size_t done = 0;
  for (const Edit& e : edits) {
    if (e.from < done) return std::nullopt;
    out.append(text, done, e.from - done);
    if (e.insert) out += *e.insert;
    done = e.to;
  }
  out.append(text, done);
  return out;
}

// Where a cache goes when the part is written anew: an element of this
// name, which the chart's own markup never holds (checked), replaced by the
// cache's markup.
constexpr std::string_view kMarker = "brenlow-cache";

std::string Rewritten(pugi::xml_document& doc, const std::vector<RefCache>& caches) {
  std::vector<const std::string*> inserted;
  for (const RefCache& c : caches) {
    pugi::xml_node ref = c.ref;  // a handle: the document is changed through it
    RemoveCaches(ref);
    if (!c.complete) continue;
    ref.insert_child_after(std::string(kMarker).c_str(), c.f);
    inserted.push_back(&c.markup);
  }
  const std::string marked = SerializeDocument(doc);
  const std::string marker = "<" + std::string(kMarker) + "/>";
  std::string out;
  size_t done = 0;
  for (const std::string* cache : inserted) {
    const size_t at = marked.find(marker, done);
    if (at == std::string::npos) break;
    out.append(marked, done, at - done);
    out += *cache;
    done = at + marker.size();
  }
  out.append(marked, done);
  return out;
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
  const std::vector<RefCache> caches = CachesOf(SeriesRefs(doc.document_element()), sheet, formulas, results);
  if (caches.empty()) return text;
  if (std::optional<std::string> spliced = Spliced(text, caches)) return std::move(*spliced);
  return Rewritten(doc, caches);
}

}  // namespace brenlow::xlsx
