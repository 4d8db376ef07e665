// XML helpers of the engine: a safe parse of untrusted parts, lookups by
// local name (prefixes vary between producers), and escaping for writers.
#ifndef BRENLOW_PLATFORM_XLSX_XML_H_
#define BRENLOW_PLATFORM_XLSX_XML_H_

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace brenlow::xlsx {

// Parses `data`; raises kSpreadsheetRefused naming `label` and `part` when it
// is not well-formed or declares a DOCTYPE (no DTDs, no entities).
void ParseXml(pugi::xml_document* doc, std::string_view data, const std::string& label, const std::string& part);

std::string_view LocalName(const char* qualified);
std::string_view LocalName(pugi::xml_node n);
// "c:" for "c:valAx", "" without a prefix.
std::string Prefix(pugi::xml_node n);
pugi::xml_node Child(pugi::xml_node parent, std::string_view local);
// The attribute of that local name ("r:id" and "id" both match "id").
pugi::xml_attribute Attr(pugi::xml_node n, std::string_view local);

// Inserts a child `prefix + local` in schema order: in front of the first
// existing child whose local name comes after `local` in `order`.
pugi::xml_node InsertInOrder(pugi::xml_node parent, std::string_view local,
                             std::initializer_list<std::string_view> order);

// The node and its subtree, unformatted, without a declaration.
std::string Serialize(pugi::xml_node n);
void AppendSerialized(std::string* out, pugi::xml_node n);
std::string SerializeDocument(const pugi::xml_document& doc);

// Text escaping; characters XML cannot carry are written as _xHHHH_ and a
// literal "_xHHHH_" is protected, as spreadsheet text requires. Bytes that
// are no UTF-8 are written as U+FFFD.
void AppendText(std::string* out, std::string_view s);
void AppendAttr(std::string* out, std::string_view s);
// The reverse of the _xHHHH_ escapes.
std::string DecodeEscapes(std::string_view s);
bool NeedsSpacePreserve(std::string_view s);
// Valid UTF-8 without the control characters XML 1.0 cannot carry.
bool IsXmlSafe(std::string_view s);

// A number as XML writes it: "." is the decimal point whatever the process
// locale says, and the whole text (blanks around it aside) must be one
// finite number.
bool ParseNumber(std::string_view text, double* out);

constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

}  // namespace brenlow::xlsx

#endif  // BRENLOW_PLATFORM_XLSX_XML_H_
