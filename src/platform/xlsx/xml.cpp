/*
 * Parses workbook parts with pugixml, finds and inserts elements by local name, and converts
 * trees, text and numbers to and from the form a part stores. ParseXml fills a document the caller
 * owns, and the lookups then walk that tree by the name after the prefix. Output takes two routes:
 * whole trees are printed through StringWriter, while single strings are escaped by AppendEscaped.
 * That template and DecodeEscapes both ask IsEscapeAt what counts as an _xHHHH_ escape, so a
 * change there alters reading and writing together.
 */
#include "xml.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "brenlow/error.h"
#include "brenlow/xlsx.h"
#include "utf8.h"

namespace brenlow::xlsx {
namespace {

class StringWriter : public pugi::xml_writer {
 public:
  explicit StringWriter(std::string* out) : out_(out) {}
  // pugixml hands over its output in consecutive pieces, so each call must append and not assign.
  void write(const void* data, size_t size) override { out_->append(static_cast<const char*>(data), size); }

 private:
  std::string* out_;
};

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool IsEscapeAt(std::string_view s, size_t i) {
  // The length test comes first and keeps the indexes up to i + 6 in range; only a lowercase "x"
  // counts.
  if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return false;
  return IsHex(s[i + 2]) && IsHex(s[i + 3]) && IsHex(s[i + 4]) && IsHex(s[i + 5]);
}

void AppendCodeEscape(std::string* out, unsigned code) {
  // Seven characters and the terminator fit exactly while `code` has at most four hex digits; the
  // caller passes a single byte, so 0x0B gives "_x000B_".
  char buf[8];
  std::snprintf(buf, sizeof buf, "_x%04X_", code);
  out->append(buf, 7);
}

// The entity `c` is written as, or nullptr where it stands for itself. An
// attribute escapes quotes, line feeds and tabs too, which attribute
// normalization would change.
const char* EntityOf(char c, bool attr) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    // Escaped in text and attributes alike: XML line-end handling turns a literal carriage return
    // into a line feed, but leaves a character reference alone.
    case '\r': return "&#13;";
    case '"': return attr ? "&quot;" : nullptr;
    case '\n': return attr ? "&#10;" : nullptr;
    case '\t': return attr ? "&#9;" : nullptr;
    default: return nullptr;
  }
}

// Control characters XML 1.0 cannot carry; "\r" has an entity instead.
bool IsUnwritableControl(char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t'; }

template <bool kAttr>
void AppendEscaped(std::string* out, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      // Bytes that are no UTF-8 would make the part unreadable: they
      // become the replacement character.
      size_t len = Utf8Length(s, i);
      if (len == 0) {
        // Only this one byte is consumed, so the scan starts afresh at the next one.
        out->append("\xEF\xBF\xBD");
      } else {
        out->append(s.substr(i, len));
        // The loop's own ++i steps over the last byte: a sequence of 3 adds 2 here.
        i += len - 1;
      }
    } else if (const char* entity = EntityOf(c, kAttr)) {
      // Tested before the control characters, because IsUnwritableControl is true for "\r" as well
      // and would turn it into _x000D_.
      out->append(entity);
    } else if (IsUnwritableControl(c) || (c == '_' && IsEscapeAt(s, i))) {
      // An underscore is escaped only where it starts a literal escape: "_x0041_" is written as
      // "_x005F_x0041_", which decodes to the same seven characters and not to "A".
      AppendCodeEscape(out, static_cast<unsigned char>(c));
    } else {
      out->push_back(c);
    }
  }
}

}  // namespace

