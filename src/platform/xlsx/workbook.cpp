// The workbook: opening a package, the sheet list, copies and renames.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "internal.h"
#include "package.h"
#include "refs.h"
#include "xml.h"

namespace brenlow::xlsx {
namespace {

// Parsed by LoadStylesAndStrings when no relationship of the workbook leads to a styles part. The
// cell format in cellXfs points by index at font 0, fill 0, border 0 and the base format 0, so an
// entry added or moved here needs the indices and the count attributes changed with it.
constexpr const char* kDefaultStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

// The size is tested first, so that a file of fewer than 8 bytes is simply no match and memcmp
// does not read past its end.
bool IsLegacyBinary(const std::string& bytes) {
  static const unsigned char kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  return bytes.size() >= 8 && std::memcmp(bytes.data(), kMagic, 8) == 0;
}

void CheckSheetName(std::string_view name) {
  if (!IsXmlSafe(name)) throw Refused("a sheet name must be UTF-8 text without control characters");
}

// Callers cast the index to size_t after this check, so a negative one has to be caught here;
// otherwise -1 would turn into a huge position.
void CheckIndex(const WorkbookData& d, int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(d.sheets.size())) throw Error::SubscriptOutOfRange();
}

}  // namespace

// Moves the part's bytes out of the raw map and notes the part as modeled, so a part can be taken
// once: a second take of the same name throws as if it were missing. Two sheet entries that lead
// to one part therefore fail at the second one.
std::string TakeRaw(WorkbookData* d, const std::string& part) {
  auto it = d->raw.find(part);
  if (it == d->raw.end()) throw Refused(d->label + ": the part " + part + " is missing");
  std::string data = std::move(it->second);
  d->raw.erase(it);
  d->modeled.insert(part);
  return data;
}

Workbook::Workbook() : d_(std::make_unique<WorkbookData>()) {}
// Destroying d_ needs the complete WorkbookData type, which this file has.
Workbook::~Workbook() = default;

namespace {

// Opening a FIFO for reading waits for a writer, so a template path is
// checked before it is opened: only a regular file is ever opened.
void CheckIsRegularFile(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file passes, while a directory, FIFO or
  // device is refused by the next check.
  if (stat(path.c_str(), &st) != 0) throw Refused("cannot open " + path + " (" + std::strerror(errno) + ")");
  if (!S_ISREG(st.st_mode)) throw Refused("cannot open " + path + ": not a regular file");
}

}  // namespace

// The path also serves as the label that starts the error messages raised while opening.
std::unique_ptr<Workbook> Workbook::Open(const std::string& path) {
  CheckIsRegularFile(path);
  return OpenBytes(ReadWholeFile(path, kMaxTotalBytes), path);
}

