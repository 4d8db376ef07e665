// The save spread over threads: the same bytes for any pool size, and the
// parts and failures handed back in the order they were given.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "brenlow/xlsx.h"
#include "package.h"
#include "part_packer.h"
#include "sheet_parts.h"
#include "support/one_cpu.h"

namespace brenlow::xlsx {
namespace {

// The control chart template with copies that differ in cells, rows,
// merges and chart axes, as an export leaves them; the template sheet is
// hidden, so the first copy carries the selection.
// With `finish`, each copy is finished once written, as an export does.
std::unique_ptr<Workbook> ExportLikeWorkbook(bool finish = false) {
  auto wb = Workbook::Open(std::string(BRENLOW_SOURCE_DIR) + "/templates/Process Control Chart.xlt");
  for (int i = 0; i < 24; ++i) {
    Sheet& s = wb->CopySheet(0, wb->SheetCount(), "Param " + std::to_string(i));
    const int32_t index = wb->SheetCount() - 1;
    for (int32_t r = 42; r < 47; ++r) {
      for (int32_t c = 2; c <= 41; ++c) s.SetNumber(r, c, 74.0 + 0.001 * (r * 41 + c + i));
    }
    s.SetText(3, 3, "Parameter " + std::to_string(i));
    if (i % 3 == 0) wb->InsertRows(index, 47, 2);
    s.AddMerge(CellRange{60, 2, 60, 4 + i % 5});
    s.chart(0).SetValueAxisMaximum(80.0 + i);
    s.chart(1).SetValueAxisMinimum(0.01 * i);
    if (finish) wb->FinishSheet(index);
  }
  wb->SetHidden(0, true);
  return wb;
}

TEST(ParallelSave, TheFileIsTheSameByteForByteForAnyPoolSize) {
  auto wb = ExportLikeWorkbook();
  const std::string one = wb->SaveToBytes(SaveOptions{1});
  ASSERT_GT(ReadZip(one, "saved", {kMaxPartBytes, kMaxTotalBytes, kMaxEntries}).size(), 24u * 4);
  for (int32_t threads : {2, 8, 0}) {
    EXPECT_TRUE(wb->SaveToBytes(SaveOptions{threads}) == one) << threads << " threads";
  }
  // And reads back as what was written.
  auto back = Workbook::OpenBytes(one, "saved");
  ASSERT_EQ(back->SheetCount(), 25);
  EXPECT_EQ(back->sheet(24).GetCell(3, 3), CellValue::Text("Parameter 23"));
  EXPECT_EQ(back->sheet(24).chart(0).ValueAxis().maximum, 103.0);
}

// Sheets finished as they are written save to the same bytes as the same
// workbook saved whole, with any number of packing threads: the first
// visible one, packed before it was known to be the selected sheet, is
// framed anew. A second save writes the same again.
TEST(FinishedSheets, SaveToTheSameBytesAsSheetsKeptWhole) {
  const std::string whole = ExportLikeWorkbook()->SaveToBytes(SaveOptions{1});
  for (const char* threads : {"1", "2", "8"}) {
    ASSERT_EQ(setenv("BRENLOW_SAVE_THREADS", threads, 1), 0);
    auto wb = ExportLikeWorkbook(/*finish=*/true);
    EXPECT_TRUE(wb->SaveToBytes() == whole) << threads << " threads";
    EXPECT_TRUE(wb->SaveToBytes(SaveOptions{2}) == whole) << threads << " threads, saved again";
  }
  unsetenv("BRENLOW_SAVE_THREADS");
}

// A process pinned to fewer cores packs on no more threads than it has
// cores, the calling thread alone on one.
TEST(FinishedSheets, PackOnNoMoreThreadsThanTheProcessHasCores) {
  for (const int cores : {1, 2}) {
    const test::OnOneCpu pinned(cores);
    ASSERT_TRUE(pinned.ok());
    EXPECT_EQ(SaveThreads({}), std::min(cores, static_cast<int>(std::thread::hardware_concurrency())));
  }
}

TEST(FinishedSheets, RefuseWhatWouldReadOrChangeTheirContent) {
  auto wb = ExportLikeWorkbook(/*finish=*/true);
  Sheet& done = wb->sheet(5);
  const std::string name = done.name();
  auto refused = [](auto&& call) {
    try {
      call();
    } catch (const Error& e) {
      return e.number() == errc::kSpreadsheetRefused && e.description().find("was finished") != std::string::npos;
    }
    return false;
  };
  EXPECT_TRUE(refused([&] { done.GetCell(3, 3); }));
  EXPECT_TRUE(refused([&] { done.SetNumber(1, 1, 2.0); }));
  EXPECT_TRUE(refused([&] { done.chart(0).SetValueAxisMaximum(1.0); }));
  EXPECT_TRUE(refused([&] { wb->CopySheet(5, 0, "Again"); }));
  EXPECT_TRUE(refused([&] { wb->RenameSheet(5, "Other"); }));
  EXPECT_TRUE(refused([&] { wb->InsertRows(5, 2, 1); }));
  EXPECT_TRUE(refused([&] { wb->SetFitToPage(5, 1, 1); }));
  // Name, place and visibility stay its own to change.
  wb->SetHidden(5, true);
  wb->CopySheet(0, 0, "In front");
  EXPECT_EQ(wb->sheet(6).name(), name);
  auto back = Workbook::OpenBytes(wb->SaveToBytes(), "saved");
  EXPECT_EQ(back->sheet(6).GetCell(3, 3), CellValue::Text("Parameter 4"));
  EXPECT_TRUE(back->sheet(6).hidden());
}

// A finished sheet's formulas no longer change, so nothing may move what
// they refer to: a sheet it refers to keeps its name and rows, untouched.
TEST(FinishedSheets, KeepTheSheetsTheyReferToAsTheyAre) {
  auto wb = ExportLikeWorkbook();
  Sheet& target = wb->sheet(1);
  const std::string target_name = target.name();
  Sheet& referring = wb->sheet(2);
  referring.SetFormula(1, 1, QuoteSheetName(target_name) + "!B42");
  wb->FinishSheet(2);
  for (auto change : {+[](Workbook& w) { w.RenameSheet(1, "Renamed"); }, +[](Workbook& w) { w.InsertRows(1, 2, 3); }}) {
    try {
      change(*wb);
      ADD_FAILURE() << "not refused";
    } catch (const Error& e) {
      EXPECT_NE(e.description().find("may refer to it"), std::string::npos) << e.description();
    }
  }
  EXPECT_EQ(target.name(), target_name);
  EXPECT_EQ(target.GetCell(42, 2).number, 74.0 + 0.001 * (42 * 41 + 2));
  auto back = Workbook::OpenBytes(wb->SaveToBytes(), "saved");
  EXPECT_EQ(back->sheet(2).GetCell(1, 1), CellValue::Formula(QuoteSheetName(target_name) + "!B42"));
}

// Batches that finish out of order (the early ones slow) still come back in
// the order given, and the first failure in that order is the one raised,
// with everything before it taken.
TEST(PartPacker, KeepsTheOrderGivenAndRaisesTheFirstFailureInIt) {
  for (int threads : {1, 2, 8}) {
    std::vector<std::string> taken;
    PartPacker packer(threads, 1, [&](PackedPart p) { taken.push_back(p.name); });
    auto batch = [](int i) {
      PartBatch b;
      b.push_back({"p" + std::to_string(i), {}, [i] {
                     if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                     if (i == 30 || i == 31) throw Error(errc::kSpreadsheetRefused, "part " + std::to_string(i));
                     return std::string(100 + i, 'x');
                   }});
      b.push_back({"p" + std::to_string(i) + ".rels", "given", {}});
      return b;
    };
    try {
      for (int i = 0; i < 40; ++i) packer.Add(batch(i));
      packer.Finish();
      FAIL() << "no failure raised with " << threads << " threads";
    } catch (const Error& e) {
      EXPECT_EQ(e.description(), "part 30") << threads << " threads";
    }
    ASSERT_EQ(taken.size(), 60u) << threads << " threads";
    for (int i = 0; i < 30; ++i) EXPECT_EQ(taken[2 * i], "p" + std::to_string(i));
  }
}

}  // namespace
}  // namespace brenlow::xlsx
