// The engine's data behind the public classes. Worksheet cells live in plain
// rows of cells (the members of a shared formula group by their group, whose
// one text each member's formula is made from when asked for); the rest of a worksheet, its drawing's relationships and its
// charts stay XML (pugixml) and are edited in place; parts the engine does not
// touch are kept as raw bytes.
#ifndef BRENLOW_PLATFORM_XLSX_INTERNAL_H_
#define BRENLOW_PLATFORM_XLSX_INTERNAL_H_

#include <pugixml.hpp>

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <deque>
#include <vector>

#include "brenlow/regional.h"
#include "brenlow/xlsx.h"
#include "formula_eval.h"
#include "formula_tree.h"
#include "package.h"
#include "part_packer.h"
#include "xml_part.h"

namespace brenlow::xlsx {

// Relationship types and content types the engine writes itself.
inline constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
inline constexpr const char* kSheetMainType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr const char* kTemplateMainType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml";
inline constexpr const char* kWorksheetType = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr const char* kSharedStringsType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
inline constexpr const char* kStylesType = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";

// Room for one more element, made by an eighth of the size rather than the
// library's doubling: a sheet copy's rows, cells and merges are held by the
// thousand, where doubling left up to half of each unused, and an eighth
// still keeps growth one element at a time amortized constant.
template <class T>
void MakeRoomForOne(std::vector<T>& v) {
  if (v.size() == v.capacity()) v.reserve(v.size() + v.size() / 8 + 4);
}

struct Rel {
  std::string id;
  std::string type;    // full relationship type URI
  std::string target;  // as written (relative or absolute)
  bool external = false;
};

struct Rels {
  std::vector<Rel> items;
  const Rel* Find(std::string_view id) const;
  std::string NewId();
  int next_id = 0;  // above every "rIdN" in use, once known
  // NewId's record: how many items it has looked at, and their ids of the
  // form it makes.
  size_t seen = 0;
  std::unordered_set<std::string> used_ids;
};

// Relationship type suffixes (after ".../relationships/").
bool RelTypeIs(const Rel& r, std::string_view suffix);

// Part names are kept without the leading "/".
std::string RelsPartOf(const std::string& part);  // "xl/_rels/workbook.xml.rels"
std::string ResolveTarget(const std::string& source_part, const std::string& target);
std::string RelativeTarget(const std::string& source_part, const std::string& target_part);
void ParseRels(Rels* rels, std::string_view data, const std::string& label, const std::string& part);
std::string WriteRels(const Rels& rels);
struct WorkbookData;
// Refuses a package whose relationships reach outside it: an external
// target, one that climbs above the package, or one that names no part of
// it. A template is untrusted input, and a saved workbook would carry every
// such target on to whoever opens it.
void CheckRelationshipTargets(const WorkbookData& d);

struct ContentTypes {
  std::vector<std::pair<std::string, std::string>> defaults;   // extension, type
  std::vector<std::pair<std::string, std::string>> overrides;  // part name (no "/"), type
  std::unordered_map<std::string, size_t> override_index;     // part name -> position in overrides
  const std::string* OverrideOf(const std::string& part) const;
  // The override, else the default of the part's extension; null for none.
  const std::string* TypeOf(const std::string& part) const;
  void SetOverride(const std::string& part, const std::string& type);
  void RemoveOverride(const std::string& part);
  void TruncateOverrides(size_t n);
};
void ParseContentTypes(ContentTypes* types, std::string_view xml, const std::string& label);
std::string WriteContentTypes(const ContentTypes& types);

struct SharedStrings {
  std::vector<std::string> text;  // plain text of each entry
  std::vector<std::string> rich;  // inner XML of rich entries, empty for plain ones
  std::unordered_map<std::string, uint32_t> plain_index;
  uint32_t Intern(std::string_view s);
};

// What Derive was asked for: an export derives the same few styles for
// thousands of cells, so the answer is kept under the request itself, with
// nothing made per lookup.
struct DerivedKey {
  uint32_t base = 0;
  StyleChange change;
  bool operator==(const DerivedKey& o) const;
};
struct DerivedKeyHash {
  size_t operator()(const DerivedKey& k) const;
};

struct Styles {
  pugi::xml_document doc;
  pugi::xml_node cell_xfs, fonts, num_fmts;
  std::vector<pugi::xml_node> xfs;
  std::vector<pugi::xml_node> font_nodes;
  std::unordered_map<std::string, uint32_t> xf_index;    // serialized xf -> index
  std::unordered_map<std::string, uint32_t> font_index;  // serialized font -> index
  std::map<int32_t, std::string> custom_formats;         // id -> code
  std::unordered_map<std::string, int32_t> format_ids;   // code -> custom id
  std::unordered_map<DerivedKey, uint32_t, DerivedKeyHash> derived;
  bool present = false;
};

// How a formula cell holds its text.
enum class FormulaKind : uint8_t {
  kOwn,     // its own text in SheetData::strings
  kArray,   // likewise, and it keeps its range in SheetData::array_refs
  kShared,  // a member of the group SheetData::shared[index]: no text of its own
};

// 16 bytes: an export holds a copy of the template's cells per sheet, by
// the thousand.
struct Cell {
  int16_t col = 0;  // 1..kMaxColumns
  CellType type = CellType::kEmpty;
  FormulaKind formula = FormulaKind::kOwn;  // kFormula only
  uint32_t style = 0;
  union {
    double number;
    uint32_t index;  // kText: shared string; kFormula, kError: SheetData::strings; kShared: SheetData::shared
  };
  Cell() : number(0) {}
};
static_assert(kMaxColumns <= INT16_MAX && sizeof(Cell) == 16);

struct Row {
  int32_t r = 0;
  int32_t style = -1;  // the row's style when it has customFormat
  // The row's other attributes, already escaped (" ht=\"20\""), null for
  // none: shared by the copies of the row, as most of a template's rows
  // have a height.
  std::shared_ptr<const std::string> attrs;
  std::vector<Cell> cells;  // sorted by column
  std::string_view Attrs() const { return attrs ? std::string_view(*attrs) : std::string_view(); }
};

// The formula and error texts of a sheet's cells, shared by a sheet and its
// copies until one of them changes one: an export copies a template sheet
// by the thousand and changes the formulas of few of the copies.
class CellTexts {
 public:
  const std::string& operator[](size_t i) const { return (*texts_)[i]; }
  size_t size() const { return texts_->size(); }
  // The text to change, this sheet's own from now on.
  std::string& Edit(size_t i) {
    Own();
    return (*texts_)[i];
  }
  uint32_t Add(std::string_view text) {
    Own();
    texts_->emplace_back(text);
    return static_cast<uint32_t>(texts_->size() - 1);
  }

