// Print setup of a sheet: its print area and print titles (defined names
// scoped to it), how it is scaled or fitted to pages and where its pages
// break (the worksheet's page setup), and the sizes it prints at.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cell_refs.h"
#include "internal.h"
#include "xml.h"

namespace brenlow::xlsx {
namespace {

constexpr std::string_view kPrintArea = "_xlnm.Print_Area";
constexpr std::string_view kPrintTitles = "_xlnm.Print_Titles";
// The most pages SetFitToPage accepts in either direction, and the number its refusal quotes.
constexpr int32_t kMaxPages = 32767;
constexpr int32_t kMinScale = 10, kMaxScale = 400;

// The position in `d.names` of the name `name` scoped to `sheet`, or -1.
int64_t FindScopedName(const WorkbookData& d, const Sheet& sheet, std::string_view name) {
  // Names are grouped by the address of their sheet, so a workbook-wide name or another sheet's
  // name of the same spelling is not found here.
  auto it = d.scoped_names.find(&sheet);
  if (it == d.scoped_names.end()) return -1;
  // Both sides are folded before comparing, so a name that differs from `name` in what FoldName
  // evens out still matches, and SetScopedName changes that one instead of adding a second.
  const std::string key = FoldName(name);
  for (size_t i : it->second) {
    if (FoldName(d.names[i].name) == key) return static_cast<int64_t>(i);
  }
  return -1;
}

int64_t FindPrintArea(const WorkbookData& d, const Sheet& sheet) { return FindScopedName(d, sheet, kPrintArea); }

// The name scoped to `sheet` given `text`; "" removes it.
void SetScopedName(WorkbookData& d, Sheet& sheet, std::string_view name, std::string text) {
  // One lookup decides among three outcomes: empty text removes the name if it exists and
  // otherwise does nothing, an existing name has its text replaced, and a missing one is added
  // with this sheet as its scope.
  const int64_t at = FindScopedName(d, sheet, name);
  if (text.empty()) {
    if (at >= 0) d.RemoveName(static_cast<size_t>(at));
    return;
  }
  if (at >= 0) {
    d.SetNameText(static_cast<size_t>(at), std::move(text));
    return;
  }
  DefinedNameData dn;
  dn.name = std::string(name);
  dn.scope = &sheet;
  dn.SetText(std::move(text));
  d.AddName(std::move(dn));
}

// The column goes before the row, as A1 notation has it: row 5, column 2 gives "$B$5". The last
// argument of AppendA1Part says whether the number is written as a column, and the `true` beside
// the number asks for the "$".
void AppendAbsolute(std::string& out, int32_t row, int32_t col) {
  AppendA1Part(out, {col, true}, true);
  AppendA1Part(out, {row, true}, false);
}

// "$A$1:$B$5,D7" as the name's text: each area absolute and qualified with
// the sheet's name.
std::string QualifiedAreas(std::string_view sheet_name, std::string_view areas) {
  // Quoted once and repeated in front of each area, because a defined name needs the sheet on both
  // sides of a comma. With S for this prefix, "A1:B5, D7" becomes "S$A$1:$B$5,S$D$7".
  const std::string sheet = QuoteSheetName(sheet_name) + "!";
  std::string out;
  // `i` moves one past each comma, and after the last area it stands at size + 1, which ends the
  // loop. The "<=" means a trailing comma yields one more, empty area, which goes to ParseRange as
  // well.
  for (size_t i = 0; i <= areas.size();) {
    size_t end = areas.find(',', i);
    if (end == std::string_view::npos) end = areas.size();
    std::string_view area = areas.substr(i, end - i);
    i = end + 1;
    while (!area.empty() && area.front() == ' ') area.remove_prefix(1);
    while (!area.empty() && area.back() == ' ') area.remove_suffix(1);
    CellRange r;
    // The refusal comes before the text is returned, so one bad area leaves the sheet's existing
    // print area untouched. The message quotes the whole list, not the single area.
    if (!ParseRange(area, &r)) throw Refused("the print area " + std::string(areas) + " is not a range of cells");
    if (!out.empty()) out.push_back(',');
    out += sheet;
    AppendAbsolute(out, r.row1, r.col1);
    // A single cell is written without a colon: "D7" gives "$D$7", not "$D$7:$D$7".
    if (r.row1 == r.row2 && r.col1 == r.col2) continue;
    out.push_back(':');
    AppendAbsolute(out, r.row2, r.col2);
  }
  return out;
}

// Changes an existing attribute where it stands and appends it otherwise, so calling this twice
// never leaves two attributes of one name.
void SetAttribute(pugi::xml_node n, const char* name, int32_t value) {
  pugi::xml_attribute a = n.attribute(name);
  if (!a) a = n.append_attribute(name);
  a.set_value(value);
}

// An existing child is returned wherever it stands; `order` matters only when the child has to be
// created. The worksheet schema fixes the sequence of its elements, so a new one cannot simply be
// appended.
pugi::xml_node ChildInOrder(pugi::xml_node parent, std::string_view local,
                            std::initializer_list<std::string_view> order) {
  pugi::xml_node n = Child(parent, local);
  return n ? n : InsertInOrder(parent, local, order);
}

}  // namespace

// Gives the text as the name holds it, so an area set through SetPrintArea comes back absolute and
// with the sheet's name. A sheet without a print area gives an empty string.
std::string Workbook::PrintArea(int32_t sheet_index) const {
  const int64_t at = FindPrintArea(*d_, sheet(sheet_index));
  return at < 0 ? std::string() : d_->names[static_cast<size_t>(at)].text;
}

void Workbook::SetPrintArea(int32_t sheet_index, std::string_view a1_range) {
  Sheet& s = sheet(sheet_index);
  SetScopedName(*d_, s, kPrintArea, a1_range.empty() ? std::string() : QualifiedAreas(s.name(), a1_range));
}

void Workbook::SetFitToPage(int32_t sheet_index, int32_t pages_wide, int32_t pages_tall) {
  SheetData& s = DataOf(sheet(sheet_index));
  s.CheckLive();
  // Both counts are checked before Edit is called, so a refused call changes nothing in the sheet.
  // Zero passes and leaves that direction automatic: 1 wide and 0 tall fits the columns to one
  // page and lets the rows run on.
  for (int32_t pages : {pages_wide, pages_tall}) {
    if (pages < 0 || pages > kMaxPages) {
      throw Refused("a print is fitted to 0 (automatic) to " + std::to_string(kMaxPages) + " pages, not " +
                    std::to_string(pages));
    }
  }
  pugi::xml_node root = s.markup.Edit().document_element();
  pugi::xml_node sheet_pr = ChildInOrder(root, "sheetPr", kWorksheetOrder);
  pugi::xml_node fit = ChildInOrder(sheet_pr, "pageSetUpPr", {"tabColor", "outlinePr", "pageSetUpPr"});
  fit.remove_attribute("fitToPage");
  // The page counts in pageSetup take effect only with this flag on. An existing scale stays in
  // the markup but is ignored while fitting is on; SetPrintScale turns the flag off again.
  fit.append_attribute("fitToPage").set_value("1");
  pugi::xml_node setup = ChildInOrder(root, "pageSetup", kWorksheetOrder);
  SetAttribute(setup, "fitToWidth", pages_wide);
  SetAttribute(setup, "fitToHeight", pages_tall);
}


namespace {

// Removes `fitToPage` from the sheet's page setup properties, and the element
// with it when that was all it said.
void StopFitting(pugi::xml_node root) {
  pugi::xml_node sheet_pr = Child(root, "sheetPr");
  pugi::xml_node fit = Child(sheet_pr, "pageSetUpPr");
  // Nothing is created here: a sheet that has no such element is already not fitted.
  if (!fit) return;
  fit.remove_attribute("fitToPage");
  // The element stays when it holds another setting. The page counts in pageSetup are left as they
  // are, since without the flag they have no effect.
  if (!fit.first_attribute() && !fit.first_child()) sheet_pr.remove_child(fit);
}

// A whole-row or whole-column part of a print title: "$1:$9", "$A:$A".
void AppendSpan(std::string& out, int32_t first, int32_t last, bool columns) {
  AppendA1Part(out, {first, true}, columns);
  out.push_back(':');
  AppendA1Part(out, {last, true}, columns);
}

struct Paper {
  int32_t code;
  double width, height;  // inches, upright
};
// The metric sizes are turned into inches by 25.4 mm each, so 210 mm is about 8.27 inches. The
// first entry doubles as the fallback for a paper code the table does not list, so its place
// matters.
constexpr Paper kPapers[] = {{1, 8.5, 11},         {5, 8.5, 14},           {8, 297 / 25.4, 420 / 25.4},
                             {9, 210 / 25.4, 297 / 25.4}, {11, 148 / 25.4, 210 / 25.4}};

// The width column `col` is given by the sheet's column settings, if any.
std::optional<double> GivenWidth(const SheetData& s, int32_t col) {
  std::optional<double> width;
  // Where several elements cover the column, the last one with a readable width wins. A missing
  // min or max reads as 0 and so covers no column, as columns count from 1. Hidden columns still
  // report their width here, unlike in ColumnWidth.
  for (pugi::xml_node c = Child(s.markup.Read().document_element(), "cols").first_child(); c; c = c.next_sibling()) {
    double v = 0;
    if (LocalName(c) == "col" && c.attribute("min").as_int() <= col && col <= c.attribute("max").as_int() &&
        ParseNumber(c.attribute("width").as_string(), &v)) {
      width = v;
    }
  }
  return width;
}

std::string NumberText(double v) {
  char buf[32];
  // to_chars writes the shortest text that reads back as the same double, with a point whatever
  // the locale. 32 characters are enough for any double, and no NUL is written, so the length
  // comes from `r.ptr`.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

double AttributeOr(pugi::xml_node n, const char* name, double fallback) {
  double v = 0;
  pugi::xml_attribute a = n.attribute(name);
  // The fallback covers both a missing attribute and one that does not parse as a number.
  return a && ParseNumber(a.as_string(), &v) ? v : fallback;
}

}  // namespace

void Workbook::SetPrintScale(int32_t sheet_index, int32_t percent) {
  SheetData& s = DataOf(sheet(sheet_index));
  s.CheckLive();
  if (percent < kMinScale || percent > kMaxScale) {
    throw Refused("a print is scaled to " + std::to_string(kMinScale) + " to " + std::to_string(kMaxScale) +
                  " %, not " + std::to_string(percent));
  }
  pugi::xml_node root = s.markup.Edit().document_element();
  // Programs ignore the scale while the sheet is fitted to pages, so fitting has to be switched
  // off for the percentage to count.
  StopFitting(root);
  SetAttribute(ChildInOrder(root, "pageSetup", kWorksheetOrder), "scale", percent);
}

void Workbook::SetColumnBreaks(int32_t sheet_index, const std::vector<int32_t>& first_columns) {
  SheetData& s = DataOf(sheet(sheet_index));
  s.CheckLive();
  for (size_t i = 0; i < first_columns.size(); ++i) {
    const int32_t c = first_columns[i];
    // Column 1 is refused because nothing stands in front of it to break from. Strictly ascending
    // input also rules out duplicates. All of the list is checked before the markup is edited.
    if (c < 2 || c > kMaxColumns || (i > 0 && c <= first_columns[i - 1])) {
      throw Refused("page breaks go in front of ascending columns from B on, not " + std::to_string(c));
    }
  }
  pugi::xml_node root = s.markup.Edit().document_element();
  while (pugi::xml_node old = Child(root, "colBreaks")) root.remove_child(old);
  // The old breaks are gone by now, so an empty list is the way to clear them, and no empty
  // element is left behind.
  if (first_columns.empty()) return;
  pugi::xml_node breaks = InsertInOrder(root, "colBreaks", kWorksheetOrder);
  const auto count = static_cast<int32_t>(first_columns.size());
  breaks.append_attribute("count").set_value(count);
  breaks.append_attribute("manualBreakCount").set_value(count);
  // The name carries the root's own namespace prefix, so the new elements belong to the same
  // namespace in a sheet whose markup uses one.
  const std::string brk = Prefix(root) + "brk";
  for (int32_t c : first_columns) {
    // A break's id is the count of columns in front of it.
    pugi::xml_node b = breaks.append_child(brk.c_str());
    b.append_attribute("id").set_value(c - 1);
    // The break runs down to the sheet's last row, counted from 0. For first columns 4 and 7 the
    // ids are 3 and 6 and both counts above are 2.
    b.append_attribute("max").set_value(kMaxRows - 1);
    b.append_attribute("man").set_value("1");
  }
}

void Workbook::SetPrintTitles(int32_t sheet_index, const PrintTitles& titles) {
  Sheet& s = sheet(sheet_index);
  // A first row or column of 0 or less means that there is no such title, and its last value is
  // then not looked at. With neither given, the text stays empty and SetScopedName removes the
  // name.
  const bool rows = titles.first_row > 0, columns = titles.first_column > 0;
  if ((rows && (titles.last_row < titles.first_row || titles.last_row > kMaxRows)) ||
      (columns && (titles.last_column < titles.first_column || titles.last_column > kMaxColumns))) {
    throw Refused("print titles run from a first to a last row or column of the sheet");
  }
  const std::string sheet_ref = QuoteSheetName(s.name()) + "!";
  std::string text;
  // Columns first, as spreadsheet programs write the name.
  if (columns) {
    text += sheet_ref;
    AppendSpan(text, titles.first_column, titles.last_column, true);
  }
  if (rows) {
    if (!text.empty()) text.push_back(',');
    text += sheet_ref;
    AppendSpan(text, titles.first_row, titles.last_row, false);
  }
  SetScopedName(*d_, s, kPrintTitles, std::move(text));
}

PrintSetup Workbook::GetPrintSetup(int32_t sheet_index) const {
  const SheetData& s = DataOf(sheet(sheet_index));
  s.CheckLive();
  pugi::xml_node root = s.markup.Read().document_element();
  PrintSetup out;
  // pugixml answers an empty node with an empty attribute, which reads as the default given. A
  // sheet without these elements therefore reports no fitting, 1 by 1 pages and 100 percent.
  out.fit_to_page = Child(Child(root, "sheetPr"), "pageSetUpPr").attribute("fitToPage").as_bool(false);
  pugi::xml_node setup = Child(root, "pageSetup");
  out.fit_wide = setup.attribute("fitToWidth").as_int(1);
  out.fit_tall = setup.attribute("fitToHeight").as_int(1);
  out.scale = setup.attribute("scale").as_int(100);
  for (pugi::xml_node b = Child(root, "colBreaks").first_child(); b; b = b.next_sibling()) {
    // Undoes the shift made by SetColumnBreaks: id 3 is a break in front of column 4. Breaks not
    // marked as manual are listed too.
    if (LocalName(b) == "brk") out.column_breaks.push_back(b.attribute("id").as_int() + 1);
  }
  return out;
}

PageArea Workbook::PrintablePage(int32_t sheet_index) const {
  const SheetData& s = DataOf(sheet(sheet_index));
  s.CheckLive();
  pugi::xml_node root = s.markup.Read().document_element();
  pugi::xml_node setup = Child(root, "pageSetup");
  Paper paper = kPapers[0];
  for (const Paper& p : kPapers) {
    // A sheet that names no paper reads as code 1, the first entry. An unlisted code matches
    // nothing and leaves that same entry in place.
    if (p.code == setup.attribute("paperSize").as_int(1)) paper = p;
  }
  if (std::string_view(setup.attribute("orientation").as_string()) == "landscape") {
    std::swap(paper.width, paper.height);
  }
  // Without margins, those a spreadsheet program starts a sheet with.
  pugi::xml_node m = Child(root, "pageMargins");
  const double horizontal = AttributeOr(m, "left", 0.7) + AttributeOr(m, "right", 0.7);
  const double vertical = AttributeOr(m, "top", 0.75) + AttributeOr(m, "bottom", 0.75);
  constexpr double kPointsPerInch = 72;
  // Inches become points, and margins wider than the paper give 0 instead of a negative size. The
  // first paper upright with default margins gives (8.5 - 1.4) * 72 = 511.2 by (11 - 1.5) * 72 =
  // 684. The print scale is not applied.
  return {std::max(0.0, paper.width - horizontal) * kPointsPerInch,
          std::max(0.0, paper.height - vertical) * kPointsPerInch};
}

double Sheet::ColumnWidth(int32_t col) const {
  d_->CheckLive();
  if (col < 1 || col > kMaxColumns) throw Refused("column " + std::to_string(col) + " is outside the sheet");
  pugi::xml_node root = d_->markup.Read().document_element();
  constexpr double kDefaultWidth = 8.43;
  double width = AttributeOr(Child(root, "sheetFormatPr"), "defaultColWidth", kDefaultWidth);
  for (pugi::xml_node c = Child(root, "cols").first_child(); c; c = c.next_sibling()) {
    if (LocalName(c) == "col" && c.attribute("min").as_int() <= col && col <= c.attribute("max").as_int()) {
      // An element without a readable width keeps the width found so far, which starts as the
      // sheet's default.
      width = AttributeOr(c, "width", width);
      if (c.attribute("hidden").as_bool(false)) return 0;
    }
  }
  // As the spreadsheet turns characters into pixels, for a default font
  // whose digits are 7 pixels wide.
  constexpr double kDigit = 7;
  // Width 10 gives (2560 + 18) / 256 * 7 = 70.49, so 70 pixels. The 18 is 128 / 7 rounded down.
  const double pixels = std::floor((256 * width + std::floor(128 / kDigit)) / 256 * kDigit);
  // Pixels are counted at 96 to the inch and points at 72, hence 0.75: 70 pixels are 52.5 points.
  return pixels * 0.75;
}

double Sheet::RowHeight(int32_t row) const {
  d_->CheckLive();
  if (row < 1 || row > kMaxRows) throw Refused("row " + std::to_string(row) + " is outside the sheet");
  if (const Row* r = d_->FindRow(row)) {
    const std::string_view attrs = r->Attrs();
    pugi::xml_document doc;
    // The row keeps its attributes as raw text, so they are wrapped in a throwaway element for
    // pugixml to parse. The text has to start with a space, or it would run into the tag name. If
    // the parse fails, the sheet's default height is used.
    const std::string element = "<r" + std::string(attrs) + "/>";
    if (doc.load_string(element.c_str())) {
      pugi::xml_node n = doc.first_child();
      // Checked before the height, because a hidden row may still carry one.
      if (n.attribute("hidden").as_bool(false)) return 0;
      if (n.attribute("ht")) return AttributeOr(n, "ht", 15);
    }
  }
  return AttributeOr(Child(d_->markup.Read().document_element(), "sheetFormatPr"), "defaultRowHeight", 15);
}


void Sheet::CopyColumnWidths(int32_t from_first, int32_t from_last, int32_t to_first, int32_t to_last) {
  d_->CheckLive();
  for (int32_t c : {from_first, from_last, to_first, to_last}) {
    if (c < 1 || c > kMaxColumns) throw Refused("column " + std::to_string(c) + " is outside the sheet");
  }
  if (from_last < from_first || to_last < to_first) throw Refused("columns run from a first to a last");
  // The source widths are all read before anything is edited, so the source and target ranges may
  // overlap. An empty entry marks a source column without a width of its own.
  std::vector<std::optional<double>> widths;
  for (int32_t c = from_first; c <= from_last; ++c) widths.push_back(GivenWidth(*d_, c));

  pugi::xml_node root = d_->markup.Edit().document_element();
  pugi::xml_node cols = ChildInOrder(root, "cols", kWorksheetOrder);
  // The column settings are kept one element per target column, the parts
  // of wider elements outside the targets as they were.
  pugi::xml_document kept;
  std::vector<pugi::xml_node> per_column(static_cast<size_t>(to_last - to_first + 1));
  for (pugi::xml_node c = cols.first_child(); c;) {
    // Taken before the element is split or removed. It also steps past the right-hand piece
    // inserted after `c`, which lies outside the targets and needs no second look.
    pugi::xml_node next = c.next_sibling();
    const int32_t min = c.attribute("min").as_int(0), max = c.attribute("max").as_int(0);
    if (LocalName(c) == "col" && min <= to_last && max >= to_first) {
      for (int32_t t = std::max(min, to_first); t <= std::min(max, to_last); ++t) {
        // The copy lives in `kept`, so it outlasts the removal of the original below. Should two
        // elements cover one target column, the later copy replaces the earlier.
        per_column[static_cast<size_t>(t - to_first)] = kept.append_copy(c);
      }
      // An element over columns 2 to 8 with targets 4 to 5 leaves pieces for 2 to 3 and 6 to 8,
      // while 4 and 5 are rebuilt one by one below.
      if (min < to_first) cols.insert_copy_before(c, c).attribute("max").set_value(to_first - 1);
      if (max > to_last) cols.insert_copy_after(c, c).attribute("min").set_value(to_last + 1);
      cols.remove_child(c);
    }
    c = next;
  }
  const std::string col = Prefix(root) + "col";
  for (int32_t t = to_first; t <= to_last; ++t) {
    pugi::xml_node old = per_column[static_cast<size_t>(t - to_first)];
    // The source widths repeat across a wider target: two source columns copied onto four give
    // first, second, first, second. The range check above guarantees at least one width, so the
    // modulo never divides by zero.
    const std::optional<double>& width = widths[static_cast<size_t>((t - to_first) % widths.size())];
    // With no old settings and no source width the column needs no element. With old settings
    // alone, they are put back unchanged, their width included.
    if (!old && !width) continue;
    pugi::xml_node n = old ? cols.append_copy(old) : cols.append_child(col.c_str());
    SetAttribute(n, "min", t);
    SetAttribute(n, "max", t);
    if (width) {
      // Only the width is taken over from the source; the target's other attributes, such as its
      // style, stay. customWidth marks the width as set by hand instead of a default.
      n.remove_attribute("width");
      n.append_attribute("width").set_value(NumberText(*width).c_str());
      n.remove_attribute("customWidth");
      n.append_attribute("customWidth").set_value("1");
    }
  }
  // In column order, as the schema has them.
  std::vector<pugi::xml_node> order;
  for (pugi::xml_node c = cols.first_child(); c; c = c.next_sibling()) order.push_back(c);
  std::stable_sort(order.begin(), order.end(), [](pugi::xml_node a, pugi::xml_node b) {
    return a.attribute("min").as_int() < b.attribute("min").as_int();
  });
  // Moving each node to the end in sorted order leaves the whole list sorted, without copying any
  // element.
  for (pugi::xml_node c : order) cols.append_move(c);
  // The element may have been created above with nothing to put in it, and the schema does not
  // allow it to be empty.
  if (!cols.first_child()) root.remove_child(cols);
}

}  // namespace brenlow::xlsx
