// The workbook engine: opens an OOXML workbook or template, copies, renames
// and hides sheets (with their drawings and charts), inserts rows and
// columns, writes cells, derives cell styles, merges cells, edits chart axes
// and series in place, sets the print area and page fit, and saves a .xlsx
// atomically. It reads its own output back with the same API.
//
// Conventions:
// - Sheet positions are 0-based in workbook order; rows and columns are
//   1-based as the spreadsheet numbers them (1..kMaxRows, 1..kMaxColumns).
// - Chart series are 1-based in the spreadsheet's order (c:order).
// - Every failure raises brenlow::Error: a position outside the workbook or a
//   missing series raises 9 (subscript out of range); a cell outside the sheet,
//   an unreadable or corrupt file or a failed save raises
//   errc::kSpreadsheetRefused with a description that says why.
// - Sheet and Chart references stay valid for the workbook's lifetime, across
//   copies, renames and reordering.
// - Sheet names are stored as given (UTF-8). The engine does not validate
//   them; the object model does.
#ifndef BRENLOW_XLSX_H_
#define BRENLOW_XLSX_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brenlow/error.h"
#include "brenlow/export.h"
#include "brenlow/regional.h"

namespace brenlow::xlsx {

constexpr int32_t kMaxRows = 1048576;
constexpr int32_t kMaxColumns = 16384;
// The longest text a cell holds, in characters as the spreadsheet counts
// them (UTF-16 code units).
constexpr int32_t kMaxCellTextLength = 32767;
// The most sheets a workbook holds: the spreadsheet reads a sheet's number
// (sheetId) only from 1 to 65534, and a copy takes the number after the
// highest one the workbook has.
constexpr int32_t kMaxSheets = 65534;

// Caps on untrusted packages.
constexpr uint64_t kMaxPartBytes = 64ull << 20;    // inflated size of one part
constexpr uint64_t kMaxTotalBytes = 256ull << 20;  // inflated size of all parts
constexpr uint64_t kMaxEntries = 20000;            // zip entries
// What the sheets of an untrusted package may hold, so that the memory of a
// workbook follows what it holds, never a multiple of the file's size (a
// shared formula group is held as its one text; a small file can hold
// millions of empty cells). A package past one of them is refused when it
// is opened, naming the file, the sheet and the cap.
constexpr uint64_t kMaxSheetElements = 4000000;    // XML elements of one worksheet part, counted before it is parsed
constexpr int32_t kMaxCellsPerSheet = 1000000;     // cells of one sheet as read, empty ones included
// Formula text of the sheets as read, a shared group's text once (but the
// members its shift takes off the sheet each with a text of their own); and
// the texts that inserted rows and columns write out in full for the cells
// they split off a shared group (its cell and its reference on either side
// of the point). Copies of a sheet share its texts until they change them.
constexpr uint64_t kMaxFormulaText = 16ull << 20;

enum class CellType : uint8_t { kEmpty, kNumber, kText, kBoolean, kFormula, kError };

// What a cell holds. A formula is A1-style text without the leading "=";
// the engine reads no cached result (a save writes the one it computes).
// kError carries the error text ("#N/A") read from a file.
struct CellValue {
  CellType type = CellType::kEmpty;
  double number = 0;  // kNumber
  bool boolean = false;  // kBoolean
  std::string text;   // kText, kFormula (formula text), kError

  static CellValue Empty() { return {}; }
  static CellValue Number(double v) { return {CellType::kNumber, v, false, {}}; }
  static CellValue Text(std::string_view v) { return {CellType::kText, 0, false, std::string(v)}; }
  static CellValue Boolean(bool v) { return {CellType::kBoolean, 0, v, {}}; }
  static CellValue Formula(std::string_view f) { return {CellType::kFormula, 0, false, std::string(f)}; }

