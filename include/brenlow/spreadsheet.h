// The spreadsheet application's object model, over the built-in workbook
// engine. Every call keeps the meaning the spreadsheet gives it: cells,
// selection and charts act on the active sheet; Copy with Before makes the
// copy active; formats are set on the selection. Refusals raise
// brenlow::Error with the number and description the spreadsheet reports.
#ifndef BRENLOW_SPREADSHEET_H_
#define BRENLOW_SPREADSHEET_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brenlow/error.h"
#include "brenlow/export.h"
#include "brenlow/regional.h"
#include "brenlow/spreadsheet_factory.h"
#include "brenlow/value.h"
#include "brenlow/xlsx.h"

namespace brenlow::spreadsheet {

constexpr int32_t kCenter = -4108;  // HorizontalAlignment / VerticalAlignment
constexpr int32_t kLeft = -4131;
constexpr int32_t kRight = -4152;
constexpr int32_t kTop = -4160;
constexpr int32_t kBottom = -4107;
constexpr int32_t kGeneral = 1;
constexpr int32_t kDisplayUnitNone = -4142;  // DisplayUnit; 0 means none as well
constexpr int32_t kValueAxis = 2;   // Axes(2)
using xlsx::kMaxColumns;
using xlsx::kMaxRows;

class Application;
class Workbook;
class Worksheet;

// A rectangular block of cells of one sheet (a light handle).
class BRENLOW_API Range {
 public:
  Range(Application* app, Worksheet* sheet, int32_t row1, int32_t col1, int32_t row2, int32_t col2);

  int32_t Row() const { return row1_; }
  int32_t Column() const { return col1_; }
  int32_t LastRow() const { return row2_; }
  int32_t LastColumn() const { return col2_; }
  Worksheet& Sheet() const { return *sheet_; }

  // The value of the first cell (a date-formatted number as a date, a
  // formula as its "=" text: formulas are not calculated here); setting it
  // writes every cell of the block. A text is always stored as a text.
  Value GetValue() const;
  void SetValue(const Value& v);
  // Makes the block the selection and its first cell the active cell; the
  // block's sheet must be the active sheet.
  void Select();
  // Absolute A1 address: "$B$6" or "$B$6:$C$6".
  std::string Address() const;
  // Width and Height: the block's size in points as printed at 100 %.
  double Width() const;
  double Height() const;
  // PasteSpecial of column widths: the widths of `source`'s columns,
  // repeated across this block's columns (on the same sheet).
  void SetColumnWidthsFrom(const Range& source);

  void SetHorizontalAlignment(int32_t alignment);
  void SetVerticalAlignment(int32_t alignment);
  void SetNumberFormat(std::string_view format);
  void SetMergeCells(bool merge);
  void SetFontColor(int32_t color);  // Font.Color: 0x00BBGGRR as a signed 32-bit value
  void SetFontTintAndShade(double tint);  // -1 to 1
  void SetFontBold(bool bold);             // Font.Bold

  // Copies the block to the application's clipboard (values and formats).
  void Copy();
  // A numeric text becomes a number, a text starting with "=" a formula
  // (R1C1 references converted), any other text a text; numbers stay numbers.
  void SetFormulaR1C1(const Value& v);

  // Inserts as many whole rows (columns) as the block has, in front of its
  // first row (column), as Rows("47:49").Insert does: the workbook's cells,
  // references, charts and names move with them (xlsx::Workbook::InsertRows).
  // The sheet's selection and active cell move with their cells; a copied
  // block moves too, and is taken again from where its cells now stand so
  // that its formulas carry the moved references, unless the insertion
  // splits it, which empties the clipboard.
  void InsertRows();
  void InsertColumns();

 private:
  void Insert(const xlsx::Insertion& insertion);
  Application* app_;
  Worksheet* sheet_;
  int32_t row1_, col1_, row2_, col2_;
};

class BRENLOW_API Axis {
 public:
  Axis(Application* app, Worksheet* sheet, xlsx::Chart* chart);
  void Select();
  // A number, or a text that reads as a number; anything else is refused.
  void SetMaximumScale(const Value& v);
  void SetMinimumScale(const Value& v);
  void SetMajorUnit(const Value& v);
  void SetMinorUnit(const Value& v);
  void SetMaximumScaleIsAuto(bool is_auto);
  void SetMinimumScaleIsAuto(bool is_auto);
  void SetMajorUnitIsAuto(bool is_auto);
  void SetMinorUnitIsAuto(bool is_auto);
  void SetDisplayUnit(int32_t unit);  // 0 or kDisplayUnitNone = none, -2 .. -10