 private:
  void Own() {
    if (texts_.use_count() > 1) texts_ = std::make_shared<std::vector<std::string>>(*texts_);
  }
  std::shared_ptr<std::vector<std::string>> texts_ = std::make_shared<std::vector<std::string>>();
};

// A shared formula group: the text of its master cell, held once, and where
// that cell is. Every member's formula is the text shifted by the member's
// distance from the master, as the file format defines it; the position
// moves with the cells, and stays after the master cell was written over.
struct SharedGroup {
  uint32_t text = 0;  // SheetData::strings
  int32_t row = 0, col = 0;
};

struct ColumnStyle {
  int32_t min, max;
  uint32_t style;
};

struct SheetData;

// A sheet written out before the save (Workbook::FinishSheet): its parts as
// packed, the worksheet framed as not the selected sheet, and where the
// frame's slots stood and what went into them, so that a save can frame it
// again as the selected one without its cells.
struct FinishedSheet {
  std::vector<PackedPart> parts;   // the worksheet first; filled as they are taken back
  std::vector<size_t> slot_at;     // positions in the frame's text
  std::vector<size_t> slot_sizes;  // written by the packing thread
  bool selected = false;
};

struct ChartData {
  WorkbookData* book = nullptr;
  SheetData* sheet = nullptr;  // the sheet whose drawing shows the chart
  std::string name;     // drawing name
  std::string part;     // xl/charts/chartN.xml
  std::string rel_id;   // id in the drawing's relationships
  XmlPart markup;
  Rels rels;
  bool has_rels = false;
};

struct DrawingData {
  std::string part;
  // Raw and shared by copies: only an insertion that moves the anchors
  // changes it, by giving its sheet a text of its own.
  std::shared_ptr<const std::string> xml;
  Rels rels;
};

struct SheetData {
  WorkbookData* book = nullptr;
  std::string name;
  std::string folded;  // FoldName(name)
  std::string state;  // "", "hidden", "veryHidden"
  uint32_t sheet_id = 0;
  std::string part;  // xl/worksheets/sheetN.xml
  std::string rel_id;  // in the workbook's relationships
  XmlPart markup;  // the worksheet without its rows and merges
  // Folded names of the sheets the formulas kept in the markup refer to, so
  // that a rename parses the markup only when it must.
  std::vector<std::string> markup_referenced;
  std::vector<Row> rows;   // sorted by row number
  CellTexts strings;  // formula and error texts
  std::vector<std::string> array_refs;  // parallel to strings for array formulas
  std::vector<SharedGroup> shared;
  std::vector<CellRange> merges;
  std::vector<ColumnStyle> column_styles;
  Rels rels;
  bool has_rels = false;
  std::unique_ptr<DrawingData> drawing;
  std::vector<std::unique_ptr<Chart>> charts;
  // Set when the sheet was finished: from then on its cells, charts and
  // markup are the packing thread's, then gone, and nothing reads or
  // changes them.
  std::unique_ptr<FinishedSheet> finished;
  // Raises when the sheet was finished.
  void CheckLive() const;
  // Folded names of the sheets this sheet's formulas and charts may refer to
  // (a superset), so a rename only visits the sheets that can need it. Kept
  // in step with WorkbookData::referrers through AddReferenced.
  std::vector<std::string> referenced;
  void AddReferenced(const std::string& folded);
  void AddReferenced(const std::vector<std::string>& folded);
  // Takes this sheet out of the referrers of every name it may refer to.
  void RemoveAllReferenced();

