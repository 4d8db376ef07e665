#include "sheet_parts.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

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
  batch.push_back({s.part, {}, [sheet, frame, finished] {
                     std::string text = WriteWorksheet(*sheet, *frame, finished ? &finished->slot_sizes : nullptr);
                     if (finished) ReleaseCells(*sheet);
                     return text;
                   }});
  if (s.has_rels) batch.push_back({RelsPartOf(s.part), {}, [sheet] { return WriteRels(sheet->rels); }});
  if (s.drawing) {
    const DrawingData* drawing = s.drawing.get();
    batch.push_back({drawing->part, {}, [xml = drawing->xml] { return *xml; }});
    batch.push_back({RelsPartOf(drawing->part), {}, [drawing] { return WriteRels(drawing->rels); }});
  }
  for (auto& chart : s.charts) {
    const ChartData& c = DataOf(*chart);
    // Held by the batch: a finished sheet's chart lets go of its own.
    batch.push_back({c.part, {}, [text = c.markup.SharedText()] { return *text; }});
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
