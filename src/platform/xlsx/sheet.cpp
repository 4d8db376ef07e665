// Worksheets: rows of plain cells read from and written to sheetData; the
// rest of the worksheet XML is kept and written back as it was.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>

#include "cell_refs.h"
#include "formula_lexer.h"
#include "internal.h"
#include "refs.h"
#include "shared_shift.h"
#include "xml.h"

namespace brenlow::xlsx {

// The order in which the children of a worksheet must stand. InsertInOrder places an element by it
// when TakeRows or TakeMerges has to add a sheetData or mergeCells the template lacks; with a name
// out of place here, the added element would land among the wrong neighbours.
const std::initializer_list<std::string_view> kWorksheetOrder = {
    "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr",
    "sheetProtection", "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate",
    "customSheetViews", "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks",
    "printOptions", "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks", "customProperties",
    "cellWatches", "ignoredErrors", "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF", "drawingHF",
    "picture", "oleObjects", "controls", "webPublishItems", "tableParts", "extLst"};

namespace {

// Rows and columns count from 1, so 0 is refused like a number past the limit. RowFor and CellFor
// do no check of their own: a public method must call this before it reaches them.
void CheckCell(int32_t row, int32_t col) {
  if (row < 1 || row > kMaxRows || col < 1 || col > kMaxColumns) {
    throw Refused("cell (" + std::to_string(row) + ", " + std::to_string(col) + ") is outside the sheet");
  }
}

// Template damage is refused when the sheet is read, naming the part, not
// later when an export trips over it.
Error Damaged(const SheetData* s, const std::string& what) {
  return Refused(s->book->label + ": sheet " + s->name + " (" + s->part + ") " + what);
}

// A missing style attribute reads as 0, the first format. The index is checked against the
// workbook's formats here, so the styles must be loaded before the sheets. `where` names the cell,
// row or columns for the message.
uint32_t StyleIndex(const SheetData* s, pugi::xml_attribute a, const std::string& where) {
  const uint32_t style = a.as_uint(0);
  if (style >= s->book->styles.xfs.size()) {
    throw Damaged(s, "gives " + where + " the style " + a.value() + ", which the workbook does not have");
  }
  return style;
}

// Both ends of a range belong to it, so ranges that share a single cell overlap: A1:B2 and B2:C3
// do (2 <= 3 and 2 <= 2 on both axes), A1:B2 and C1:D2 do not (column 3 > 2).
bool Overlaps(const CellRange& a, const CellRange& b) {
  return a.row1 <= b.row2 && b.row1 <= a.row2 && a.col1 <= b.col2 && b.col1 <= a.col2;
}

// A shared group as the sheet's cells are read: where it is in
// SheetData::shared, and what shifting its text does to its members.
struct SharedFormula {
  // An index into SheetData::shared, not the file's `si`, which is the key of the map that holds
  // this.
  uint32_t group;
  ShiftProfile shift;
};

// The cell's column: from its reference, or the next one when it has none.
int32_t ColumnOf(const SheetData* s, const Row& row, pugi::xml_node c, int32_t last_col) {
  // With last_col at 0 for a new row, a first cell without a reference gets column 1; after a cell
  // in B, the next one without a reference gets C. A reference that names another row than the one
  // it stands in is refused.
  int32_t r = row.r, col = last_col + 1;
  if (pugi::xml_attribute ref = c.attribute("r")) {
    if (!ParseCellRef(ref.as_string(), &r, &col) || r != row.r) {
      throw Refused(s->book->label + ": sheet " + s->name + " has a bad cell reference");
    }
  }
  // Columns must rise strictly, duplicates included in the refusal: FindCell, CellFor and
  // ClearCell find a cell by binary search, and WriteDimension takes a row's first and last cell
  // for its extent.
  if (col <= last_col || col > kMaxColumns) {
    throw Refused(s->book->label + ": sheet " + s->name + " has cells out of order");
  }
  return col;
}

void CheckFormulaLength(const SheetData* s, size_t length, int32_t r, int32_t col) {
  if (length > kMaxFormulaLength) {
    throw Damaged(s, "has a formula in " + CellRef(r, col) + " longer than " + std::to_string(kMaxFormulaLength) +
                         " characters");
  }
}

void CountStoredText(SheetData* s, size_t bytes);

// A member of a shared group holds nothing but the group; its text is the
// group's, shifted when asked for. A member that the shift takes off the
// sheet (#REF! where a reference left it) holds its own text instead, so
// that any member of a group can stand for the group in a save.
bool LoadSharedMember(SheetData* s, const std::map<int, SharedFormula>& shared, int si, int32_t r, int32_t col,
                      Cell& cell) {
  // Only groups whose text has been met already are in the map, so a member that stands before its
  // group's text, or names an unknown group, gives false and LoadCell keeps the value stored with
  // it.
  auto it = shared.find(si);
  if (it == shared.end()) return false;
  const SharedGroup& g = s->shared[it->second.group];
  const int32_t drow = r - g.row, dcol = col - g.col;
  cell.type = CellType::kFormula;
  // With a group text of A1 whose master is B5, the member B4 has drow -1 and would refer to row
  // 0. It gets the shifted text, #REF! included, as a formula of its own; `formula` is left as the
  // cell began, not set to kShared. This stored text counts against the workbook's cap, while a
  // plain member costs nothing there.
  if (it->second.shift.LeavesSheet(drow, dcol)) {
    const std::string text = ShiftFormula(s->strings[g.text], drow, dcol);
    CheckFormulaLength(s, text.size(), r, col);
    CountStoredText(s, text.size());
    s->StoreString(cell, text);
    return true;
  }
  // A shift can lengthen a formula, as A9 moved down a row becomes A10, so each member's length is
  // checked. The profile gives it without making the text.
  CheckFormulaLength(s, it->second.shift.ShiftedSize(drow, dcol), r, col);
  cell.formula = FormulaKind::kShared;
  cell.index = it->second.group;
  return true;
}

// Formula text the sheet stores, counted against the workbook's cap.
void CountStoredText(SheetData* s, size_t bytes) {
  if (!s->book->TakeFormulaText(bytes)) {
    throw Damaged(s, "takes the formula text of the workbook past " + std::to_string(kMaxFormulaText >> 20) +
                         " MB, the most a workbook may hold; keep long formulas in fewer cells or share them");
  }
}

// Makes `cell` a formula cell when <f> holds a formula, its own or its
// shared group's; false when it holds none and the cell's value counts.
bool LoadFormula(SheetData* s, pugi::xml_node f, int32_t r, int32_t col, std::map<int, SharedFormula>* shared,
                 Cell& cell) {
  // Only a shared <f> without text is a member. One with text starts a group, and an empty <f> of
  // another kind holds no formula, so the cell falls back to its value.
  std::string text = DecodeEscapes(f.child_value());
  std::string_view ft = f.attribute("t").as_string("normal");
  if (ft == "shared" && text.empty()) return LoadSharedMember(s, *shared, f.attribute("si").as_int(-1), r, col, cell);
  CheckFormulaLength(s, text.size(), r, col);
  if (text.empty()) return false;
  CountStoredText(s, text.size());
  cell.type = CellType::kFormula;
  s->StoreString(cell, text);
  // StoreString has just put the index of the text in cell.index. It must go into the new
  // SharedGroup before cell.index is written over with the group's number, or the group would lose
  // its text.
  if (ft == "shared") {
    const auto group = static_cast<uint32_t>(s->shared.size());
    s->shared.push_back({cell.index, r, col});
    // A later text under the same `si` takes over for the members that follow. Members read
    // earlier are not touched by it, since they hold the index of their group in SheetData::shared
    // and not the `si`.
    shared->insert_or_assign(f.attribute("si").as_int(-1), SharedFormula{group, ShiftProfile(text)});
    cell.formula = FormulaKind::kShared;
    cell.index = group;
  } else if (ft == "array") {
    cell.formula = FormulaKind::kArray;
    // array_refs runs parallel to strings: the range of an array formula stands at the index of
    // its text. It is grown only when an array formula is met, so it may be shorter than strings,
    // and only kArray cells may look into it.
    s->array_refs.resize(s->strings.size());
    s->array_refs[cell.index] = f.attribute("ref").as_string(CellRef(r, col).c_str());
  }
  // Reached for a formula of the cell's own and for the text of a group. Members need no such
  // call: a shift moves cells, not sheet names, so the group's entry covers them.
  s->NoteReferences(text);
  return true;
}

// The cell's value by its type attribute ("n" when it has none).
void LoadValue(SheetData* s, pugi::xml_node c, Cell& cell) {
  std::string_view t = c.attribute("t").as_string("n");
  pugi::xml_node v = Child(c, "v");
  if (t == "inlineStr") {
    cell.type = CellType::kText;
    // An inline string joins the workbook's shared strings and is saved as an ordinary `t="s"`
    // cell, since WriteCell has one form for text.
    cell.index = s->book->sst.Intern(StringItemText(Child(c, "is")));
  } else if (!v || (*v.child_value() == '\0' && t != "str")) {
    cell.type = CellType::kEmpty;
  } else if (t == "s") {
    uint32_t idx = v.text().as_uint(0xffffffffu);
    // Checked while loading because GetCell later indexes the shared strings without a check. The
    // shared strings must therefore be read before any sheet.
    if (idx >= s->book->sst.text.size()) {
      throw Refused(s->book->label + ": sheet " + s->name + " refers to a missing shared string");
    }
    cell.type = CellType::kText;
    cell.index = idx;
  } else if (t == "b") {
    cell.type = CellType::kBoolean;
    cell.number = v.text().as_int() != 0 ? 1 : 0;
  } else if (t == "e") {
    cell.type = CellType::kError;
    s->StoreString(cell, DecodeEscapes(v.child_value()));
  } else if (t == "str" || t == "d") {
    cell.type = CellType::kText;
    cell.index = s->book->sst.Intern(DecodeEscapes(v.child_value()));
  } else {
    double d = 0;
    if (!ParseNumber(v.child_value(), &d)) {
      throw Refused(s->book->label + ": sheet " + s->name + " has a number that cannot be read");
    }
    cell.type = CellType::kNumber;
    cell.number = d;
  }
}

// The formula is tried first, and a cell that gets one drops the value stored beside it. LoadValue
// runs only when there is no <f> or LoadFormula finds nothing usable in it.
void LoadCell(SheetData* s, Row& row, pugi::xml_node c, int32_t* last_col, std::map<int, SharedFormula>* shared) {
  const int32_t col = ColumnOf(s, row, c, *last_col);
  *last_col = col;
  Cell cell;
  // The narrowing comes after ColumnOf has held the column to kMaxColumns.
  cell.col = static_cast<int16_t>(col);
  cell.style = StyleIndex(s, c.attribute("s"), "cell " + CellRef(row.r, col));
  pugi::xml_node f = Child(c, "f");
  if (!f || !LoadFormula(s, f, row.r, col, shared, cell)) LoadValue(s, c, cell);
  row.cells.push_back(cell);
}

// ` name="value"`, the value escaped.
void AppendAttribute(std::string* out, std::string_view name, std::string_view value) {
  *out += ' ';
  *out += name;
  *out += "=\"";
  AppendAttr(out, value);
  *out += '"';
}

// Fills SheetData::rows in rising order of row and column, the order that the binary searches of
// this class and the pairing of results in WriteRows depend on. The map of shared groups lives
// only for this call, as cells keep group indexes afterwards.
void LoadRows(SheetData* s, pugi::xml_node sheet_data) {
  std::map<int, SharedFormula> shared;
  int32_t last_row = 0;
  int64_t cells = 0;
  for (pugi::xml_node rn = sheet_data.first_child(); rn; rn = rn.next_sibling()) {
    if (LocalName(rn) != "row") continue;
    Row row;
    // A row without a number follows the one before it: after row 4 it is row 5, and the first is
    // row 1. Repeated or falling numbers are refused, which keeps the rows fit for binary search.
    row.r = rn.attribute("r").as_int(last_row + 1);
    if (row.r <= last_row || row.r > kMaxRows) {
      throw Refused(s->book->label + ": sheet " + s->name + " has rows out of order");
    }
    last_row = row.r;
    bool custom_format = false;
    std::string attrs;
    for (pugi::xml_attribute a = rn.first_attribute(); a; a = a.next_attribute()) {
      std::string_view n = a.name();
      // Neither is kept as text. The number is written from row.r, and `spans` describes the cells
      // the row had when read, which later changes could make untrue.
      if (n == "r" || n == "spans") continue;
      if (n == "customFormat") custom_format = a.as_bool();
      AppendAttribute(&attrs, n, a.value());
    }
    // A row without further attributes keeps a null pointer, and WriteRows leaves out a row that
    // has neither cells nor attributes. The text is const behind a shared pointer, so copies of a
    // row can share it.
    if (!attrs.empty()) row.attrs = std::make_shared<const std::string>(std::move(attrs));
    // The row's `s` counts as a default for its cells only along with customFormat. In either case
    // the attribute itself stays in the kept text and is written back.
    if (custom_format) {
      row.style = static_cast<int32_t>(StyleIndex(s, rn.attribute("s"), "row " + std::to_string(row.r)));
    }
    int32_t last_col = 0;
    for (pugi::xml_node c = rn.first_child(); c; c = c.next_sibling()) {
      if (LocalName(c) != "c") continue;
      // Counted over the whole sheet and tested before the cell is loaded, so the model does not
      // grow past the limit before the refusal.
      if (++cells > kMaxCellsPerSheet) {
        throw Damaged(s, "holds more than " + std::to_string(kMaxCellsPerSheet) +
                             " cells, the most a sheet may hold; delete the unused rows and columns of the sheet");
      }
      LoadCell(s, row, c, &last_col, &shared);
    }
    s->rows.push_back(std::move(row));
  }
}

// to_chars without a precision gives the shortest digits that read back as the same double, and
// ignores the locale: 0.1 is written "0.1". Such a text is at most 24 characters, so the buffer
// holds it and the error code need not be looked at.
void AppendNumber(std::string* out, double v) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, res.ptr);
}