  Row* FindRow(int32_t r);
  const Row* FindRow(int32_t r) const;
  Row& RowFor(int32_t r);
  Cell& CellFor(int32_t r, int32_t c);
  const Cell* FindCell(int32_t r, int32_t c) const;
  uint32_t DefaultStyle(int32_t r, int32_t c) const;
  uint32_t StoreString(Cell& cell, std::string_view s);
  // The formula text of the formula cell `c` of row `r`: a shared member's
  // is made from its group's on each call.
  std::string FormulaText(int32_t r, const Cell& c) const;
  // Whether the cell at (r, col) is the master of the shared group `g`.
  bool IsMaster(size_t g, int32_t r, const Cell& c) const;
  void NoteReferences(std::string_view formula);
  // Rewrites references to `old_folded` in the cells' formulas, the
  // worksheet's own formulas and the charts.
  void RewriteRefs(std::string_view old_folded, std::string_view new_name);
};

struct DefinedNameData {
  std::string name;
  std::string text;
  Sheet* scope = nullptr;
  std::vector<std::pair<std::string, std::string>> attrs;  // others, e.g. hidden, comment
  std::vector<std::string> referenced;  // folded sheet names the text may refer to
  // Points the text's references to the sheet `old_folded` at `new_name`
  // and reads `referenced` anew; false when the text has none.
  bool RewriteRefs(std::string_view old_folded, std::string_view new_name);
  // The text, and `referenced` read anew from it.
  void SetText(std::string new_text);
};

struct WorkbookData {
  // First: the parts below leave it as they go.
  PartCache parts{16};
  std::string label;
  std::map<std::string, std::string> raw;  // parts kept as bytes, by name
  std::vector<std::string> order;          // original part order for output
  ContentTypes types;
  std::string workbook_part;
  pugi::xml_document workbook;
  Rels workbook_rels;
  Styles styles;
  SharedStrings sst;
  std::string sst_part;
  // A deque: every copy goes in before the first sheet, which must not move
  // the whole list.
  std::deque<std::unique_ptr<Sheet>> sheets;
  std::vector<DefinedNameData> names;
  // Folded sheet name -> positions in `names` whose text may refer to it, and
  // sheet -> positions of the names scoped to it: every copy adds names, so
  // neither a rename nor a copy may scan them all.
  std::unordered_map<std::string, std::vector<size_t>> name_referrers;
  std::unordered_map<const Sheet*, std::vector<size_t>> scoped_names;
  void AddName(DefinedNameData dn);
  // The name at `index` rewritten as DefinedNameData::RewriteRefs does, and
  // name_referrers with it.
  void RewriteNameRefs(size_t index, std::string_view old_folded, std::string_view new_name);
  // The name at `index` given a new text, the index of the sheets it refers
  // to with it.
  void SetNameText(size_t index, std::string text);
  // Positions after `index` move down: both indexes are made anew.
  void RemoveName(size_t index);
  void IndexName(size_t index);
  std::map<std::string, int> next_part_number;  // per folder and stem
  uint64_t next_sheet_id = 1;  // wide: a sheet read may carry the highest number
  // Folded sheet name -> the sheets whose formulas or charts may refer to it.
  std::unordered_map<std::string, std::vector<SheetData*>> referrers;

