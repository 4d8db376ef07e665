// The package layer: relationships, content types, shared strings, and the
// part naming and copying that sheet copies need.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "internal.h"
#include "package.h"
#include "xml.h"

namespace brenlow::xlsx {

// Turns the package's linking data from XML into memory and back, and clones parts under fresh
// names. ParseRels, ParseContentTypes and LoadSharedStrings fill the tables, and the matching
// Write functions serialise them again. Relationship targets are resolved against the folder of
// the part that owns them, which gives names without a leading slash, the form used as keys of
// `raw`. CopyRawPart ties these pieces together: it reserves a name through NewPartName, copies
// bytes and content type, then follows the part's relationships. CheckRelationshipTargets looks
// names up in `taken_names`, so that set must be filled before it runs.
Error Refused(std::string text) { return Error(errc::kSpreadsheetRefused, std::move(text)); }

// ---- Relationships --------------------------------------------------------

const Rel* Rels::Find(std::string_view id) const {
  for (const Rel& r : items) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// Returns an id that no item uses but does not record it; since `next_id` has already moved past
// it, a second call before the item is added still gives another id.
std::string Rels::NewId() {
  if (next_id == 0) {
    next_id = 1;
    for (const Rel& r : items) {
      // At most six digits reach atoi, so the number cannot overflow an int: "rId7" moves
      // `next_id` to 8. Longer ids are passed over here but still land in `used_ids`, which the
      // search below consults.
      if (r.id.rfind("rId", 0) == 0 && r.id.size() > 3 && r.id.size() < 10) {
        next_id = std::max(next_id, std::atoi(r.id.c_str() + 3) + 1);
      }
    }
  }
  // The workbook's relationships grow by one per sheet copy: the ids in use
  // are kept in a set, brought up to date with the items added since.
  for (; seen < items.size(); ++seen) {
    const std::string& id = items[seen].id;
    if (id.rfind("rId", 0) == 0) used_ids.insert(id);
  }
  for (;; ++next_id) {
    std::string id = "rId" + std::to_string(next_id);
    if (!used_ids.count(id)) {
      ++next_id;
      return id;
    }
  }
}

// Compares the last path segment of the type: "image" matches a type ending in "/image" but not
// one ending in "/myimage". The size test comes first so that the subtractions cannot wrap below
// zero.
bool RelTypeIs(const Rel& r, std::string_view suffix) {
  return r.type.size() > suffix.size() && r.type.compare(r.type.size() - suffix.size(), suffix.size(), suffix) == 0 &&
         r.type[r.type.size() - suffix.size() - 1] == '/';
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and the empty name, which stands for the
// package, gives "_rels/.rels". SourceOfRels goes the other way.
std::string RelsPartOf(const std::string& part) {
  auto slash = part.find_last_of('/');
  if (slash == std::string::npos) return "_rels/" + part + ".rels";
  return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

namespace {

// The segments of a path, "." and ".." undone; `escaped`, when given, is
// set when a ".." climbs above the top.
std::vector<std::string> SplitPath(std::string_view p, bool* escaped = nullptr) {
  std::vector<std::string> out;
  size_t start = 0;
  // With `<=`, a path ending in a slash gets one more round, whose empty segment is dropped. After
  // the last segment `start` is size + 1, which ends the loop.
  while (start <= p.size()) {
    size_t slash = p.find('/', start);
    if (slash == std::string_view::npos) slash = p.size();
    std::string seg(p.substr(start, slash - start));
    if (seg == "..") {
      if (!out.empty()) {
        out.pop_back();
      } else if (escaped) {
        *escaped = true;
      }
    } else if (!seg.empty() && seg != ".") {
      out.push_back(std::move(seg));
    }
    start = slash + 1;
  }
  return out;
}

std::string JoinPath(const std::vector<std::string>& segs) {
  std::string s;
  for (size_t i = 0; i < segs.size(); ++i) {
    if (i) s += '/';
    s += segs[i];
  }
  return s;
}

}  // namespace

// For the source "xl/worksheets/sheet1.xml", the target "../drawings/drawing1.xml" gives
// "xl/drawings/drawing1.xml", while "/xl/a.xml" ignores the source and gives "xl/a.xml". A ".."
// above the top is dropped silently here; TargetFault is where it is reported.
std::string ResolveTarget(const std::string& source_part, const std::string& target) {
  if (!target.empty() && target[0] == '/') return JoinPath(SplitPath(target));
  auto slash = source_part.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string() : source_part.substr(0, slash + 1);
  return JoinPath(SplitPath(dir + target));
}

namespace {

// A target that names a place by a scheme ("file:", "http:"), a network
// path ("//host/x") or a Windows path is no part of the package.
bool NamesAnotherPlace(std::string_view target) {
  if (target.rfind("//", 0) == 0 || target.find('\\') != std::string_view::npos) return true;
  const size_t colon = target.find(':');
  // Only a colon ahead of the first slash marks a scheme. With no slash at all find gives npos,
  // the largest value, so "file:a" counts and "a/b:c" does not.
  return colon != std::string_view::npos && colon < target.find('/');
}

// The part whose relationships `rels_part` holds: "xl/workbook.xml" for
// "xl/_rels/workbook.xml.rels", "" (the package) for "_rels/.rels".
std::string SourceOfRels(const std::string& rels_part) {
  const size_t slash = rels_part.find_last_of('/');
  const std::string file = rels_part.substr(slash == std::string::npos ? 0 : slash + 1);
  std::string dir = slash == std::string::npos ? std::string() : rels_part.substr(0, slash + 1);
  // Six is the length of "_rels/", compared by folded name so that a folder written "_Rels/" is
  // cut off too.
  if (FoldName(dir).ends_with("_rels/")) dir.resize(dir.size() - 6);
  // Five is the length of ".rels"; the caller must pass a name with that ending, or the
  // subtraction could wrap or cut into the name.
  return dir + file.substr(0, file.size() - 5);
}

// The package's parts by folded name: the format compares names without
// regard to case, the engine looks parts up by the name as written.
using FoldedNames = std::map<std::string, std::string>;

// What is wrong with a relationship target of `source`, "" when nothing.
std::string TargetFault(const WorkbookData& d, const FoldedNames& folded, const std::string& source,
                        std::string_view mode, const std::string& target) {
  // An absent mode means internal. The comparison is exact, so any other spelling, "internal"
  // included, is refused.
  if (!mode.empty() && mode != "Internal") return "an external target";
  if (target.empty()) return "an empty target";
  if (NamesAnotherPlace(target)) return "a target outside the package";
  bool escaped = false;
  const auto dir = source.find_last_of('/');
  const std::string from = target[0] == '/' || dir == std::string::npos ? std::string() : source.substr(0, dir + 1);
  // From "xl/workbook.xml", the target "../../a.xml" first removes "xl", then finds nothing left
  // to remove and sets `escaped`. The joined name alone would be "a.xml" and hide the climb.
  const std::string part = JoinPath(SplitPath(from + target, &escaped));
  if (escaped) return "a target that leaves the package";
  // An absolute target reads as a path of the file system to a naive
  // reader; one that names no part is refused as leaving the package. (A
  // relative one that names no part is met where the engine needs it.)
  if (target[0] == '/' && !d.taken_names.count(FoldName(part))) return "a target that names no part of the package";
  if (auto it = folded.find(FoldName(part)); !d.raw.count(part) && it != folded.end()) {
    return "a target in other letter case than its part " + it->second;
  }
  return "";
}

}  // namespace

// Throws at the first fault it meets. The folded map is completed before any target is checked,
// since a relationship may point at a part that comes later in `raw`.
void CheckRelationshipTargets(const WorkbookData& d) {
  FoldedNames folded;
  // When two names differ only in case, emplace keeps the first; the checks still accept the
  // second, because they ask `raw` for the exact name before using this map.
  for (const auto& [name, data] : d.raw) folded.emplace(FoldName(name), name);
  for (const auto& [name, data] : d.raw) {
    if (!FoldName(name).ends_with(".rels")) continue;
    pugi::xml_document doc;
    ParseXml(&doc, data, d.label, name);
    const std::string source = SourceOfRels(name);
    // Found by its part's name as written, it would be taken for none, and
    // a save would write the part's relationships beside it.
    if (auto it = folded.find(FoldName(source)); !source.empty() && !d.raw.count(source) && it != folded.end()) {
      throw Refused(d.label + ": the relationships part " + name + " is named in other letter case than its part " +
                    it->second);
    }
    for (pugi::xml_node r = doc.document_element().first_child(); r; r = r.next_sibling()) {
      if (LocalName(r) != "Relationship") continue;
      const std::string target = r.attribute("Target").as_string();
      const std::string fault = TargetFault(d, folded, source, r.attribute("TargetMode").as_string(), target);
      if (!fault.empty()) {
        throw Refused(d.label + ": the relationships part " + name + " has " + fault + ", " + target +
                      "; a template may relate only the parts of its own package");
      }
    }
  }
}

// From "xl/worksheets/sheet2.xml" to "xl/drawings/drawing3.xml" the folders share "xl", so one
// "../" leaves "worksheets" and the result is "../drawings/drawing3.xml".
std::string RelativeTarget(const std::string& source_part, const std::string& target_part) {
  std::vector<std::string> from = SplitPath(source_part);
  if (!from.empty()) from.pop_back();  // the source's folder
  std::vector<std::string> to = SplitPath(target_part);
  // Counts the leading folders both paths share. The count stops short of the target's last
  // segment, so the result still ends in the file name.
  size_t common = 0;
  while (common < from.size() && common + 1 < to.size() && from[common] == to[common]) ++common;
  std::string s;
  for (size_t i = common; i < from.size(); ++i) s += "../";
  for (size_t i = common; i < to.size(); ++i) {
    s += to[i];
    if (i + 1 < to.size()) s += '/';
  }
  return s;
}

// Appends to what `rels` already holds and does not look for duplicate ids. Targets stay as
// written, so a caller needs ResolveTarget and the owning part's name to find the part.
void ParseRels(Rels* rels, std::string_view data, const std::string& label, const std::string& part) {
  pugi::xml_document doc;
  ParseXml(&doc, data, label, part);
  for (pugi::xml_node r = doc.document_element().first_child(); r; r = r.next_sibling()) {
    if (LocalName(r) != "Relationship") continue;
    Rel rel;
    rel.id = r.attribute("Id").as_string();
    rel.type = r.attribute("Type").as_string();
    rel.target = r.attribute("Target").as_string();
    rel.external = std::string_view(r.attribute("TargetMode").as_string()) == "External";
    rels->items.push_back(std::move(rel));
  }
}

std::string WriteRels(const Rels& rels) {
  std::string out = kXmlDeclaration;
  out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const Rel& r : rels.items) {
    out += "<Relationship Id=\"";
    AppendAttr(&out, r.id);
    out += "\" Type=\"";
    AppendAttr(&out, r.type);
    out += "\" Target=\"";
    AppendAttr(&out, r.target);
    out += r.external ? "\" TargetMode=\"External\"/>" : "\"/>";
  }
  out += "</Relationships>";
  return out;
}

// ---- Content types ----------------------------------------------------------

const std::string* ContentTypes::OverrideOf(const std::string& part) const {
  auto it = override_index.find(part);
  return it == override_index.end() ? nullptr : &overrides[it->second].second;
}

const std::string* ContentTypes::TypeOf(const std::string& part) const {
  if (const std::string* t = OverrideOf(part)) return t;
  // Finds the last dot or slash, whichever comes later. If it is a slash, the dot belongs to a
  // folder, as in "a.b/file", and the part has no extension.
  const auto dot = part.find_last_of("./");
  if (dot == std::string::npos || part[dot] != '.') return nullptr;
  const std::string ext = FoldName(std::string_view(part).substr(dot + 1));
  for (const auto& [e, type] : defaults) {
    if (FoldName(e) == ext) return &type;
  }
  return nullptr;
}

// A known part keeps its place in the list and only its type changes, so the positions held in
// `override_index` stay right.
void ContentTypes::SetOverride(const std::string& part, const std::string& type) {
  auto it = override_index.find(part);
  if (it != override_index.end()) {
    overrides[it->second].second = type;
    return;
  }
  // The size is read before the entry is appended, so it is the position that the entry will take.
  override_index.emplace(part, overrides.size());
  overrides.emplace_back(part, type);
}

// Taking entries off the end leaves the positions of the others valid, so the index needs no
// rebuild. A type that SetOverride replaced in an earlier entry is not brought back.
void ContentTypes::TruncateOverrides(size_t n) {
  while (overrides.size() > n) {
    override_index.erase(overrides.back().first);
    overrides.pop_back();
  }
}

// Removing from the middle shifts the later entries down, so the whole index is rebuilt; each call
// costs time in proportion to the number of overrides.
void ContentTypes::RemoveOverride(const std::string& part) {
  overrides.erase(std::remove_if(overrides.begin(), overrides.end(), [&](const auto& o) { return o.first == part; }),
                  overrides.end());
  override_index.clear();
  for (size_t i = 0; i < overrides.size(); ++i) override_index.emplace(overrides[i].first, i);
}

namespace {

// `element_and_key` must end just inside the opening quote of its attribute, as `<Default
// Extension="` does; the closing quote is written after the key.
void AppendContentType(std::string* out, const char* element_and_key, std::string_view key, std::string_view type) {
  *out += element_and_key;
  AppendAttr(out, key);
  *out += "\" ContentType=\"";
  AppendAttr(out, type);
  *out += "\"/>";
}

}  // namespace

namespace {

// Readers disagree on which of two entries for one part or extension counts
// (some take the first, the engine the last), so the package is refused.
void CheckNamedOnce(std::set<std::string>* seen, const std::string& key, const std::string& label,
                    const char* what) {
  if (!seen->insert(FoldName(key)).second) {
    throw Refused(label + ": [Content_Types].xml names the " + what + " " + key + " twice");
  }
}

}  // namespace

void ParseContentTypes(ContentTypes* types, std::string_view xml, const std::string& label) {
  pugi::xml_document doc;
  ParseXml(&doc, xml, label, "[Content_Types].xml");
  std::set<std::string> extensions, parts;
  for (pugi::xml_node n = doc.document_element().first_child(); n; n = n.next_sibling()) {
    if (LocalName(n) == "Default") {
      const std::string extension = n.attribute("Extension").as_string();
      CheckNamedOnce(&extensions, extension, label, "extension");
      types->defaults.emplace_back(extension, n.attribute("ContentType").as_string());
    } else if (LocalName(n) == "Override") {
      const std::string name = n.attribute("PartName").as_string();
      // The leading slash is required here and stripped before storing, so "/xl/workbook.xml"
      // becomes "xl/workbook.xml". WriteContentTypes puts it back.
      if (name.empty() || name[0] != '/' || !IsCanonicalPartName(std::string_view(name).substr(1))) {
        throw Refused(label + ": [Content_Types].xml names a part as " + name +
                      ", which is not a part name in its canonical form");
      }
      // Must run before SetOverride, which would quietly replace the first entry's type with the
      // second's.
      CheckNamedOnce(&parts, name, label, "part");
      types->SetOverride(name.substr(1), n.attribute("ContentType").as_string());
    }
  }
}

std::string WriteContentTypes(const ContentTypes& types) {
  std::string out = kXmlDeclaration;
  out += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
  for (const auto& [ext, type] : types.defaults) AppendContentType(&out, "<Default Extension=\"", ext, type);
  for (const auto& [part, type] : types.overrides) AppendContentType(&out, "<Override PartName=\"/", part, type);
  out += "</Types>";
  return out;
}

// ---- Shared strings ---------------------------------------------------------

uint32_t SharedStrings::Intern(std::string_view s) {
  std::string key(s);
  auto it = plain_index.find(key);
  if (it != plain_index.end()) return it->second;
  uint32_t idx = static_cast<uint32_t>(text.size());
  text.push_back(key);
  // `rich` grows in step with `text`, since WriteSharedStrings reads both by the same index; an
  // empty entry marks a plain string.
  rich.emplace_back();
  plain_index.emplace(std::move(key), idx);
  return idx;
}

// Joins the direct "t" elements and the "t" of each "r" run; other children, such as phonetic
// "rPh" runs, add nothing. `rich` is set to true but not reset, so the caller must start it as
// false.
std::string StringItemText(pugi::xml_node item, bool* rich) {
  std::string text;
  for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
    if (LocalName(c) == "t") text += c.child_value();
    if (LocalName(c) == "r") {
      if (rich) *rich = true;
      text += Child(c, "t").child_value();
    }
  }
  return DecodeEscapes(text);
}

void LoadSharedStrings(SharedStrings* sst, std::string_view xml, const std::string& label) {
  pugi::xml_document doc;
  ParseXml(&doc, xml, label, "shared strings");
  pugi::xml_node root = doc.document_element();
  // Rich content is kept as serialised XML and written back under a root without a prefix, where
  // prefixed elements would have no namespace declaration. With a prefixed root, strings are
  // therefore kept as plain text.
  bool prefixed = !Prefix(root).empty();
  for (pugi::xml_node si = root.first_child(); si; si = si.next_sibling()) {
    if (LocalName(si) != "si") continue;
    bool is_rich = false;
    std::string text = StringItemText(si, &is_rich);
    // Cells refer to strings by position, so each item takes the next index, even when its text
    // repeats. For repeated plain text, `plain_index` keeps the first.
    uint32_t idx = static_cast<uint32_t>(sst->text.size());
    sst->text.push_back(text);
    if (is_rich && !prefixed) {
      std::string inner;
      for (pugi::xml_node c = si.first_child(); c; c = c.next_sibling()) AppendSerialized(&inner, c);
      sst->rich.push_back(std::move(inner));
    } else {
      sst->rich.emplace_back();
      sst->plain_index.emplace(std::move(text), idx);
    }
  }
}

std::string WriteSharedStrings(const SharedStrings& sst) {
  std::string out = kXmlDeclaration;
  size_t bytes = 0;
  // Sixteen is the length of the tags around a plain string: "<si>", "<t>", "</t>" and "</si>"
  // take 4 + 3 + 4 + 5. It is only an estimate, as escapes and rich runs can need more.
  for (const auto& t : sst.text) bytes += t.size() + 16;
  out.reserve(out.size() + bytes + 128);
  out += "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" uniqueCount=\"";
  out += std::to_string(sst.text.size());
  out += "\">";
  for (size_t i = 0; i < sst.text.size(); ++i) {
    out += "<si>";
    if (!sst.rich[i].empty()) {
      out += sst.rich[i];
    } else {
      out += NeedsSpacePreserve(sst.text[i]) ? "<t xml:space=\"preserve\">" : "<t>";
      AppendText(&out, sst.text[i]);
      out += "</t>";
    }
    out += "</si>";
  }
  out += "</sst>";
  return out;
}

// ---- Part names and copies -------------------------------------------------

bool WorkbookData::NameTaken(const std::string& part) const {
  return taken_names.count(FoldName(part)) > 0 || taken_names.count(FoldName(RelsPartOf(part))) > 0;
}

// For "xl/worksheets/sheet1.xml" the trailing digits go, leaving the stem "sheet" and the
// extension ".xml"; numbers are then tried until "xl/worksheets/sheet" plus a number is free. The
// folder and extension are kept.
std::string WorkbookData::NewPartName(const std::string& like) {
  auto slash = like.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string() : like.substr(0, slash + 1);
  std::string file = like.substr(dir.size());
  auto dot = file.find_last_of('.');
  std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
  std::string stem = file.substr(0, file.size() - ext.size());
  while (!stem.empty() && stem.back() >= '0' && stem.back() <= '9') stem.pop_back();
  std::string key = dir + stem + "|" + ext;
  // A reference to the counter kept for this folder, stem and extension, so the next call resumes
  // where this one stopped instead of trying every number from 1 again.
  int& n = next_part_number.try_emplace(key, 1).first->second;
  for (;; ++n) {
    std::string name = dir + stem + std::to_string(n) + ext;
    // The relationships name is the longer of the two by 11 characters, "_rels/" and ".rels", so
    // if it fits the part's own name does too.
    if (RelsPartOf(name).size() > kMaxZipName) {
      throw Refused(label + ": a copy of the part " + like.substr(0, 64) + "... would need a name longer than a zip package holds");
    }
    if (!NameTaken(name)) {
      ++n;
      // Both names are reserved at once, before any bytes are stored, so a nested copy cannot be
      // given the same ones.
      taken_names.insert(FoldName(name));
      taken_names.insert(FoldName(RelsPartOf(name)));
      return name;
    }
  }
}

namespace {

bool IsShared(const Rel& r, const std::string& target) {
  return RelTypeIs(r, "image") || target.rfind("xl/media/", 0) == 0;
}

}  // namespace

// Copies a part and, recursively, the internal parts it relates to, and returns the new name.
// `part` must be in `raw`. `copied` maps old names to new ones for the whole run, so a part
// reached twice is copied once.
std::string WorkbookData::CopyRawPart(const std::string& part, std::map<std::string, std::string>* copied,
                                      int depth) {
  if (auto it = copied->find(part); it != copied->end()) return it->second;
  // Real packages relate parts a few levels deep; a long chain is a crafted one.
  if (depth > 32) throw Refused(label + ": the parts related to " + part + " nest too deeply");
  std::string fresh = NewPartName(part);
  raw[fresh] = raw[part];
  order.push_back(fresh);
  (*copied)[part] = fresh;
  // Only an explicit override needs copying: the new name keeps the extension, so a type given by
  // extension applies to the copy as well.
  if (const std::string* t = types.OverrideOf(part)) types.SetOverride(fresh, *t);
  auto rels_it = raw.find(RelsPartOf(part));
  if (rels_it == raw.end()) return fresh;
  // The copy is already in `copied` by now, so a part that relates back to this one gets the new
  // name there and the recursion ends.
  Rels rels;
  ParseRels(&rels, rels_it->second, label, rels_it->first);
  for (Rel& r : rels.items) {
    if (r.external) continue;
    std::string target = ResolveTarget(part, r.target);
    // The target can stay as written, because the copy sits in the same folder as its source and a
    // relative target resolves to the same part.
    if (IsShared(r, target) || raw.count(target) == 0) continue;
    // Only the target changes. The ids stay, so references by id inside the copied bytes still
    // find their relationships.
    r.target = RelativeTarget(fresh, CopyRawPart(target, copied, depth + 1));
  }
  std::string rp = RelsPartOf(fresh);
  raw[rp] = WriteRels(rels);
  order.push_back(rp);
  return fresh;
}

}  // namespace brenlow::xlsx
