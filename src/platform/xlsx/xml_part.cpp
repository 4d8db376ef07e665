/*
 * Moves a part between serialized text and a parsed document, while a PartCache list bounds how
 * many stay parsed. Read and Edit parse on demand and bring the part to the front of the list;
 * Touch then releases parts from its back. Whatever needs the text goes through Sync, which
 * serializes only a document marked as changed.
 */
#include "xml_part.h"

#include "brenlow/error.h"
#include "xml.h"

namespace brenlow::xlsx {

void PartCache::Touch(XmlPart* part) {
  if (part->cached_) {
    parsed_.splice(parsed_.begin(), parsed_, part->slot_);
    return;
  }
  // The limit is at least 1 and the new part stands in front, so the loop below cannot release it;
  // each Release shortens the list through Forget.
  parsed_.push_front(part);
  part->slot_ = parsed_.begin();
  part->cached_ = true;
  while (parsed_.size() > limit_) parsed_.back()->Release();
}

void PartCache::Forget(XmlPart* part) {
  if (!part->cached_) return;
  parsed_.erase(part->slot_);
  part->cached_ = false;
}

XmlPart::~XmlPart() {
  if (cache_) cache_->Forget(this);
}

void XmlPart::Load(PartCache* cache, std::string_view xml, const std::string& label, const std::string& part) {
  auto doc = std::make_unique<pugi::xml_document>();
  // Parsed into a fresh document before any member changes, so a refused part leaves the old
  // content in place.
  ParseXml(doc.get(), xml, label, part);
  if (cache_) cache_->Forget(this);
  cache_ = cache;
  doc_ = std::move(doc);
  text_.reset();
  changed_ = true;
  cache_->Touch(this);
}

void XmlPart::CopyFrom(PartCache* cache, const XmlPart& src) {
  src.Sync();
  if (cache_) cache_->Forget(this);
  cache_ = cache;
  doc_.reset();
  text_ = src.text_;
  changed_ = false;
}

const pugi::xml_document& XmlPart::Read() const {
  Parse();
  return *doc_;
}

pugi::xml_document& XmlPart::Edit() {
  Parse();
  // Sync clears this mark, so after Text() or CopyFrom call Edit again before changing the
  // document, or the change never reaches the text.
  changed_ = true;
  return *doc_;
}

const std::string& XmlPart::Text() const {
  Sync();
  if (!text_) throw Error(errc::kSpreadsheetRefused, "an XML part has no content");
  return *text_;
}

std::shared_ptr<const std::string> XmlPart::SharedText() const {
  Text();
  return text_;
}

void XmlPart::Drop() {
  doc_.reset();
  text_.reset();
  changed_ = false;
  if (cache_) cache_->Forget(this);
}

void XmlPart::Parse() const {
  if (!doc_) {
    if (!text_) throw Error(errc::kSpreadsheetRefused, "an XML part has no content");
    // The text is the engine's own serialization: line ends were normalized
    // when the part was first read, and a carriage return written from a
    // character reference must stay one.
    constexpr unsigned kFlags = (pugi::parse_default | pugi::parse_ws_pcdata_single) & ~pugi::parse_eol;
    auto doc = std::make_unique<pugi::xml_document>();
    if (!doc->load_buffer(text_->data(), text_->size(), kFlags, pugi::encoding_utf8)) {
      throw Error(errc::kSpreadsheetRefused, "an XML part the engine wrote cannot be read back");
    }
    doc_ = std::move(doc);
  }
  if (cache_) cache_->Touch(const_cast<XmlPart*>(this));
}

void XmlPart::Sync() const {
  if (!changed_ || !doc_) return;
  std::string text = SerializeDocument(*doc_);
  text.shrink_to_fit();  // kept for long, by the thousand
  // A new string replaces the old one, so copies and SharedText holders keep reading theirs.
  text_ = std::make_shared<const std::string>(std::move(text));
  changed_ = false;
}

void XmlPart::Release() {
  // Must come before the reset, or edits not yet serialized are lost.
  Sync();
  doc_.reset();
  if (cache_) cache_->Forget(this);
}

}  // namespace brenlow::xlsx