  friend bool operator==(const CellValue&, const CellValue&) = default;
};

// A block of cells, 1-based and inclusive.
struct CellRange {
  int32_t row1 = 1, col1 = 1, row2 = 1, col2 = 1;
  friend bool operator==(const CellRange&, const CellRange&) = default;
};

// "B58" <-> (58, 2); "B58:AO58"; "$" signs are accepted and ignored.
// ParseRange accepts a single cell ("B58") as a one-cell range. Both return
// false on anything else or outside the sheet.
BRENLOW_API bool ParseCellRef(std::string_view ref, int32_t* row, int32_t* col);
BRENLOW_API bool ParseRange(std::string_view ref, CellRange* out);
BRENLOW_API std::string CellRef(int32_t row, int32_t col);       // "B58"
BRENLOW_API std::string RangeRef(const CellRange& range);        // "B58:AO58" or "B58"
BRENLOW_API std::string ColumnName(int32_t col);                 // 1 -> "A", 41 -> "AO"
BRENLOW_API void AppendColumnName(std::string& out, int32_t col);  // appends ColumnName(col)

// Rows or columns inserted into a sheet: `count` of them in front of
// `before` (1-based), as a spreadsheet program inserts them.
struct Insertion {
  enum class Axis : uint8_t { kRows, kColumns };
  Axis axis = Axis::kRows;
  int32_t before = 1;
  int32_t count = 0;
};

// `range` as the insertion moves it: each end at or after the point moves by
// `count`, so a range spanning the point grows; an end pushed off the sheet
// stops at its edge. False, and `range` untouched, when the whole range
// leaves the sheet.
BRENLOW_API bool MoveRange(const Insertion& insertion, CellRange* range);

// The A1 formula moved by (drow, dcol), as a shared formula or a pasted cell
// moves: relative rows and columns of cells, ranges, whole rows ("1:1") and
// whole columns ("A:A") shift, absolute parts stay; texts, quoted sheet names
// and bracketed parts are kept. A reference shifted off the sheet becomes
// #REF!.
BRENLOW_API std::string ShiftFormula(std::string_view formula, int32_t drow, int32_t dcol);

// The A1 form of an R1C1 formula written to the cell (row, col): R1C1,
// R[1]C[-1], RC, R2C, C[1], whole rows R2 and R[1]:R[3], whole columns C2.
// Texts in quotes and quoted sheet names are kept. False when a reference
// leaves the sheet.
BRENLOW_API bool R1C1ToA1(std::string_view formula, int32_t row, int32_t col, std::string& out);

// UTF-8 and case folding of sheet names, shared with the object model.
// DecodeUtf8 reads the character at s[i] and moves i past it; a byte that
// starts no well-formed character stands for itself (its value).
// AppendUtf8 writes any value up to 21 bits. FoldCodePoint folds ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic capitals to small letters.
BRENLOW_API char32_t DecodeUtf8(std::string_view s, size_t& i);
BRENLOW_API void AppendUtf8(std::string& out, char32_t c);
BRENLOW_API char32_t FoldCodePoint(char32_t c);
// Length in UTF-16 code units, as the spreadsheet counts texts and names;
// Utf16Prefix is the longest prefix at most `units` long, never splitting a
// character.
BRENLOW_API int32_t Utf16Length(std::string_view s);
BRENLOW_API std::string_view Utf16Prefix(std::string_view s, int32_t units);
// The key of a sheet name for comparison without regard to case: two names
// have the same key exactly when they fold alike character by character.
BRENLOW_API std::string FoldName(std::string_view name);

// A sheet name as it appears in a reference: quoted where the spreadsheet
// needs it ("Template", "'My Sheet'", "'It''s'").
BRENLOW_API std::string QuoteSheetName(std::string_view name);
// The A1 formula with the sheet parts of its references to this workbook's
// sheets left out, as a sheet shows its own areas: "'Param 1'!$A$1:$B$2,
// 'Param 1'!$D$1" -> "$A$1:$B$2,$D$1".
BRENLOW_API std::string WithoutSheetNames(std::string_view formula);

enum class HorizontalAlignment : uint8_t {
  kGeneral, kLeft, kCenter, kRight, kFill, kJustify, kCenterContinuous, kDistributed
};
enum class VerticalAlignment : uint8_t { kBottom, kTop, kCenter, kJustify, kDistributed };

// A font colour. kAuto: none given (the default text colour).
struct FontColor {
  enum class Kind : uint8_t { kAuto, kRgb, kTheme, kIndexed };
  Kind kind = Kind::kAuto;
  uint32_t value = 0;  // kRgb: 0xAARRGGBB; kTheme / kIndexed: the index
  double tint = 0;     // -1..1
  friend bool operator==(const FontColor&, const FontColor&) = default;
};

// What a cell style says about the properties the engine can change.
struct StyleInfo {
  HorizontalAlignment horizontal = HorizontalAlignment::kGeneral;
  VerticalAlignment vertical = VerticalAlignment::kBottom;
  int32_t number_format_id = 0;
  std::string number_format = "General";  // the code, built-in ones included
  FontColor font_color;
  bool font_bold = false;
};

// Changes to derive a style from another; unset members keep the base's.
struct StyleChange {
  std::optional<HorizontalAlignment> horizontal;
  std::optional<VerticalAlignment> vertical;
  std::optional<std::string> number_format;  // code text, e.g. "0.000", "@"
  std::optional<uint32_t> font_rgb;          // 0xAARRGGBB; sets an RGB colour
  std::optional<double> font_tint;           // tint of the (new or kept) colour
  std::optional<bool> font_bold;
};

// A chart axis setting: a number, or nullopt for automatic.
struct AxisScale {
  std::optional<double> maximum;
  std::optional<double> minimum;
  std::optional<double> major_unit;
  std::optional<double> minor_unit;
  int32_t display_unit = 0;  // 0 none; else the spreadsheet's constants -2 (hundreds) .. -10 (million millions)
};

// How much larger than its series' markers a marked point's marker is, in
// points.
constexpr int32_t kMarkedPointGrowth = 4;

// A data point of a series drawn with a marker of its own colour (c:dPt).
struct PointMarker {
  int32_t point = 0;  // from 0, the position in the series' values
  uint32_t rgb = 0;   // 0xRRGGBB of the marker's fill
  friend bool operator==(const PointMarker&, const PointMarker&) = default;
};

struct SeriesInfo {
  std::string name;      // literal name, or the cached text of the name reference
  std::string name_ref;  // c:tx/c:strRef/c:f, empty for a literal
  std::string cat_ref;   // c:cat or c:xVal reference
  std::string val_ref;   // c:val or c:yVal reference
  std::vector<PointMarker> point_markers;  // in point order
};

// Rows repeated at the top and columns repeated at the left of every printed
// page (the sheet's _xlnm.Print_Titles); 0 in a pair repeats none that way.
struct PrintTitles {
  int32_t first_row = 0, last_row = 0;
  int32_t first_column = 0, last_column = 0;
  friend bool operator==(const PrintTitles&, const PrintTitles&) = default;
};

// The part of a sheet's page that is printed on: the paper less the margins,
// turned as the page setup has it, in points.
struct PageArea {
  double width = 0;
  double height = 0;
};

// How a sheet is scaled and broken into pages.
struct PrintSetup {
  bool fit_to_page = false;      // fitted to fit_wide x fit_tall pages (0: free), else printed at `scale`
  int32_t fit_wide = 1, fit_tall = 1;
  int32_t scale = 100;           // percent
  std::vector<int32_t> column_breaks;  // manual: the first column of each page after the first, ascending
};

class Workbook;
class Sheet;
class Chart;
struct SheetData;
struct ChartData;
// Engine internals (src/platform/xlsx).
SheetData& DataOf(Sheet& s);
const SheetData& DataOf(const Sheet& s);
ChartData& DataOf(Chart& c);
const ChartData& DataOf(const Chart& c);
std::unique_ptr<Sheet> MakeSheet(std::unique_ptr<SheetData> d);
std::unique_ptr<Chart> MakeChart(std::unique_ptr<ChartData> d);

// One chart of a sheet's drawing, found by its drawing name ("Chart 1").
class BRENLOW_API Chart {
 public:
  ~Chart();
  Chart(const Chart&) = delete;
  Chart& operator=(const Chart&) = delete;