void AppendInt(std::string* out, int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, res.ptr);
}

// How a save writes the shared groups of a sheet: a group of more than one
// member is written as a group, with the range its members now cover, from
// its master cell; when that was written over, from the first member whose
// formula leaves nothing off the sheet, with that member's text (every
// other member's formula is that text shifted too: the shift from the first
// member on is the rest of the shift from the master). Written over by an
// export's header, a master must not turn a hundred thousand members into
// as many copies of its text. A lone member, or a group with no such member,
// writes its own text.
struct GroupOutput {
  bool master = false;  // the master cell still holds the group
  int32_t members = 0;
  // Starts inside out, with the first corner at the far end of the sheet, so the first member's
  // row and column replace all four bounds through min and max.
  CellRange range{kMaxRows, kMaxColumns, 1, 1};
  bool grouped = false;  // written as a group, from (row, col)
  int32_t row = 0, col = 0;
  std::string text;  // what it is written with, when not from its master
};

std::vector<GroupOutput> GroupOutputs(const SheetData& s) {
  std::vector<GroupOutput> out(s.shared.size());
  for (const Row& row : s.rows) {
    for (const Cell& c : row.cells) {
      if (c.type != CellType::kFormula || c.formula != FormulaKind::kShared) continue;
      GroupOutput& g = out[c.index];
      g.master = g.master || s.IsMaster(c.index, row.r, c);
      ++g.members;
      g.range = {std::min(g.range.row1, row.r), std::min<int32_t>(g.range.col1, c.col), std::max(g.range.row2, row.r),
                 std::max<int32_t>(g.range.col2, c.col)};
    }
  }
  std::vector<std::unique_ptr<ShiftProfile>> unplaced(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    GroupOutput& g = out[i];
    if (g.members < 2) continue;
    if (g.master) {
      g.grouped = true;
      g.row = s.shared[i].row;
      g.col = s.shared[i].col;
    } else {
      unplaced[i] = std::make_unique<ShiftProfile>(s.strings[s.shared[i].text]);
    }
  }
  for (const Row& row : s.rows) {
    for (const Cell& c : row.cells) {
      if (c.type != CellType::kFormula || c.formula != FormulaKind::kShared || !unplaced[c.index]) continue;
      const SharedGroup& sg = s.shared[c.index];
      // The shift is measured from the master's old place, which the group keeps although another
      // value now stands there. A member whose references leave the sheet cannot stand in: its
      // text would hold #REF! for all the others.
      if (unplaced[c.index]->LeavesSheet(row.r - sg.row, c.col - sg.col)) continue;
      GroupOutput& g = out[c.index];
      g.grouped = true;
      g.row = row.r;
      g.col = c.col;
      g.text = s.FormulaText(row.r, c);
      // Ends the search for this group, so the first fitting member in row order keeps the part
      // and later ones do not write over it.
      unplaced[c.index].reset();
    }
  }
  return out;
}

