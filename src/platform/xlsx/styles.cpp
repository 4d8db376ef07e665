// Cell styles: the template's styles.xml stays a DOM; a derived style is a
// copy of its base xf with the changed properties, found again when an
// identical one exists.
#include <bit>
#include <cstdio>
#include <cstdlib>

#include "internal.h"
#include "xml.h"

namespace brenlow::xlsx {
namespace {

// Ties a number format id to the code it stands for. Ids in this table need no numFmt element in
// the styles part.
struct BuiltInFormat {
  int32_t id;
  const char* code;
};

constexpr BuiltInFormat kBuiltIn[] = {
    {0, "General"},      {1, "0"},
    {2, "0.00"},         {3, "#,##0"},
    {4, "#,##0.00"},     {9, "0%"},
    {10, "0.00%"},       {11, "0.00E+00"},
    {12, "# ?/?"},       {13, "# ?\?/??"},
    {14, "mm-dd-yy"},    {15, "d-mmm-yy"},
    {16, "d-mmm"},       {17, "mmm-yy"},
    {18, "h:mm AM/PM"},  {19, "h:mm:ss AM/PM"},
    {20, "h:mm"},        {21, "h:mm:ss"},
    {22, "m/d/yy h:mm"}, {37, "#,##0 ;(#,##0)"},
    {38, "#,##0 ;[Red](#,##0)"}, {39, "#,##0.00;(#,##0.00)"},
    {40, "#,##0.00;[Red](#,##0.00)"}, {45, "mm:ss"},
    {46, "[h]:mm:ss"},   {47, "mmss.0"},
    {48, "##0.0E+0"},    {49, "@"},
};

// Null means the id is not built in, and FormatCodeOf then goes on to the custom formats.
const char* BuiltInCode(int32_t id) {
  for (const auto& f : kBuiltIn) {
    if (f.id == id) return f.code;
  }
  return nullptr;
}

// Codes must match the table exactly, except that General is also taken in all lower or all upper
// case. -1 tells FormatIdFor to look for a custom format or make one.
int32_t BuiltInId(std::string_view code) {
  if (code == "general" || code == "GENERAL") return 0;
  for (const auto& f : kBuiltIn) {
    if (code == f.code) return f.id;
  }
  return -1;
}

const char* HorizontalName(HorizontalAlignment h) {
  switch (h) {
    case HorizontalAlignment::kGeneral: return "general";
    case HorizontalAlignment::kLeft: return "left";
    case HorizontalAlignment::kCenter: return "center";
    case HorizontalAlignment::kRight: return "right";
    case HorizontalAlignment::kFill: return "fill";
    case HorizontalAlignment::kJustify: return "justify";
    case HorizontalAlignment::kCenterContinuous: return "centerContinuous";
    case HorizontalAlignment::kDistributed: return "distributed";
  }
  return "general";
}

const char* VerticalName(VerticalAlignment v) {
  switch (v) {
    case VerticalAlignment::kBottom: return "bottom";
    case VerticalAlignment::kTop: return "top";
    case VerticalAlignment::kCenter: return "center";
    case VerticalAlignment::kJustify: return "justify";
    case VerticalAlignment::kDistributed: return "distributed";
  }
  return "bottom";
}

// Inverts HorizontalName by trying each enumerator, so the enumerators must run without gaps from
// 0 and kDistributed must stay the last. An unknown name reads as general.
HorizontalAlignment HorizontalOf(std::string_view s) {
  for (int i = 0; i <= static_cast<int>(HorizontalAlignment::kDistributed); ++i) {
    auto h = static_cast<HorizontalAlignment>(i);
    if (s == HorizontalName(h)) return h;
  }
  return HorizontalAlignment::kGeneral;
}

// Works as HorizontalOf does, with the same demand on the enumerators' order; an unknown name
// reads as bottom.
VerticalAlignment VerticalOf(std::string_view s) {
  for (int i = 0; i <= static_cast<int>(VerticalAlignment::kDistributed); ++i) {
    auto v = static_cast<VerticalAlignment>(i);
    if (s == VerticalName(v)) return v;
  }
  return VerticalAlignment::kBottom;
}

// Eight digits and the terminating null fill the buffer exactly. Leading zeros are kept: 0xFF00
// gives 0000FF00.
std::string Hex8(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

void SetCount(pugi::xml_node list, size_t n) {
  pugi::xml_attribute a = list.attribute("count");
  if (!a) a = list.append_attribute("count");
  a.set_value(static_cast<unsigned long long>(n));
}

void SetAttr(pugi::xml_node n, const char* name, const char* value) {
  pugi::xml_attribute a = n.attribute(name);
  if (!a) a = n.append_attribute(name);
  a.set_value(value);
}

// Matches the name without its namespace prefix and keeps document order, because a font's or cell
// format's position in the result is the id that other elements refer to it by.
std::vector<pugi::xml_node> ElementChildren(pugi::xml_node parent, std::string_view local) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && LocalName(c) == local) out.push_back(c);
  }
  return out;
}