  const std::string& name() const;  // the drawing name

  // The title's text ("" without a title) and a new one: one run in the
  // look of the title's first run, or a plain title where it had none.
  std::string Title() const;
  void SetTitle(std::string_view text);

  // The primary value axis (the spreadsheet's Axes(2)). Raises
  // kSpreadsheetRefused when the chart has none.
  AxisScale ValueAxis() const;
  void SetValueAxisMaximum(std::optional<double> v);
  void SetValueAxisMinimum(std::optional<double> v);
  void SetValueAxisMajorUnit(std::optional<double> v);
  void SetValueAxisMinorUnit(std::optional<double> v);
  void SetValueAxisDisplayUnit(int32_t unit);  // 0 removes the display unit

  int32_t SeriesCount() const;
  SeriesInfo Series(int32_t index) const;                     // 1-based; 9 outside
  void SetSeriesName(int32_t index, std::string_view name);  // a literal name
  // The series' values (c:val, or c:yVal of a scatter chart) and categories
  // (c:cat, or c:xVal) taken from `ref`, a sheet-qualified range of this
  // workbook as the file writes it ("'Param 1'!$B$47:$CC$47"). The cached
  // points are dropped, so that no reader shows stale ones; a save caches
  // those of the cells of the chart's own sheet anew. A ref that is no such
  // range is refused.
  void SetSeriesValues(int32_t index, std::string_view ref);
  void SetSeriesCategories(int32_t index, std::string_view ref);
  // The plot area's inside (the plot without its axis labels), the legend
  // or the title runs from `x` across `w` of the chart's width, both
  // fractions of it (0 to 1, x + w at most 1; a title keeps its own width):
  // a manual layout of the part, whose vertical place stays as its manual
  // layout has it. A chart without a legend or title gets none.
  enum class Part : uint8_t { kPlotInside, kLegend, kTitle };
  void SetPartSpan(Part part, double x, double w);