// WriteCell leaves the start tag of <c> open so that attributes can still be added; each branch
// here therefore begins with the ">" that closes it. The member's branch returns early because its
// <f/> closes itself and takes no "</f>".
void WriteFormula(const SheetData& s, int32_t r, const Cell& c, const std::vector<GroupOutput>& groups,
                  std::string* out) {
  if (c.formula == FormulaKind::kArray) {
    out->append("><f t=\"array\" ref=\"");
    AppendAttr(out, s.array_refs[c.index]);
    out->append("\">");
    AppendText(out, s.strings[c.index]);
  } else if (c.formula == FormulaKind::kShared && groups[c.index].grouped) {
    const GroupOutput& g = groups[c.index];
    // The number written is the group's index in SheetData::shared, so it may differ from the `si`
    // the template used. Members and the cell with the text use the same index, which is what ties
    // them together.
    const std::string si = std::to_string(c.index);
    if (r != g.row || c.col != g.col) {
      out->append("><f t=\"shared\" si=\"" + si + "\"/>");
      return;
    }
    out->append("><f t=\"shared\" ref=\"" + RangeRef(g.range) + "\" si=\"" + si + "\">");
    AppendText(out, g.master ? s.strings[s.shared[c.index].text] : g.text);
  } else {
    out->append("><f>");
    // A shared cell whose group is not written as one gets its text worked out from the group's.
    // For it c.index is a group number, so reading strings[c.index] would give some other text.
    AppendText(out, c.formula == FormulaKind::kShared ? s.FormulaText(r, c) : s.strings[c.index]);
  }
  out->append("</f>");
}

