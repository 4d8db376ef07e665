// Any bytes as a workbook package. A package the engine opens must survive
// reading every cell, copying a sheet and a save, and the saved bytes must
// open again: a workbook the engine cannot read back is its own fault.
//
// Random bytes rarely survive the zip layer, so the mutator works on the
// package: it unpacks the input, changes one XML part (through libFuzzer's
// own byte mutations, or by dropping or doubling an element, or giving an
// attribute or a text an awkward value) or the entry table (an entry
// dropped, renamed, truncated, moved), and packs it again. Seeded with the
// templates and the demo exports (fuzz/make-corpus), its inputs reach the
// relationships, content types, sheets and charts behind the zip checks.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "brenlow/error.h"
#include "brenlow/xlsx.h"
#include "package.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

// One cell at the sheet's far corner makes the used area billions of cells;
// past this many the walk stops, so such a package costs no more than others.
constexpr int64_t kCellBudget = 1 << 20;

void ReadEveryCell(const brenlow::xlsx::Sheet& sheet) {
  int64_t read = 0;
  for (int32_t row = 1; row <= sheet.MaxRow() && read < kCellBudget; ++row) {
    for (int32_t col = 1; col <= sheet.MaxColumn() && read < kCellBudget; ++col, ++read) {
      sheet.GetCell(row, col);
    }
  }
  if (sheet.MaxRow() > 0) sheet.GetCell(sheet.MaxRow(), sheet.MaxColumn());
}

// ---- The package-aware mutator --------------------------------------------

using Rng = std::minstd_rand;

size_t Below(Rng& rng, size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng); }

// Values that the engine's readers of numbers, references, names and paths
// each have an edge at.
const char* const kAwkward[] = {"", "0", "-1", "1", "2", "65536", "2147483648", "99999999999999999999", "1e308",
                                "NaN", "A1", "XFD1048576", "XFE1", "A1048577", "A0", "Sheet1!A1", "'x'!A1", "#REF!",
                                "../x", "/xl/workbook.xml", "../../../etc/passwd", "http://example.com/", "&amp;",
                                "&#0;", "R1C1", "SUM(A1:A3)", "true", "hidden", "veryHidden", "shared", "array",
                                "rId1", "A1:XFD1048576", "$A$1:$B$2", "1:1048576", "External", "Template"};

std::string Awkward(Rng& rng) {
  if (Below(rng, 8) == 0) return std::string(1 + Below(rng, 9000), 'x');
  return kAwkward[Below(rng, std::size(kAwkward))];
}

// The end of the element without children (`<a .../>` or `<a ...>text</a>`)
// that starts at xml[at]; false when none starts there.
bool LeafElementAt(const std::string& xml, size_t at, size_t* end) {
  if (at + 1 >= xml.size() || xml[at + 1] == '/' || xml[at + 1] == '?' || xml[at + 1] == '!') return false;
  const size_t close = xml.find('>', at);
  if (close == std::string::npos) return false;
  if (xml[close - 1] == '/') {
    *end = close + 1;
    return true;
  }
  const size_t name_end = xml.find_first_of(" \t\r\n/>", at + 1);
  const std::string end_tag = "</" + xml.substr(at + 1, name_end - at - 1) + ">";
  const size_t next = xml.find('<', close);
  if (next == std::string::npos || xml.compare(next, end_tag.size(), end_tag) != 0) return false;
  *end = next + end_tag.size();
  return true;
}

// Positions of `what` in `s`, at most a few thousand of them.
std::vector<size_t> Find(const std::string& s, std::string_view what) {
  std::vector<size_t> at;
  for (size_t i = s.find(what); i != std::string::npos && at.size() < 4096; i = s.find(what, i + 1)) at.push_back(i);
  return at;
}