  // A new last series, drawn as markers alone (no line): named `name`, its
  // values and categories from `values_ref` and `categories_ref` (as
  // SetSeriesValues takes them), its markers circles of `size` points (2 to
  // 72) filled and outlined in `rgb` (0xRRGGBB). It joins the chart's first
  // group, after the series there. Returns its index (1-based).
  int32_t AddMarkerSeries(std::string_view name, std::string_view values_ref, std::string_view categories_ref,
                          uint32_t rgb, int32_t size);

  // The cells the chart covers in its sheet's drawing, 1-based: the cell of
  // its top left corner to the cell of its bottom right one (a corner right
  // at a cell's top or left edge belongs to the cell before). PlaceOver
  // makes it cover exactly `cells`. A chart not anchored to two cells is
  // refused.
  CellRange Anchor() const;
  void PlaceOver(const CellRange& cells);

  // Point `point` (from 0) of the series gets a marker filled and outlined
  // in `rgb` (0xRRGGBB), of the series' own symbol and kMarkedPointGrowth
  // points larger than the series' markers (so a series drawn without
  // markers shows none there either), and its line that colour (the line
  // into the point, in a line chart); a marker the point had is replaced. A
  // point below 0 is refused.
  void SetPointMarkerFill(int32_t index, int32_t point, uint32_t rgb);

 private:
  friend ChartData& DataOf(Chart& c);
  friend const ChartData& DataOf(const Chart& c);
  friend std::unique_ptr<Chart> MakeChart(std::unique_ptr<ChartData> d);
  explicit Chart(std::unique_ptr<ChartData> data);
  std::unique_ptr<ChartData> d_;
};

class BRENLOW_API Sheet {
 public:
  ~Sheet();
  Sheet(const Sheet&) = delete;
  Sheet& operator=(const Sheet&) = delete;