// The type attribute a formula cell's result needs ("" for a number or
// none).
std::string_view ResultType(const FormulaValue* result) {
  if (!result) return {};
  switch (result->kind) {
    case FormulaValue::Kind::kText: return " t=\"str\"";
    case FormulaValue::Kind::kBoolean: return " t=\"b\"";
    case FormulaValue::Kind::kError: return " t=\"e\"";
    default: return {};
  }
}

// Goes with ResultType: the type attribute there and the <v> here must agree on the kind. No
// result, or one of kind kNone, writes no <v> at all.
void WriteResult(const FormulaValue* result, std::string* out) {
  if (!result || result->kind == FormulaValue::Kind::kNone) return;
  out->append("<v>");
  switch (result->kind) {
    case FormulaValue::Kind::kNumber: AppendNumber(out, CachedNumber(result->number)); break;
    case FormulaValue::Kind::kBoolean: out->push_back(result->number != 0 ? '1' : '0'); break;
    default: AppendText(out, result->text); break;
  }
  out->append("</v>");
}

// `result`: the formula cell's computed result, null for none.
void WriteCell(const SheetData& s, int32_t r, const Cell& c, const std::vector<GroupOutput>& groups,
               const FormulaValue* result, std::string* out) {
  // Style 0 is not written, since a reader takes a missing `s` as 0. An empty cell still gets its
  // <c>, because it may be there for its style alone.
  out->append("<c r=\"");
  AppendCellRef(*out, r, c.col);
  out->push_back('"');
  if (c.style != 0) {
    out->append(" s=\"");
    AppendInt(out, c.style);
    out->push_back('"');
  }
  switch (c.type) {
    case CellType::kEmpty:
      out->append("/>");
      break;
    case CellType::kNumber:
      out->append("><v>");
      AppendNumber(out, c.number);
      out->append("</v></c>");
      break;
    case CellType::kText:
      out->append(" t=\"s\"><v>");
      AppendInt(out, c.index);
      out->append("</v></c>");
      break;
    case CellType::kBoolean:
      out->append(" t=\"b\"><v>");
      out->push_back(c.number != 0 ? '1' : '0');
      out->append("</v></c>");
      break;
    case CellType::kError:
      out->append(" t=\"e\"><v>");
      AppendText(out, s.strings[c.index]);
      out->append("</v></c>");
      break;
    case CellType::kFormula:
      // The type attribute must come before WriteFormula, which closes the start tag.
      out->append(ResultType(result));
      WriteFormula(s, r, c, groups, out);
      WriteResult(result, out);
      out->append("</c>");
      break;
  }
}

// Pairs results with formula cells by position alone: the third formula cell in row and column
// order, shared and array ones included, takes results->cells[2]. Whoever computes the results
// must walk the cells in the same order. If there are fewer results than formulas, the remaining
// cells are written without one.
void WriteRows(const SheetData& s, const SheetResults* results, std::string* out) {
  const std::vector<GroupOutput> groups = GroupOutputs(s);
  size_t formula = 0;  // the results come in the cells' order
  out->append("<sheetData>");
  for (const Row& row : s.rows) {
    if (row.cells.empty() && !row.attrs) continue;
    out->append("<row r=\"");
    AppendInt(out, row.r);
    out->push_back('"');
    out->append(row.Attrs());
    if (row.cells.empty()) {
      out->append("/>");
      continue;
    }
    out->push_back('>');
    for (const Cell& c : row.cells) {
      const FormulaValue* result = nullptr;
      if (c.type == CellType::kFormula && results && formula < results->cells.size()) {
        result = &results->cells[formula++];
      }
      WriteCell(s, row.r, c, groups, result, out);
    }
    out->append("</row>");
  }
  out->append("</sheetData>");
}

void WriteMerges(const SheetData& s, std::string* out) {
  // Without merges the whole element is left out, so the empty mergeCells that TakeMerges put in
  // the tree does not reach the saved part.
  if (s.merges.empty()) return;
  out->append("<mergeCells count=\"");
  AppendInt(out, static_cast<int64_t>(s.merges.size()));
  out->append("\">");
  for (const CellRange& m : s.merges) {
    out->append("<mergeCell ref=\"");
    out->append(RangeRef(m));
    out->append("\"/>");
  }
  out->append("</mergeCells>");
}

// Keeps the ranges, both ends included, that give a style; CellFor and DefaultStyle use them for
// cells that do not exist yet. The cols element itself stays in the markup and is saved from
// there.
void LoadColumnStyles(SheetData* s, pugi::xml_node root) {
  pugi::xml_node cols = Child(root, "cols");
  for (pugi::xml_node c = cols.first_child(); c; c = c.next_sibling()) {
    if (LocalName(c) != "col" || !c.attribute("style")) continue;
    const int32_t min = c.attribute("min").as_int(0), max = c.attribute("max").as_int(0);
    if (min < 1 || max < min || max > kMaxColumns) {
      throw Damaged(s, "has a column range " + std::to_string(min) + ".." + std::to_string(max) +
                           " outside the sheet");
    }
    const std::string where = "columns " + ColumnName(min) + ":" + ColumnName(max);
    s->column_styles.push_back({min, max, StyleIndex(s, c.attribute("style"), where)});
  }
}

// The rows go to the model; sheetData stays, empty, to mark their place.
void TakeRows(SheetData* s, pugi::xml_node root) {
  // The element has to exist even in a sheet without rows: FrameWorksheet makes the slot for the
  // rows where it meets sheetData, and without a slot WriteWorksheet would write none of them.
  pugi::xml_node sheet_data = Child(root, "sheetData");
  if (!sheet_data) sheet_data = InsertInOrder(root, "sheetData", kWorksheetOrder);
  LoadRows(s, sheet_data);
  while (sheet_data.first_child()) sheet_data.remove_child(sheet_data.first_child());
}

