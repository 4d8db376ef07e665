// A sheet's parts (worksheet, its relationships, drawing, charts) as the
// save packs them: at the save itself, or earlier, when the sheet is
// finished (Workbook::FinishSheet), on a pool of threads while the caller
// goes on with other sheets. A finished sheet's parts wait packed, its
// cells let go; the save writes them as they are, so that the package is
// the same byte for byte whether and when its sheets were finished.
#ifndef BRENLOW_PLATFORM_XLSX_SHEET_PARTS_H_
#define BRENLOW_PLATFORM_XLSX_SHEET_PARTS_H_

#include <vector>

#include "internal.h"
#include "part_packer.h"

namespace brenlow::xlsx {

// Compression level 1: the parts are repetitive XML, and a higher level buys
// a few per cent of size for several times the time.
constexpr int kPackLevel = 1;

// The threads of a save, or of the packing of finished sheets (default
// options), as SaveOptions documents them.
int SaveThreads(const SaveOptions& options);

// The parts of a sheet. Its frame and chart texts are taken on the calling
// thread, since they go through the part cache; the rest is made on the
// packer's threads, which must find the sheet unchanged until the batch is
// taken back. With `finished`, the sheet being finished: where the frame's
// slots stand and what went into them are recorded there, and its cells
// are let go once written.
PartBatch SheetBatch(SheetData& s, bool selected, FinishedSheet* finished = nullptr);

// Waits for every finished sheet's parts; raises the first failure to pack
// one (the save cannot write that sheet).
void TakeFinishedSheets(WorkbookData* d);

// A finished sheet's parts as packed (a copy: the workbook may be saved
// again), its worksheet framed anew when it was packed with another
// selection than `selected`.
std::vector<PackedPart> FinishedParts(SheetData& s, bool selected);

}  // namespace brenlow::xlsx

#endif  // BRENLOW_PLATFORM_XLSX_SHEET_PARTS_H_
