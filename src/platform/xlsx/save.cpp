// Saving: the workbook part brought up to date (sheet list, defined names,
// active tab, recalculation on open) and every part packed, through a
// temporary file of a name of its own. The workbook is read from this thread
// and the packer's while the save runs, and changed by neither.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "internal.h"
#include "package.h"
#include "part_packer.h"
#include "sheet_parts.h"
#include "xml.h"

namespace brenlow::xlsx {
namespace {

const std::initializer_list<std::string_view> kWorkbookOrder = {
    "fileVersion", "fileSharing", "workbookPr", "workbookProtection", "bookViews", "sheets", "functionGroups",
    "externalReferences", "definedNames", "calcPr", "oleSize", "customWorkbookViews", "pivotCaches",
    "smartTagPr", "smartTagTypes", "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"};

std::string RelPrefix(pugi::xml_node root) {
  for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute()) {
    std::string_view n = a.name();
    if (n.rfind("xmlns:", 0) == 0 && std::string_view(a.value()) == kRelNs) return std::string(n.substr(6));
  }
  root.append_attribute("xmlns:r").set_value(kRelNs);
  return "r";
}

void WriteSheetList(WorkbookData* d, pugi::xml_node root) {
  const std::string p = Prefix(root);
  const std::string id = RelPrefix(root) + ":id";
  pugi::xml_node sheets = Child(root, "sheets");
  while (sheets.first_child()) sheets.remove_child(sheets.first_child());
  for (auto& s : d->sheets) {
    const SheetData& sd = DataOf(*s);
    pugi::xml_node n = sheets.append_child((p + "sheet").c_str());
    n.append_attribute("name").set_value(sd.name.c_str());
    n.append_attribute("sheetId").set_value(sd.sheet_id);
    if (!sd.state.empty()) n.append_attribute("state").set_value(sd.state.c_str());
    n.append_attribute(id.c_str()).set_value(sd.rel_id.c_str());
  }
}

// The names were taken out of the workbook part when it was read.
void WriteDefinedNames(WorkbookData* d, pugi::xml_node root) {
  while (pugi::xml_node old = Child(root, "definedNames")) root.remove_child(old);
  if (d->names.empty()) return;
  const std::string p = Prefix(root);
  std::unordered_map<const Sheet*, int> position;
  for (size_t i = 0; i < d->sheets.size(); ++i) position.emplace(d->sheets[i].get(), static_cast<int>(i));
  pugi::xml_node names = InsertInOrder(root, "definedNames", kWorkbookOrder);
  for (const DefinedNameData& dn : d->names) {
    pugi::xml_node n = names.append_child((p + "definedName").c_str());
    n.append_attribute("name").set_value(dn.name.c_str());
    for (const auto& [k, v] : dn.attrs) n.append_attribute(k.c_str()).set_value(v.c_str());
    if (dn.scope) {
      auto it = position.find(dn.scope);
      n.append_attribute("localSheetId").set_value(it == position.end() ? 0 : it->second);
    }
    n.text().set(dn.text.c_str());
  }
}

void SetActiveTab(pugi::xml_node root, int32_t first_visible) {
  pugi::xml_node views = Child(root, "bookViews");
  if (!views) views = InsertInOrder(root, "bookViews", kWorkbookOrder);
  pugi::xml_node view = Child(views, "workbookView");
  if (!view) view = views.append_child((Prefix(root) + "workbookView").c_str());
  view.remove_attribute("activeTab");
  view.remove_attribute("firstSheet");
  if (first_visible > 0) {
    view.append_attribute("firstSheet").set_value(first_visible);
    view.append_attribute("activeTab").set_value(first_visible);
  }
}

// No value a template cached is current after an export, and the saved
// cells carry none.
void RecalculateOnOpen(pugi::xml_node root) {
  pugi::xml_node calc = Child(root, "calcPr");
  if (!calc) calc = InsertInOrder(root, "calcPr", kWorkbookOrder);
  calc.remove_attribute("fullCalcOnLoad");
  calc.append_attribute("fullCalcOnLoad").set_value("1");
}

void UpdateWorkbookXml(WorkbookData* d, int32_t first_visible) {
  pugi::xml_node root = d->workbook.document_element();
  WriteSheetList(d, root);
  WriteDefinedNames(d, root);
  SetActiveTab(root, first_visible);
  RecalculateOnOpen(root);
}

void EnsurePart(WorkbookData* d, std::string* part, const char* default_name, const char* rel_type,
                const char* content_type) {
  if (part->empty()) {
    // A stray part of the default name, related to nothing, keeps its name.
    *part = d->NameTaken(default_name) ? d->NewPartName(default_name) : default_name;
    Rel r;
    r.id = d->workbook_rels.NewId();
    r.type = std::string(kRelBase) + rel_type;
    r.target = RelativeTarget(d->workbook_part, *part);
    d->workbook_rels.items.push_back(r);
  }
  d->types.SetOverride(*part, content_type);
}

}  // namespace