void MutateXml(Rng& rng, std::string& xml, size_t max_size) {
  switch (Below(rng, 5)) {
    case 0:
    case 1: {  // an element dropped or doubled
      const std::vector<size_t> starts = Find(xml, "<");
      for (int tries = 0; tries < 8 && !starts.empty(); ++tries) {
        const size_t at = starts[Below(rng, starts.size())];
        size_t end = 0;
        if (!LeafElementAt(xml, at, &end)) continue;
        const std::string element = xml.substr(at, end - at);
        if (Below(rng, 2) == 0) {
          xml.erase(at, end - at);
        } else {
          xml.insert(end, element);
        }
        return;
      }
      return;
    }
    case 2: {  // an attribute's value
      const std::vector<size_t> values = Find(xml, "=\"");
      if (values.empty()) return;
      const size_t at = values[Below(rng, values.size())] + 2;
      const size_t end = xml.find('"', at);
      if (end != std::string::npos) xml.replace(at, end - at, Awkward(rng));
      return;
    }
    case 3: {  // a text
      const std::vector<size_t> closes = Find(xml, ">");
      if (closes.empty()) return;
      const size_t at = closes[Below(rng, closes.size())] + 1;
      const size_t end = xml.find('<', at);
      if (end != std::string::npos && end > at) xml.replace(at, end - at, Awkward(rng));
      return;
    }
    default: {  // libFuzzer's own byte changes, inside the part
      const size_t size = xml.size();
      xml.resize(std::max(size, std::min(size * 2 + 64, max_size)));
      xml.resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(xml.data()), size, xml.size()));
      return;
    }
  }
}

std::string Renamed(Rng& rng, const std::string& name) {
  switch (Below(rng, 5)) {
    case 0: {
      std::string upper = name;
      for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      return upper;
    }
    case 1: return "./" + name;
    case 2: return name.substr(0, name.find('/') + 1) + "/" + name.substr(name.find('/') + 1);
    case 3: return name + ".bak";
    default: return "xl/" + name;
  }
}

void MutateEntries(Rng& rng, std::vector<brenlow::xlsx::ZipEntry>& entries) {
  const size_t i = Below(rng, entries.size());
  switch (Below(rng, 4)) {
    case 0: entries.erase(entries.begin() + static_cast<ptrdiff_t>(i)); return;
    case 1: entries[i].name = Renamed(rng, entries[i].name); return;
    case 2: entries[i].data.resize(Below(rng, entries[i].data.size() + 1)); return;
    default: std::swap(entries[i], entries[Below(rng, entries.size())]); return;
  }
}

bool IsXml(const std::string& name) {
  return name.ends_with(".xml") || name.ends_with(".rels");
}

// The entries packed again; empty when two share a name, which the writer
// refuses.
std::string Repack(const std::vector<brenlow::xlsx::ZipEntry>& entries) {
  try {
    brenlow::xlsx::ZipWriter zip(1);
    for (const auto& e : entries) zip.Add(e.name, e.data);
    return zip.Finish();
  } catch (const brenlow::Error&) {
    return {};
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  Rng rng(seed);
  std::vector<brenlow::xlsx::ZipEntry> entries;
  try {
    entries = brenlow::xlsx::ReadZip(std::string(reinterpret_cast<const char*>(data), size), "fuzz",
                                     {brenlow::xlsx::kMaxPartBytes, brenlow::xlsx::kMaxTotalBytes, 4096});
  } catch (const brenlow::Error&) {
  }
  if (entries.empty() || Below(rng, 16) == 0) return LLVMFuzzerMutate(data, size, max_size);
  std::vector<size_t> xml;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (IsXml(entries[i].name)) xml.push_back(i);
  }
  if (xml.empty() || Below(rng, 6) == 0) {
    MutateEntries(rng, entries);
  } else {
    MutateXml(rng, entries[xml[Below(rng, xml.size())]].data, max_size);
  }
  const std::string packed = Repack(entries);
  if (packed.empty() || packed.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  std::memcpy(data, packed.data(), packed.size());
  return packed.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using brenlow::xlsx::Workbook;
  std::unique_ptr<Workbook> book;
  try {
    book = Workbook::OpenBytes(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
  } catch (const brenlow::Error&) {
    return 0;  // refused with a reason: what a corrupt package should get
  }
  std::string saved;
  try {
    for (int32_t i = 0; i < book->SheetCount(); ++i) ReadEveryCell(book->sheet(i));
    if (book->SheetCount() > 0) book->CopySheet(0, book->SheetCount(), "Fuzz copy");
    saved = book->SaveToBytes();
  } catch (const brenlow::Error&) {
    return 0;
  }
  try {
    Workbook::OpenBytes(std::move(saved), "fuzz output");
  } catch (const brenlow::Error& e) {
    std::fprintf(stderr, "the engine cannot open its own output: %s\n", e.what());
    std::abort();
  }
  return 0;
}
