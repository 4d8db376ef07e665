// Templates are untrusted input: every damaged package gives a clear error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <set>

#include "brenlow/xlsx.h"
#include "platform/xlsx/fixture.h"
#include "package.h"

namespace brenlow::xlsx {
namespace {

using testing::FixtureBytes;
using testing::FixtureParts;
using testing::Pack;

// The error of opening `bytes`, or "" when it opens.
std::string OpenError(const std::string& bytes) {
  // The error number is checked here for every caller, so a test built on this helper compares
  // only the description. An exception of another type is not caught and fails the test by itself.
  try {
    // The name given here stands in front of messages about the package, and the content type test
    // expects it as "t.xlt: ".
    Workbook::OpenBytes(bytes, "t.xlt");
  } catch (const Error& e) {
    // EXPECT rather than ASSERT, because ASSERT cannot return from a function that has a value to
    // give back.
    EXPECT_EQ(e.number(), errc::kSpreadsheetRefused);
    return e.description();
  }
  return "";
}

// Assigning through the map either replaces a fixture part or adds a new one. The keys compare
// byte by byte, so a name in another letter case is added beside the fixture's own part, which the
// letter case tests below rely on.
std::string WithPart(const std::string& name, const std::string& data) {
  auto parts = FixtureParts();
  parts[name] = data;
  return Pack(parts);
}

// Erasing a name that the fixture does not hold does nothing. The package would then open, and the
// caller's search for a message in "" would fail.
std::string WithoutPart(const std::string& name) {
  auto parts = FixtureParts();
  parts.erase(name);
  return Pack(parts);
}

TEST(DamagedPackages, EachGivesAClearError) {
  const std::string good = FixtureBytes();
  std::string legacy("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  legacy.append(4096, '\0');
  // The expected message is about the DOCTYPE itself, so the case does not depend on whether the
  // file the entity points at exists or can be read.
  const std::string doctype =
      "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>&x;</t></si></sst>";
  // `says` is a piece of the expected description, not the whole of it; `what` only labels a
  // failure.
  struct Case {
    const char* what;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"empty file", "", "not a zip package"},
      {"not a zip", "just some text, not a workbook at all", "not a zip package"},
      {"truncated", good.substr(0, good.size() / 2), "zip package"},
      {"truncated central directory", good.substr(0, good.size() - 10), "zip package"},
      {"legacy binary", legacy, "libreoffice --headless --convert-to xlsx"},
      {"no workbook part", WithoutPart("xl/workbook.xml"), "no workbook part"},
      {"no content types", WithoutPart("[Content_Types].xml"), "[Content_Types].xml is missing"},
      {"no sheet part", WithoutPart("xl/worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml is missing"},
      {"no chart part", WithoutPart("xl/charts/chart2.xml"), "xl/charts/chart2.xml is missing"},
      {"DOCTYPE with an external entity", WithPart("xl/sharedStrings.xml", doctype), "DOCTYPE"},
      {"broken XML", WithPart("xl/worksheets/sheet1.xml", "<worksheet><sheetData>"), "not well-formed"},
      {"a second root", WithPart("docProps/app.xml", "<Properties/><Properties/>"),
       "docProps/app.xml is not well-formed XML (a second element beside its root)"},
      {"bad cell reference",
       WithPart("xl/worksheets/sheet2.xml",
                "<worksheet><sheetData><row r=\"1\"><c r=\"ZZZZ1\"><v>1</v></c></row></sheetData></worksheet>"),
       "bad cell reference"},
      {"missing shared string",
       WithPart("xl/worksheets/sheet2.xml",
                "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>99</v></c></row></sheetData></worksheet>"),
       "missing shared string"},
  };
  for (const Case& c : cases) {
    std::string err = OpenError(c.bytes);
    // A damaged package that opens fails here as well: its error is "", and no non-empty text is
    // found in that.
    EXPECT_NE(err.find(c.says), std::string::npos) << c.what << ": " << err;
  }
  // The untouched fixture has to open, otherwise the refusals above could come from the fixture
  // and not from the damage done to it.
  EXPECT_EQ(OpenError(good), "");
}

TEST(DamagedPackages, EveryXmlPartIsCheckedThoughTheEngineDoesNotReadIt) {
  const std::string doctype =
      "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>";
  // Adds the part together with an Override that gives its content type, so a part such as
  // custom.dat, whose name does not end in .xml, is XML by its declared type alone.
  auto typed = [&](const std::string& part, const std::string& type) {
    auto parts = FixtureParts();
    parts[part] = doctype;
    std::string& types = parts["[Content_Types].xml"];
    // The entry goes just in front of the closing tag. Were the tag not there, rfind would give
    // npos and insert would throw std::out_of_range.
    types.insert(types.rfind("</Types>"), "<Override PartName=\"/" + part + "\" ContentType=\"" + type + "\"/>");
    return Pack(parts);
  };
  struct Case {
    const char* part;
    std::string bytes;
    const char* says;  // "": opens
  } cases[] = {
      {"docProps/core.xml", WithPart("docProps/core.xml", doctype), "DOCTYPE"},
      {"xl/x/DATA.XML", WithPart("xl/x/DATA.XML", doctype), "DOCTYPE"},
      {"xl/x/_rels/p.bin.rels", WithPart("xl/x/_rels/p.bin.rels", doctype), "DOCTYPE"},
      {"xl/x/custom.dat", typed("xl/x/custom.dat", "application/vnd.example.custom+xml"), "DOCTYPE"},
      {"docProps/app.xml", WithPart("docProps/app.xml", "<Properties><x></Properties>"), "not well-formed"},
      // Bytes of no XML type are no XML, whatever they hold.
      {"xl/media/x.bin", WithPart("xl/media/x.bin", doctype), ""},
  };
  for (const Case& c : cases) {
    const std::string err = OpenError(c.bytes);
    // The empty `says` needs a branch of its own: find("") succeeds at position 0 of whatever
    // string it searches, so the checks below would pass for a refused package too.
    if (*c.says == '\0') {
      EXPECT_EQ(err, "") << c.part;
      continue;
    }
    EXPECT_NE(err.find(c.says), std::string::npos) << c.part << ": " << err;
    // With many parts in a package the message helps only if it names the damaged one, spelled as
    // the package spells it, for example xl/x/DATA.XML.
    EXPECT_NE(err.find(c.part), std::string::npos) << c.part << ": " << err;
  }
}

// A FIFO named as a template must be refused without waiting for a writer.
// Should the open block anyway, the test opens the writing end to set it
// free and fails, so a regression fails fast instead of hanging the run.
TEST(DamagedPackages, AFifoIsRefusedWithoutBlocking) {
  // The process id in the name keeps test runs that share a temporary directory from using each
  // other's FIFO.
  const std::string fifo = (std::filesystem::path(::testing::TempDir()) /
                            ("template-fifo-" + std::to_string(getpid()) + ".xltx")).string();
  // A file left by an earlier run under the same process id would make mkfifo fail with EEXIST.
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // std::launch::async is needed: a deferred task would run only at get(), in this thread, where
  // nothing could release a blocked open. Capturing `fifo` by reference holds because get() is
  // called before the string goes out of scope.
  auto opening = std::async(std::launch::async, [&fifo]() -> std::string {
    try {
      Workbook::Open(fifo);
    } catch (const Error& e) {
      return e.description();
    }
    return "";
  });
  // Two seconds is the bound for "did not block"; a refusal that does not wait for a writer ends
  // well within it.
  const bool quick = opening.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  if (!quick) {
    // A nonblocking open for writing succeeds only while a reader has the FIFO open or waits in
    // its open, and that releases the waiting reader. With no reader it fails at once with ENXIO,
    // so this thread cannot hang in its turn.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    // Closing the only writer gives the reader an end of file, so a read that follows its open
    // ends too.
    if (writer >= 0) close(writer);
  }
  // Waits for the task to end, so the FIFO is removed only when the other thread is done with its
  // path.
  const std::string err = opening.get();
  unlink(fifo.c_str());
  EXPECT_TRUE(quick) << "opening the FIFO blocked";
  EXPECT_NE(err.find(fifo + ": not a regular file"), std::string::npos) << err;
}

TEST(DamagedPackages, SheetDamageIsRefusedAtOpenNamingThePart) {
  // Puts the columns in front of the sheet data, in the order the format asks for; either text may
  // be empty.
  auto sheet = [](const std::string& cols, const std::string& rows) {
    return "<worksheet>" + cols + "<sheetData>" + rows + "</sheetData></worksheet>";
  };
  // The cases lie just past a limit where there is one: column 16385 after the last column 16384,
  // and a formula of 1 + 8192 = 8193 characters. Style 4000000000 is too large for a signed 32-bit
  // integer, and the message must still show it unchanged.
  struct Case {
    const char* what;
    std::string xml;
    const char* says;
  } cases[] = {
      {"cell style", sheet("", "<row r=\"1\"><c r=\"A1\" s=\"99\"><v>1</v></c></row>"), "style 99"},
      {"row style", sheet("", "<row r=\"1\" s=\"4000000000\" customFormat=\"1\"/>"), "style 4000000000"},
      {"column style", sheet("<cols><col min=\"1\" max=\"2\" style=\"99\"/></cols>", ""), "style 99"},
      {"column range past the sheet", sheet("<cols><col min=\"1\" max=\"16385\" style=\"1\"/></cols>", ""),
       "outside the sheet"},
      {"column range backwards", sheet("<cols><col min=\"3\" max=\"2\" style=\"1\"/></cols>", ""),
       "outside the sheet"},
      {"formula too long", sheet("", "<row r=\"1\"><c r=\"A1\"><f>1" + std::string(8192, '1') + "</f></c></row>"),
       "longer than 8192"},
      // Each B1 grows to B10 in A10, past the limit.
      {"shared formula too long once shifted",
       sheet("", "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A10\" si=\"0\">" +
                     [] {
                       // The text starts at 2 characters and gains 3 a turn, so after 2730 turns
                       // it is 2 + 3 * 2730 = 8192 long, exactly the limit. The formula as written
                       // in A1 is therefore accepted.
                       std::string f = "B1";
                       while (f.size() + 3 <= 8192) f += "+B1";
                       // It holds 2731 references. Nine rows further down, in A10, each is one
                       // character longer, which makes 8192 + 2731 = 10923 characters, so only the
                       // shifted formula breaks the limit.
                       return f;
                     }() +
                     "</f></c></row><row r=\"10\"><c r=\"A10\"><f t=\"shared\" si=\"0\"/></c></row>"),
       "longer than 8192"},
  };
  for (const Case& c : cases) {
    // The damaged sheet takes the place of the fixture's second sheet, and the message must name
    // that part.
    const std::string err = OpenError(WithPart("xl/worksheets/sheet2.xml", c.xml));
    EXPECT_NE(err.find(c.says), std::string::npos) << c.what << ": " << err;
    EXPECT_NE(err.find("xl/worksheets/sheet2.xml"), std::string::npos) << c.what << ": " << err;
  }
  // At the limits the sheet opens.
  const std::string fits =
      sheet("<cols><col min=\"1\" max=\"16384\" style=\"1\"/></cols>",
            "<row r=\"1\"><c r=\"A1\"><f>" + std::string(8192, '1') + "</f></c></row>");
  // Column 16384 and a formula of 8192 characters are the last values allowed, so this fails if
  // either limit is moved inward by one.
  EXPECT_EQ(OpenError(WithPart("xl/worksheets/sheet2.xml", fits)), "");
}

TEST(DamagedPackages, EntriesNamedOutsideThePackageOrInOtherThanCanonicalFormAreRefused) {
  // The names cover parent folders, absolute paths, drive letters, backslashes, "." segments and
  // empty segments. Some, like ./xl/workbook.xml, stay inside the package but are a second
  // spelling of a name, and are refused for that.
  const std::string names[] = {"../../evil.xml", "xl/../../evil.xml", "xl/media/..", "/etc/evil.xml",
                               "C:\\evil.xml", "xl\\evil.xml", "C:evil.xml", "./xl/workbook.xml", "xl//x.xml",
                               "xl/./x.xml", "xl/media//"};
  for (const std::string& name : names) {
    std::string err = OpenError(WithPart(name, "<x/>"));
    EXPECT_NE(err.find("unsafe or not in its canonical form: " + name), std::string::npos) << name << ": " << err;
  }
  // The explicit length of 16 keeps the NUL and the ".txt" after it; without it the string would
  // end at xl/evil.xml, an ordinary name that is not refused for its form.
  EXPECT_NE(OpenError(WithPart(std::string("xl/evil.xml\0.txt", 16), "<x/>")).find("unsafe name (it holds a NUL)"),
            std::string::npos);
  // Dots inside a name are no parent folder.
  EXPECT_EQ(OpenError(WithPart("xl/media/a..b.bin", "x")), "");
}

// A template is untrusted, and whatever its relationships point at a saved
// workbook would point at too: each is refused, naming the part and target.
TEST(DamagedPackages, RelationshipsThatReachOutsideThePackageAreRefused) {
  // `mode` is pasted right behind the quote that closes the target, so it has to bring its own
  // leading blank. `rels_part` must be a part of the fixture: for another name the map would give
  // an empty text, and the insert at npos would throw.
  auto with_rel = [](const std::string& rels_part, const std::string& target, const std::string& mode) {
    auto parts = FixtureParts();
    std::string& rels = parts[rels_part];
    rels.insert(rels.rfind("</Relationships>"), "<Relationship Id=\"rId99\" Type=\"http://example.com/x\" Target=\"" +
                                                    target + "\"" + mode + "/>");
    return Pack(parts);
  };
  const std::string external = " TargetMode=\"External\"";
  // Targets count from the folder of the part that owns the relationships: ../styles.xml of a
  // sheet in xl/worksheets is xl/styles.xml and opens, while ../../../../x of the workbook in xl
  // climbs above the root. A TargetMode of "Other" is treated as external, "Internal" is not.
  struct Case {
    const char* rels_part;
    const char* target;
    std::string mode;
    const char* says;  // "": opens
  } cases[] = {
      {"xl/_rels/workbook.xml.rels", "../../../../x", "", "a target that leaves the package"},
      {"xl/_rels/workbook.xml.rels", "/etc/passwd", "", "a target that names no part of the package"},
      {"xl/_rels/workbook.xml.rels", "file:///etc/passwd", external, "an external target"},
      {"xl/_rels/workbook.xml.rels", "http://example.com/x", external, "an external target"},
      {"xl/_rels/workbook.xml.rels", "styles.xml", " TargetMode=\"Other\"", "an external target"},
      {"xl/drawings/_rels/drawing1.xml.rels", "http://example.com/x.png", "", "a target outside the package"},
      {"xl/worksheets/_rels/sheet1.xml.rels", "..\\..\\x", "", "a target outside the package"},
      {"_rels/.rels", "//host/share/x", "", "a target outside the package"},
      {"_rels/.rels", "", "", "an empty target"},
      // Targets inside the package open, relative or absolute.
      {"xl/worksheets/_rels/sheet1.xml.rels", "../styles.xml", "", ""},
      {"xl/drawings/_rels/drawing1.xml.rels", "/xl/styles.xml", " TargetMode=\"Internal\"", ""},
  };
  for (const Case& c : cases) {
    const std::string err = OpenError(with_rel(c.rels_part, c.target, c.mode));
    if (*c.says == '\0') {
      EXPECT_EQ(err, "") << c.target;
      continue;
    }
    // The whole phrase is compared, so the message must give the part, the reason and the target
    // exactly as written in the package, in this order.
    EXPECT_NE(err.find(std::string("the relationships part ") + c.rels_part + " has " + c.says + ", " + c.target),
              std::string::npos)
        << c.target << ": " << err;
  }
}

// The format compares part names without regard to case, the engine looks
// them up as written: a part reached under another spelling of its name
// would be taken for missing, and its relationships written twice.
TEST(DamagedPackages, PartsReachedInOtherLetterCaseAreRefused) {
  auto parts = FixtureParts();
  parts["XL/DRAWINGS/_RELS/DRAWING1.XML.RELS"] = parts["xl/drawings/_rels/drawing1.xml.rels"];
  // The lower-case entry has to go. With both spellings in the package the two names would differ
  // only in letter case, which is refused with a different message.
  parts.erase("xl/drawings/_rels/drawing1.xml.rels");
  EXPECT_NE(OpenError(Pack(parts)).find("the relationships part XL/DRAWINGS/_RELS/DRAWING1.XML.RELS is named in other "
                                        "letter case than its part xl/drawings/drawing1.xml"),
            std::string::npos)
      << OpenError(Pack(parts));
  // Starts again from a fresh fixture, so the second half tests the spelling of a target alone,
  // with each part under its usual name.
  parts = FixtureParts();
  std::string& rels = parts["xl/drawings/_rels/drawing1.xml.rels"];
  // 20 is the length of ../charts/chart1.xml, so exactly the old target is replaced. The part
  // itself keeps its lower-case name.
  rels.replace(rels.find("../charts/chart1.xml"), 20, "../Charts/Chart1.xml");
  EXPECT_NE(OpenError(Pack(parts)).find("the relationships part xl/drawings/_rels/drawing1.xml.rels has a target in "
                                        "other letter case than its part xl/charts/chart1.xml, ../Charts/Chart1.xml"),
            std::string::npos)
      << OpenError(Pack(parts));
}

// Readers pick different entries of a part named twice (the engine kept the
// last, openpyxl the first), so the saved workbook would be another one to
// each of them.
TEST(DamagedPackages, ContentTypesThatNameAPartTwiceOrNotCanonicallyAreRefused) {
  // The entry goes in front of the first Override, so for the workbook part the fixture's own
  // entry is the second of the pair. The expected message has the lower-case spelling even when
  // the added entry is written /XL/Workbook.xml.
  auto with_type = [](const std::string& entry) {
    auto parts = FixtureParts();
    std::string& types = parts["[Content_Types].xml"];
    types.insert(types.find("<Override"), entry);
    return Pack(parts);
  };
  const std::string sheet_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
  struct Case {
    std::string entry;
    const char* says;
  } cases[] = {
      {"<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + sheet_type + "\"/>",
       "names the part /xl/workbook.xml twice"},
      {"<Override PartName=\"/XL/Workbook.xml\" ContentType=\"" + sheet_type + "\"/>",
       "names the part /xl/workbook.xml twice"},
      {"<Default Extension=\"XML\" ContentType=\"text/plain\"/>", "names the extension XML twice"},
      {"<Override PartName=\"xl/x.xml\" ContentType=\"" + sheet_type + "\"/>", "names a part as xl/x.xml, which is not"},
      {"<Override PartName=\"/xl//x.xml\" ContentType=\"" + sheet_type + "\"/>", "names a part as /xl//x.xml, which is not"},
      {"<Override PartName=\"/./xl/x.xml\" ContentType=\"" + sheet_type + "\"/>", "names a part as /./xl/x.xml, which is not"},
  };
  for (const Case& c : cases) {
    const std::string err = OpenError(with_type(c.entry));
    // Includes the name of the opened file, so this also checks that the message says which
    // workbook is refused.
    EXPECT_NE(err.find(std::string("t.xlt: [Content_Types].xml ") + c.says), std::string::npos) << c.entry << ": " << err;
  }
}

TEST(DamagedPackages, PartNamesThatDifferOnlyInCaseAreRefused) {
  // Each name folds to that of a part the fixture already has, so the package holds both
  // spellings. The content types part and a relationships part are among them, as the rule is not
  // only for sheets.
  const std::string names[] = {"XL/Worksheets/Sheet1.xml", "xl/worksheets/SHEET2.XML", "[content_types].xml",
                               "xl/_rels/Workbook.xml.rels"};
  for (const std::string& name : names) {
    const std::string err = OpenError(WithPart(name, "<x/>"));
    EXPECT_NE(err.find("differ only in letter case"), std::string::npos) << name << ": " << err;
    EXPECT_NE(err.find(name), std::string::npos) << name << ": " << err;
  }
}

TEST(DamagedPackages, ZipBombsAreCapped) {
  // One part that inflates beyond the cap of a part.
  std::string bomb = WithPart("xl/media/big.bin", std::string(kMaxPartBytes + 1, '\0'));
  // The package itself stays below 1 MiB because the zeros deflate to almost nothing, so the
  // refusal can only be about the inflated size.
  EXPECT_LT(bomb.size(), 1u << 20);
  EXPECT_NE(OpenError(bomb).find("size limit"), std::string::npos);

  // Parts under the cap each, over the cap together.
  auto parts = FixtureParts();
  // Each part is one byte under its own cap, so only the sum can be refused. This needs five such
  // parts to exceed kMaxTotalBytes; if that cap is raised beyond them, the count here has to grow
  // with it.
  for (int i = 0; i < 5; ++i) parts["xl/media/p" + std::to_string(i) + ".bin"] = std::string(kMaxPartBytes - 1, '\0');
  EXPECT_NE(OpenError(Pack(parts)).find("size limit"), std::string::npos);

  // Too many entries.
  parts = FixtureParts();
  // The loop includes kMaxEntries, so it adds one part more than the cap allows even without
  // counting the fixture's own parts. They are empty, which keeps the size caps out of play.
  for (uint64_t i = 0; i <= kMaxEntries; ++i) parts["e/" + std::to_string(i)] = "";
  EXPECT_NE(OpenError(Pack(parts)).find("too many entries"), std::string::npos);
}

TEST(DamagedPackages, ADeclaredSizeThatLiesIsCaught) {
  // Patch the central directory so that a part claims fewer bytes than it
  // inflates to.
  std::string bytes = WithPart("xl/media/x.bin", std::string(1000, 'x'));
  // A zip package has each name twice, in the entry's local header and in the central directory at
  // the end. The last match is the one in the directory.
  auto pos = bytes.rfind("xl/media/x.bin");
  ASSERT_NE(pos, std::string::npos);
  // The fixed part of a directory entry is 46 bytes long and the name follows it directly.
  size_t header = pos - 46;  // central directory entry start
  // Checks the entry's signature before anything is patched, so a change in the layout stops the
  // test here instead of corrupting some other byte.
  ASSERT_EQ(bytes.substr(header, 4), std::string("PK\x01\x02", 4));
  // The uncompressed size is a little-endian field of four bytes at offset 24. 1000 is E8 03 00
  // 00, so setting the two low bytes to 10 and 0 makes it 10.
  bytes[header + 24] = 10;  // uncompressed size: 10
  bytes[header + 25] = 0;
  // Any description will do: the point is that the package is refused with an Error, not which
  // check notices it.
  EXPECT_NE(OpenError(bytes), "");
}

// The cell has no type attribute and is therefore read as a number. The value goes into the XML
// unescaped, so it must not contain markup characters.
std::string NumbersSheet(const std::string& value) {
  return "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>" + value +
         "</v></c></row></sheetData></worksheet>";
}

// Makes a decimal-comma locale the process's numeric locale (built into the
// build tree when the machine has none); false when there is no way to.
bool UseDecimalCommaLocale() {
  namespace fs = std::filesystem;
  // On success the locale stays set for the whole process, so a caller that gets true has to set
  // LC_NUMERIC back.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
  const fs::path dir = fs::path(BRENLOW_BINARY_DIR) / "test-locales";
  const fs::path target = dir / "de_DE.UTF-8";
  std::error_code ec;
  // A locale built by an earlier run is used again, so localedef runs at most once for a build
  // tree as long as it succeeds.
  if (!fs::exists(target)) {
    fs::create_directories(dir, ec);
    // The locale is built under a name of this process and then renamed into place, so another
    // test process never finds a half-written one. If that process was first, the rename fails,
    // its error is ignored and the locale already there is used.
    const fs::path scratch = dir / ("xlsx-" + std::to_string(getpid()));
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + scratch.string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) fs::rename(scratch, target, ec);
    fs::remove_all(scratch, ec);
  }
  // The C library searches LOCPATH when setlocale is called, so it must be set before that call.
  // It is removed right afterwards so that later locale lookups search the usual places.
  setenv("LOCPATH", dir.c_str(), 1);
  const bool ok = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  unsetenv("LOCPATH");
  return ok;
}

TEST(CellNumbers, WholeTextMustBeOneNumber) {
  // Blanks around the number and a leading plus are accepted. A number followed by anything else,
  // a decimal comma, hexadecimal, and the words inf and nan are not, though strtod would take
  // several of these.
  struct Case {
    const char* text;
    double value;  // NaN: refused
  } cases[] = {{"2.5", 2.5},   {"-1E-3", -0.001}, {" 7 ", 7},   {"+4", 4},    {"1.5abc", NAN},
               {"1,5", NAN},   {"1.5 2", NAN},    {"inf", NAN}, {"nan", NAN}, {"+-1", NAN},
               {"0x10", NAN}};
  for (const Case& c : cases) {
    const std::string bytes = WithPart("xl/worksheets/sheet2.xml", NumbersSheet(c.text));
    // NaN is not equal to itself, so the marker for "refused" has to be found with isnan and not
    // by comparison.
    if (std::isnan(c.value)) {
      EXPECT_NE(OpenError(bytes).find("number that cannot be read"), std::string::npos) << c.text;
    } else {
      // Sheets count from 0 here, so sheet(1) is the replaced sheet2.xml, while rows and columns
      // count from 1.
      EXPECT_EQ(Workbook::OpenBytes(bytes, "t.xlsx")->sheet(1).GetCell(1, 1), CellValue::Number(c.value)) << c.text;
    }
  }
}

TEST(CellNumbers, TheProcessLocaleChangesNothing) {
  if (!UseDecimalCommaLocale()) GTEST_SKIP() << "no decimal-comma locale can be made here";
  const std::string point = WithPart("xl/worksheets/sheet2.xml", NumbersSheet("2.75"));
  const std::string comma = WithPart("xl/worksheets/sheet2.xml", NumbersSheet("2,75"));
  std::string point_error, read;
  double value = 0;
  try {
    // A reader that followed the locale would stop at the point and see 2 instead of 2.75. The
    // error is kept apart from the value, so a refusal shows its message and not just a 0.
    value = Workbook::OpenBytes(point, "t.xlsx")->sheet(1).GetCell(1, 1).number;
  } catch (const Error& e) {
    point_error = e.description();
  }
  // The opposite direction: under this locale strtod would take "2,75" as a whole number text, yet
  // it must be refused as it is under any other.
  read = OpenError(comma);
  // The locale belongs to the process, so it is put back once both packages are read; the tests
  // that follow would otherwise run with a decimal comma.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(point_error, "");
  EXPECT_EQ(value, 2.75);
  EXPECT_NE(read.find("number that cannot be read"), std::string::npos);
}

}  // namespace
}  // namespace brenlow::xlsx