// Likewise the merges, with an empty mergeCells that a save fills or drops.
void TakeMerges(SheetData* s, pugi::xml_node root) {
  pugi::xml_node merges = Child(root, "mergeCells");
  if (!merges) {
    InsertInOrder(root, "mergeCells", kWorksheetOrder);
    return;
  }
  // A mergeCell whose range cannot be parsed is left out of the model and so of the save. The
  // attributes go too, as WriteMerges writes a count of its own.
  for (pugi::xml_node m = merges.first_child(); m; m = m.next_sibling()) {
    CellRange r;
    if (LocalName(m) == "mergeCell" && ParseRange(m.attribute("ref").as_string(), &r)) s->merges.push_back(r);
  }
  while (merges.first_child()) merges.remove_child(merges.first_child());
  while (merges.first_attribute()) merges.remove_attribute(merges.first_attribute());
}

// The used range, as the rows now hold it.
void WriteDimension(const SheetData& s, std::string* out) {
  // Only rows with cells count, and their first and last cell are enough because the cells are
  // sorted. Cells kept just for a style count as used. When max_row is still 0 there were none,
  // and the range is given as A1.
  int32_t max_row = 0, max_col = 0, min_row = kMaxRows, min_col = kMaxColumns;
  for (const Row& r : s.rows) {
    if (r.cells.empty()) continue;
    min_row = std::min(min_row, r.r);
    max_row = std::max(max_row, r.r);
    min_col = std::min<int32_t>(min_col, r.cells.front().col);
    max_col = std::max<int32_t>(max_col, r.cells.back().col);
  }
  out->append("<dimension ref=\"");
  out->append(max_row == 0 ? std::string("A1") : RangeRef({min_row, min_col, max_row, max_col}));
  out->append("\"/>");
}

// At most one tabSelected is set, on the first view; clearing `selected` makes the loop strip it
// from the others. The attribute is removed and appended anew, so it ends up last, which is the
// form IsMarked looks for.
void MarkSelected(pugi::xml_node sheet_views, bool selected) {
  for (pugi::xml_node v = sheet_views.first_child(); v; v = v.next_sibling()) {
    if (LocalName(v) != "sheetView") continue;
    v.remove_attribute("tabSelected");
    if (selected) v.append_attribute("tabSelected").set_value("1");
    selected = false;  // only the first view of the sheet
  }
}

// Whether the views already say what MarkSelected would make them say: the
// copies of a template, written by the thousand, mostly do.
bool IsMarked(pugi::xml_node sheet_views, bool selected) {
  for (pugi::xml_node v = sheet_views.first_child(); v; v = v.next_sibling()) {
    if (LocalName(v) != "sheetView") continue;
    pugi::xml_attribute a = v.attribute("tabSelected");
    // For a selected sheet the first view must have tabSelected="1" as its last attribute, just as
    // MarkSelected would leave it; "true", or the attribute in another place, counts as not
    // marked. Thus the saved text is the same whether or not the marking was skipped.
    if (selected ? !(a && std::string_view(a.value()) == "1" && !a.next_attribute()) : static_cast<bool>(a)) {
      return false;
    }
    selected = false;
  }
  return true;
}

// Takes `s` out of the sheets that may refer to `folded`.
void LeaveReferrers(SheetData* s, const std::string& folded) {
  auto it = s->book->referrers.find(folded);
  if (it == s->book->referrers.end()) return;
  // A sheet is listed once per name; a fresh copy stands last among its
  // source's many referrers, so the search runs from the end.
  auto& v = it->second;
  // A reverse iterator's base() is the element after the one it points to, so it is moved on by
  // one first. With [a, b, c] and `pos` at c, pos.base() is the end and std::next(pos).base() is
  // c.
  if (auto pos = std::find(v.rbegin(), v.rend(), s); pos != v.rend()) v.erase(std::next(pos).base());
  if (v.empty()) s->book->referrers.erase(it);
}

}  // namespace

Row* SheetData::FindRow(int32_t r) {
  auto it = std::lower_bound(rows.begin(), rows.end(), r, [](const Row& a, int32_t v) { return a.r < v; });
  return it != rows.end() && it->r == r ? &*it : nullptr;
}

const Row* SheetData::FindRow(int32_t r) const { return const_cast<SheetData*>(this)->FindRow(r); }

// Finds the row or inserts it at its sorted place. The reference holds only until the next row is
// inserted, which may move the others. The place is kept as an index because making room may move
// the storage and leave `it` dangling.
Row& SheetData::RowFor(int32_t r) {
  auto it = std::lower_bound(rows.begin(), rows.end(), r, [](const Row& a, int32_t v) { return a.r < v; });
  if (it != rows.end() && it->r == r) return *it;
  const auto at = it - rows.begin();
  MakeRoomForOne(rows);
  Row row;
  row.r = r;
  return *rows.insert(rows.begin() + at, std::move(row));
}

const Cell* SheetData::FindCell(int32_t r, int32_t c) const {
  const Row* row = FindRow(r);
  if (!row) return nullptr;
  auto it = std::lower_bound(row->cells.begin(), row->cells.end(), c,
                             [](const Cell& a, int32_t v) { return a.col < v; });
  return it != row->cells.end() && it->col == c ? &*it : nullptr;
}

// The row's style goes before the column's, and 0 is the fallback; a negative row style means that
// the row gives none. With style 3 on row 5 and style 7 on columns 2 to 4, C5 has 3 and C6 has 7.
// CellFor makes the same choice for a new cell, so the two must change together or creating a cell
// would alter its look.
uint32_t SheetData::DefaultStyle(int32_t r, int32_t c) const {
  if (const Row* row = FindRow(r); row && row->style >= 0) return static_cast<uint32_t>(row->style);
  for (const ColumnStyle& cs : column_styles) {
    if (c >= cs.min && c <= cs.max) return cs.style;
  }
  return 0;
}

// Returns the cell, made empty with the row's or column's default style when it is missing.
// Setters check their input before calling it, so a refused value leaves no new cell behind. The
// reference may dangle after the next insertion into the row or the rows.
Cell& SheetData::CellFor(int32_t r, int32_t c) {
  Row& row = RowFor(r);
  auto it = std::lower_bound(row.cells.begin(), row.cells.end(), c,
                             [](const Cell& a, int32_t v) { return a.col < v; });
  if (it != row.cells.end() && it->col == c) return *it;
  Cell cell;
  cell.col = static_cast<int16_t>(c);
  if (row.style >= 0) {
    cell.style = static_cast<uint32_t>(row.style);
  } else {
    for (const ColumnStyle& cs : column_styles) {
      if (c >= cs.min && c <= cs.max) {
        cell.style = cs.style;
        break;
      }
    }
  }
  const auto at = it - row.cells.begin();
  MakeRoomForOne(row.cells);
  return *row.cells.insert(row.cells.begin() + at, cell);
}

