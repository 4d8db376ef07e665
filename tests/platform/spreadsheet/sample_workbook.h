// A workbook made the way the control chart export makes one: copies of
// "Template" with header, readings, limit rows and scaled charts, the
// template hidden, saved. The file tests read it back.
#ifndef BRENLOW_TESTS_PLATFORM_SPREADSHEET_SAMPLE_WORKBOOK_H_
#define BRENLOW_TESTS_PLATFORM_SPREADSHEET_SAMPLE_WORKBOOK_H_

#include <string>
#include <vector>

#include "brenlow/spreadsheet.h"
#include "fixture.h"

namespace brenlow::spreadsheet::testing_support {

// Parameter names in export order; the saved sheets come in reverse.
inline const std::vector<std::string>& SampleParameters() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid. The last name holds a two-byte UTF-8 character, which takes a non-ASCII sheet name
  // through the save.
  static const std::vector<std::string> names = {"Diameter", "Ring gap", "Width \xC3\xA4"};
  return names;
}

// Writes to whichever sheet is active, so the caller must have made the fresh copy active first.
// The index must lie within SampleParameters, as it is used unchecked; it also shifts the
// readings, which makes the sheets differ.
inline void FillControlChartSheet(Application& app, int index) {
  app.Cells(1, 1).SetValue(Value("Acme Rings"));
  app.Cells(3, 16).SetValue(Value(SampleParameters()[static_cast<size_t>(index)]));
  app.Cells(4, 16).SetValue(Value("2.5/3.5"));
  for (int sample = 0; sample < 3; ++sample) {
    // Each sample takes a merged pair of columns: samples 0, 1 and 2 start at columns 2, 4 and 6,
    // that is B:C, D:E and F:G.
    const int32_t c = 2 + 2 * sample;
    app.GetRange(app.Cells(6, c).Address(), app.Cells(6, c + 1).Address()).Select();
    Range sel = app.Selection();
    sel.SetNumberFormat("dd-mmm-yyyy");
    sel.SetMergeCells(true);
    sel.SetVerticalAlignment(kCenter);
    sel.SetHorizontalAlignment(kCenter);
    app.Cells(6, c).SetValue(Value(DateTime{2024, 3, 11 + sample, 0, 0, 0, 0}));
    for (int k = 0; k < 5; ++k) {
      app.Cells(42 + k, c).Select();
      app.Cells(42 + k, c).SetValue(Value(3.0 + 0.01 * (k + sample + index)));
      app.Selection().SetHorizontalAlignment(kCenter);
    }
    // The mean of the five readings above, since k averages 2: sample 1 on sheet 2 gives 3.05. The
    // 0.04 below it is their range, from k = 0 to k = 4.
    app.Cells(47, c).SetValue(Value(3.0 + 0.01 * (2 + sample + index)));
    app.Cells(48, c).SetValue(Value(0.04));
  }
  app.Cells(42, 2).Select();
  app.Selection().SetFontColor(-16776961);
  app.Selection().SetFontTintAndShade(0);
  app.Cells(50, 32).SetValue(Value(3.03));
  const char* limits[] = {"3.1", "2.9", "0.09", "0", "3.03", "0.04"};
  for (int i = 0; i < 6; ++i) {
    const std::string row = std::to_string(58 + i);
    app.GetRange("B" + row).Select();
    app.ActiveCell().SetFormulaR1C1(Value(limits[i]));
    // The pair B:C is copied, not B alone, so the paste repeats in steps of two columns over the
    // 40 columns from B to AO.
    app.GetRange("B" + row + ":C" + row).Select();
    app.Selection().Copy();
    app.GetRange("B" + row + ":AO" + row).Select();
    app.ActiveSheet().Paste();
  }
  app.GetRange("AP58").Select();
  // AP is column 42, so an offset of -40 reaches column 2.
  app.ActiveCell().SetFormulaR1C1(Value("=RC[-40]-R[1]C[-40]"));  // B58-B59

  Worksheet& sheet = app.ActiveSheet();
  sheet.ChartObjects("Chart 1").Activate();
  app.ActiveChart().ChartAreaSelect();
  sheet.ChartObjects("Chart 1").Select();
  app.ActiveChart().Axes(kValueAxis).Select();
  Axis x = app.ActiveChart().Axes(kValueAxis);
  x.SetMaximumScale(Value("3.5"));
  x.SetMinimumScale(Value("2.5"));
  x.SetMajorUnit(Value(0.1));
  x.SetMinorUnit(Value(0.1));
  sheet.ChartObjects("Chart 2").Select();
  app.ActiveChart().SeriesCollection(1).SetName("R Bar");
  app.ActiveChart().Axes(kValueAxis).Select();
  Axis r = app.ActiveChart().Axes(kValueAxis);
  r.SetMaximumScale(Value("0.09"));
  r.SetMinimumScale(Value(-0.001));
  r.SetMaximumScaleIsAuto(true);
  r.SetMajorUnitIsAuto(true);
  r.SetDisplayUnit(0);
  r.SetMinorUnitIsAuto(true);
}

// Builds the sample workbook from the control chart template and saves it.
inline void BuildSampleWorkbook(const std::string& path) {
  auto app = CreateApplication(*DefaultApplicationFactory(), "Excel.Application");
  app->SetRegional(RegionalSettings::English());
  Workbook& book = app->GetWorkbooks().Open(TemplateFolder() + "\\Process Control Chart.xlt");
  app->SetVisible(true);
  for (size_t i = 0; i < SampleParameters().size(); ++i) {
    app->Sheets("Template").Select();
    // The copy goes in front of sheet 1 and becomes the active sheet, which FillControlChartSheet
    // relies on. Renaming it at once frees "Template (2)" for the next round.
    app->Sheets("Template").Copy(app->Sheets(1));
    app->Sheets("Template (2)").SetName(SampleParameters()[i]);
    FillControlChartSheet(*app, static_cast<int>(i));
  }
  app->Sheets("Template").Select();
  // Hiding acts on the selected sheets, so the template has to be selected just before; the filled
  // copies stay visible.
  app->ActiveWindow().GetSelectedSheets().SetVisible(false);
  book.SaveAs(path);
}

}  // namespace brenlow::spreadsheet::testing_support

#endif  // BRENLOW_TESTS_PLATFORM_SPREADSHEET_SAMPLE_WORKBOOK_H_