namespace {

// The legacy format is tested first because such a file would fail the zip test as well, and its
// user would lose the hint on how to convert it. An empty file reaches the second refusal, which
// says so.
void CheckIsPackage(const std::string& bytes, const std::string& label) {
  if (IsLegacyBinary(bytes)) {
    throw Refused(label +
                  " is a legacy binary workbook, which cannot be opened; convert it to the OOXML format first, "
                  "e.g. with: libreoffice --headless --convert-to xlsx \"" + label + "\"");
  }
  if (bytes.size() < 22 || bytes.compare(0, 2, "PK") != 0) {
    throw Refused(label + " is not a workbook: it is not a zip package" + (bytes.empty() ? " (the file is empty)" : ""));
  }
}

// Every part as raw bytes, in package order. The package format compares
// part names without regard to case, so two that differ only in case are
// one part given twice.
void ReadParts(WorkbookData* d, const std::string& bytes) {
  std::map<std::string, std::string> by_folded;
  for (ZipEntry& e : ReadZip(bytes, d->label, {kMaxPartBytes, kMaxTotalBytes, kMaxEntries})) {
    // An exact repeat would also collide in by_folded, so it is caught before that to get its own
    // message; "xl/a.xml" beside "xl/A.xml" gets the other one.
    if (d->raw.count(e.name)) throw Refused(d->label + ": the part " + e.name + " occurs twice");
    auto [it, fresh] = by_folded.emplace(FoldName(e.name), e.name);
    if (!fresh) {
      throw Refused(d->label + ": the parts " + it->second + " and " + e.name + " differ only in letter case");
    }
    d->taken_names.insert(it->first);
    // The name is copied into the order before the next line moves it into the map; swapped, the
    // order would record a moved-from string.
    d->order.push_back(e.name);
    d->raw.emplace(std::move(e.name), std::move(e.data));
  }
}

// The part the package relationships name as the main document.
void FindWorkbookPart(WorkbookData* d) {
  Rels root_rels;
  // Read in place and not taken, so the package relationships stay among the raw parts.
  auto root_it = d->raw.find("_rels/.rels");
  if (root_it == d->raw.end()) throw Refused(d->label + " is not a workbook: the package relationships are missing");
  ParseRels(&root_rels, root_it->second, d->label, "_rels/.rels");
  for (const Rel& r : root_rels.items) {
    // The loop does not stop at a match, so with several matching relationships the last one
    // decides. An empty package part name stands for the package root, against which these targets
    // are resolved.
    if (!r.external && RelTypeIs(r, "officeDocument")) d->workbook_part = ResolveTarget("", r.target);
  }
  if (d->workbook_part.empty() || !d->raw.count(d->workbook_part)) {
    throw Refused(d->label + " is not a workbook: it has no workbook part");
  }
}

void LoadWorkbookPart(WorkbookData* d) {
  ParseXml(&d->workbook, TakeRaw(d, d->workbook_part), d->label, d->workbook_part);
  if (LocalName(d->workbook.document_element()) != "workbook") {
    throw Refused(d->label + " is not a workbook: its main part is no workbook");
  }
  std::string rels_part = RelsPartOf(d->workbook_part);
  // The workbook's relationships are required: TakeRaw throws when they are missing, whereas
  // LoadSheet lets a sheet go without.
  ParseRels(&d->workbook_rels, TakeRaw(d, rels_part), d->label, rels_part);
}

// The calculation chain would be stale once formulas change; the
// spreadsheet rebuilds it.
void DropCalcChain(WorkbookData* d) {
  auto& items = d->workbook_rels.items;
  for (auto it = items.begin(); it != items.end();) {
    if (!it->external && RelTypeIs(*it, "calcChain")) {
      std::string part = ResolveTarget(d->workbook_part, it->target);
      d->raw.erase(part);
      d->types.RemoveOverride(part);
      // Erasing invalidates the iterator, so the loop goes on from the one erase returns and
      // advances by itself only when nothing was erased.
      it = items.erase(it);
    } else {
      ++it;
    }
  }
}

// A workbook without styles gets the default ones, written only if it needs them.
void LoadStylesAndStrings(WorkbookData* d) {
  for (const Rel& r : d->workbook_rels.items) {
    if (r.external) continue;
    std::string part = ResolveTarget(d->workbook_part, r.target);
    if (RelTypeIs(r, "styles")) {
      LoadStyles(&d->styles, TakeRaw(d, part), d->label);
    } else if (RelTypeIs(r, "sharedStrings")) {
      d->sst_part = part;
      LoadSharedStrings(&d->sst, TakeRaw(d, part), d->label);
    }
  }
  if (!d->styles.present) {
    LoadStyles(&d->styles, kDefaultStyles, d->label);
    // Reset after the defaults are loaded, so that they still count as styles the package did not
    // bring.
    d->styles.present = false;
  }
}

// The sheet that an entry of the workbook's sheet list names, with its part,
// relationships and drawing.
std::unique_ptr<SheetData> LoadSheet(WorkbookData* d, pugi::xml_node entry) {
  auto sd = std::make_unique<SheetData>();
  sd->book = d;
  sd->name = entry.attribute("name").as_string();
  // The folded name is what FindSheet compares and what the referrer maps use as key, so it has to
  // change whenever the name does.
  sd->folded = FoldName(sd->name);
  sd->sheet_id = entry.attribute("sheetId").as_uint(0);
  sd->state = entry.attribute("state").as_string();
  // An empty state stands for a visible sheet, whether the file says "visible" or nothing;
  // SetHidden relies on this.
  if (sd->state == "visible") sd->state.clear();
  sd->rel_id = Attr(entry, "id").as_string();
  const Rel* rel = d->workbook_rels.Find(sd->rel_id);
  // The sheet entry holds just a relationship id; an unknown id or a target outside the package
  // leaves no worksheet to load.
  if (!rel || rel->external) throw Refused(d->label + ": sheet " + sd->name + " has no part");
  if (!RelTypeIs(*rel, "worksheet")) {
    throw Refused(d->label + ": sheet " + sd->name +
                  " is not a worksheet (chart sheets and macro sheets are not supported)");
  }
  sd->part = ResolveTarget(d->workbook_part, rel->target);
  LoadWorksheet(sd.get(), TakeRaw(d, sd->part));
  std::string rp = RelsPartOf(sd->part);
  // A sheet's relationships are optional, and has_rels remembers whether there were any, so that a
  // copy of the sheet gets a relationships part only if its source had one.
  if (d->raw.count(rp)) {
    ParseRels(&sd->rels, TakeRaw(d, rp), d->label, rp);
    sd->has_rels = true;
  }
  LoadDrawing(sd.get(), d);
  return sd;
}

void LoadSheets(WorkbookData* d, pugi::xml_node root) {
  pugi::xml_node sheets = Child(root, "sheets");
  if (!sheets) throw Refused(d->label + ": the workbook lists no sheets");
  for (pugi::xml_node s = sheets.first_child(); s; s = s.next_sibling()) {
    if (LocalName(s) != "sheet") continue;
    std::unique_ptr<SheetData> sd = LoadSheet(d, s);
    // Keeps the next id above each id seen: sheets numbered 1, 5 and 3 lead to 6 at least. The sum
    // is made in 64 bits because the largest 32-bit id plus one would wrap to 0.
    d->next_sheet_id = std::max(d->next_sheet_id, uint64_t{sd->sheet_id} + 1);
    d->sheets.push_back(MakeSheet(std::move(sd)));
  }
  if (d->sheets.empty()) throw Refused(d->label + ": the workbook has no sheets");
}

// False for a name scoped to no sheet of the workbook: it is dropped.
bool ReadDefinedName(const WorkbookData& d, pugi::xml_node n, DefinedNameData* dn) {
  dn->text = n.child_value();
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    std::string_view an = a.name();
    if (an == "name") {
      dn->name = a.value();
    } else if (an == "localSheetId") {
      int idx = a.as_int(-1);
      if (idx < 0 || idx >= static_cast<int>(d.sheets.size())) return false;
      // The file scopes a name by sheet position; the model holds a pointer to the sheet instead,
      // which stays right when CopySheet inserts a sheet before it. The sheets must therefore be
      // loaded before the names.
      dn->scope = d.sheets[static_cast<size_t>(idx)].get();
    } else {
      dn->attrs.emplace_back(a.name(), a.value());
    }
  }
  return !dn->name.empty();
}