// The styles schema fixes this sequence of children, so a list that is missing has to be inserted
// at its place and not at the end.
const std::initializer_list<std::string_view> kStyleSheetOrder = {
    "numFmts", "fonts", "fills", "borders", "cellStyleXfs", "cellXfs", "cellStyles", "dxfs", "tableStyles",
    "colors", "extLst"};

// The order the spreadsheet writes a font's properties in.
const std::initializer_list<std::string_view> kFontOrder = {
    "b", "i", "strike", "condense", "extend", "outline", "shadow", "u", "vertAlign", "sz", "color", "name",
    "family", "charset", "scheme"};

// The position of an element equal to `item` among `nodes`, the children
// of `list` (the cell formats, the fonts); appended when there is none.
// `index` finds them by their serialization and is made on first use.
uint32_t FindOrAppend(pugi::xml_node list, std::vector<pugi::xml_node>* nodes,
                      std::unordered_map<std::string, uint32_t>* index, pugi::xml_node item) {
  // An empty index means it has not been built yet. Since emplace keeps the first entry for a key,
  // duplicates resolve to the lowest position: if entries 2 and 5 serialize alike, both are found
  // as 2.
  if (index->empty()) {
    for (uint32_t i = 0; i < nodes->size(); ++i) index->emplace(Serialize((*nodes)[i]), i);
  }
  std::string key = Serialize(item);
  if (auto it = index->find(key); it != index->end()) return it->second;
  const auto id = static_cast<uint32_t>(nodes->size());
  // The node kept is the copy inside the list, not `item`, which usually lives in a scratch
  // document about to be destroyed. Appending leaves the existing positions, and so the ids
  // already handed out, unchanged.
  nodes->push_back(list.append_copy(item));
  SetCount(list, nodes->size());
  index->emplace(std::move(key), id);
  return id;
}

// Gives the id for a format code: the built-in one, then one already in the workbook, then a new
// numFmt element. The element, custom_formats and format_ids must be updated together, or later
// lookups would disagree with the document.
int32_t FormatIdFor(Styles* st, const std::string& code) {
  int32_t id = BuiltInId(code);
  if (id >= 0) return id;
  if (auto it = st->format_ids.find(code); it != st->format_ids.end()) return it->second;
  id = 164;
  // Custom ids start at 164 and go one above the highest in use, which is the last key of the
  // ordered map. A highest id of 170 gives 171, while a highest of 50 still gives 164.
  if (!st->custom_formats.empty()) id = std::max(id, st->custom_formats.rbegin()->first + 1);
  if (!st->num_fmts) {
    st->num_fmts = InsertInOrder(st->doc.document_element(), "numFmts", kStyleSheetOrder);
  }
  pugi::xml_node f = st->num_fmts.append_child((Prefix(st->num_fmts) + "numFmt").c_str());
  f.append_attribute("numFmtId").set_value(id);
  f.append_attribute("formatCode").set_value(code.c_str());
  // The elements are counted anew because custom_formats can hold fewer: LoadStyles skips those
  // without a usable id and merges those that share one.
  SetCount(st->num_fmts, ElementChildren(st->num_fmts, "numFmt").size());
  st->custom_formats[id] = code;
  st->format_ids[code] = id;
  return id;
}

// Edits the font in place, so the caller passes a scratch copy. A new color replaces the old one
// whole, tint included, while a tint alone keeps the color it finds.
void SetFontColor(pugi::xml_node font, const StyleChange& change) {
  pugi::xml_node color = Child(font, "color");
  if (!color) {
    color = InsertInOrder(font, "color", kFontOrder);
    // A color element created only to carry a tint needs a color for the tint to act on, so it
    // gets a theme reference.
    if (!change.font_rgb) color.append_attribute("theme").set_value(1);
  }
  if (change.font_rgb) {
    while (color.first_attribute()) color.remove_attribute(color.first_attribute());
    // The old attributes are gone by now, so no theme or indexed reference is left to compete with
    // the rgb value.
    color.append_attribute("rgb").set_value(Hex8(*change.font_rgb).c_str());
  }
  if (change.font_tint) {
    color.remove_attribute("tint");
    // A tint of zero is expressed by leaving the attribute out.
    if (*change.font_tint != 0) color.append_attribute("tint").set_value(*change.font_tint);
  } else if (change.font_rgb) {
    color.remove_attribute("tint");
  }
}

// A <b/> without a value, or with a true one, is bold.
bool IsBold(pugi::xml_node font) {
  pugi::xml_node b = Child(font, "b");
  if (!b) return false;
  const std::string_view v = b.attribute("val").as_string("1");
  return v != "0" && v != "false";
}