namespace brenlow::xlsx {
namespace {

TEST(DamagedPackages, ACraftedChainOfRelatedPartsIsRefusedOnCopy) {
  auto parts = testing::FixtureParts();
  auto rels = [](const std::string& target) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"http://example.com/x\" Target=\"" + target + "\"/></Relationships>";
  };
  // Hangs the chain on the second sheet: ../x/p0.bin from xl/worksheets is xl/x/p0.bin. The copy
  // below therefore takes sheet 1, counted from 0.
  parts["xl/worksheets/_rels/sheet2.xml.rels"] = rels("../x/p0.bin");
  for (int i = 0; i < 1000; ++i) {
    parts["xl/x/p" + std::to_string(i) + ".bin"] = "x";
    // Each part names the next one as its only relation, so copying the sheet with its related
    // parts has to follow them one level deeper each time. Opening does not refuse the chain; only
    // the copy does.
    parts["xl/x/_rels/p" + std::to_string(i) + ".bin.rels"] = rels("p" + std::to_string(i + 1) + ".bin");
  }
  auto wb = Workbook::OpenBytes(testing::Pack(parts), "chain.xlsx");
  // Saving must give the same bytes for the same workbook, since the comparison after the failed
  // copy is made on whole packages.
  const std::string before = wb->SaveToBytes();
  try {
    wb->CopySheet(1, 0, "Copy");
    // FAIL returns from the test and throws nothing, so the handler below does not swallow it.
    FAIL() << "copied a 1000-part chain";
  } catch (const Error& e) {
    EXPECT_NE(e.description().find("nest too deeply"), std::string::npos) << e.description();
  }
  // The failed copy left nothing behind: the saved package holds no copies.
  EXPECT_EQ(wb->SaveToBytes(), before);
  EXPECT_EQ(wb->SheetCount(), 2);
  auto back = Workbook::OpenBytes(wb->SaveToBytes(), "saved");
  EXPECT_EQ(back->SheetCount(), 2);
  size_t copies = 0;
  for (const ZipEntry& e : ReadZip(wb->SaveToBytes(), "saved", {kMaxPartBytes, kMaxTotalBytes, kMaxEntries})) {
    // The prefix leaves out the relationships parts, which lie in xl/x/_rels, and counts only the
    // parts of the chain and whatever was copied next to them under such a name.
    if (e.name.rfind("xl/x/p", 0) == 0) ++copies;
  }
  EXPECT_EQ(copies, 1000u);  // the chain as it was, no partial copy
}

}  // namespace
}  // namespace brenlow::xlsx