// The defined names leave the workbook part for the model; a save writes
// them back.
void LoadDefinedNames(WorkbookData* d, pugi::xml_node root) {
  pugi::xml_node names = Child(root, "definedNames");
  if (!names) return;
  for (pugi::xml_node n = names.first_child(); n; n = n.next_sibling()) {
    if (LocalName(n) != "definedName") continue;
    DefinedNameData dn;
    if (!ReadDefinedName(*d, n, &dn)) continue;
    // The references are collected before AddName, since that indexes the name under what is
    // listed here.
    CollectSheetRefs(dn.text, &dn.referenced);
    d->AddName(std::move(dn));
  }
  // Removed after the loop, which still walks the children of this node. The texts have been read
  // into the model by then.
  root.remove_child(names);
}

// The extension decides first; a part with another extension counts as XML by its content type.
// Both are compared folded, so "Data.XML" is found as well.
bool IsXmlPart(const ContentTypes& types, const std::string& part) {
  const std::string folded = FoldName(part);
  if (folded.ends_with(".xml") || folded.ends_with(".rels")) return true;
  const std::string* type = types.TypeOf(part);
  if (!type) return false;
  const std::string t = FoldName(*type);
  return t.ends_with("+xml") || t == "application/xml" || t == "text/xml";
}

// The parts the engine keeps as bytes go into the saved file as they are, so
// they are held to what the parsed ones are: well-formed, without a DOCTYPE
// (and so without entities).
void CheckUnparsedXml(const WorkbookData& d) {
  for (const auto& [part, data] : d.raw) {
    if (!IsXmlPart(d.types, part)) continue;
    // The document is thrown away: parsing serves only to raise an error on a bad part, and the
    // raw bytes stay as they were.
    pugi::xml_document doc;
    ParseXml(&doc, data, d.label, part);
  }
}

}  // namespace

