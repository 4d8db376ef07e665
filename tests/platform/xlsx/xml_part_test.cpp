/*
 * Checks that an XML part keeps its content while the limit of a PartCache bounds how many parts
 * stay parsed at once. Load and CopyFrom tie a part to the cache; Read and Edit parse it when
 * needed, which can push another part back to text. The first two tests therefore interleave parts
 * on one cache and then compare text or values.
 */
#include "xml_part.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brenlow/error.h"

namespace brenlow::xlsx {
namespace {

// What a part may carry that a careless round trip through text would change.
constexpr const char* kTricky =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<c:chartSpace xmlns:c=\"urn:c\" xmlns:a=\"urn:a\">"
    "<c:t a:note=\"tab&#9;line&#10;return&#13;quote&quot;\">ret&#13;urn &amp; &lt;x&gt; \xC3\xA4</c:t>"
    "<c:ws>   </c:ws><c:cd><![CDATA[a < b]]></c:cd><c:e/>"
    "<c:f>'It''s'!$A$1</c:f></c:chartSpace>";

TEST(XmlPart, TextSurvivesReleaseAndReparseUnchanged) {
  PartCache cache(1);
  XmlPart part;
  part.Load(&cache, kTricky, "book", "xl/charts/chart1.xml");
  const std::string first = part.Text();
  EXPECT_NE(first.find("&#13;"), std::string::npos) << first;

  XmlPart other;  // parsing it pushes `part` back to text
  other.Load(&cache, "<x/>", "book", "other.xml");
  EXPECT_FALSE(part.parsed());
  part.Edit();  // reparsed from its own text, marked changed, written anew
  // Takes the only slot again, so the edited tree of `part` has to be written out before its text
  // is compared.
  other.Read();
  EXPECT_FALSE(part.parsed());
  EXPECT_EQ(part.Text(), first);
  // A raw carriage return would be read as a line feed, so "\r" here shows that the reference
  // &#13; was kept.
  EXPECT_EQ(std::string(part.Read().child("c:chartSpace").child_value("c:t")), "ret\rurn & <x> \xC3\xA4");
}

TEST(XmlPart, CopiesShareTextUntilEditedAndTheCacheStaysWithinItsLimit) {
  PartCache cache(3);
  XmlPart source;
  source.Load(&cache, "<r><v n=\"1\"/></r>", "book", "source.xml");
  std::vector<std::unique_ptr<XmlPart>> copies;
  for (int i = 0; i < 10; ++i) {
    copies.push_back(std::make_unique<XmlPart>());
    copies.back()->CopyFrom(&cache, source);
  }
  for (const auto& c : copies) {
    EXPECT_FALSE(c->parsed());
    EXPECT_EQ(c->Text().data(), source.Text().data());  // one text for all
  }
  // With ten copies and three slots, later edits release earlier copies, so the values 10 to 19
  // read below must have survived being written to text.
  for (size_t i = 0; i < copies.size(); ++i) {
    copies[i]->Edit().child("r").child("v").attribute("n").set_value(static_cast<int>(i + 10));
    EXPECT_LE(cache.parsed(), 3u);
  }
  for (size_t i = 0; i < copies.size(); ++i) {
    EXPECT_EQ(copies[i]->Read().child("r").child("v").attribute("n").as_int(), static_cast<int>(i + 10)) << i;
  }
  EXPECT_EQ(source.Read().child("r").child("v").attribute("n").as_int(), 1);
  // Parts going away, parsed or not, leave the cache.
  copies.erase(copies.begin() + 3, copies.end());
  for (const auto& c : copies) EXPECT_EQ(c->Read().child("r").child("v").attribute("n").as_int() >= 10, true);
  EXPECT_LE(cache.parsed(), 3u);
}

TEST(XmlPart, UntrustedMarkupIsStillChecked) {
  PartCache cache(2);
  XmlPart part;
  EXPECT_THROW(part.Load(&cache, "<a>", "book", "bad.xml"), Error);
  // This markup is well formed, unlike the unclosed element above, yet it is refused too.
  EXPECT_THROW(part.Load(&cache, "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "book", "bad.xml"), Error);
  EXPECT_THROW(part.Read(), Error);  // nothing was loaded
}

}  // namespace
}  // namespace brenlow::xlsx
