// Print setup of a sheet: its print area (a defined name scoped to it) and
// how many pages its print is fitted to (the worksheet's page setup).
#include <string>
#include <string_view>

#include "cell_refs.h"
#include "internal.h"
#include "xml.h"

namespace brenlow::xlsx {
namespace {

constexpr std::string_view kPrintArea = "_xlnm.Print_Area";
constexpr int32_t kMaxPages = 32767;

// The position in `d.names` of the print area of `sheet`, or -1.
int64_t FindPrintArea(const WorkbookData& d, const Sheet& sheet) {
  auto it = d.scoped_names.find(&sheet);
  if (it == d.scoped_names.end()) return -1;
  // Both sides are folded, so a stored name that differs only in what folding evens out is found,
  // and SetPrintArea then replaces it rather than adding a second.
  const std::string key = FoldName(kPrintArea);
  for (size_t i : it->second) {
    if (FoldName(d.names[i].name) == key) return static_cast<int64_t>(i);
  }
  return -1;
}

void AppendAbsolute(std::string& out, int32_t row, int32_t col) {
  AppendA1Part(out, {col, true}, true);
  AppendA1Part(out, {row, true}, false);
}

// "$A$1:$B$5,D7" as the name's text: each area absolute and qualified with
// the sheet's name.
std::string QualifiedAreas(std::string_view sheet_name, std::string_view areas) {
  // Each area repeats the sheet: "A1:B5,D7" on a sheet named Q1 Sales becomes 'Q1
  // Sales'!$A$1:$B$5,'Q1 Sales'!$D$7.
  const std::string sheet = QuoteSheetName(sheet_name) + "!";
  std::string out;
  // With `<=`, the empty piece after a trailing comma still reaches ParseRange instead of being
  // dropped unseen: for "A1," the second round starts at 3, the text's length.
  for (size_t i = 0; i <= areas.size();) {
    size_t end = areas.find(',', i);
    if (end == std::string_view::npos) end = areas.size();
    std::string_view area = areas.substr(i, end - i);
    // Advanced here because the `continue` for a single cell skips the rest of the body.
    i = end + 1;
    while (!area.empty() && area.front() == ' ') area.remove_prefix(1);
    while (!area.empty() && area.back() == ' ') area.remove_suffix(1);
    CellRange r;
    if (!ParseRange(area, &r)) throw Refused("the print area " + std::string(areas) + " is not a range of cells");
    if (!out.empty()) out.push_back(',');
    out += sheet;
    AppendAbsolute(out, r.row1, r.col1);
    if (r.row1 == r.row2 && r.col1 == r.col2) continue;
    out.push_back(':');
    AppendAbsolute(out, r.row2, r.col2);
  }
  return out;
}

void SetAttribute(pugi::xml_node n, const char* name, int32_t value) {
  pugi::xml_attribute a = n.attribute(name);
  if (!a) a = n.append_attribute(name);
  a.set_value(value);
}

// The schema fixes the order of these children, so a missing one is inserted at its place in
// `order`, not simply appended.
pugi::xml_node ChildInOrder(pugi::xml_node parent, std::string_view local,
                            std::initializer_list<std::string_view> order) {
  pugi::xml_node n = Child(parent, local);
  return n ? n : InsertInOrder(parent, local, order);
}

}  // namespace

std::string Workbook::PrintArea(int32_t sheet_index) const {
  const int64_t at = FindPrintArea(*d_, sheet(sheet_index));
  return at < 0 ? std::string() : d_->names[static_cast<size_t>(at)].text;
}

void Workbook::SetPrintArea(int32_t sheet_index, std::string_view a1_range) {
  Sheet& s = sheet(sheet_index);
  const int64_t at = FindPrintArea(*d_, s);
  if (a1_range.empty()) {
    if (at >= 0) d_->RemoveName(static_cast<size_t>(at));
    return;
  }
  // Built before the workbook is touched: an area that does not parse raises with the old print
  // area still in place.
  std::string text = QualifiedAreas(s.name(), a1_range);
  if (at >= 0) {
    d_->SetNameText(static_cast<size_t>(at), std::move(text));
    return;
  }
  DefinedNameData dn;
  dn.name = std::string(kPrintArea);
  dn.scope = &s;
  dn.SetText(std::move(text));
  d_->AddName(std::move(dn));
}

void Workbook::SetFitToPage(int32_t sheet_index, int32_t pages_wide, int32_t pages_tall) {
  SheetData& s = DataOf(sheet(sheet_index));
  s.CheckLive();
  // Both counts are checked before the markup is opened for editing, so a refused call changes
  // nothing.
  for (int32_t pages : {pages_wide, pages_tall}) {
    if (pages < 0 || pages > kMaxPages) {
      throw Refused("a print is fitted to 0 (automatic) to " + std::to_string(kMaxPages) + " pages, not " +
                    std::to_string(pages));
    }
  }
  pugi::xml_node root = s.markup.Edit().document_element();
  pugi::xml_node sheet_pr = ChildInOrder(root, "sheetPr", kWorksheetOrder);
  pugi::xml_node fit = ChildInOrder(sheet_pr, "pageSetUpPr", {"tabColor", "outlinePr", "pageSetUpPr"});
  // Removed and added afresh, so an existing "0" cannot remain; the page counts below take effect
  // only with this flag on.
  fit.remove_attribute("fitToPage");
  fit.append_attribute("fitToPage").set_value("1");
  pugi::xml_node setup = ChildInOrder(root, "pageSetup", kWorksheetOrder);
  // A 0 is written out, not left off: 1 wide and 0 tall means one page across and as many down as
  // the rows need.
  SetAttribute(setup, "fitToWidth", pages_wide);
  SetAttribute(setup, "fitToHeight", pages_tall);
}

}  // namespace brenlow::xlsx