// The steps build on each other: the raw parts come first, then the content types, then the
// workbook part with its relationships, through which styles, strings and sheets are found. Names
// follow the sheets they are scoped to. The unparsed parts are checked last, when the raw map
// holds just what no loader took. An exception on the way destroys the half-built workbook.
std::unique_ptr<Workbook> Workbook::OpenBytes(std::string bytes, const std::string& label) {
  CheckIsPackage(bytes, label);
  std::unique_ptr<Workbook> wb(new Workbook());
  WorkbookData* d = wb->d_.get();
  d->label = label;
  ReadParts(d, bytes);
  bytes.clear();
  CheckRelationshipTargets(*d);
  ParseContentTypes(&d->types, TakeRaw(d, "[Content_Types].xml"), label);
  FindWorkbookPart(d);
  LoadWorkbookPart(d);
  DropCalcChain(d);
  LoadStylesAndStrings(d);
  pugi::xml_node root = d->workbook.document_element();
  LoadSheets(d, root);
  LoadDefinedNames(d, root);
  CheckUnparsedXml(*d);
  return wb;
}

// Counts formula text against a limit for the whole workbook. Comparing with what is left avoids a
// sum that could overflow: with a limit of 100 and 90 used, 10 more bytes fit exactly, while 11
// are refused and the count stays at 90.
bool WorkbookData::TakeFormulaText(size_t bytes) {
  if (bytes > kMaxFormulaText - formula_text) return false;
  formula_text += bytes;
  return true;
}

void WorkbookData::AddName(DefinedNameData dn) {
  names.push_back(std::move(dn));
  IndexName(names.size() - 1);
}

// Enters a name under each folded sheet name it refers to and, if scoped, under its sheet. Both
// indexes hold positions in `names`, so they are right only as long as no name changes its
// position.
void WorkbookData::IndexName(size_t index) {
  const DefinedNameData& n = names[index];
  for (const std::string& f : n.referenced) name_referrers[f].push_back(index);
  if (n.scope) scoped_names[n.scope].push_back(index);
}

// Erasing shifts each later name down by one, so both indexes are built anew rather than patched.
void WorkbookData::RemoveName(size_t index) {
  names.erase(names.begin() + static_cast<ptrdiff_t>(index));
  name_referrers.clear();
  scoped_names.clear();
  for (size_t i = 0; i < names.size(); ++i) IndexName(i);
}

// Returns false, with text and references untouched, when nothing had to be rewritten. It does not
// update the workbook's index, so it suits a name not yet added, as in ScopedNamesOfCopy; for an
// added one use RewriteNameRefs.
bool DefinedNameData::RewriteRefs(std::string_view old_folded, std::string_view new_name) {
  std::string out;
  if (!RewriteSheetRefs(text, old_folded, new_name, &out)) return false;
  SetText(std::move(out));
  return true;
}

// Text and `referenced` change together, so that the list matches the text it was collected from.
void DefinedNameData::SetText(std::string new_text) {
  text = std::move(new_text);
  referenced.clear();
  CollectSheetRefs(text, &referenced);
}

void WorkbookData::RewriteNameRefs(size_t index, std::string_view old_folded, std::string_view new_name) {
  std::string out;
  if (RewriteSheetRefs(names[index].text, old_folded, new_name, &out)) SetNameText(index, std::move(out));
}

// The name leaves the index under its old references before SetText replaces the list that says
// where it stands; the other way round, stale entries would remain. A list that becomes empty is
// removed with its key.
void WorkbookData::SetNameText(size_t index, std::string text) {
  DefinedNameData& n = names[index];
  for (const std::string& f : n.referenced) {
    auto it = name_referrers.find(f);
    if (it == name_referrers.end()) continue;
    auto& v = it->second;
    v.erase(std::remove(v.begin(), v.end(), index), v.end());
    if (v.empty()) name_referrers.erase(it);
  }
  n.SetText(std::move(text));
  for (const std::string& f : n.referenced) name_referrers[f].push_back(index);
}

int32_t Workbook::SheetCount() const { return static_cast<int32_t>(d_->sheets.size()); }

Sheet& Workbook::sheet(int32_t index) {
  CheckIndex(*d_, index);
  return *d_->sheets[static_cast<size_t>(index)];
}

const Sheet& Workbook::sheet(int32_t index) const {
  CheckIndex(*d_, index);
  return *d_->sheets[static_cast<size_t>(index)];
}