  // Every name the package holds or a copy has taken, folded: the package
  // format compares part names without regard to case.
  std::set<std::string> taken_names;
  // A name is taken when the part or its relationships part has it, so a
  // copy never inherits a template's stray relationships.
  bool NameTaken(const std::string& part) const;
  std::string NewPartName(const std::string& like);
  // Copies a raw part and, recursively, the parts it relates to (media are
  // shared); returns the new part's name.
  std::string CopyRawPart(const std::string& part, std::map<std::string, std::string>* copied, int depth = 0);
  std::set<std::string> modeled;  // names of parts written from models
  // The settings under which computed formulas write numbers into texts.
  RegionalSettings regional = RegionalSettings::English();
  // Why formula cells were saved without a result, each once, in the order
  // met; `told` of them were handed out by TakeNotComputed.
  std::vector<std::string> not_computed;
  size_t not_computed_told = 0;
  void NoteNotComputed(const std::vector<std::string>& reasons);
  // What the packing threads found as they computed sheets, taken into
  // `not_computed` by the next TakeNotComputed.
  std::mutex not_computed_mutex;
  std::vector<std::string> late_not_computed;
  void NoteNotComputedLater(const std::vector<std::string>& reasons);
  FormulaTreeCache formula_trees;  // the calling thread's
  // Formula text the workbook holds as it was read, and what insertions
  // have had to write out in full since (kMaxFormulaText).
  uint64_t formula_text = 0;
  // Counts `bytes` more of it; false, and nothing counted, past the cap.
  bool TakeFormulaText(size_t bytes);

  // Last, so that it goes first: its threads may still be packing sheets.
  // The packing of finished sheets, started by the first of them; each
  // batch taken back belongs to the first sheet of `finishing`, which
  // awaits that many parts.
  std::unique_ptr<PartPacker> finisher;
  std::deque<std::pair<FinishedSheet*, size_t>> finishing;
  // Finished sheets' parts not yet handed to the threads, and of how many.
  PartBatch finish_pending;
  size_t finish_pending_sheets = 0;
  // The first failure to pack a finished sheet, raised by the save.
  std::exception_ptr finish_failure;
};

// The longest formula a cell may hold, as the spreadsheet limits it.
constexpr size_t kMaxFormulaLength = 8192;

// Takes a part out of the raw set into a model; raises when it is missing.
std::string TakeRaw(WorkbookData* d, const std::string& part);

// The order of a worksheet's elements, as the schema has it.
extern const std::initializer_list<std::string_view> kWorksheetOrder;

// Worksheet XML <-> SheetData.
void LoadWorksheet(SheetData* s, std::string_view xml);
// A worksheet is written in two steps so that a save can spread its sheets
// over threads: the frame reads the markup, which the part cache shares
// between all parts, and so is made on the saving thread; the cells are
// written into it from the sheet's rows alone, on any thread, as long as
// nothing changes the sheet meanwhile.
enum class WorksheetSlot : uint8_t { kRows, kMerges, kDimension };
struct WorksheetFrame {
  std::string text;  // the whole part but the slots' content
  std::vector<std::pair<size_t, WorksheetSlot>> slots;  // in text order
};
WorksheetFrame FrameWorksheet(SheetData& s, bool selected);
// With `results` (ComputeFormulas of the sheet as it is), the formula cells
// carry their results; with `slot_sizes`, the length of what went into each
// slot, in order.
std::string WriteWorksheet(const SheetData& s, const WorksheetFrame& frame, const SheetResults* results = nullptr,
                           std::vector<size_t>* slot_sizes = nullptr);
// Lets go of what a finished sheet's cells held, once they are written.
void ReleaseCells(SheetData& s);
void LoadDrawing(SheetData* s, WorkbookData* book);

// Styles.
void LoadStyles(Styles* st, std::string_view xml, const std::string& label);
std::string WriteStyles(Styles& st);
StyleInfo StyleInfoOf(const Styles& st, uint32_t index);
uint32_t Derive(Styles* st, uint32_t base, const StyleChange& change);

// Shared strings.
// The plain text of a string item (a shared string's <si>, an inline
// string's <is>): its text and its runs' texts; *rich set when it has runs.
std::string StringItemText(pugi::xml_node item, bool* rich = nullptr);
void LoadSharedStrings(SharedStrings* sst, std::string_view xml, const std::string& label);
std::string WriteSharedStrings(const SharedStrings& sst);

Error Refused(std::string text);

// Raises when a finished sheet other than `target` may refer to it, so that
// a change that would rewrite such references is refused before it starts.
void CheckNoFinishedReferrer(const WorkbookData& d, const SheetData& target, std::string_view change);

}  // namespace brenlow::xlsx

#endif  // BRENLOW_PLATFORM_XLSX_INTERNAL_H_
