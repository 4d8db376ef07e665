// The workbook: opening a package, the sheet list, copies and renames.
#include <algorithm>
#include <cstring>
#include <functional>

#include "internal.h"
#include "package.h"
#include "refs.h"
#include "xml.h"

namespace brenlow::xlsx {
namespace {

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

bool IsLegacyBinary(const std::string& bytes) {
  static const unsigned char kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  return bytes.size() >= 8 && std::memcmp(bytes.data(), kMagic, 8) == 0;
}

void CheckSheetName(std::string_view name) {
  if (!IsXmlSafe(name)) throw Refused("a sheet name must be UTF-8 text without control characters");
}

void CheckIndex(const WorkbookData& d, int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(d.sheets.size())) throw Error::SubscriptOutOfRange();
}

}  // namespace

std::string TakeRaw(WorkbookData* d, const std::string& part) {
  auto it = d->raw.find(part);
  if (it == d->raw.end()) throw Refused(d->label + ": the part " + part + " is missing");
  std::string data = std::move(it->second);
  d->raw.erase(it);
  d->modeled.insert(part);
  return data;
}

Workbook::Workbook() : d_(std::make_unique<WorkbookData>()) {}
Workbook::~Workbook() = default;

std::unique_ptr<Workbook> Workbook::Open(const std::string& path) {
  return OpenBytes(ReadWholeFile(path, kMaxTotalBytes), path);
}

namespace {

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

// Every part as raw bytes, in package order.
void ReadParts(WorkbookData* d, const std::string& bytes) {
  for (ZipEntry& e : ReadZip(bytes, d->label, {kMaxPartBytes, kMaxTotalBytes, kMaxEntries})) {
    if (d->raw.count(e.name)) throw Refused(d->label + ": the part " + e.name + " occurs twice");
    d->order.push_back(e.name);
    d->raw.emplace(std::move(e.name), std::move(e.data));
  }
}

// The part the package relationships name as the main document.
void FindWorkbookPart(WorkbookData* d) {
  Rels root_rels;
  auto root_it = d->raw.find("_rels/.rels");
  if (root_it == d->raw.end()) throw Refused(d->label + " is not a workbook: the package relationships are missing");
  ParseRels(&root_rels, root_it->second, d->label, "_rels/.rels");
  for (const Rel& r : root_rels.items) {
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
    d->styles.present = false;
  }
}

// The sheet that an entry of the workbook's sheet list names, with its part,
// relationships and drawing.
std::unique_ptr<SheetData> LoadSheet(WorkbookData* d, pugi::xml_node entry) {
  auto sd = std::make_unique<SheetData>();
  sd->book = d;
  sd->name = entry.attribute("name").as_string();
  sd->folded = FoldName(sd->name);
  sd->sheet_id = entry.attribute("sheetId").as_uint(0);
  sd->state = entry.attribute("state").as_string();
  if (sd->state == "visible") sd->state.clear();
  sd->rel_id = Attr(entry, "id").as_string();
  const Rel* rel = d->workbook_rels.Find(sd->rel_id);
  if (!rel || rel->external) throw Refused(d->label + ": sheet " + sd->name + " has no part");
  if (!RelTypeIs(*rel, "worksheet")) {
    throw Refused(d->label + ": sheet " + sd->name +
                  " is not a worksheet (chart sheets and macro sheets are not supported)");
  }
  sd->part = ResolveTarget(d->workbook_part, rel->target);
  LoadWorksheet(sd.get(), TakeRaw(d, sd->part));
  std::string rp = RelsPartOf(sd->part);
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
    d->next_sheet_id = std::max(d->next_sheet_id, sd->sheet_id + 1);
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
    CollectSheetRefs(dn.text, &dn.referenced);
    d->AddName(std::move(dn));
  }
  root.remove_child(names);
}

}  // namespace

std::unique_ptr<Workbook> Workbook::OpenBytes(std::string bytes, const std::string& label) {
  CheckIsPackage(bytes, label);
  std::unique_ptr<Workbook> wb(new Workbook());
  WorkbookData* d = wb->d_.get();
  d->label = label;
  ReadParts(d, bytes);
  bytes.clear();
  ParseContentTypes(&d->types, TakeRaw(d, "[Content_Types].xml"), label);
  FindWorkbookPart(d);
  LoadWorkbookPart(d);
  DropCalcChain(d);
  LoadStylesAndStrings(d);
  pugi::xml_node root = d->workbook.document_element();
  LoadSheets(d, root);
  LoadDefinedNames(d, root);
  return wb;
}

void WorkbookData::AddName(DefinedNameData dn) {
  const size_t index = names.size();
  for (const std::string& f : dn.referenced) name_referrers[f].push_back(index);
  if (dn.scope) scoped_names[dn.scope].push_back(index);
  names.push_back(std::move(dn));
}