// Compares addresses, not names, so a sheet of another workbook gives -1 even if it is called the
// same.
int32_t Workbook::IndexOf(const Sheet& s) const {
  for (size_t i = 0; i < d_->sheets.size(); ++i) {
    if (d_->sheets[i].get() == &s) return static_cast<int32_t>(i);
  }
  return -1;
}

// Both names are folded, so "ÜBERSICHT" finds "Übersicht"; -1 when no sheet matches.
int32_t Workbook::FindSheet(std::string_view name) const {
  std::string folded = FoldName(name);
  for (size_t i = 0; i < d_->sheets.size(); ++i) {
    if (DataOf(*d_->sheets[i]).folded == folded) return static_cast<int32_t>(i);
  }
  return -1;
}

namespace {

// Undoes what a sheet copy has added to the workbook unless committed, so
// that a copy failing part way leaves the workbook as it was. The copy
// itself must outlive the guard.
class CopyRollback {
 public:
  // Remembers the lengths of the part order and of the content type overrides. Undo cuts both back
  // to these, which is right only if the copy does nothing but append to them while the guard
  // lives.
  CopyRollback(WorkbookData* d, SheetData* copy)
      : d_(d), copy_(copy), order_before_(d->order.size()), overrides_before_(d->types.overrides.size()) {}
  ~CopyRollback() {
    if (!committed_) Undo();
  }
  CopyRollback(const CopyRollback&) = delete;
  CopyRollback& operator=(const CopyRollback&) = delete;

  // A part of the copy that a save writes from its model.
  void Model(const std::string& part) {
    d_->modeled.insert(part);
    modeled_.push_back(part);
  }
  void Commit() { committed_ = true; }

 private:
  void Undo() {
    // The names past the old length are the raw parts added since, so their bytes go first, while
    // the order still lists them.
    for (size_t i = order_before_; i < d_->order.size(); ++i) d_->raw.erase(d_->order[i]);
    d_->order.resize(order_before_);
    d_->types.TruncateOverrides(overrides_before_);
    for (const std::string& part : modeled_) d_->modeled.erase(part);
    // The workbook's referrer map holds plain pointers to sheets, so the copy has to be taken out
    // of it before it is destroyed.
    copy_->RemoveAllReferenced();
  }