namespace brenlow::xlsx {
namespace {

// The names of a saved package, folded, each once.
void ExpectEachNameOnce(const std::string& saved) {
  std::set<std::string> seen;
  for (const std::string& name : testing::PartNames(saved)) {
    // insert gives false when the folded name is already in the set, so two entries that differ
    // only in letter case count as the same name here.
    EXPECT_TRUE(seen.insert(FoldName(name)).second) << name << " is written twice";
  }
}

TEST(NewPartNames, ANameTakenByAStrayPartOrItsRelationshipsIsSkipped) {
  auto parts = testing::FixtureParts();
  const std::string stray_rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://example.com/link\" Target=\"../styles.xml\"/>"
      "</Relationships>";
  // Relationships of a part not there yet, and a part named in other case.
  parts["xl/worksheets/_rels/sheet3.xml.rels"] = stray_rels;
  // The fixture's sheets are sheet1.xml and sheet2.xml, so 3 and 4 are the next numbers. The first
  // has only stray relationships and the second only another spelling, and neither may be given to
  // a copy.
  parts["XL/Worksheets/Sheet4.xml"] = "<x/>";
  auto wb = Workbook::OpenBytes(testing::Pack(parts), "stray.xlsx");
  // Two copies are made so that both taken numbers come into play. Copied under the name
  // sheet3.xml, a sheet would inherit relationships that are not its own or write that part a
  // second time.
  wb->CopySheet(0, 0, "Copy 1");
  wb->CopySheet(0, 0, "Copy 2");
  wb->sheet(0).SetCell(1, 1, CellValue::Text("new text"));
  const std::string saved = wb->SaveToBytes();
  ExpectEachNameOnce(saved);
  // The stray parts must come out byte for byte as they went in: skipping a name means neither
  // overwriting nor dropping what holds it.
  EXPECT_EQ(testing::PartOf(saved, "xl/worksheets/_rels/sheet3.xml.rels"), stray_rels);
  EXPECT_EQ(testing::PartOf(saved, "XL/Worksheets/Sheet4.xml"), "<x/>");
  auto back = Workbook::OpenBytes(saved, "saved");
  EXPECT_EQ(back->SheetCount(), 4);
  EXPECT_EQ(back->sheet(0).GetCell(1, 1), CellValue::Text("new text"));
}

TEST(NewPartNames, TheZipWriterRefusesASecondEntryOfAName) {
  ZipWriter zip;
  zip.Add("xl/a.xml", "<a/>");
  // The second entry has the same name but other content, so the writer has to refuse by name and
  // cannot treat it as a harmless repeat.
  try {
    zip.Add("xl/a.xml", "<b/>");
    FAIL() << "wrote xl/a.xml twice";
  } catch (const Error& e) {
    EXPECT_NE(e.description().find("internal error"), std::string::npos) << e.description();
  }
}

}  // namespace
}  // namespace brenlow::xlsx