void WorkbookData::UpdateNameReferences(size_t index) {
  DefinedNameData& n = names[index];
  for (const std::string& f : n.referenced) {
    auto it = name_referrers.find(f);
    if (it == name_referrers.end()) continue;
    auto& v = it->second;
    v.erase(std::remove(v.begin(), v.end(), index), v.end());
    if (v.empty()) name_referrers.erase(it);
  }
  n.referenced.clear();
  CollectSheetRefs(n.text, &n.referenced);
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

int32_t Workbook::IndexOf(const Sheet& s) const {
  for (size_t i = 0; i < d_->sheets.size(); ++i) {
    if (d_->sheets[i].get() == &s) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t Workbook::FindSheet(std::string_view name) const {
  std::string folded = FoldName(name);
  for (size_t i = 0; i < d_->sheets.size(); ++i) {
    if (DataOf(*d_->sheets[i]).folded == folded) return static_cast<int32_t>(i);
  }
  return -1;
}

namespace {

// Copies a sheet's relationships: the drawing goes to `drawing_part`, other
// internal parts are copied, media and external targets are shared.
Rels CopyRels(WorkbookData* d, const Rels& src, const std::string& src_part, const std::string& new_part,
              std::map<std::string, std::string>* copied,
              const std::function<std::string(const Rel&)>& special) {
  Rels out = src;
  for (Rel& r : out.items) {
    if (r.external) continue;
    std::string target = special(r);
    if (!target.empty()) {
      r.target = RelativeTarget(new_part, target);
      continue;
    }
    std::string resolved = ResolveTarget(src_part, r.target);
    if (RelTypeIs(r, "image") || resolved.rfind("xl/media/", 0) == 0 || !d->raw.count(resolved)) {
      r.target = RelativeTarget(new_part, resolved);
      continue;
    }
    r.target = RelativeTarget(new_part, d->CopyRawPart(resolved, copied));
  }
  return out;
}

void CopyOverride(WorkbookData* d, const std::string& from, const std::string& to, const char* fallback) {
  const std::string* t = d->types.OverrideOf(from);
  if (t) {
    d->types.SetOverride(to, *t);
  } else if (fallback) {
    d->types.SetOverride(to, fallback);
  }
}

}  // namespace

Sheet& Workbook::CopySheet(int32_t src_index, int32_t before_index, std::string_view new_name) {
  CheckIndex(*d_, src_index);
  if (before_index < 0 || before_index > SheetCount()) throw Error::SubscriptOutOfRange();
  CheckSheetName(new_name);
  WorkbookData* d = d_.get();
  SheetData& src = DataOf(*d->sheets[static_cast<size_t>(src_index)]);
  for (const Rel& r : src.rels.items) {
    if (RelTypeIs(r, "table") || RelTypeIs(r, "pivotTable")) {
      throw Refused("sheet " + src.name + " holds a table, which cannot be copied");
    }
  }

  auto c = std::make_unique<SheetData>();
  c->book = d;
  c->name = std::string(new_name);
  c->folded = FoldName(c->name);
  c->state = src.state;
  c->sheet_id = d->next_sheet_id++;
  // A failure part way leaves the package as it was.
  const size_t order_before = d->order.size();
  const size_t overrides_before = d->types.overrides.size();
  std::vector<std::string> modeled_added;
  auto model = [&](const std::string& part) {
    d->modeled.insert(part);
    modeled_added.push_back(part);
  };
  try {
    c->part = d->NewPartName(src.part);
    model(c->part);
    CopyOverride(d, src.part, c->part, kWorksheetType);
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
    c->merges = src.merges;
    c->column_styles = src.column_styles;

    std::map<std::string, std::string> copied;
    if (src.drawing) {
      auto dr = std::make_unique<DrawingData>();
      dr->part = d->NewPartName(src.drawing->part);
      model(dr->part);
      CopyOverride(d, src.drawing->part, dr->part, "application/vnd.openxmlformats-officedocument.drawing+xml");
      dr->xml = src.drawing->xml;
      for (auto& chart : src.charts) {
        const ChartData& sc = DataOf(*chart);
        auto cc = std::make_unique<ChartData>();
        cc->book = d;
        cc->name = sc.name;
        cc->rel_id = sc.rel_id;
        cc->part = d->NewPartName(sc.part);
        model(cc->part);
        CopyOverride(d, sc.part, cc->part, "application/vnd.openxmlformats-officedocument.drawingml.chart+xml");
        cc->markup.CopyFrom(&d->parts, sc.markup);
        cc->has_rels = sc.has_rels;
        if (sc.has_rels) {
          cc->rels = CopyRels(d, sc.rels, sc.part, cc->part, &copied, [](const Rel&) { return std::string(); });
          model(RelsPartOf(cc->part));
        }
        c->charts.push_back(MakeChart(std::move(cc)));
      }
      dr->rels = CopyRels(d, src.drawing->rels, src.drawing->part, dr->part, &copied, [&](const Rel& r) {
        for (auto& chart : c->charts) {
          if (DataOf(*chart).rel_id == r.id) return DataOf(*chart).part;
        }
        return std::string();
      });
      model(RelsPartOf(dr->part));
      c->drawing = std::move(dr);
    }
    c->has_rels = src.has_rels;
    if (src.has_rels) {
      std::string drawing_part = c->drawing ? c->drawing->part : std::string();
      c->rels = CopyRels(d, src.rels, src.part, c->part, &copied, [&](const Rel& r) {
        return RelTypeIs(r, "drawing") ? drawing_part : std::string();
      });
      model(RelsPartOf(c->part));
    }
  } catch (...) {
    for (size_t i = order_before; i < d->order.size(); ++i) d->raw.erase(d->order[i]);
    d->order.resize(order_before);
    d->types.TruncateOverrides(overrides_before);
    for (const std::string& part : modeled_added) d->modeled.erase(part);
    throw;
  }
  c->AddReferenced(src.referenced);

  // The copy's references to its source now point at the copy.
  const std::string& src_folded = src.folded;
  if (std::find(c->referenced.begin(), c->referenced.end(), src_folded) != c->referenced.end()) {
    c->RewriteRefs(src_folded, c->name);
  }

  Rel rel;
  rel.id = d->workbook_rels.NewId();
  rel.type = std::string(kRelBase) + "worksheet";
  rel.target = RelativeTarget(d->workbook_part, c->part);
  d->workbook_rels.items.push_back(rel);
  c->rel_id = rel.id;

  SheetData* raw_copy = c.get();
  Sheet* src_sheet = d->sheets[static_cast<size_t>(src_index)].get();
  auto it = d->sheets.insert(d->sheets.begin() + before_index, MakeSheet(std::move(c)));
  Sheet* copy = it->get();

  std::vector<DefinedNameData> scoped;
  auto scoped_it = d->scoped_names.find(src_sheet);
  for (size_t i : scoped_it == d->scoped_names.end() ? std::vector<size_t>() : scoped_it->second) {
    DefinedNameData dn = d->names[i];
    dn.scope = copy;
    std::string out;
    if (RewriteSheetRefs(dn.text, src_folded, raw_copy->name, &out)) {
      dn.text = std::move(out);
      dn.referenced.clear();
      CollectSheetRefs(dn.text, &dn.referenced);
    }
    scoped.push_back(std::move(dn));
  }
  for (auto& n : scoped) d->AddName(std::move(n));
  return *copy;
}

void Workbook::RenameSheet(int32_t index, std::string_view new_name) {
  CheckIndex(*d_, index);
  CheckSheetName(new_name);
  SheetData& target = DataOf(*d_->sheets[static_cast<size_t>(index)]);
  std::string old_folded = target.folded;
  std::string name(new_name);
  if (auto it = d_->referrers.find(old_folded); it != d_->referrers.end()) {
    std::vector<SheetData*> referring = it->second;  // RewriteRefs updates the map
    for (SheetData* sd : referring) sd->RewriteRefs(old_folded, name);
  }
  std::string out;
  if (auto it = d_->name_referrers.find(old_folded); it != d_->name_referrers.end()) {
    std::vector<size_t> referring = it->second;  // UpdateNameReferences updates the map
    std::sort(referring.begin(), referring.end());
    for (size_t i : referring) {
      DefinedNameData& n = d_->names[i];
      if (RewriteSheetRefs(n.text, old_folded, name, &out)) n.text = std::move(out);
      d_->UpdateNameReferences(i);
    }
  }
  target.name = std::move(name);
  target.folded = FoldName(target.name);
}

void Workbook::SetHidden(int32_t index, bool hidden) {
  CheckIndex(*d_, index);
  SheetData& s = DataOf(*d_->sheets[static_cast<size_t>(index)]);
  if (hidden && s.state.empty()) {
    int visible = 0;
    for (auto& other : d_->sheets) visible += other->hidden() ? 0 : 1;
    if (visible <= 1) throw Refused("a workbook must keep at least one visible sheet");
  }
  s.state = hidden ? (s.state.empty() ? "hidden" : s.state) : std::string();
}

uint32_t Workbook::StyleCount() const { return static_cast<uint32_t>(d_->styles.xfs.size()); }

StyleInfo Workbook::GetStyleInfo(uint32_t style) const { return StyleInfoOf(d_->styles, style); }

uint32_t Workbook::DeriveStyle(uint32_t base, const StyleChange& change) { return Derive(&d_->styles, base, change); }

std::vector<DefinedName> Workbook::DefinedNames() const {
  std::vector<DefinedName> out;
  for (const DefinedNameData& n : d_->names) {
    DefinedName dn;
    dn.name = n.name;
    dn.text = n.text;
    dn.scope = n.scope;
    for (const auto& [k, v] : n.attrs) {
      if (k == "hidden") dn.hidden = v == "1" || v == "true";
    }
    out.push_back(std::move(dn));
  }
  return out;
}

}  // namespace brenlow::xlsx