  WorkbookData* d_;
  SheetData* copy_;
  const size_t order_before_;
  const size_t overrides_before_;
  std::vector<std::string> modeled_;
  bool committed_ = false;
};

// Runs before anything is added to the workbook, so a refusal here has nothing to undo.
void CheckCopyable(const SheetData& src) {
  for (const Rel& r : src.rels.items) {
    if (RelTypeIs(r, "table") || RelTypeIs(r, "pivotTable")) {
      throw Refused("sheet " + src.name + " holds a table, which cannot be copied");
    }
  }
}

// Copies a sheet's relationships: targets that `special` names (the copy's
// own drawing and charts) are taken as they are, other internal parts are
// copied, media and external targets are shared.
Rels CopyRels(WorkbookData* d, const Rels& src, const std::string& src_part, const std::string& new_part,
              std::map<std::string, std::string>* copied,
              const std::function<std::string(const Rel&)>& special) {
  // The relationship ids stay as they are, so ids used in the copied markup still match; only the
  // targets change, written relative to the new part. An empty answer from `special` means that
  // the general rules apply.
  Rels out = src;
  for (Rel& r : out.items) {
    if (r.external) continue;
    std::string target = special(r);
    if (!target.empty()) {
      r.target = RelativeTarget(new_part, target);
      continue;
    }
    std::string resolved = ResolveTarget(src_part, r.target);
    // A target that is not among the raw parts cannot be copied as bytes, so the relationship goes
    // on pointing at the same part, as it does for images.
    if (RelTypeIs(r, "image") || resolved.rfind("xl/media/", 0) == 0 || !d->raw.count(resolved)) {
      r.target = RelativeTarget(new_part, resolved);
      continue;
    }
    r.target = RelativeTarget(new_part, d->CopyRawPart(resolved, copied));
  }
  return out;
}

std::string NoSpecialTarget(const Rel&) { return {}; }

// A new part like `from`, with its content type.
std::string NewPartLike(WorkbookData* d, const std::string& from, const char* fallback_type,
                        CopyRollback* rollback) {
  std::string part = d->NewPartName(from);
  rollback->Model(part);
  if (const std::string* t = d->types.OverrideOf(from)) {
    d->types.SetOverride(part, *t);
  } else if (fallback_type) {
    d->types.SetOverride(part, fallback_type);
  }
  return part;
}

std::unique_ptr<SheetData> NewSheetLike(WorkbookData* d, const SheetData& src, std::string_view name) {
  auto c = std::make_unique<SheetData>();
  c->book = d;
  c->name = std::string(name);
  c->folded = FoldName(c->name);
  c->state = src.state;
  c->sheet_id = static_cast<uint32_t>(d->next_sheet_id++);  // at most kMaxSheets: CopySheet checks the room
  return c;
}

// The worksheet part: its markup and its cells.
void CopyWorksheet(WorkbookData* d, const SheetData& src, SheetData* c, CopyRollback* rollback) {
  c->part = NewPartLike(d, src.part, kWorksheetType, rollback);
  c->markup.CopyFrom(&d->parts, src.markup);
  c->markup_referenced = src.markup_referenced;
  // The spreadsheet gives a copy a code name of its own; two sheets must
  // not share one.
  if (Child(src.markup.Read().document_element(), "sheetPr").attribute("codeName")) {
    Child(c->markup.Edit().document_element(), "sheetPr").remove_attribute("codeName");
  }
  c->rows = src.rows;
  c->strings = src.strings;
  c->array_refs = src.array_refs;
  c->shared = src.shared;
  c->merges = src.merges;
  c->column_styles = src.column_styles;
}

std::unique_ptr<Chart> CopyChart(WorkbookData* d, SheetData* c, const ChartData& sc,
                                 std::map<std::string, std::string>* copied, CopyRollback* rollback) {
  auto cc = std::make_unique<ChartData>();
  cc->book = d;
  cc->sheet = c;
  cc->name = sc.name;
  // The chart keeps its source's relationship id, because the drawing's markup, shared with the
  // source, refers to the chart by it. CopyDrawing also finds the new chart by this id.
  cc->rel_id = sc.rel_id;
  cc->part = NewPartLike(d, sc.part, "application/vnd.openxmlformats-officedocument.drawingml.chart+xml", rollback);
  cc->markup.CopyFrom(&d->parts, sc.markup);
  cc->has_rels = sc.has_rels;
  if (sc.has_rels) {
    cc->rels = CopyRels(d, sc.rels, sc.part, cc->part, copied, NoSpecialTarget);
    rollback->Model(RelsPartOf(cc->part));
  }
  return MakeChart(std::move(cc));
}

// The drawing and its charts; the drawing's markup is shared.
void CopyDrawing(WorkbookData* d, const SheetData& src, SheetData* c, std::map<std::string, std::string>* copied,
                 CopyRollback* rollback) {
  if (!src.drawing) return;
  auto dr = std::make_unique<DrawingData>();
  dr->part = NewPartLike(d, src.drawing->part, "application/vnd.openxmlformats-officedocument.drawing+xml", rollback);
  dr->xml = src.drawing->xml;
  // The charts are copied before the drawing's relationships, whose callback looks up each chart's
  // new part. In the other order it would find none, and the copied drawing would lead to the
  // source's charts.
  for (auto& chart : src.charts) c->charts.push_back(CopyChart(d, c, DataOf(*chart), copied, rollback));
  dr->rels = CopyRels(d, src.drawing->rels, src.drawing->part, dr->part, copied, [&](const Rel& r) {
    for (auto& chart : c->charts) {
      if (DataOf(*chart).rel_id == r.id) return DataOf(*chart).part;
    }
    return std::string();
  });
  rollback->Model(RelsPartOf(dr->part));
  c->drawing = std::move(dr);
}

void CopySheetRels(WorkbookData* d, const SheetData& src, SheetData* c, std::map<std::string, std::string>* copied,
                   CopyRollback* rollback) {
  c->has_rels = src.has_rels;
  if (!src.has_rels) return;
  // CopyDrawing must have run, since the sheet's drawing relationship is pointed at the part it
  // chose. Without a drawing the string is empty and the relationship is treated like others.
  const std::string drawing_part = c->drawing ? c->drawing->part : std::string();
  c->rels = CopyRels(d, src.rels, src.part, c->part, copied, [&](const Rel& r) {
    return RelTypeIs(r, "drawing") ? drawing_part : std::string();
  });
  rollback->Model(RelsPartOf(c->part));
}

// The copy refers to what its source refers to, except that its references
// to the source point at the copy.
void NoteCopyReferences(const SheetData& src, SheetData* c) {
  c->AddReferenced(src.referenced);
  // A copy of "Jan" named "Feb" turns its own references to Jan into references to Feb, while
  // those to other sheets stay. Nothing is rewritten when the source does not refer to itself by
  // name.
  if (std::find(c->referenced.begin(), c->referenced.end(), src.folded) != c->referenced.end()) {
    c->RewriteRefs(src.folded, c->name);
  }
}

// The copy's own versions of the names scoped to its source.
std::vector<DefinedNameData> ScopedNamesOfCopy(const WorkbookData& d, const Sheet& src, Sheet& copy) {
  std::vector<DefinedNameData> out;
  auto it = d.scoped_names.find(&src);
  if (it == d.scoped_names.end()) return out;
  for (size_t i : it->second) {
    DefinedNameData dn = d.names[i];
    dn.scope = &copy;
    dn.RewriteRefs(DataOf(src).folded, DataOf(copy).name);
    out.push_back(std::move(dn));
  }
  return out;
}

// Gives the copy its relationship and its position, so that nothing fails
// once the copy is half placed; `sheet` stays the caller's until then.
}  // namespace