// Old elements go first in either case, since one with a false value would otherwise stay beside
// the new one. Not bold is written as no element at all.
void SetFontBold(pugi::xml_node font, bool bold) {
  while (pugi::xml_node old = Child(font, "b")) font.remove_child(old);
  if (bold) InsertInOrder(font, "b", kFontOrder);
}

// Returns the id of a font that equals the base font with the change applied. The edit is made on
// a copy, because other cell formats may share the base font.
uint32_t FontIdFor(Styles* st, uint32_t base_font, const StyleChange& change) {
  if (st->font_nodes.empty()) throw Refused("the workbook's styles have no fonts");
  // A font id beyond the list falls back to font 0, which exists because an empty list was refused
  // above.
  if (base_font >= st->font_nodes.size()) base_font = 0;
  pugi::xml_document scratch;
  pugi::xml_node font = scratch.append_copy(st->font_nodes[base_font]);
  if (change.font_rgb || change.font_tint) SetFontColor(font, change);
  if (change.font_bold) SetFontBold(font, *change.font_bold);
  return FindOrAppend(st->fonts, &st->font_nodes, &st->font_index, font);
}

void ApplyAlignment(pugi::xml_node xf, const StyleChange& change) {
  pugi::xml_node al = Child(xf, "alignment");
  // The schema wants alignment before the other children of an xf, hence prepended.
  if (!al) al = xf.prepend_child((Prefix(xf) + "alignment").c_str());
  if (change.horizontal) {
    al.remove_attribute("horizontal");
    // Default values are left out rather than written; StyleInfoOf reads a missing attribute as
    // the same default.
    if (*change.horizontal != HorizontalAlignment::kGeneral) {
      al.append_attribute("horizontal").set_value(HorizontalName(*change.horizontal));
    }
  }
  if (change.vertical) {
    al.remove_attribute("vertical");
    if (*change.vertical != VerticalAlignment::kBottom) {
      al.append_attribute("vertical").set_value(VerticalName(*change.vertical));
    }
  }
  SetAttr(xf, "applyAlignment", "1");
}

// The built-in table is asked first and so wins over a custom format with the same id. An id known
// to neither reads as General.
std::string FormatCodeOf(const Styles& st, int32_t id) {
  if (const char* b = BuiltInCode(id)) return b;
  if (auto it = st.custom_formats.find(id); it != st.custom_formats.end()) return it->second;
  return "General";
}

// When several color attributes are present, rgb wins over theme, and theme over indexed. With
// none of them, the kind and value stay as FontColor initializes them.
FontColor FontColorOf(pugi::xml_node color) {
  FontColor fc;
  if (pugi::xml_attribute rgb = color.attribute("rgb")) {
    fc.kind = FontColor::Kind::kRgb;
    std::string v = rgb.as_string();
    uint32_t value = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 16));
    // Six digits carry no alpha, so the color is made opaque: FF0000 becomes 0xFFFF0000.
    if (v.size() == 6) value |= 0xFF000000u;
    fc.value = value;
  } else if (pugi::xml_attribute th = color.attribute("theme")) {
    fc.kind = FontColor::Kind::kTheme;
    fc.value = th.as_uint();
  } else if (pugi::xml_attribute ix = color.attribute("indexed")) {
    fc.kind = FontColor::Kind::kIndexed;
    fc.value = ix.as_uint();
  }
  double tint = 0;
  if (ParseNumber(color.attribute("tint").as_string(), &tint)) fc.tint = tint;
  return fc;
}

}  // namespace

// Parses the part and gathers node handles into st->doc, so that document must live as long as
// they are used. Fonts and cell formats are required; numFmts may be missing, and FormatIdFor
// creates it when needed.
void LoadStyles(Styles* st, std::string_view xml, const std::string& label) {
  ParseXml(&st->doc, xml, label, "xl/styles.xml");
  st->present = true;
  pugi::xml_node root = st->doc.document_element();
  st->num_fmts = Child(root, "numFmts");
  st->fonts = Child(root, "fonts");
  st->cell_xfs = Child(root, "cellXfs");
  if (!st->fonts || !st->cell_xfs) throw Refused(label + ": the styles part has no fonts or cell formats");
  st->xfs = ElementChildren(st->cell_xfs, "xf");
  st->font_nodes = ElementChildren(st->fonts, "font");
  if (st->num_fmts) {
    for (pugi::xml_node f : ElementChildren(st->num_fmts, "numFmt")) {
      int32_t id = Attr(f, "numFmtId").as_int(-1);
      std::string code = Attr(f, "formatCode").as_string();
      if (id < 0) continue;
      // For a repeated id the last code wins, while for a repeated code the line below keeps the
      // first id.
      st->custom_formats[id] = code;
      st->format_ids.emplace(code, id);
    }
  }
}

