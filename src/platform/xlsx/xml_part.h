// XML parts the engine edits in place (worksheet markup, charts), held
// parsed only while they are worked on. A parsed document costs at least one
// 32 KB page of the XML library, its text a few KB, and an export makes
// thousands of sheet copies that are edited once and then left alone: so a
// part goes back to text when a number of others have been used since, and
// copies share their source's text until one of them is edited.
#ifndef BRENLOW_PLATFORM_XLSX_XML_PART_H_
#define BRENLOW_PLATFORM_XLSX_XML_PART_H_

#include <pugixml.hpp>

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>

namespace brenlow::xlsx {

class XmlPart;

// The parts of one workbook that are parsed, most recently used first.
class PartCache {
 public:
  explicit PartCache(size_t limit) : limit_(limit < 1 ? 1 : limit) {}
  PartCache(const PartCache&) = delete;
  PartCache& operator=(const PartCache&) = delete;
  size_t parsed() const { return parsed_.size(); }

 private:
  friend class XmlPart;
  void Touch(XmlPart* part);
  void Forget(XmlPart* part);
  size_t limit_;
  std::list<XmlPart*> parsed_;
};

// Node handles of a part stay valid until another part of the same cache is
// parsed: take them, use them, and let them go within one operation.
class XmlPart {
 public:
  XmlPart() = default;
  ~XmlPart();
  XmlPart(const XmlPart&) = delete;
  XmlPart& operator=(const XmlPart&) = delete;

  // From the package's bytes (untrusted: ParseXml's checks apply).
  void Load(PartCache* cache, std::string_view xml, const std::string& label, const std::string& part);
  // The same content as `src`, sharing its text.
  void CopyFrom(PartCache* cache, const XmlPart& src);

  const pugi::xml_document& Read() const;
  // The document to change; its text is made anew when needed.
  pugi::xml_document& Edit();
  // The serialized part, declaration included, as a save writes it.
  const std::string& Text() const;
  // The same, held for as long as the caller keeps it: it may be read on
  // another thread while this part is edited or dropped.
  std::shared_ptr<const std::string> SharedText() const;
  // Lets go of the content; the part has none afterwards.
  void Drop();

  bool parsed() const { return doc_ != nullptr; }

 private:
  friend class PartCache;
  void Parse() const;
  void Sync() const;
  void Release();

  PartCache* cache_ = nullptr;
  mutable std::shared_ptr<const std::string> text_;
  mutable std::unique_ptr<pugi::xml_document> doc_;
  mutable bool changed_ = false;  // the document is ahead of text_
  mutable bool cached_ = false;
  mutable std::list<XmlPart*>::iterator slot_;
};

}  // namespace brenlow::xlsx

#endif  // BRENLOW_PLATFORM_XLSX_XML_PART_H_