void ParseXml(pugi::xml_document* doc, std::string_view data, const std::string& label, const std::string& part) {
  // parse_doctype puts a DOCTYPE into the tree, where the loop below can refuse it; without the
  // flag pugixml skips it silently. parse_ws_pcdata_single keeps blank text that is an element's
  // only content.
  unsigned flags = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_doctype;
  pugi::xml_parse_result r = doc->load_buffer(data.data(), data.size(), flags, pugi::encoding_auto);
  if (!r) {
    throw Error(errc::kSpreadsheetRefused,
                label + ": part " + part + " is not well-formed XML (" + r.description() + ")");
  }
  int roots = 0;
  for (pugi::xml_node n = doc->first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_doctype) {
      throw Error(errc::kSpreadsheetRefused,
                  label + ": part " + part + " declares a DOCTYPE, which a workbook part must not carry");
    }
    // The parser lets a second element beside the root pass; XML, and
    // other readers, do not.
    if (n.type() == pugi::node_element && ++roots > 1) {
      throw Error(errc::kSpreadsheetRefused,
                  label + ": part " + part + " is not well-formed XML (a second element beside its root)");
    }
  }
  if (!doc->document_element()) {
    throw Error(errc::kSpreadsheetRefused, label + ": part " + part + " has no root element");
  }
}

// The view points into `q` and lasts no longer than that name does.
std::string_view LocalName(const char* q) {
  std::string_view s(q);
  auto colon = s.find(':');
  return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

std::string_view LocalName(pugi::xml_node n) { return LocalName(n.name()); }

std::string Prefix(pugi::xml_node n) {
  std::string_view s(n.name());
  auto colon = s.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(s.substr(0, colon + 1));
}

pugi::xml_node Child(pugi::xml_node parent, std::string_view local) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    // Processing instructions have names too, hence the type test. No match gives a null handle,
    // on which pugixml lookups can go on and find nothing.
    if (c.type() == pugi::node_element && LocalName(c) == local) return c;
  }
  return {};
}

pugi::xml_attribute Attr(pugi::xml_node n, std::string_view local) {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    if (LocalName(a.name()) == local) return a;
  }
  return {};
}

pugi::xml_node InsertInOrder(pugi::xml_node parent, std::string_view local,
                             std::initializer_list<std::string_view> order) {
  // The new element takes its parent's prefix, so it lands in the same namespace as its parent.
  std::string name = Prefix(parent) + std::string(local);
  bool after = false;
  // With the order a, b, c, d and `local` b, this holds c and d; among children a and d the new
  // element goes in front of d. It stays empty when `local` is last or not listed, and the element
  // is then appended. An existing child of the same name is not looked for.
  std::vector<std::string_view> later;
  for (std::string_view o : order) {
    if (after) later.push_back(o);
    if (o == local) after = true;
  }
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    for (std::string_view l : later) {
      if (LocalName(c) == l) return parent.insert_child_before(name.c_str(), c);
    }
  }
  return parent.append_child(name.c_str());
}

void AppendSerialized(std::string* out, pugi::xml_node n) {
  StringWriter w(out);
  n.print(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
}

std::string Serialize(pugi::xml_node n) {
  std::string out;
  AppendSerialized(&out, n);
  return out;
}

std::string SerializeDocument(const pugi::xml_document& doc) {
  std::string out = kXmlDeclaration;
  // Only the root is printed, so comments and processing instructions beside it are dropped.
  AppendSerialized(&out, doc.document_element());
  return out;
}

void AppendText(std::string* out, std::string_view s) { AppendEscaped<false>(out, s); }
void AppendAttr(std::string* out, std::string_view s) { AppendEscaped<true>(out, s); }

std::string DecodeEscapes(std::string_view s) {
  if (s.find("_x") == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (IsEscapeAt(s, i)) {
      AppendUtf8(out, static_cast<char32_t>(std::stoul(std::string(s.substr(i + 2, 4)), nullptr, 16)));
      // Moves past the whole escape, so a decoded underscore is not taken as the start of another
      // one.
      i += 7;
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

bool ParseNumber(std::string_view text, double* out) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return false;
  text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
  // from_chars accepts a minus but no plus, so one plus is removed; "+-5" keeps it and is refused.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The end test refuses "12abc", the finite test "inf" and "nan", which from_chars would accept.
  // `out` is written only on success.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool IsXmlSafe(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return false;
    size_t len = Utf8Length(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool NeedsSpacePreserve(std::string_view s) {
  if (s.empty()) return false;
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return ws(s.front()) || ws(s.back()) || s.find('\n') != std::string_view::npos;
}

}  // namespace brenlow::xlsx