namespace brenlow::xlsx {
namespace {

TEST(LongPartNames, ACopyThatWouldOutgrowTheZipNameLengthIsRefused) {
  // A related part of a name as long as a zip entry holds: its copy's name
  // ("...1.bin") would not fit.
  const std::string dir = "xl/x/";
  // The folder, the filler and the 4 characters of ".bin" add up to exactly kMaxZipName, so the
  // original can be packed and opened, and one added digit is already too much.
  const std::string part = dir + std::string(kMaxZipName - dir.size() - 4, 'a') + ".bin";
  auto parts = testing::FixtureParts();
  parts[part] = "x";
  parts["xl/worksheets/_rels/sheet2.xml.rels"] =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://example.com/x\" Target=\"../x/" + part.substr(dir.size()) +
      "\"/></Relationships>";
  auto wb = Workbook::OpenBytes(testing::Pack(parts), "long.xlsx");
  try {
    wb->CopySheet(1, 0, "Copy");
    FAIL() << "copied a part into a name longer than a zip package holds";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errc::kSpreadsheetRefused);
    EXPECT_NE(e.description().find("longer than a zip package holds"), std::string::npos) << e.description();
  }
  // The refused copy must not leave the workbook unusable: it still saves, and the result opens
  // with its two sheets.
  EXPECT_EQ(Workbook::OpenBytes(wb->SaveToBytes(), "saved")->SheetCount(), 2);
}

TEST(LongPartNames, TheZipWriterRefusesANameItCannotHold) {
  ZipWriter zip;
  zip.Add(std::string(kMaxZipName, 'a'), "");
  // One character over the limit is refused, while the name of exactly kMaxZipName above is
  // accepted.
  EXPECT_THROW(zip.Add(std::string(kMaxZipName + 1, 'b'), ""), Error);
  // The refused name has left no trace in the writer: it can still be finished, and the package
  // holds the one accepted entry.
  EXPECT_EQ(ReadZip(zip.Finish(), "t", {kMaxPartBytes, kMaxTotalBytes, kMaxEntries}).size(), 1u);
}

}  // namespace
}  // namespace brenlow::xlsx