// Looks up the sheets noted as referring to the target and refuses if another one is finished.
// `change` is put into the message after "cannot be", so it has to be a participle such as
// "renamed".
void CheckNoFinishedReferrer(const WorkbookData& d, const SheetData& target, std::string_view change) {
  auto it = d.referrers.find(target.folded);
  if (it == d.referrers.end()) return;
  for (const SheetData* sd : it->second) {
    if (sd != &target && sd->finished) {
      throw Refused(d.label + ": sheet " + target.name + " cannot be " + std::string(change) + ": the finished sheet " +
                    sd->name + " may refer to it, and its formulas and charts can no longer change");
    }
  }
}

namespace {

// `sheet` is taken by rvalue reference, so it is not emptied before the insertion. If an earlier
// step throws, the caller still owns the copy, which its rollback needs. A before_index equal to
// the number of sheets appends.
Sheet& Place(WorkbookData* d, std::unique_ptr<Sheet>&& sheet, int32_t before_index) {
  SheetData& c = DataOf(*sheet);
  Rel rel;
  rel.id = d->workbook_rels.NewId();
  rel.type = std::string(kRelBase) + "worksheet";
  rel.target = RelativeTarget(d->workbook_part, c.part);
  c.rel_id = rel.id;
  MakeRoomForOne(d->workbook_rels.items);
  // A failed insertion leaves the deque as it was; the push after it
  // cannot fail, its room being made.
  Sheet& placed = **d->sheets.insert(d->sheets.begin() + before_index, std::move(sheet));
  d->workbook_rels.items.push_back(std::move(rel));
  return placed;
}

}  // namespace

Sheet& Workbook::CopySheet(int32_t src_index, int32_t before_index, std::string_view new_name) {
  CheckIndex(*d_, src_index);
  // The position may equal the sheet count, which puts the copy last: with 3 sheets, 0 to 3 are
  // accepted.
  if (before_index < 0 || before_index > SheetCount()) throw Error::SubscriptOutOfRange();
  CheckSheetName(new_name);
  WorkbookData* d = d_.get();
  const Sheet& src_sheet = *d->sheets[static_cast<size_t>(src_index)];
  const SheetData& src = DataOf(src_sheet);
  src.CheckLive();
  CheckCopyable(src);
  if (SheetRoom() == 0) {
    throw Refused("cannot copy sheet " + src.name + ": a workbook holds at most " + std::to_string(kMaxSheets) +
                  " sheets, numbered 1 to " + std::to_string(kMaxSheets) + ", and this one has used them");
  }

  std::unique_ptr<Sheet> copy = MakeSheet(NewSheetLike(d, src, new_name));
  SheetData* c = &DataOf(*copy);
  // Declared after `copy`, so when an exception unwinds the function the guard is destroyed first
  // and can still reach the copy's data.
  CopyRollback rollback(d, c);
  CopyWorksheet(d, src, c, &rollback);
  std::map<std::string, std::string> copied;  // raw parts the copy has its own of, by source
  CopyDrawing(d, src, c, &copied, &rollback);
  CopySheetRels(d, src, c, &copied, &rollback);
  NoteCopyReferences(src, c);
  std::vector<DefinedNameData> names = ScopedNamesOfCopy(*d, src_sheet, *copy);
  Sheet& placed = Place(d, std::move(copy), before_index);
  rollback.Commit();
  // The names join the workbook after the commit, because the rollback does not know how to take
  // them out again.
  for (auto& n : names) d->AddName(std::move(n));
  return placed;
}