 private:
  void SetScale(const Value& v, int which);
  Application* app_;
  Worksheet* sheet_;
  xlsx::Chart* chart_;
};

class BRENLOW_API Series {
 public:
  Series(xlsx::Chart* chart, int32_t index);
  void SetName(std::string_view name);
  // Series.Values = range and Series.XValues = range (the categories): the
  // series refers to the block's absolute address on its sheet; the chart's
  // cached points are dropped. The chart's workbook must have the block's
  // sheet.
  void SetValues(const Range& range);
  void SetXValues(const Range& range);
  // Points(point).MarkerBackgroundColor and MarkerForegroundColor: point
  // `point` (from 1) drawn with a marker of `color` (0x00BBGGRR, as
  // Font.Color takes it).
  void SetPointMarkerColor(int32_t point, int32_t color);

 private:
  xlsx::Chart* chart_;
  int32_t index_;
};

class BRENLOW_API Chart {
 public:
  Chart(Application* app, Worksheet* sheet, xlsx::Chart* chart);
  void ChartAreaSelect();
  Axis Axes(int32_t type);                 // only the value axis (kValueAxis)
  Series SeriesCollection(int32_t index);  // 1-based; refused when missing
  // PlotArea.InsideLeft and InsideWidth, Legend.Left and Width, ChartTitle.Left
  // (a title keeps its width): as fractions of the chart's width.
  void SetPartSpan(xlsx::Chart::Part part, double left, double width);
  // SeriesCollection.NewSeries with Name, Values and XValues, drawn as
  // markers alone: circles of `size` points in `color` (0x00BBGGRR), no line.
  Series NewMarkerSeries(std::string_view name, const Range& values, const Range& categories, int32_t color,
                         int32_t size);
  void SetChartTitleText(std::string_view text);  // ChartTitle.Text

 private:
  Application* app_;
  Worksheet* sheet_;
  xlsx::Chart* chart_;
};

class BRENLOW_API ChartObject {
 public:
  ChartObject(Application* app, Worksheet* sheet, xlsx::Chart* chart);
  // Both need the object's sheet to be the active sheet.
  void Activate();  // makes its chart the active chart
  void Select();    // selects it; its chart becomes the active chart
  // TopLeftCell to BottomRightCell: the block of cells the chart covers.
  Range Cells();
  // Left, Top, Width and Height of `block`: the chart covers exactly its
  // cells, which must be on the chart's sheet.
  void PlaceOver(const Range& block);

 private:
  Application* app_;
  Worksheet* sheet_;
  xlsx::Chart* chart_;
};

class BRENLOW_API Worksheet {
 public:
  Worksheet(Application* app, Workbook* book, xlsx::Sheet* sheet);

  const std::string& Name() const;
  void SetName(std::string_view name);  // refused: invalid or duplicate name
  void Select();                        // becomes the active sheet; refused when hidden
  // Copies this sheet in front of `before`; the copy becomes the active sheet
  // and is named "Name (2)", "Name (3)" and so on (the smallest number no
  // sheet has, without regard to case; a long name is shortened before the
  // number to stay within 31 characters). It keeps the source's selection.
  void Copy(Worksheet& before);
  // Pastes the clipboard on the selection of this (active) sheet: values,
  // formulas with relative references moved, styles and merges, repeated
  // across a selection that is a multiple of the copied block, else once at
  // its first cell. The pasted cells become the selection.
  void Paste();
  ChartObject ChartObjects(std::string_view name);  // refused: no such chart
  bool Visible() const;
  void SetVisible(bool visible);  // refused: hiding the last visible sheet

  // PageSetup.PrintArea: the area as an A1 address without the sheet
  // ("$A$1:$CC$63"; areas separated by ","), "" for none; setting "" removes
  // it. PageSetup.Zoom = False with FitToPagesWide and FitToPagesTall: the
  // print fitted to that many pages, 0 (False) leaving a direction free.
  void SetPrintArea(std::string_view a1);
  std::string PrintArea() const;
  void FitToPages(int32_t wide, int32_t tall);
  // PageSetup.Zoom = percent (10 to 400): printed at that scale, no longer
  // fitted to pages. VPageBreaks.Add for each column of `before_columns`
  // (ascending, from 2 on), after the sheet's earlier manual breaks are
  // removed (ResetAllPageBreaks); an empty list only removes them.
  // PrintTitleRows and PrintTitleColumns: the rows repeated at the top and
  // the columns at the left of every page. The printable part of the page,
  // in points: the paper less the margins, as the page setup turns it.
  void SetZoom(int32_t percent);
  void SetColumnPageBreaks(const std::vector<int32_t>& before_columns);
  void SetPrintTitles(const xlsx::PrintTitles& titles);
  xlsx::PageArea PrintablePage() const;

  // Nothing will change the sheet again: the workbook writes it out now and
  // lets its cells go (xlsx::Workbook::FinishSheet). Its name, place and
  // visibility stay; reading or changing its cells, charts or page setup
  // afterwards is refused. Not a member of the spreadsheet's own object
  // model: a host of thousands of sheets calls it to keep memory flat.
  void Finish();

  Workbook& Parent() { return *book_; }
  xlsx::Sheet& Engine() { return *sheet_; }