namespace brenlow::xlsx {
namespace {

// Keeps the usual size caps and sets an entry cap of 1,048,576, enough for the packages of up to
// 70,000 entries made below.
constexpr ReadLimits kManyEntries{kMaxPartBytes, kMaxTotalBytes, 1u << 20};

// Looks for the signature of the Zip64 end record anywhere in the bytes, without walking the
// package's structure.
bool HasZip64End(const std::string& package) { return package.find("PK\x06\x06") != std::string::npos; }

std::string PackageOf(uint32_t entries, std::string_view last_name = {}) {
  ZipWriter zip;
  // Adds entries - 1 numbered parts, leaving room for the last one. Writing i + 1 < entries avoids
  // the wrap-around that entries - 1 would have at 0; in that case the package still gets its last
  // entry.
  for (uint32_t i = 0; i + 1 < entries; ++i) zip.Add("e/" + std::to_string(i), std::to_string(i));
  zip.Add(last_name.empty() ? "e/last" : last_name, "last");
  return zip.Finish();
}

TEST(Zip64, OnlyAPackageOfTooManyEntriesForTheClassicCountGetsItsRecords) {
  // 65,535 is the classic count's all-ones, which sends readers to the
  // Zip64 end record: from there on the package needs one.
  for (const uint32_t entries : {1u, 65534u, 65535u, 70000u}) {
    const std::string package = PackageOf(entries);
    // 65,534 and 65,535 are the two sides of the boundary: the first must still be written without
    // the Zip64 records, the second with them.
    EXPECT_EQ(HasZip64End(package), entries >= 65535) << entries;
    const std::vector<ZipEntry> read = ReadZip(package, "t", kManyEntries);
    // ASSERT, because front() and back() below are undefined on an empty vector.
    ASSERT_EQ(read.size(), entries);
    // With a single entry the first is also the last one; otherwise the first is e/0, whose
    // content is its number.
    EXPECT_EQ(read.front().data, entries == 1 ? "last" : "0");
    EXPECT_EQ(read.back().name, "e/last");
    EXPECT_EQ(read.back().data, "last");
  }
}

TEST(Zip64, ANulInANamePastTheClassicCountIsFound) {
  // The name is the 65,536th: a directory walk that stopped at the classic
  // count would miss it, and libzip would cut the name at the NUL.
  const std::string package = PackageOf(65536, std::string_view("e/x\0y", 5));
  try {
    ReadZip(package, "t", kManyEntries);
    FAIL() << "read a name that holds a NUL";
  } catch (const Error& e) {
    EXPECT_NE(e.description().find("NUL"), std::string::npos) << e.description();
  }
}

// `package` with its end in Zip64 form, the classic fields all ones, as
// writers that always write Zip64 end their packages.
std::string WithZip64End(const std::string& package) {
  const size_t end = package.rfind("PK\x05\x06");
  // Reads a little-endian number, highest byte first. The cast to uint8_t matters where char is
  // signed: a byte such as 0xff would otherwise fill all the upper bits.
  auto get = [&](size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(package[at + static_cast<size_t>(i)]);
    return v;
  };
  auto put = [](std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  // In the classic end record the total count of entries is at offset 10, the size of the
  // directory at 12 and its offset at 16.
  const uint64_t count = get(end + 10, 2), size = get(end + 12, 4), offset = get(end + 16, 4);
  // Only the old end record is cut off. The entries and the directory stay where they were, so the
  // directory offset just read remains right.
  std::string out = package.substr(0, end);
  // Three records follow one another: the Zip64 end record, its locator and the classic end
  // record. 44 is the length of the first one after its size field: 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8.
  // The locator points at `end`, where the Zip64 record now begins. The widths matter as much as
  // the values, since one wrong width shifts all that follows.
  for (auto [v, bytes] : std::initializer_list<std::pair<uint64_t, int>>{
           {0x06064b50, 4}, {44, 8}, {45, 2}, {45, 2}, {0, 4}, {0, 4}, {count, 8}, {count, 8}, {size, 8},
           {offset, 8}, {0x07064b50, 4}, {0, 4}, {end, 8}, {1, 4}, {0x06054b50, 4}, {0, 4}, {0xffff, 2},
           {0xffff, 2}, {0xffffffff, 4}, {0xffffffff, 4}, {0, 2}}) {
    put(out, v, bytes);
  }
  return out;
}

TEST(Zip64, AWorkbookWhoseEndIsInZip64FormOpens) {
  auto wb = Workbook::OpenBytes(WithZip64End(FixtureBytes()), "zip64.xlsx");
  // The classic count is all ones here, so the sheets can be found only by way of the Zip64
  // records.
  EXPECT_EQ(wb->SheetCount(), 2);
  EXPECT_EQ(wb->sheet(0).name(), "Template");
  // Its names are still looked into.
  EXPECT_NE(OpenError(WithZip64End(WithPart(std::string("xl/a\0b.xml", 10), "<x/>"))).find("NUL"),
            std::string::npos);
}

// What libzip reads of each entry of `package`: name, size and compressed size.
struct Listed {
  std::string name;
  uint64_t size, compressed;
  friend bool operator==(const Listed&, const Listed&) = default;
};
std::vector<Listed> ListWithLibzip(const std::string& package) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller: libzip reads from `package` directly, which must live
  // until the archive is discarded.
  zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  // ZIP_CHECKCONS makes libzip compare the headers with each other, so a package whose records
  // disagree is not opened.
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  zip_error_fini(&error);
  if (!archive) {
    // An archive that opens takes over the source; after a failed open it still belongs to this
    // function and must be freed here.
    if (source) zip_source_free(source);
    ADD_FAILURE() << "libzip does not open the package";
    return {};
  }
  std::vector<Listed> listed;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    // Leaving the loop early gives a shorter list, which then differs from the one the test
    // expects.
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) break;
    // The name belongs to the archive, so it is copied into the std::string before zip_discard
    // releases it.
    listed.push_back({st.name, st.size, st.comp_size});
  }
  zip_discard(archive);
  return listed;
}

