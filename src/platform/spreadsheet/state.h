// What the application object keeps between calls: its workbooks, the active
// workbook and chart, the clipboard, and the number settings.
#ifndef BRENLOW_PLATFORM_SPREADSHEET_STATE_H_
#define BRENLOW_PLATFORM_SPREADSHEET_STATE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brenlow/error.h"
#include "brenlow/regional.h"
#include "brenlow/spreadsheet.h"
#include "brenlow/xlsx.h"
#include "references.h"

namespace brenlow::spreadsheet {

struct ClipCell {
  xlsx::CellValue value;
  uint32_t style = 0;
};

// A snapshot of the copied block: pasting over the source itself (B58:C58
// onto B58:AO58) must repeat what was copied, not what the paste wrote.
struct Clipboard {
  bool full = false;
  // The styles are indexes into this workbook's styles; workbooks stay
  // open as long as the application, so the pointer cannot dangle.
  const Workbook* book = nullptr;
  Worksheet* sheet = nullptr;  // where the block was copied from
  // The block's sheet was finished since: it can no longer be read again,
  // and nothing on it moves any more.
  bool sheet_finished = false;
  Area area;
  std::vector<ClipCell> cells;            // row by row
  std::vector<xlsx::CellRange> merges;    // merges inside the block
};

struct Application::State {
  RegionalSettings regional;
  std::vector<std::unique_ptr<Workbook>> books;
  Workbook* active_book = nullptr;
  // The active chart and the sheet it belongs to; null when none.
  Worksheet* chart_sheet = nullptr;
  xlsx::Chart* active_chart = nullptr;
  Clipboard clip;
  std::string scratch;  // reused by formula conversion

  void ClearActiveChart() {
    chart_sheet = nullptr;
    active_chart = nullptr;
  }
};

// A member call the spreadsheet refuses.
[[noreturn]] inline void Refuse(std::string description) {
  throw Error(errc::kSpreadsheetRefused, std::move(description));
}

// A colour as the spreadsheet's Color properties take it (0x00BBGGRR, a
// signed 32-bit value of which only the low three bytes count) as 0xRRGGBB.
inline uint32_t RgbOfColor(int32_t color) {
  const auto bgr = static_cast<uint32_t>(color);
  return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

inline constexpr const char* kObjectError = "Application-defined or object-defined error";

// A number from a value the way the spreadsheet takes it for a property:
// numbers as they are, dates as serials, numeric texts read under the
// regional settings. False for null, empty or other texts.
bool NumberFromValue(const Value& v, const RegionalSettings& r, double& out);

// Reads a text as the spreadsheet reads typed numbers: blanks around,
// optional sign, digits (with grouping), decimal separator, exponent.
bool ReadNumericText(std::string_view text, const RegionalSettings& r, double& out);

}  // namespace brenlow::spreadsheet

#endif  // BRENLOW_PLATFORM_SPREADSHEET_STATE_H_
