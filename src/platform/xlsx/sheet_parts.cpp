#include "sheet_parts.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "chart_caches.h"
#include "cpus/usable_cpus.h"

namespace brenlow::xlsx {

int SaveThreads(const SaveOptions& options) {
  int n = options.threads;
  if (n <= 0) {
    if (const char* env = std::getenv("BRENLOW_SAVE_THREADS"); env != nullptr && *env != '\0') {
      int parsed = 0;
      const auto [end, ec] = std::from_chars(env, env + std::strlen(env), parsed);
      if (ec == std::errc() && *end == '\0') n = parsed;
    }
  }
  if (n <= 0) n = std::min(cpus::UsableCpus(), kDefaultSaveThreads);
  return std::clamp(n, 1, kMaxSaveThreads);
}

PartBatch SheetBatch(SheetData& s, bool selected, FinishedSheet* finished) {
  PartBatch batch;
  auto frame = std::make_shared<WorksheetFrame>(FrameWorksheet(s, selected));
  SheetData* sheet = &s;
  if (finished) {
    for (const auto& slot : frame->slots) finished->slot_at.push_back(slot.first);
  }
  // Read here: the formulas' trees and the texts of the sheet's text cells
  // come from the workbook, which the caller goes on changing. The results
  // are computed on the packing thread as the worksheet is written, and the
  // charts' caches filled from them there: the parts of a batch are made in
  // order, on one thread, and the cells are let go only after both.
  auto formulas =
      std::make_shared<const SheetFormulas>(ReadSheetFormulas(s, s.book->regional, &s.book->formula_trees));
  s.book->NoteNotComputed(formulas->not_computed);
  // Held by the batch: a finished sheet's charts let go of their own.
  std::vector<std::shared_ptr<const std::string>> chart_texts;
  for (auto& chart : s.charts) chart_texts.push_back(DataOf(*chart).markup.SharedText());
  auto charts_out = std::make_shared<std::vector<std::string>>(chart_texts.size());
  WorkbookData* book = s.book;
  batch.push_back({s.part, {}, [sheet, frame, finished, formulas, chart_texts, charts_out, book] {
                     const SheetResults results = ComputeFormulas(*sheet, *formulas);
                     book->NoteNotComputedLater(results.not_computed);
                     std::string text = WriteWorksheet(*sheet, *frame, &results,
                                                       finished ? &finished->slot_sizes : nullptr);
                     for (size_t k = 0; k < chart_texts.size(); ++k) {
                       (*charts_out)[k] = ChartTextWithCaches(*chart_texts[k], *sheet, *formulas, results);
                     }
                     if (finished) ReleaseCells(*sheet);
                     return text;
                   }});
  if (s.has_rels) batch.push_back({RelsPartOf(s.part), {}, [sheet] { return WriteRels(sheet->rels); }});
  if (s.drawing) {
    const DrawingData* drawing = s.drawing.get();
    batch.push_back({drawing->part, {}, [xml = drawing->xml] { return *xml; }});
    batch.push_back({RelsPartOf(drawing->part), {}, [drawing] { return WriteRels(drawing->rels); }});
  }
  for (size_t k = 0; k < s.charts.size(); ++k) {
    const ChartData& c = DataOf(*s.charts[k]);
    batch.push_back({c.part, {}, [charts_out, k] { return std::move((*charts_out)[k]); }});
    if (c.has_rels) batch.push_back({RelsPartOf(c.part), {}, [rels = &c.rels] { return WriteRels(*rels); }});
  }
  return batch;
}

namespace {

// Batches come back in the order they were given, each of the size awaited.
void TakeFinishedPart(WorkbookData* d, PackedPart part) {
  auto& [sheet, awaited] = d->finishing.front();
  sheet->parts.push_back(std::move(part));
  if (--awaited == 0) d->finishing.pop_front();
}

// The packer raises a batch's failure when it takes that batch back: the
// first awaited.
void NoteFinishFailure(WorkbookData* d) {
  if (!d->finish_failure) d->finish_failure = std::current_exception();
  if (!d->finishing.empty()) d->finishing.pop_front();
}

// Finished sheets come one at a time, as fast as the caller writes them:
// two threads keep up with it, and each thread more costs memory of its own
// and slows the caller's allocations.
constexpr int kFinishThreads = 2;

PartPacker& Finisher(WorkbookData* d) {
  if (!d->finisher) {
    d->finisher = std::make_unique<PartPacker>(std::min(SaveThreads({}), kFinishThreads), kPackLevel,
                                               [d](PackedPart part) { TakeFinishedPart(d, std::move(part)); });
  }
  return *d->finisher;
}

// The worksheet part of a finished sheet framed anew: the slots' contents
// are taken from the part as it was packed.
PackedPart Reframed(SheetData& s, FinishedSheet& f, bool selected) {
  const PackedPart& packed = f.parts.front();
  const std::string text = UnpackPart(packed);
  const WorksheetFrame frame = FrameWorksheet(s, selected);
  if (frame.slots.size() != f.slot_at.size() || f.slot_sizes.size() != f.slot_at.size()) {
    throw Refused("internal error: sheet " + s.name + " changed after it was finished");
  }
  std::string out;
  out.reserve(text.size() + 32);
  size_t in = 0, old_done = 0, new_done = 0;
  for (size_t i = 0; i < frame.slots.size(); ++i) {
    const size_t at = frame.slots[i].first;
    out.append(frame.text, new_done, at - new_done);
    in += f.slot_at[i] - old_done;
    out.append(text, in, f.slot_sizes[i]);
    in += f.slot_sizes[i];
    old_done = f.slot_at[i];
    new_done = at;
    f.slot_at[i] = at;
  }
  out.append(frame.text, new_done);
  return PackPart(packed.name, out, kPackLevel);
}

// Sheets go to the threads a few at a time: one hand-over per sheet costs
// the threads' wake-ups and the queue's lock as much as packing a small
// sheet does.
constexpr size_t kSheetsPerHandOver = 8;

void HandOver(WorkbookData* d) {
  if (d->finish_pending.empty()) return;
  PartBatch batch = std::move(d->finish_pending);
  d->finish_pending = PartBatch();
  d->finish_pending_sheets = 0;
  try {
    d->finisher->Add(std::move(batch));
  } catch (...) {
    NoteFinishFailure(d);
  }
}

}  // namespace

void TakeFinishedSheets(WorkbookData* d) {
  if (d->finisher) HandOver(d);
  while (d->finisher) {
    try {
      d->finisher->Finish();
      break;
    } catch (...) {
      NoteFinishFailure(d);
    }
  }
  if (d->finish_failure) std::rethrow_exception(d->finish_failure);
}

std::vector<PackedPart> FinishedParts(SheetData& s, bool selected) {
  FinishedSheet& f = *s.finished;
  if (f.selected != selected) {
    f.parts.front() = Reframed(s, f, selected);
    f.selected = selected;
  }
  return f.parts;
}

void WorkbookData::NoteNotComputed(const std::vector<std::string>& reasons) {
  for (const std::string& reason : reasons) {
    if (std::find(not_computed.begin(), not_computed.end(), reason) == not_computed.end()) {
      not_computed.push_back(reason);
    }
  }
}

void WorkbookData::NoteNotComputedLater(const std::vector<std::string>& reasons) {
  if (reasons.empty()) return;
  std::lock_guard<std::mutex> lock(not_computed_mutex);
  late_not_computed.insert(late_not_computed.end(), reasons.begin(), reasons.end());
}

void Workbook::SetRegional(const RegionalSettings& regional) { d_->regional = regional; }

std::vector<std::string> Workbook::TakeNotComputed() {
  std::vector<std::string> late;
  {
    std::lock_guard<std::mutex> lock(d_->not_computed_mutex);
    late.swap(d_->late_not_computed);
  }
  d_->NoteNotComputed(late);
  std::vector<std::string> out(d_->not_computed.begin() + static_cast<std::ptrdiff_t>(d_->not_computed_told),
                               d_->not_computed.end());
  d_->not_computed_told = d_->not_computed.size();
  return out;
}

void Workbook::FinishSheet(int32_t index) {
  SheetData& s = DataOf(sheet(index));
  if (s.finished) return;
  WorkbookData* d = d_.get();
  Finisher(d);
  auto finished = std::make_unique<FinishedSheet>();
  PartBatch batch = SheetBatch(s, /*selected=*/false, finished.get());
  s.finished = std::move(finished);
  d->finishing.emplace_back(s.finished.get(), batch.size());
  // The batch holds the chart texts it needs.
  for (auto& chart : s.charts) DataOf(*chart).markup.Drop();
  for (PartToPack& part : batch) d->finish_pending.push_back(std::move(part));
  if (++d->finish_pending_sheets == kSheetsPerHandOver) HandOver(d);
}

}  // namespace brenlow::xlsx