namespace {

// Brings the workbook part up to date for a save; returns the position of
// the first visible sheet (the active tab) and the styles part.
int32_t PrepareSave(WorkbookData* d, std::string* styles_part) {
  int32_t first_visible = -1;
  for (size_t i = 0; i < d->sheets.size(); ++i) {
    if (!d->sheets[i]->hidden()) {
      first_visible = static_cast<int32_t>(i);
      break;
    }
  }
  if (first_visible < 0) throw Refused("cannot save a workbook without a visible sheet");

  if (const std::string* t = d->types.OverrideOf(d->workbook_part); !t || *t == kTemplateMainType) {
    d->types.SetOverride(d->workbook_part, kSheetMainType);
  }
  UpdateWorkbookXml(d, first_visible);
  for (const Rel& r : d->workbook_rels.items) {
    if (!r.external && RelTypeIs(r, "styles")) *styles_part = ResolveTarget(d->workbook_part, r.target);
  }
  EnsurePart(d, styles_part, "xl/styles.xml", "styles", kStylesType);
  if (!d->sst.text.empty()) EnsurePart(d, &d->sst_part, "xl/sharedStrings.xml", "sharedStrings", kSharedStringsType);
  return first_visible;
}

void AddPackageParts(WorkbookData* d, int32_t first_visible, const std::string& styles_part, PartPacker& packer) {
  packer.Add({{"[Content_Types].xml", WriteContentTypes(d->types), {}}});
  for (const std::string& name : d->order) {
    auto it = d->raw.find(name);
    if (it != d->raw.end()) packer.Add({{name, {}, [raw = &it->second] { return *raw; }}});
  }
  packer.Add({{d->workbook_part, SerializeDocument(d->workbook), {}},
              {RelsPartOf(d->workbook_part), WriteRels(d->workbook_rels), {}},
              {styles_part, WriteStyles(d->styles), {}}});
  if (!d->sst_part.empty()) packer.Add({{d->sst_part, WriteSharedStrings(d->sst), {}}});
  for (size_t i = 0; i < d->sheets.size(); ++i) {
    SheetData& s = DataOf(*d->sheets[i]);
    const bool selected = static_cast<int32_t>(i) == first_visible;
    if (s.finished) {
      packer.AddPacked(FinishedParts(s, selected));
    } else {
      packer.Add(SheetBatch(s, selected));
    }
  }
}

void WritePackage(WorkbookData* d, int32_t first_visible, const std::string& styles_part, int threads,
                  ZipWriter& zip) {
  PartPacker packer(threads, kPackLevel, [&zip](PackedPart part) { zip.AddPacked(std::move(part)); });
  try {
    AddPackageParts(d, first_visible, styles_part, packer);
  } catch (...) {
    // A part given earlier that failed is the one to report.
    packer.Finish();
    throw;
  }
  packer.Finish();
}

}  // namespace

// A save's temporary file is ".brenlow-save-PID-XXXXXX" in the target's
// folder: short, so that a target name the file system allows never fails
// for want of room in the temporary one, and marked as ours with the process
// that writes it, so that it is never taken for anybody else's file.
constexpr std::string_view kTemporaryPrefix = ".brenlow-save-";
constexpr size_t kTemporarySuffix = 6;  // mkstemp's XXXXXX

// A temporary file goes even when the process named in it seems alive once
// it is this old: its number may have gone to another process since.
constexpr auto kStaleAfter = std::chrono::hours(24);

std::string TemporaryPattern(const std::string& dir) {
  return (dir == "/" ? "" : dir) + "/" + std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" +
         std::string(kTemporarySuffix, 'X');
}

namespace {

// The process that writes a temporary file of this name, or 0 when the name
// is none of ours.
pid_t SaverOf(std::string_view name) {
  if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) return 0;
  name.remove_prefix(kTemporaryPrefix.size());
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos || name.size() - dash - 1 != kTemporarySuffix) return 0;
  if (!std::all_of(name.begin() + dash + 1, name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
    return 0;
  }
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
  return ec == std::errc() && end == name.data() + dash && pid > 0 ? pid : 0;
}

bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Removes the temporary files in `dir` whose names `remove` picks.
template <class Pick>
void RemoveTemporaries(const std::string& dir, Pick remove) {
  DIR* folder = ::opendir(dir.c_str());
  if (folder == nullptr) return;
  while (const dirent* e = ::readdir(folder)) {
    const pid_t saver = SaverOf(e->d_name);
    if (saver == 0) continue;
    const std::string path = (dir == "/" ? "" : dir) + "/" + e->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (remove(saver, st)) ::unlink(path.c_str());
  }
  ::closedir(folder);
}

}  // namespace

void RemoveStaleTemporaries(const std::string& dir) {
  const auto now = std::chrono::system_clock::now();
  RemoveTemporaries(dir, [&](pid_t saver, const struct stat& st) {
    const bool old = now - std::chrono::system_clock::from_time_t(st.st_mtime) > kStaleAfter;
    // A live process of our own number is this one, saving in another thread.
    return old || (saver != ::getpid() && ProcessGone(saver));
  });
}

void RemoveUnfinishedSaves(const std::string& folder) {
  RemoveTemporaries(folder, [](pid_t saver, const struct stat&) { return saver == ::getpid(); });
}

std::string Workbook::SaveToBytes(const SaveOptions& options) {
  TakeFinishedSheets(d_.get());
  std::string styles_part;
  const int32_t first_visible = PrepareSave(d_.get(), &styles_part);
  ZipWriter zip(kPackLevel);
  WritePackage(d_.get(), first_visible, styles_part, SaveThreads(options), zip);
  return zip.Finish();
}

SaveOutcome Workbook::Save(const std::string& path, const SaveOptions& options) {
  TakeFinishedSheets(d_.get());
  std::string styles_part;
  const int32_t first_visible = PrepareSave(d_.get(), &styles_part);
  // Streamed: the archive of thousands of sheets is never held whole.
  AtomicFile file(path);
  ZipWriter zip(kPackLevel, [&file](std::string_view bytes) { file.Write(bytes); });
  WritePackage(d_.get(), first_visible, styles_part, SaveThreads(options), zip);
  zip.Finish();
  return file.Commit(options);
}

}  // namespace brenlow::xlsx