std::string WriteStyles(Styles& st) { return SerializeDocument(st.doc); }

// Resolves a cell format index into plain values. An index out of range throws, but a font id out
// of range only leaves the font fields at their defaults.
StyleInfo StyleInfoOf(const Styles& st, uint32_t index) {
  StyleInfo info;
  if (index >= st.xfs.size()) throw Error::SubscriptOutOfRange();
  pugi::xml_node xf = st.xfs[index];
  info.number_format_id = xf.attribute("numFmtId").as_int(0);
  info.number_format = FormatCodeOf(st, info.number_format_id);
  if (pugi::xml_node al = Child(xf, "alignment")) {
    info.horizontal = HorizontalOf(al.attribute("horizontal").as_string("general"));
    info.vertical = VerticalOf(al.attribute("vertical").as_string("bottom"));
  }
  uint32_t font_id = xf.attribute("fontId").as_uint(0);
  if (font_id < st.font_nodes.size()) {
    if (pugi::xml_node c = Child(st.font_nodes[font_id], "color")) info.font_color = FontColorOf(c);
    info.font_bold = IsBold(st.font_nodes[font_id]);
  }
  return info;
}

// A tint is compared by its bits, so that a NaN finds its own entry again.
bool DerivedKey::operator==(const DerivedKey& o) const {
  const StyleChange& a = change;
  const StyleChange& b = o.change;
  // By bits, 0.0 and -0.0 are different keys. That costs one more cache entry and no extra style,
  // since SetFontColor drops the tint for both.
  const auto tint_bits = [](const std::optional<double>& t) {
    return t ? std::optional<uint64_t>(std::bit_cast<uint64_t>(*t)) : std::nullopt;
  };
  return base == o.base && a.horizontal == b.horizontal && a.vertical == b.vertical &&
         a.number_format == b.number_format && a.font_rgb == b.font_rgb && tint_bits(a.font_tint) == tint_bits(b.font_tint) &&
         a.font_bold == b.font_bold;
}

// Must agree with operator==, so the tint is hashed by its bits here too. Adding 1 to a value that
// is present tells it from an absent one: for bold, absent mixes 0, false 1 and true 2.
size_t DerivedKeyHash::operator()(const DerivedKey& k) const {
  const StyleChange& c = k.change;
  size_t h = std::hash<uint32_t>()(k.base);
  const auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  mix(c.horizontal ? 1 + static_cast<size_t>(*c.horizontal) : 0);
  mix(c.vertical ? 1 + static_cast<size_t>(*c.vertical) : 0);
  mix(c.number_format ? 1 + std::hash<std::string>()(*c.number_format) : 0);
  mix(c.font_rgb ? 1 + static_cast<size_t>(*c.font_rgb) : 0);
  mix(c.font_tint ? 1 + static_cast<size_t>(std::bit_cast<uint64_t>(*c.font_tint)) : 0);
  mix(c.font_bold ? 1 + static_cast<size_t>(*c.font_bold) : 0);
  return h;
}

// Returns the index of the cell format that equals `base` with the change applied, adding one only
// when no identical one exists. The result can be `base` itself when the change alters nothing.
uint32_t Derive(Styles* st, uint32_t base, const StyleChange& change) {
  if (base >= st->xfs.size()) throw Error::SubscriptOutOfRange();
  DerivedKey cache_key{base, change};
  // A repeated request ends here and spares the copying and serializing below.
  if (auto it = st->derived.find(cache_key); it != st->derived.end()) return it->second;
  pugi::xml_document scratch;
  pugi::xml_node xf = scratch.append_copy(st->xfs[base]);
  if (change.horizontal || change.vertical) ApplyAlignment(xf, change);
  if (change.number_format) {
    int32_t id = FormatIdFor(st, *change.number_format);
    xf.remove_attribute("numFmtId");
    // Attribute order counts, because FindOrAppend compares serialized text: the same attributes
    // in another order would be taken for a new format.
    xf.prepend_attribute("numFmtId").set_value(id);
    SetAttr(xf, "applyNumberFormat", "1");
  }
  if (change.font_rgb || change.font_tint || change.font_bold) {
    // The font is settled before the xf is looked up, since its id is part of the text compared.
    uint32_t font = FontIdFor(st, xf.attribute("fontId").as_uint(0), change);
    SetAttr(xf, "fontId", std::to_string(font).c_str());
    SetAttr(xf, "applyFont", "1");
  }
  const uint32_t result = FindOrAppend(st->cell_xfs, &st->xfs, &st->xf_index, xf);
  // Cached only once all steps have succeeded, so a request that throws leaves no entry behind.
  // Different changes may lead to the same index.
  st->derived.emplace(std::move(cache_key), result);
  return result;
}

}  // namespace brenlow::xlsx