TEST(Zip64, SizesPastFourGigabytesGoIntoTheZip64Field) {
  // Parts made by hand: only the directory is read, so the deflated bytes
  // need not inflate to the size they claim.
  constexpr uint64_t kBig = (5ull << 30) + 7;
  ZipWriter zip;
  zip.Add("small.xml", "<a/>");
  // The size is 5 * 2^30 + 7 = 5,368,709,127. Cut to 32 bits it would read back as 1,073,741,831.
  zip.AddPacked(PackedPart{"wide.bin", 0, kBig, "x"});
  // 0xffffffff would fit into four bytes, but there it is the mark that sends readers to the Zip64
  // field, so this size has to go into that field too. The next part, one byte smaller, is the
  // largest the classic field can state.
  zip.AddPacked(PackedPart{"edge.bin", 0, 0xffffffffu, "x"});
  zip.AddPacked(PackedPart{"narrow.bin", 0, 0xfffffffeu, "x"});
  const std::string package = zip.Finish();
  // The sizes of single entries go into a field of each entry. The end record needs its Zip64 form
  // only for the count of entries or the size and place of the directory, all of them small here.
  EXPECT_FALSE(HasZip64End(package));
  // How far "<a/>" deflates is up to the compressor, so that one value is taken from the listing
  // itself; the other three parts hold the single byte "x".
  const std::vector<Listed> expected = {{"small.xml", 4, ListWithLibzip(package).at(0).compressed},
                                        {"wide.bin", kBig, 1},
                                        {"edge.bin", 0xffffffffu, 1},
                                        {"narrow.bin", 0xfffffffeu, 1}};
  EXPECT_EQ(ListWithLibzip(package), expected);
}

}  // namespace
}  // namespace brenlow::xlsx