 private:
  friend class Application;
  friend class Range;
  friend class Workbook;
  int32_t Index() const;  // 0-based position in the workbook
  Application* app_;
  Workbook* book_;
  xlsx::Sheet* sheet_;
  // The sheet's own selection and active cell, kept while other sheets are
  // active, as the spreadsheet keeps them per sheet.
  int32_t sel_row1_ = 1, sel_col1_ = 1, sel_row2_ = 1, sel_col2_ = 1;
  int32_t active_row_ = 1, active_col_ = 1;
};

class BRENLOW_API Workbook {
 public:
  Workbook(Application* app, std::unique_ptr<xlsx::Workbook> book);
  ~Workbook();

  int32_t SheetCount() const;
  Worksheet& Sheets(int32_t index);        // 1-based; refused: 9
  Worksheet& Sheets(std::string_view name);  // without regard to case; refused: 9
  // Null when no sheet of that name exists.
  Worksheet* FindSheet(std::string_view name);
  // True when a sheet other than `sheet` has the name (without regard to case).
  bool NameTakenByOther(std::string_view name, const Worksheet& sheet) const;
  Worksheet& ActiveSheet() { return *active_; }
  // Atomic save as .xlsx: a temporary file in the target folder, then a
  // rename (xlsx::Workbook::Save); "\" in the path counts as "/".
  void SaveAs(const std::string& path);
  xlsx::SaveOutcome SaveAs(const std::string& path, const xlsx::SaveOptions& options);

  // Sheets are copied and renamed through Worksheet, which keeps the name
  // index in step; the engine's own CopySheet and RenameSheet would not.
  xlsx::Workbook& Engine() { return *book_; }

  // The shared handle of a sheet (objExcelSheet holds one). It keeps the
  // application alive while it is held, as an automation reference does
  // (when the application is owned by a shared_ptr, as CreateApplication
  // makes it).
  std::shared_ptr<Worksheet> Handle(Worksheet& sheet);

 private:
  friend class Worksheet;
  friend class Application;
  friend class SelectedSheets;
  void Activate(Worksheet& sheet);
  void IndexName(Worksheet& sheet);
  void UnindexName(const std::string& name, const Worksheet& sheet);
  Application* app_;
  std::unique_ptr<xlsx::Workbook> book_;
  std::vector<std::shared_ptr<Worksheet>> sheets_;  // in workbook order
  // Folded name -> the sheets of that name: a lookup per copy and rename
  // must not scan thousands of sheets. A file may hold two names that differ
  // only in case, hence more than one sheet per key.
  std::unordered_multimap<std::string, Worksheet*> by_name_;
  Worksheet* active_ = nullptr;
};

class BRENLOW_API Workbooks {
 public:
  explicit Workbooks(Application* app) : app_(app) {}
  // Opens a workbook or template (.xlsx, .xltx, or an .xlt whose content is
  // OOXML); a "\" in the path counts as "/". It becomes the active workbook,
  // its first visible sheet the active sheet.
  Workbook& Open(std::string_view path);
  int32_t Count() const;

 private:
  Application* app_;
};

class BRENLOW_API SelectedSheets {
 public:
  explicit SelectedSheets(Application* app) : app_(app) {}
  // Hiding the active (selected) sheet activates the next visible one;
  // refused when it is the last visible sheet.
  void SetVisible(bool visible);

 private:
  Application* app_;
};

class BRENLOW_API Window {
 public:
  explicit Window(Application* app) : app_(app) {}
  SelectedSheets GetSelectedSheets() { return SelectedSheets(app_); }

 private:
  Application* app_;
};

class BRENLOW_API Application : public std::enable_shared_from_this<Application> {
 public:
  // Numeric texts are read under the user's locale until SetRegional.
  Application();
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  Workbooks GetWorkbooks() { return Workbooks(this); }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }
  // The number settings numeric texts are read under (FormulaR1C1, axes).
  void SetRegional(const RegionalSettings& settings);
  const RegionalSettings& Regional() const;

  // All refused (91) while no workbook is open.
  Worksheet& Sheets(std::string_view name);
  Worksheet& Sheets(int32_t index);
  Worksheet& ActiveSheet();
  Window ActiveWindow() { return Window(this); }
  Range Cells(int32_t row, int32_t column);           // refused outside the sheet
  Range GetRange(std::string_view address);           // "B58", "$B$6" or "B58:AO58"
  Range GetRange(std::string_view first, std::string_view last);  // the block spanning both
  Range Selection();
  Range ActiveCell();
  Chart ActiveChart();  // refused when no chart is active

  Workbook* ActiveWorkbook();  // null when none is open

  struct State;  // opaque: the layer's own bookkeeping

 private:
  friend class Range;
  friend class Worksheet;
  friend class Workbook;
  friend class Workbooks;
  friend class SelectedSheets;
  friend class ChartObject;
  friend class Chart;
  friend class Axis;
  Worksheet& RequireActiveSheet();
  std::unique_ptr<State> state_;
  bool visible_ = false;
};

}  // namespace brenlow::spreadsheet

#endif  // BRENLOW_SPREADSHEET_H_
