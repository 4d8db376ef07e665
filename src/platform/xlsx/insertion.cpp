// Rows and columns inserted into a sheet, and everything of the workbook that
// points into the sheet moved along: its cells and their formats, merges,
// the worksheet's own ranges and formulas, drawing anchors, chart series,
// defined names and the formulas of other sheets. Whatever can be refused is
// checked, and every cell formula moved, before anything changes.
#include "insertion.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "internal.h"
#include "refs.h"
#include "shared_shift.h"
#include "xml.h"

namespace brenlow::xlsx {
namespace {

bool IsRows(const Insertion& ins) { return ins.axis == Insertion::Axis::kRows; }

std::string Describe(const SheetData& s, const Insertion& ins) {
  const char* unit = IsRows(ins) ? " row" : " column";
  const std::string before = IsRows(ins) ? std::to_string(ins.before) : ColumnName(ins.before);
  return "inserting " + std::to_string(ins.count) + unit + (ins.count == 1 ? "" : "s") + " in front of" + unit +
         " " + before + " of sheet " + s.name;
}

// ---- What can be refused ---------------------------------------------------

void CheckPlace(const SheetData& s, const Insertion& ins) {
  const char* unit = IsRows(ins) ? "row" : "column";
  if (ins.count < 1) throw Refused(std::string("at least one ") + unit + " must be inserted");
  if (ins.before < 1 || ins.before > LastIndex(ins)) {
    throw Refused(std::string(unit) + " " + std::to_string(ins.before) + " is outside the sheet");
  }
  if (int64_t{ins.before} + ins.count - 1 > LastIndex(ins)) {
    throw Refused(Describe(s, ins) + " would reach past the sheet's last " + unit);
  }
}

bool Leaves(const Insertion& ins, int32_t v) { return MovedIndex(ins, v) > LastIndex(ins); }

// Cells, formatted rows and merges pushed off the sheet would be lost.
void CheckRoom(const SheetData& s, const Insertion& ins) {
  bool lost = false;
  if (IsRows(ins)) {
    // Rows are sorted: the last one written settles it.
    auto last = std::find_if(s.rows.rbegin(), s.rows.rend(),
                             [](const Row& r) { return !r.cells.empty() || r.attrs; });
    lost = last != s.rows.rend() && Leaves(ins, last->r);
  } else {
    for (const Row& row : s.rows) lost = lost || (!row.cells.empty() && Leaves(ins, row.cells.back().col));
  }
  for (const CellRange& m : s.merges) lost = lost || Leaves(ins, IsRows(ins) ? m.row2 : m.col2);
  if (lost) throw Refused(Describe(s, ins) + " would push cells off the sheet");
}

// ---- Formulas, moved before anything changes ------------------------------

struct TextEdit {
  std::string* text;
  std::string moved;
};

// A member of a shared group whose moved formula is no longer the group's
// moved text shifted (a reference and its cell on either side of the
// point): it leaves the group with its moved text. By its place before the
// cells move.
struct Split {
  SheetData* sheet;
  size_t row, cell;
  std::string text;
};

void CheckMovedLength(const SheetData& s, const Insertion& ins, const SheetData& target, int32_t r, int32_t col,
                      const std::string& moved) {
  if (moved.size() > kMaxFormulaLength) {
    throw Refused(Describe(target, ins) + " would make the formula in " + QuoteSheetName(s.name) + "!" +
                  CellRef(r, col) + " longer than " + std::to_string(kMaxFormulaLength) + " characters");
  }
}

// Where (r, col) of a sheet goes when the insertion is on it (`on_sheet`);
// false when it leaves the sheet.
bool MovePosition(const Insertion& ins, bool on_sheet, int32_t* r, int32_t* col) {
  if (!on_sheet) return true;
  int32_t* v = IsRows(ins) ? r : col;
  const int64_t moved = MovedIndex(ins, *v);
  if (moved > LastIndex(ins)) return false;
  *v = static_cast<int32_t>(moved);
  return true;
}

[[noreturn]] void RefuseSplitText(const SheetData& target, const Insertion& ins) {
  throw Refused(Describe(target, ins) + " would split shared formulas into more than " +
                std::to_string(kMaxFormulaText >> 20) + " MB of formula text, the most a workbook may hold");
}

// A shared group as the insertion leaves it.
struct MovedGroup {
  std::string text;
  int32_t row, col;
  bool placed;  // its master's place is still on the sheet
  std::vector<int32_t> parts;  // RelativePartsMoved of the text before
  int32_t master;  // the master's place on the axis, before
};

// Each group's text moves once. A member is told apart from it by the
// group's parts alone; only where they cannot tell are the member's texts
// made and compared, one at a time.
void MoveSharedFormulas(SheetData& s, const Insertion& ins, const std::string& folded, bool on_sheet,
                        const SheetData& target, std::vector<TextEdit>* edits, std::vector<Split>* splits) {
  std::vector<MovedGroup> groups;
  groups.reserve(s.shared.size());
  std::string out;
  // The texts split off so far: past what the workbook may still take, the
  // insertion is refused before it makes more of them.
  size_t split_bytes = 0;
  const uint64_t room = kMaxFormulaText - s.book->formula_text;
  for (const SharedGroup& g : s.shared) {
    MovedGroup m{s.strings[g.text], g.row, g.col, false,
                 RelativePartsMoved(s.strings[g.text], ins, folded, on_sheet), IsRows(ins) ? g.row : g.col};
    if (MoveFormulaRefs(m.text, ins, folded, on_sheet, &out)) {
      CheckMovedLength(s, ins, target, g.row, g.col, out);
      m.text = out;
      edits->push_back({&s.strings.Edit(g.text), std::move(out)});
    }
    m.placed = MovePosition(ins, on_sheet, &m.row, &m.col);
    groups.push_back(std::move(m));
  }
  for (size_t ri = 0; ri < s.rows.size(); ++ri) {
    const Row& row = s.rows[ri];
    for (size_t ci = 0; ci < row.cells.size(); ++ci) {
      const Cell& c = row.cells[ci];
      if (c.type != CellType::kFormula || c.formula != FormulaKind::kShared || s.IsMaster(c.index, row.r, c)) continue;
      // Off the sheet only references qualified with its name move.
      if (!on_sheet && s.strings[s.shared[c.index].text].find('!') == std::string::npos) continue;
      const MovedGroup& m = groups[c.index];
      if (m.placed && StaysInGroup(m.parts, ins, on_sheet, m.master, IsRows(ins) ? row.r : c.col)) continue;
      std::string text = s.FormulaText(row.r, c);
      if (MoveFormulaRefs(text, ins, folded, on_sheet, &out)) text = std::move(out);
      int32_t r = row.r, col = c.col;
      MovePosition(ins, on_sheet, &r, &col);  // cells stay on the sheet (CheckRoom)
      if (m.placed && ShiftFormula(m.text, r - m.row, col - m.col) == text) continue;
      CheckMovedLength(s, ins, target, row.r, c.col, text);
      split_bytes += text.size();
      if (split_bytes > room) RefuseSplitText(target, ins);
      splits->push_back({&s, ri, ci, std::move(text)});
    }
  }
}

void MoveCellFormulas(SheetData& s, const Insertion& ins, const std::string& folded, bool on_sheet,
                      const SheetData& target, std::vector<TextEdit>* edits, std::vector<Split>* splits) {
  std::string out;
  for (const Row& row : s.rows) {
    for (const Cell& c : row.cells) {
      if (c.type != CellType::kFormula || c.formula == FormulaKind::kShared) continue;
      if (!MoveFormulaRefs(s.strings[c.index], ins, folded, on_sheet, &out)) continue;
      CheckMovedLength(s, ins, target, row.r, c.col, out);
      edits->push_back({&s.strings.Edit(c.index), std::move(out)});
    }
  }
  MoveSharedFormulas(s, ins, folded, on_sheet, target, edits, splits);
}

// The split members' texts are held in full from now on, and counted.
void TakeSplitText(WorkbookData* d, const SheetData& target, const Insertion& ins, const std::vector<Split>& splits) {
  size_t bytes = 0;
  for (const Split& sp : splits) bytes += sp.text.size();
  if (!d->TakeFormulaText(bytes)) RefuseSplitText(target, ins);
}

// After the text edits: storing a text may move the others.
void ApplySplits(const std::vector<Split>& splits) {
  for (const Split& sp : splits) {
    Cell& c = sp.sheet->rows[sp.row].cells[sp.cell];
    c.formula = FormulaKind::kOwn;
    sp.sheet->StoreString(c, sp.text);
  }
}

void MoveNameTexts(WorkbookData* d, const Insertion& ins, const std::string& folded, std::vector<TextEdit>* edits) {
  auto it = d->name_referrers.find(folded);
  if (it == d->name_referrers.end()) return;
  std::string out;
  for (size_t i : it->second) {
    std::string& text = d->names[i].text;
    if (MoveFormulaRefs(text, ins, folded, false, &out)) edits->push_back({&text, std::move(out)});
  }
}

// The sheets other than `target` whose formulas or charts may refer to it.
std::vector<SheetData*> OtherReferrers(WorkbookData* d, const SheetData& target) {
  std::vector<SheetData*> out;
  if (auto it = d->referrers.find(target.folded); it != d->referrers.end()) out = it->second;
  out.erase(std::remove(out.begin(), out.end(), &target), out.end());
  return out;
}

// ---- The sheet's own cells -------------------------------------------------

// The attributes a row inserted below `attrs`'s row takes: its height and
// format, not its being hidden or collapsed.
std::string FormatOfRow(std::string_view attrs) {
  std::string out;
  // Each attribute is ` name="value"`, the value escaped.
  for (size_t i = 0; i < attrs.size();) {
    const size_t eq = attrs.find('=', i);
    const size_t open = attrs.find('"', eq);
    const size_t close = open == std::string_view::npos ? open : attrs.find('"', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view name = attrs.substr(i + 1, eq - i - 1);
    if (name != "hidden" && name != "collapsed") out.append(attrs.substr(i, close + 1 - i));
    i = close + 1;
  }
  return out;
}

// Empty cells in the formats of `cells`.
std::vector<Cell> FormatsOf(const std::vector<Cell>& cells) {
  std::vector<Cell> out;
  for (const Cell& c : cells) {
    if (c.style == 0) continue;
    Cell e;
    e.col = c.col;
    e.style = c.style;
    out.push_back(e);
  }
  return out;
}

// The new rows, formatted like `above` (the row before the point, if any).
std::vector<Row> NewRows(const Row* above, const Insertion& ins) {
  std::vector<Row> out;
  if (above == nullptr) return out;
  Row like;
  if (std::string format = FormatOfRow(above->Attrs()); !format.empty()) {
    like.attrs = std::make_shared<const std::string>(std::move(format));
  }
  like.style = above->style;
  like.cells = FormatsOf(above->cells);
  if (!like.attrs && like.cells.empty()) return out;
  for (int32_t k = 0; k < ins.count; ++k) {
    out.push_back(like);
    out.back().r = ins.before + k;
  }
  return out;
}

void InsertRowsOf(SheetData& s, const Insertion& ins) {
  auto first = std::lower_bound(s.rows.begin(), s.rows.end(), ins.before,
                                [](const Row& a, int32_t v) { return a.r < v; });
  const bool has_above = first != s.rows.begin() && std::prev(first)->r == ins.before - 1;
  std::vector<Row> fresh = NewRows(has_above ? &*std::prev(first) : nullptr, ins);
  for (auto it = first; it != s.rows.end(); ++it) it->r += ins.count;
  s.rows.insert(first, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
}

void InsertColumnsOf(SheetData& s, const Insertion& ins) {
  for (Row& row : s.rows) {
    auto first = std::lower_bound(row.cells.begin(), row.cells.end(), ins.before,
                                  [](const Cell& a, int32_t v) { return a.col < v; });
    for (auto it = first; it != row.cells.end(); ++it) it->col = static_cast<int16_t>(it->col + ins.count);
    if (first == row.cells.begin()) continue;
    const Cell& left = *std::prev(first);
    if (left.col != ins.before - 1 || left.style == 0) continue;
    Cell like;
    like.style = left.style;
    const size_t at = static_cast<size_t>(first - row.cells.begin());
    row.cells.insert(first, static_cast<size_t>(ins.count), like);
    for (int32_t k = 0; k < ins.count; ++k) row.cells[at + static_cast<size_t>(k)].col = static_cast<int16_t>(ins.before + k);
  }
}

// A span of columns (<col min max>) as the insertion moves it; the span of
// the column before the point takes the new columns in, as their format.
// False when it leaves the sheet.
bool GrowSpan(const Insertion& ins, int32_t* min, int32_t* max) {
  CellRange r{1, *min, 1, *max};
  if (!MoveRange(ins, &r)) return false;
  if (r.col2 == ins.before - 1) r.col2 = std::min(r.col2 + ins.count, kMaxColumns);
  *min = r.col1;
  *max = r.col2;
  return true;
}

void MoveColumnStyles(SheetData& s, const Insertion& ins) {
  auto& v = s.column_styles;
  v.erase(std::remove_if(v.begin(), v.end(), [&](ColumnStyle& cs) { return !GrowSpan(ins, &cs.min, &cs.max); }),
          v.end());
}

void MoveArrayRanges(SheetData& s, const Insertion& ins) {
  for (std::string& ref : s.array_refs) {
    CellRange r;
    if (!ref.empty() && ParseRange(ref, &r) && MoveRange(ins, &r)) ref = RangeRef(r);
  }
}

// A master's place moves with its cell, and with the cells of its group
// when the master cell was written over; off the sheet it has no members
// left (they were split off) and stops at the edge.
void MoveSharedMasters(SheetData& s, const Insertion& ins) {
  for (SharedGroup& g : s.shared) {
    int32_t& v = IsRows(ins) ? g.row : g.col;
    v = static_cast<int32_t>(std::min<int64_t>(MovedIndex(ins, v), LastIndex(ins)));
  }
}

void MoveCells(SheetData& s, const Insertion& ins) {
  MoveSharedMasters(s, ins);
  if (IsRows(ins)) {
    InsertRowsOf(s, ins);
  } else {
    InsertColumnsOf(s, ins);
    MoveColumnStyles(s, ins);
  }
  for (CellRange& m : s.merges) MoveRange(ins, &m);
  MoveArrayRanges(s, ins);
}

// ---- The worksheet's markup ------------------------------------------------

// A list of ranges ("B5 C7:D9") moved; a range that leaves the sheet goes.
std::string MoveRangeList(std::string_view list, const Insertion& ins) {
  std::string out;
  for (size_t i = 0; i <= list.size();) {
    size_t end = list.find(' ', i);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view item = list.substr(i, end - i);
    i = end + 1;
    CellRange r;
    if (item.empty()) continue;
    if (!ParseRange(item, &r)) {
      if (!out.empty()) out.push_back(' ');
      out.append(item);
    } else if (MoveRange(ins, &r)) {
      if (!out.empty()) out.push_back(' ');
      out.append(RangeRef(r));
    }
  }
  return out;
}

struct RangeAttribute {
  std::string_view element, attribute;
};
constexpr RangeAttribute kRangeAttributes[] = {
    {"conditionalFormatting", "sqref"}, {"dataValidation", "sqref"}, {"hyperlink", "ref"},
    {"autoFilter", "ref"},              {"sortState", "ref"},        {"sortCondition", "ref"},
    {"protectedRange", "sqref"},        {"ignoredError", "sqref"},
};

// Conditional formats, validations, hyperlinks, the autofilter and the like,
// and the range lists of their extensions (<xm:sqref>). What is left with no
// range at all goes.
void MoveRangeAttributes(pugi::xml_node root, const Insertion& ins) {
  std::vector<pugi::xml_node> gone;
  for (pugi::xpath_node xn : root.select_nodes(".//*")) {
    pugi::xml_node n = xn.node();
    const std::string_view local = LocalName(n);
    if (local == "sqref") {
      const std::string moved = MoveRangeList(n.child_value(), ins);
      if (moved.empty()) gone.push_back(n.parent());
      n.text().set(moved.c_str());
      continue;
    }
    for (const RangeAttribute& ra : kRangeAttributes) {
      if (local != ra.element) continue;
      pugi::xml_attribute a = n.attribute(std::string(ra.attribute).c_str());
      if (!a) continue;
      const std::string moved = MoveRangeList(a.value(), ins);
      if (moved.empty()) gone.push_back(n);
      a.set_value(moved.c_str());
    }
  }
  for (pugi::xml_node n : gone) n.parent().remove_child(n);
}

// Column widths and formats: <cols> holds spans of columns.
void MoveColumnSpans(pugi::xml_node root, const Insertion& ins) {
  pugi::xml_node cols = Child(root, "cols");
  if (!cols) return;
  std::vector<pugi::xml_node> gone;
  for (pugi::xml_node c = cols.first_child(); c; c = c.next_sibling()) {
    if (LocalName(c) != "col") continue;
    int32_t min = c.attribute("min").as_int(0), max = c.attribute("max").as_int(0);
    if (min < 1 || max < min) continue;
    if (!GrowSpan(ins, &min, &max)) {
      gone.push_back(c);
      continue;
    }
    c.attribute("min").set_value(min);
    c.attribute("max").set_value(max);
  }
  for (pugi::xml_node c : gone) cols.remove_child(c);
  if (!Child(cols, "col")) root.remove_child(cols);  // the schema wants one at least
}

// Manual page breaks: <brk id> is the row (column) above (left of) the
// break, which moves with the row after it.
void MoveBreaks(pugi::xml_node root, const Insertion& ins) {
  pugi::xml_node breaks = Child(root, IsRows(ins) ? "rowBreaks" : "colBreaks");
  if (!breaks) return;
  std::vector<pugi::xml_node> gone;
  for (pugi::xml_node b = breaks.first_child(); b; b = b.next_sibling()) {
    if (LocalName(b) != "brk") continue;
    const int32_t id = b.attribute("id").as_int(-1);
    if (id < 0 || id >= LastIndex(ins)) continue;
    const int64_t moved = MovedIndex(ins, id + 1) - 1;
    if (moved >= LastIndex(ins)) {
      gone.push_back(b);
    } else {
      b.attribute("id").set_value(static_cast<long long>(moved));
    }
  }
  if (gone.empty()) return;
  for (pugi::xml_node b : gone) breaks.remove_child(b);
  int32_t count = 0, manual = 0;
  for (pugi::xml_node b = breaks.first_child(); b; b = b.next_sibling()) {
    if (LocalName(b) != "brk") continue;
    ++count;
    manual += b.attribute("man").as_bool() ? 1 : 0;
  }
  if (pugi::xml_attribute a = breaks.attribute("count")) a.set_value(count);
  if (pugi::xml_attribute a = breaks.attribute("manualBreakCount")) a.set_value(manual);
}

using XmlEdits = std::vector<std::pair<pugi::xml_node, std::string>>;

XmlEdits MovedXmlFormulas(pugi::xml_node root, FormulaElements which, const Insertion& ins,
                          const std::string& folded, bool on_sheet) {
  XmlEdits edits;
  std::string out;
  for (pugi::xml_node f : XmlFormulas(root, which)) {
    if (MoveFormulaRefs(f.child_value(), ins, folded, on_sheet, &out)) edits.emplace_back(f, std::move(out));
  }
  return edits;
}

void Apply(const XmlEdits& edits) {
  for (const auto& [node, text] : edits) node.text().set(text.c_str());
}

// Formulas kept in a part (a chart, another sheet's markup) moved, the part
// edited only when one of them moves.
void MoveFormulasOfPart(XmlPart& part, FormulaElements which, const Insertion& ins, const std::string& folded) {
  XmlEdits edits = MovedXmlFormulas(part.Read().document_element(), which, ins, folded, false);
  if (edits.empty()) return;
  part.Edit();  // the same document, now marked as changed
  Apply(edits);
}

void MoveOwnMarkup(SheetData& s, const Insertion& ins) {
  pugi::xml_node root = s.markup.Edit().document_element();
  if (!IsRows(ins)) MoveColumnSpans(root, ins);
  MoveRangeAttributes(root, ins);
  MoveBreaks(root, ins);
  Apply(MovedXmlFormulas(root, FormulaElements::kWorksheet, ins, s.folded, true));
}

// ---- The drawing -----------------------------------------------------------

// The drawing with its anchors moved, parsed before anything changes so that
// a drawing pushed off the sheet refuses the insertion.
struct MovedDrawing {
  pugi::xml_document doc;
  std::vector<std::pair<pugi::xml_node, int64_t>> markers;  // <xdr:row> or <xdr:col>, 0-based
};

void MoveAnchors(const SheetData& s, const Insertion& ins, MovedDrawing* out) {
  if (!s.drawing) return;
  ParseXml(&out->doc, *s.drawing->xml, s.book->label, s.drawing->part);
  const char* axis = IsRows(ins) ? "row" : "col";
  const char* offset = IsRows(ins) ? "rowOff" : "colOff";
  for (pugi::xpath_node xn : out->doc.select_nodes(
           "//*[local-name()='twoCellAnchor' or local-name()='oneCellAnchor']")) {
    for (pugi::xml_node marker = xn.node().first_child(); marker; marker = marker.next_sibling()) {
      const bool to = LocalName(marker) == "to";
      if (LocalName(marker) != "from" && !to) continue;
      pugi::xml_node at = Child(marker, axis);
      const long long v = at.text().as_llong(-1);  // 0-based: the marker is in row (column) v + 1
      if (v < 0 || v >= LastIndex(ins)) continue;
      // An end at the very top (left) of a row is the end of the row before
      // it, which rows inserted right there do not move.
      const bool ends_before = to && v > 0 && Child(marker, offset).text().as_llong(-1) == 0;
      const int64_t moved = ends_before ? MovedIndex(ins, static_cast<int32_t>(v))
                                        : MovedIndex(ins, static_cast<int32_t>(v) + 1) - 1;
      if (moved == v) continue;
      if (moved >= LastIndex(ins)) throw Refused(Describe(s, ins) + " would push a drawing off the sheet");
      out->markers.emplace_back(at, moved);
    }
  }
}

void ApplyAnchors(SheetData& s, MovedDrawing& moved) {
  if (moved.markers.empty()) return;
  for (auto& [node, v] : moved.markers) node.text().set(static_cast<long long>(v));
  // Copies of the sheet share the old text; this sheet gets its own.
  s.drawing->xml = std::make_shared<const std::string>(SerializeDocument(moved.doc));
}

// ---- All of it --------------------------------------------------------------

void Insert(WorkbookData* d, SheetData& s, const Insertion& ins) {
  s.CheckLive();
  CheckNoFinishedReferrer(*d, s, "given new rows or columns");
  CheckPlace(s, ins);
  CheckRoom(s, ins);
  MovedDrawing drawing;
  MoveAnchors(s, ins, &drawing);
  const std::string folded = s.folded;
  const std::vector<SheetData*> others = OtherReferrers(d, s);
  std::vector<TextEdit> edits;
  std::vector<Split> splits;
  MoveCellFormulas(s, ins, folded, true, s, &edits, &splits);
  for (SheetData* o : others) MoveCellFormulas(*o, ins, folded, false, s, &edits, &splits);
  MoveNameTexts(d, ins, folded, &edits);
  TakeSplitText(d, s, ins, splits);

  // Nothing below is refused.
  for (TextEdit& e : edits) *e.text = std::move(e.moved);
  ApplySplits(splits);
  MoveCells(s, ins);
  MoveOwnMarkup(s, ins);
  ApplyAnchors(s, drawing);
  for (auto& chart : s.charts) MoveFormulasOfPart(DataOf(*chart).markup, FormulaElements::kChart, ins, folded);
  for (SheetData* o : others) {
    if (std::find(o->markup_referenced.begin(), o->markup_referenced.end(), folded) != o->markup_referenced.end()) {
      MoveFormulasOfPart(o->markup, FormulaElements::kWorksheet, ins, folded);
    }
    for (auto& chart : o->charts) MoveFormulasOfPart(DataOf(*chart).markup, FormulaElements::kChart, ins, folded);
  }
}

}  // namespace

void Workbook::InsertRows(int32_t sheet_index, int32_t before_row, int32_t count) {
  Insert(d_.get(), DataOf(sheet(sheet_index)), {Insertion::Axis::kRows, before_row, count});
}

void Workbook::InsertColumns(int32_t sheet_index, int32_t before_column, int32_t count) {
  Insert(d_.get(), DataOf(sheet(sheet_index)), {Insertion::Axis::kColumns, before_column, count});
}

}  // namespace brenlow::xlsx