  const std::string& name() const;
  bool hidden() const;

  // Cells. Outside the sheet: kSpreadsheetRefused.
  CellValue GetCell(int32_t row, int32_t col) const;
  void SetCell(int32_t row, int32_t col, const CellValue& v);  // keeps the style
  void SetNumber(int32_t row, int32_t col, double v);  // refused: infinite or NaN
  // Always a text, never a formula; at most kMaxCellTextLength characters. Bytes that are no
  // UTF-8 are saved as U+FFFD.
  void SetText(int32_t row, int32_t col, std::string_view text);
  void SetBoolean(int32_t row, int32_t col, bool v);
  void SetFormula(int32_t row, int32_t col, std::string_view formula);  // without "="
  void ClearCell(int32_t row, int32_t col);  // empties the value, keeps the style

  // The cell's style index (cellXfs); an empty cell has its row's or column's
  // style, else 0.
  uint32_t GetStyle(int32_t row, int32_t col) const;
  void SetStyle(int32_t row, int32_t col, uint32_t style);

  // Merges. AddMerge replaces merges that overlap the range; RemoveMerges
  // drops every merge that overlaps it.
  void AddMerge(const CellRange& range);
  void RemoveMerges(const CellRange& range);
  const std::vector<CellRange>& Merges() const;

  // Charts of the sheet's drawing, in drawing order.
  int32_t ChartCount() const;
  Chart& chart(int32_t index);  // 0-based; 9 outside
  // By drawing name, without regard to case; nullptr when there is none.
  Chart* FindChart(std::string_view name);

  // The width of column `col` and the height of row `row` in points, as
  // printed at 100 %: the width a column is given (else the sheet's
  // default, else 8.43) in characters of the default font's digits, 7
  // pixels of 0.75 point, as the spreadsheet turns them into pixels; the
  // height a row is given (else the sheet's default row height, else 15). A
  // hidden column or row is 0.
  double ColumnWidth(int32_t col) const;
  double RowHeight(int32_t row) const;
  // The widths the columns from_first..from_last are given, repeated across
  // to_first..to_last (a column given none leaves its target as it is); the
  // targets keep their other column settings (style, hiddenness).
  void CopyColumnWidths(int32_t from_first, int32_t from_last, int32_t to_first, int32_t to_last);

  // The highest row and column holding a cell (0 when empty).
  int32_t MaxRow() const;
  int32_t MaxColumn() const;