uint32_t SheetData::StoreString(Cell& cell, std::string_view s) {
  cell.index = strings.Add(s);
  return cell.index;
}

// A member's text is made anew at each call from the group's: with A1*2 in the master B1, the
// member B4 is three rows down and reads A4*2. The master gives the stored text as it is.
std::string SheetData::FormulaText(int32_t r, const Cell& c) const {
  if (c.formula != FormulaKind::kShared) return strings[c.index];
  const SharedGroup& g = shared[c.index];
  if (IsMaster(c.index, r, c)) return strings[g.text];
  return ShiftFormula(strings[g.text], r - g.row, c.col - g.col);
}

// The type and kind are tested before the index, because in other cells the index points into
// another table. A cell at the master's place that was written over therefore no longer counts as
// the master.
bool SheetData::IsMaster(size_t g, int32_t r, const Cell& c) const {
  return c.type == CellType::kFormula && c.formula == FormulaKind::kShared && c.index == g && shared[g].row == r &&
         shared[g].col == c.col;
}

void SheetData::AddReferenced(const std::string& folded) {
  // Keeps one entry per name both here and in the workbook's referrers. LeaveReferrers takes out a
  // single entry, so a second one would survive there and still point at this sheet after it had
  // left.
  if (std::find(referenced.begin(), referenced.end(), folded) != referenced.end()) return;
  referenced.push_back(folded);
  book->referrers[folded].push_back(this);
}

void SheetData::AddReferenced(const std::vector<std::string>& folded) {
  for (const std::string& f : folded) AddReferenced(f);
}

void SheetData::RemoveAllReferenced() {
  for (const std::string& f : referenced) LeaveReferrers(this, f);
  referenced.clear();
}

void SheetData::NoteReferences(std::string_view formula) {
  std::vector<std::string> refs;
  CollectSheetRefs(formula, &refs);
  AddReferenced(refs);
}

// Rewrites the cell texts, the group texts, the formulas left in the markup and those of the
// charts, then moves the sheet's entry from the old name to the new. LeaveReferrers may erase the
// old name's list from the workbook, so a caller must not be walking that very list. The new name
// is entered whether or not a text changed, so call this for sheets that are listed under the old
// one.
void SheetData::RewriteRefs(std::string_view old_folded, std::string_view new_name) {
  std::string out;
  auto rewrite = [&](uint32_t text) {
    if (RewriteSheetRefs(strings[text], old_folded, new_name, &out)) strings.Edit(text) = std::move(out);
  };
  for (Row& row : rows) {
    for (Cell& c : row.cells) {
      // A shared cell's index is a group number, not a text, so it must be skipped here; the loop
      // over `shared` covers its text once for all members.
      if (c.type == CellType::kFormula && c.formula != FormulaKind::kShared) rewrite(c.index);
    }
  }
  // A rename changes a shifted text as it changes the group's.
  for (SharedGroup& g : shared) rewrite(g.text);
  if (std::find(markup_referenced.begin(), markup_referenced.end(), old_folded) != markup_referenced.end()) {
    pugi::xml_node root = markup.Edit().document_element();
    RewriteXmlFormulaRefs(root, FormulaElements::kWorksheet, old_folded, new_name);
    // Collected afresh rather than edited, so a sheet name the markup refers to from several
    // formulas is still listed as CollectXmlFormulaRefs gives it.
    markup_referenced.clear();
    CollectXmlFormulaRefs(root, FormulaElements::kWorksheet, &markup_referenced);
  }
  for (auto& chart : charts) {
    pugi::xml_node root = DataOf(*chart).markup.Edit().document_element();
    RewriteXmlFormulaRefs(root, FormulaElements::kChart, old_folded, new_name);
  }
  std::string old_key(old_folded);
  referenced.erase(std::remove(referenced.begin(), referenced.end(), old_key), referenced.end());
  LeaveReferrers(this, old_key);
  AddReferenced(FoldName(new_name));
}

// Every element costs a node of the parsed document, many times its few
// bytes of text: they are counted before the part is parsed. A "<" that
// opens no element (an end tag, a comment, a declaration) is not counted.
void CheckElementCount(const SheetData* s, std::string_view xml) {
  uint64_t elements = 0;
  // Looks at the character after each "<": `<row><c/></row>` has three of them and counts 2, as
  // the last is followed by "/". A "<" at the very end has no next character and ends the loop.
  for (size_t i = xml.find('<'); i != std::string_view::npos && i + 1 < xml.size(); i = xml.find('<', i + 1)) {
    const char next = xml[i + 1];
    elements += next != '/' && next != '!' && next != '?';
  }
  if (elements > kMaxSheetElements) {
    throw Damaged(s, "holds more than " + std::to_string(kMaxSheetElements) +
                         " XML elements, the most a worksheet may hold (at most " + std::to_string(kMaxCellsPerSheet) +
                         " cells); delete the unused rows and columns of the sheet");
  }
}

// The order matters: the size is checked before parsing, and the markup's references are collected
// after TakeRows has emptied sheetData, since LoadFormula has already noted those of the cells.
// The workbook's styles and shared strings must be loaded beforehand, as cells are checked against
// both.
void LoadWorksheet(SheetData* s, std::string_view xml) {
  CheckElementCount(s, xml);
  s->markup.Load(&s->book->parts, xml, s->book->label, s->part);
  pugi::xml_node root = s->markup.Edit().document_element();
  if (LocalName(root) != "worksheet") {
    throw Refused(s->book->label + ": part " + s->part + " is not a worksheet");
  }
  LoadColumnStyles(s, root);
  TakeRows(s, root);
  TakeMerges(s, root);
  CollectXmlFormulaRefs(root, FormulaElements::kWorksheet, &s->markup_referenced);
  s->AddReferenced(s->markup_referenced);
}