// Ids count as well as sheets, since a copy takes the next id: sheets numbered 1, 2 and 10 leave
// kMaxSheets - 10 places, not kMaxSheets - 3. The comparison comes first so that the unsigned
// subtraction cannot wrap.
int32_t Workbook::SheetRoom() const {
  const uint64_t used = std::max<uint64_t>(d_->sheets.size(), d_->next_sheet_id - 1);
  return used >= static_cast<uint64_t>(kMaxSheets) ? 0 : static_cast<int32_t>(kMaxSheets - used);
}

// The checks come before the first change. Formulas and charts of referring sheets and the defined
// names are rewritten while the target still has its old name, which is replaced last. The old
// folded name is copied up front, as it serves as key and search text throughout.
void Workbook::RenameSheet(int32_t index, std::string_view new_name) {
  CheckIndex(*d_, index);
  CheckSheetName(new_name);
  SheetData& target = DataOf(*d_->sheets[static_cast<size_t>(index)]);
  std::string old_folded = target.folded;
  std::string name(new_name);
  target.CheckLive();
  CheckNoFinishedReferrer(*d_, target, "renamed");
  if (auto it = d_->referrers.find(old_folded); it != d_->referrers.end()) {
    std::vector<SheetData*> referring = it->second;  // RewriteRefs updates the map
    for (SheetData* sd : referring) sd->RewriteRefs(old_folded, name);
  }
  if (auto it = d_->name_referrers.find(old_folded); it != d_->name_referrers.end()) {
    std::vector<size_t> referring = it->second;  // RewriteNameRefs updates the map
    std::sort(referring.begin(), referring.end());
    // The positions stay valid through the loop, since RewriteNameRefs changes texts but neither
    // adds nor removes a name.
    for (size_t i : referring) d_->RewriteNameRefs(i, old_folded, name);
  }
  target.name = std::move(name);
  target.folded = FoldName(target.name);
}

void Workbook::SetHidden(int32_t index, bool hidden) {
  CheckIndex(*d_, index);
  SheetData& s = DataOf(*d_->sheets[static_cast<size_t>(index)]);
  // Visible sheets are counted only when a visible one is to be hidden; the count then includes
  // that sheet, so 1 means it is the last. Hiding an already hidden sheet passes without a count.
  if (hidden && s.state.empty()) {
    int visible = 0;
    for (auto& other : d_->sheets) visible += other->hidden() ? 0 : 1;
    if (visible <= 1) throw Refused("a workbook must keep at least one visible sheet");
  }
  // Hiding keeps a state that is already set, so a sheet marked "veryHidden" does not become
  // plainly "hidden". Showing a sheet clears whichever state it had.
  s.state = hidden ? (s.state.empty() ? "hidden" : s.state) : std::string();
}

uint32_t Workbook::StyleCount() const { return static_cast<uint32_t>(d_->styles.xfs.size()); }

StyleInfo Workbook::GetStyleInfo(uint32_t style) const { return StyleInfoOf(d_->styles, style); }

uint32_t Workbook::DeriveStyle(uint32_t base, const StyleChange& change) { return Derive(&d_->styles, base, change); }

// Builds copies, so changing the result does not touch the workbook. Scope is the sheet pointer,
// null for a name that belongs to the whole workbook.
std::vector<DefinedName> Workbook::DefinedNames() const {
  std::vector<DefinedName> out;
  for (const DefinedNameData& n : d_->names) {
    DefinedName dn;
    dn.name = n.name;
    dn.text = n.text;
    dn.scope = n.scope;
    for (const auto& [k, v] : n.attrs) {
      // Both spellings of an XML boolean count as true; other values leave the name not hidden.
      if (k == "hidden") dn.hidden = v == "1" || v == "true";
    }
    out.push_back(std::move(dn));
  }
  return out;
}

}  // namespace brenlow::xlsx