 private:
  friend SheetData& DataOf(Sheet& s);
  friend const SheetData& DataOf(const Sheet& s);
  friend std::unique_ptr<Sheet> MakeSheet(std::unique_ptr<SheetData> d);
  explicit Sheet(std::unique_ptr<SheetData> data);
  std::unique_ptr<SheetData> d_;
};

struct DefinedName {
  std::string name;            // "_xlnm.Print_Area"
  std::string text;            // "Template!$A$1:$AO$63"
  const Sheet* scope = nullptr;  // null: workbook scope
  bool hidden = false;
};

struct WorkbookData;

// How a save runs. The sheets' parts (worksheet, drawing, charts) are
// serialised and deflated on `threads` threads and written into the package
// in sheet order: the saved file is the same byte for byte whatever the
// number. 1 saves on the calling thread alone; at most kMaxSaveThreads. 0
// (the default) takes BRENLOW_SAVE_THREADS from the environment when it is
// set to a number, else the machine's hardware threads up to
// kDefaultSaveThreads: past that many the calling thread, which feeds them,
// is the limit, and each thread holds its own buffers.
constexpr int32_t kMaxSaveThreads = 8;
constexpr int32_t kDefaultSaveThreads = 4;
struct SaveOptions {
  int32_t threads = 0;
  // What a replacing save gives its file before the file takes its name:
  // the replaced file's owner and permissions (set-id and sticky bits
  // included). Unset: a new file's, the saver's and 0666 less the umask.
  struct Ownership {
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint32_t mode = 0;
  };
  std::optional<Ownership> ownership{};
  // Called once the file has its name, before Save returns; StopSaves waits
  // for it.
  std::function<void()> on_placed{};
};

// What a save that wrote its file could not do, each an errno value (0:
// done). The file is complete and in place all the same.
struct SaveOutcome {
  // The owner of SaveOptions::ownership could not be given: the file is the
  // saver's, without set-id bits, and with the ownership's group where that
  // could be given, else with no permission for its group.
  int owner_error = 0;
  // The folder could not be flushed to disk after the rename: a crash of the
  // machine may still lose the new name.
  int folder_sync_error = 0;
};

class BRENLOW_API Workbook {
 public:
  // .xlsx, .xltx, or any name whose content is an OOXML workbook. A legacy
  // binary workbook, a corrupt or oversized package or XML with a DOCTYPE
  // raise kSpreadsheetRefused with the reason.
  static std::unique_ptr<Workbook> Open(const std::string& path);
  // The same from bytes in memory (`label` names the source in messages).
  static std::unique_ptr<Workbook> OpenBytes(std::string bytes, const std::string& label);
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  int32_t SheetCount() const;
  Sheet& sheet(int32_t index);  // 0-based; 9 outside
  const Sheet& sheet(int32_t index) const;
  int32_t IndexOf(const Sheet& sheet) const;
  // Position of the sheet named `name` without regard to case, or -1.
  int32_t FindSheet(std::string_view name) const;

  // Copies the sheet at `src_index` with everything that belongs to it
  // (visibility included) and puts the copy in front of `before_index`
  // (SheetCount() appends). The copy's references to the source sheet point
  // at the copy. A sheet holding a table cannot be copied, nor any sheet
  // once SheetRoom() is 0.
  Sheet& CopySheet(int32_t src_index, int32_t before_index, std::string_view new_name);
  // How many more sheets copies can add before the sheet numbers run out
  // (kMaxSheets); less where the template numbered its sheets past its count.
  int32_t SheetRoom() const;
  // Renames and rewrites references to the sheet in every formula, chart
  // series and defined name of the workbook.
  // Copy and rename refuse a name that is not UTF-8 or holds control
  // characters (XML cannot carry them); other rules are the caller's.
  void RenameSheet(int32_t index, std::string_view new_name);
  // Hiding the last visible sheet is refused.
  void SetHidden(int32_t index, bool hidden);

  // Inserts `count` empty rows (columns) in front of `before_row`
  // (`before_column`) of the sheet, as a spreadsheet program does: cells,
  // row heights and column widths, merges, drawing anchors, conditional
  // formats, validations, hyperlinks, the autofilter and page breaks at and
  // after the point move; the new rows (columns) take the formats of the one
  // before the point. References to the sheet move with its cells in every
  // formula, chart series and defined name of the workbook, absolute ones
  // too: a range that spans the point grows. Refused, with nothing changed,
  // when cells, merges or drawings would leave the sheet or a cell formula
  // would grow past its cap.
  void InsertRows(int32_t sheet_index, int32_t before_row, int32_t count);
  void InsertColumns(int32_t sheet_index, int32_t before_column, int32_t count);