// Makes the text of the part without rows, merges and dimension, and records the offset in it
// where each of them belongs. The offsets rise because the text only grows, and WriteWorksheet
// relies on that.
WorksheetFrame FrameWorksheet(SheetData& s, bool selected) {
  pugi::xml_node root = s.markup.Read().document_element();
  if (pugi::xml_node views = Child(root, "sheetViews"); views && !IsMarked(views, selected)) {
    // The root is fetched again so that the attributes and children copied out below come from the
    // document that was just marked.
    root = s.markup.Edit().document_element();
    MarkSelected(Child(root, "sheetViews"), selected);
  }
  WorksheetFrame frame;
  std::string& out = frame.text;
  out += kXmlDeclaration;
  out += '<';
  out += root.name();
  for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute()) {
    AppendAttribute(&out, a.name(), a.value());
  }
  out += '>';
  for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    std::string_view local = LocalName(c);
    if (local == "sheetData") {
      frame.slots.emplace_back(out.size(), WorksheetSlot::kRows);
    } else if (local == "mergeCells") {
      frame.slots.emplace_back(out.size(), WorksheetSlot::kMerges);
    } else if (local == "dimension") {
      // Unlike the other two slots this one exists only when the template has a dimension element;
      // a sheet without one is saved without one.
      frame.slots.emplace_back(out.size(), WorksheetSlot::kDimension);
    } else {
      AppendSerialized(&out, c);
    }
  }
  out += "</";
  out += root.name();
  out += '>';
  return frame;
}

// Copies the frame piece by piece and fills each slot between the pieces. With slots at 60 and 80
// in a frame of 100 bytes, it writes bytes 0 to 59, the first slot, 60 to 79, the second slot,
// then the rest. `slot_sizes`, when given, gets the bytes each slot took, in the order of the
// slots, and 0 for one that wrote nothing.
std::string WriteWorksheet(const SheetData& s, const WorksheetFrame& frame, const SheetResults* results,
                           std::vector<size_t>* slot_sizes) {
  std::string out;
  size_t cells = 0;
  for (const Row& r : s.rows) cells += r.cells.size();
  // 40 bytes a cell is an estimate to spare regrowing the string; a wrong guess costs time or
  // room, not correctness.
  out.reserve(frame.text.size() + cells * 40);
  size_t done = 0;
  for (const auto& [at, slot] : frame.slots) {
    out.append(frame.text, done, at - done);
    done = at;
    const size_t before = out.size();
    switch (slot) {
      case WorksheetSlot::kRows: WriteRows(s, results, &out); break;
      case WorksheetSlot::kMerges: WriteMerges(s, &out); break;
      case WorksheetSlot::kDimension: WriteDimension(s, &out); break;
    }
    if (slot_sizes) slot_sizes->push_back(out.size() - before);
  }
  out.append(frame.text, done);
  return out;
}

// The cells and the tables their indexes point into go together, so no cell is left with an index
// into an emptied table. `finished` is not set here: until it is, CheckLive lets calls through and
// the sheet reads as empty.
void ReleaseCells(SheetData& s) {
  s.rows = {};
  s.strings = CellTexts();
  s.array_refs = {};
  s.shared = {};
  s.merges = {};
  s.column_styles = {};
}

// Called first by the methods that read or change cells, merges or charts. name() and hidden() go
// without it, so a finished sheet can still be listed, and PrepareSave can still ask whether it is
// visible.
void SheetData::CheckLive() const {
  if (finished) {
    throw Refused(book->label + ": sheet " + name +
                  " was finished: its cells and charts were written out, and can no longer be read or changed");
  }
}

// ---- Sheet -------------------------------------------------------------

Sheet::Sheet(std::unique_ptr<SheetData> data) : d_(std::move(data)) {}
Sheet::~Sheet() = default;
SheetData& DataOf(Sheet& s) { return *s.d_; }
const SheetData& DataOf(const Sheet& s) { return *s.d_; }
std::unique_ptr<Sheet> MakeSheet(std::unique_ptr<SheetData> d) { return std::unique_ptr<Sheet>(new Sheet(std::move(d))); }

const std::string& Sheet::name() const { return d_->name; }
bool Sheet::hidden() const { return !d_->state.empty(); }

CellValue Sheet::GetCell(int32_t row, int32_t col) const {
  d_->CheckLive();
  CheckCell(row, col);
  const Cell* c = d_->FindCell(row, col);
  // A cell that was never made and one that was cleared both read as an empty value; GetStyle is
  // what can tell their looks.
  if (!c) return {};
  switch (c->type) {
    case CellType::kEmpty: return {};
    case CellType::kNumber: return CellValue::Number(c->number);
    case CellType::kText: return CellValue::Text(d_->book->sst.text[c->index]);
    case CellType::kBoolean: return CellValue::Boolean(c->number != 0);
    case CellType::kFormula: return CellValue::Formula(d_->FormulaText(row, *c));
    case CellType::kError: return CellValue{CellType::kError, 0, false, d_->strings[c->index]};
  }
  return {};
}

void Sheet::SetCell(int32_t row, int32_t col, const CellValue& v) {
  d_->CheckLive();
  switch (v.type) {
    case CellType::kEmpty: ClearCell(row, col); return;
    case CellType::kNumber: SetNumber(row, col, v.number); return;
    case CellType::kText: SetText(row, col, v.text); return;
    case CellType::kBoolean: SetBoolean(row, col, v.boolean); return;
    case CellType::kFormula: SetFormula(row, col, v.text); return;
    // Errors have no setter of their own, so the range check and the reset of `formula` that the
    // other setters do are done here.
    case CellType::kError: {
      CheckCell(row, col);
      Cell& c = d_->CellFor(row, col);
      c.type = CellType::kError;
      c.formula = FormulaKind::kOwn;
      d_->StoreString(c, v.text);
      return;
    }
  }
}

void Sheet::SetNumber(int32_t row, int32_t col, double v) {
  d_->CheckLive();
  CheckCell(row, col);
  // Refused before CellFor, so the sheet stays as it was.
  if (!std::isfinite(v)) throw Refused("a cell cannot hold an infinite or undefined number");
  Cell& c = d_->CellFor(row, col);
  c.type = CellType::kNumber;
  // The setters put `formula` back to kOwn, so that a cell that was a group member or an array
  // formula keeps no trace of it when it becomes something else.
  c.formula = FormulaKind::kOwn;
  // A spreadsheet has no negative zero: -0 would be written as "-0", so a
  // reading of -0 (which a server keeps and SQLite does not) would make
  // another workbook of the same job.
  c.number = v == 0 ? 0.0 : v;
}