  // Print setup. PrintArea is the text of the sheet's _xlnm.Print_Area
  // ("Template!$A$1:$AO$63"), "" when it has none. SetPrintArea takes the
  // area unqualified ("$A$1:$CC$63", areas separated by ","), stores it
  // absolute and qualified with the sheet's name, and "" removes it.
  // SetFitToPage prints the sheet on that many pages across and down; 0
  // leaves a direction automatic.
  std::string PrintArea(int32_t sheet_index) const;
  void SetPrintArea(int32_t sheet_index, std::string_view a1_range);
  void SetFitToPage(int32_t sheet_index, int32_t pages_wide, int32_t pages_tall);
  // Prints at `percent` (10 to 400) instead of fitting to pages.
  void SetPrintScale(int32_t sheet_index, int32_t percent);
  // Manual page breaks in front of each of `first_columns` (2 or more,
  // ascending); an empty list removes them.
  void SetColumnBreaks(int32_t sheet_index, const std::vector<int32_t>& first_columns);
  // Titles with no rows and no columns remove them.
  void SetPrintTitles(int32_t sheet_index, const PrintTitles& titles);
  PrintSetup GetPrintSetup(int32_t sheet_index) const;
  // From the page setup's paper (A4, Letter and the other common sizes;
  // Letter when it names none or another), orientation and margins.
  PageArea PrintablePage(int32_t sheet_index) const;

  // Styles (cellXfs indexes, shared by all sheets).
  uint32_t StyleCount() const;
  StyleInfo GetStyleInfo(uint32_t style) const;
  // A style equal to `base` except for `change`: an existing identical style
  // is reused, otherwise one is added.
  uint32_t DeriveStyle(uint32_t base, const StyleChange& change);

  std::vector<DefinedName> DefinedNames() const;

  // Tells the engine that the sheet at `index` is done: its worksheet,
  // drawing and chart parts are written and deflated now, on threads of
  // their own (two, or one when a save with default options uses one), and what its
  // cells held is let go, so that a workbook of thousands of sheets is never
  // held whole. The sheet keeps its name, place and visibility, and may be
  // moved, hidden and shown. Reading or changing its cells, merges, charts
  // or page fit, copying or renaming it, and renaming or inserting into a
  // sheet whose references it may hold are refused (kSpreadsheetRefused)
  // from then on. A save writes the parts as packed: the file is the same
  // byte for byte as without finishing. A failure to pack the sheet fails
  // the save. Finishing a finished sheet does nothing.
  void FinishSheet(int32_t index);

  // A sheet's formulas are computed when its parts are written (finished or
  // saved): each formula cell carries its result and each chart series the
  // cached points of the cells it plots, so that a reader that does not
  // recalculate shows them, and the workbook still has a spreadsheet
  // recalculate on opening it. Only what every spreadsheet computes alike is
  // cached; a cell left without a result shows once the reader recalculates.
  // `regional` decides how a number is written into a text ("Within "&K21);
  // English settings until it is set.
  void SetRegional(const RegionalSettings& regional);
  // Why formula cells were written without a result since the last call,
  // each reason once per workbook: "the function VLOOKUP", "a circular
  // reference".
  std::vector<std::string> TakeNotComputed();

  // Saves as .xlsx atomically (a temporary file in the target folder,
  // flushed, then a rename, then the folder flushed, so that the new name
  // outlasts a crash of the machine). On failure no file is left, the file
  // `path` named is as it was, and the error says why. A save killed
  // outright leaves its temporary file (".brenlow-save-PID-XXXXXX"); a later
  // save into the folder removes it once that process is gone. The workbook
  // must not be used from another thread while it saves.
  SaveOutcome Save(const std::string& path, const SaveOptions& options = {});
  // The package bytes Save would write.
  std::string SaveToBytes(const SaveOptions& options = {});

 private:
  Workbook();
  std::unique_ptr<WorkbookData> d_;
};

// Removes the temporary files of the saves this process has under way in
// `folder`: for a host that ends on a signal while a save runs in another
// thread, which then fails, or ends with the host.
BRENLOW_API void RemoveUnfinishedSaves(const std::string& folder);

// From its call on, no save of this process makes a temporary file or puts
// its file in place: a save doing either is waited for (its on_placed
// included), and every later one fails, leaving the file it was to replace
// as it was. For a host that ends
// on a signal: the saves whose on_placed has run are the files it wrote.
BRENLOW_API void StopSaves();

}  // namespace brenlow::xlsx

#endif  // BRENLOW_XLSX_H_