void Sheet::SetText(int32_t row, int32_t col, std::string_view text) {
  d_->CheckLive();
  CheckCell(row, col);
  // Bytes bound the characters from above: only a long text is counted.
  if (text.size() > static_cast<size_t>(kMaxCellTextLength) && Utf16Length(text) > kMaxCellTextLength) {
    throw Refused("a cell holds at most 32767 characters");
  }
  Cell& c = d_->CellFor(row, col);
  c.type = CellType::kText;
  c.formula = FormulaKind::kOwn;
  c.index = d_->book->sst.Intern(text);
}

void Sheet::SetBoolean(int32_t row, int32_t col, bool v) {
  d_->CheckLive();
  CheckCell(row, col);
  Cell& c = d_->CellFor(row, col);
  c.type = CellType::kBoolean;
  c.formula = FormulaKind::kOwn;
  c.number = v ? 1 : 0;
}

void Sheet::SetFormula(int32_t row, int32_t col, std::string_view formula) {
  d_->CheckLive();
  CheckCell(row, col);
  // "=A1+1" and "A1+1" store the same text, and a lone "=" is refused as empty.
  if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
  if (formula.empty()) throw Refused("an empty formula");
  if (formula.size() > kMaxFormulaLength) {
    throw Refused("a formula holds at most " + std::to_string(kMaxFormulaLength) + " characters");
  }
  Cell& c = d_->CellFor(row, col);
  // A cell with a formula of its own has its text replaced in place, so setting it again and again
  // does not grow strings. A member of a group must not go this way: its index is the group's
  // number. An array formula also takes a new text, which leaves its old range in array_refs
  // behind, unread.
  if (c.type == CellType::kFormula && c.formula == FormulaKind::kOwn) {
    d_->strings.Edit(c.index).assign(formula);
  } else {
    c.type = CellType::kFormula;
    c.formula = FormulaKind::kOwn;
    d_->StoreString(c, formula);
  }
  // The names in the old text stay listed, so the list says which sheets this one may refer to,
  // not which it surely does.
  d_->NoteReferences(formula);
}

void Sheet::ClearCell(int32_t row, int32_t col) {
  d_->CheckLive();
  CheckCell(row, col);
  Row* r = d_->FindRow(row);
  if (!r) return;
  auto it = std::lower_bound(r->cells.begin(), r->cells.end(), col,
                             [](const Cell& a, int32_t v) { return a.col < v; });
  if (it == r->cells.end() || it->col != col) return;
  // The cell stays in its row, so its style is kept and saved. Where no cell exists none is made,
  // unlike in the setters.
  it->type = CellType::kEmpty;
  it->formula = FormulaKind::kOwn;
  it->number = 0;
}

uint32_t Sheet::GetStyle(int32_t row, int32_t col) const {
  d_->CheckLive();
  CheckCell(row, col);
  if (const Cell* c = d_->FindCell(row, col)) return c->style;
  return d_->DefaultStyle(row, col);
}

void Sheet::SetStyle(int32_t row, int32_t col, uint32_t style) {
  d_->CheckLive();
  CheckCell(row, col);
  if (style >= d_->book->styles.xfs.size()) throw Error::SubscriptOutOfRange();
  // Makes the cell if it is missing; it then counts in MaxRow, MaxColumn and the saved dimension
  // even though it holds no value.
  d_->CellFor(row, col).style = style;
}

void Sheet::AddMerge(const CellRange& range) {
  d_->CheckLive();
  CheckCell(range.row1, range.col1);
  CheckCell(range.row2, range.col2);
  if (range.row2 < range.row1 || range.col2 < range.col1) throw Refused("a merge range is reversed");
  // Existing merges that touch the new one go first, so it overlaps none of those left: adding
  // B2:C3 drops A1:B2. A range of one cell also removes the merges over it, but is not added
  // itself.
  RemoveMerges(range);
  if (range.row1 == range.row2 && range.col1 == range.col2) return;  // one cell: nothing to merge
  MakeRoomForOne(d_->merges);
  d_->merges.push_back(range);
}

void Sheet::RemoveMerges(const CellRange& range) {
  d_->CheckLive();
  auto& m = d_->merges;
  // A merge goes as a whole even if `range` covers only one of its cells; it is not cut down to
  // the rest.
  m.erase(std::remove_if(m.begin(), m.end(), [&](const CellRange& r) { return Overlaps(r, range); }), m.end());
}

const std::vector<CellRange>& Sheet::Merges() const {
  d_->CheckLive();
  return d_->merges;
}

int32_t Sheet::ChartCount() const {
  d_->CheckLive();
  return static_cast<int32_t>(d_->charts.size());
}

Chart& Sheet::chart(int32_t index) {
  d_->CheckLive();
  if (index < 0 || index >= ChartCount()) throw Error::SubscriptOutOfRange();
  return *d_->charts[static_cast<size_t>(index)];
}

Chart* Sheet::FindChart(std::string_view name) {
  d_->CheckLive();
  // Both names are folded before they are compared. The first chart that matches is returned, and
  // null when there is none.
  std::string folded = FoldName(name);
  for (auto& c : d_->charts) {
    if (FoldName(c->name()) == folded) return c.get();
  }
  return nullptr;
}

int32_t Sheet::MaxRow() const {
  d_->CheckLive();
  // The rows are sorted, so the search from the end stops at the first one with cells. Rows kept
  // just for their attributes are passed over, while cleared cells still count.
  for (auto it = d_->rows.rbegin(); it != d_->rows.rend(); ++it) {
    if (!it->cells.empty()) return it->r;
  }
  return 0;
}

int32_t Sheet::MaxColumn() const {
  d_->CheckLive();
  int32_t m = 0;
  for (const Row& r : d_->rows) {
    if (!r.cells.empty()) m = std::max<int32_t>(m, r.cells.back().col);
  }
  return m;
}

}  // namespace brenlow::xlsx
