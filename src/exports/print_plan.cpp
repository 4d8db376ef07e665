#include "print_plan.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "frame.h"

namespace brenlow::exports {

namespace {

// The first column of each page after the first, at `scale` percent: each
// page holds the title columns and as many whole blocks as fit; a block
// wider than a page has one to itself.
std::vector<int32_t> BreaksAt(const xlsx::PageArea& page, double title_width, const std::vector<ColumnBlock>& blocks,
                              int32_t scale) {
  // Programs size columns by their own pixels and fonts (LibreOffice prints
  // them up to 6 % wider than the widths say): the pages are planned that
  // much narrower, so that none of them breaks a page sooner.
  constexpr double kWidthMargin = 0.94;
  const double room = page.width * kWidthMargin * 100 / scale - title_width;
  std::vector<int32_t> breaks;
  double used = 0;
  for (const ColumnBlock& b : blocks) {
    if (used > 0 && used + b.width > room) {
      breaks.push_back(b.first_column);
      used = 0;
    }
    used += b.width;
  }
  return breaks;
}

}  // namespace

PrintPlan PlanPrint(const xlsx::PageArea& page, double title_width, const std::vector<ColumnBlock>& blocks,
                    double height) {
  double width = title_width;
  for (const ColumnBlock& b : blocks) width += b.width;
  const double wide = width > 0 ? page.width / width : 1;
  const double tall = height > 0 ? page.height / height : 1;
  constexpr double kReadable = kReadablePercent / 100.0;
  const auto percent = [](double scale) { return static_cast<int32_t>(std::floor(scale * 100 + 1e-9)); };
  const int32_t fit = std::clamp(percent(std::min({1.0, wide, tall})), 10, 100);
  if (std::min(wide, tall) >= kReadable) return {.one_page = true, .fit_scale = fit, .scale = 100, .column_breaks = {}};

  // The largest scale that keeps the rows on one page tall (else fills the
  // width, up to 100 %), then down to the readable limit while that saves
  // pages across: as few pages as readable, each as large as that allows.
  const double largest = tall >= kReadable ? std::min(1.0, tall) : std::max(kReadable, std::min(1.0, wide));
  const int32_t top = std::clamp(percent(largest), kReadablePercent, 100);
  PrintPlan plan;
  plan.one_page = false;
  plan.fit_scale = fit;
  plan.scale = top;
  plan.column_breaks = BreaksAt(page, title_width, blocks, top);
  for (int32_t scale = top - 1; scale >= kReadablePercent; --scale) {
    std::vector<int32_t> breaks = BreaksAt(page, title_width, blocks, scale);
    if (breaks.size() < plan.column_breaks.size()) {
      plan.scale = scale;
      plan.column_breaks = std::move(breaks);
    }
  }
  return plan;
}

void PrintReadably(spreadsheet::Application& app, int32_t title_last_column, std::pair<int32_t, int32_t> title_rows,
                   int32_t block_columns, int32_t tail_row) {
  spreadsheet::Worksheet& sheet = app.ActiveSheet();
  xlsx::CellRange area;
  if (!xlsx::ParseRange(sheet.PrintArea(), &area)) return;  // none, or several: left as the template has it
  const double title_width =
      title_last_column >= area.col1 ? Block(app, 1, area.col1, 1, title_last_column).Width() : 0;
  std::vector<ColumnBlock> blocks;
  for (int32_t c = std::max(area.col1, title_last_column + 1); c <= area.col2; c += block_columns) {
    blocks.push_back({c, Block(app, 1, c, 1, std::min(area.col2, c + block_columns - 1)).Width()});
  }
  const xlsx::PageArea page = sheet.PrintablePage();
  const double height = Block(app, area.row1, 1, area.row2, 1).Height();
  PrintPlan plan = PlanPrint(page, title_width, blocks, height);
  if (plan.one_page) return;
  if (tail_row > area.row1 && tail_row <= area.row2) {
    // The tail would break the rows, which repeats it (mostly empty) under
    // every page across: it goes on pages of its own when the body then
    // keeps to one page tall.
    const double body_height = Block(app, area.row1, 1, tail_row - 1, 1).Height();
    const PrintPlan body = PlanPrint(page, title_width, blocks, body_height);
    const double scale = (body.one_page ? body.fit_scale : body.scale) / 100.0;
    if (body_height * scale <= page.height && height * scale > page.height) {
      plan = body;
      if (plan.one_page) plan.scale = plan.fit_scale;
      const int32_t tail_last_column = plan.column_breaks.empty() ? area.col2 : plan.column_breaks.front() - 1;
      sheet.SetPrintArea(Block(app, area.row1, area.col1, tail_row - 1, area.col2).Address() + "," +
                         Block(app, tail_row, area.col1, area.row2, tail_last_column).Address());
    }
  }
  sheet.SetZoom(plan.scale);
  sheet.SetColumnPageBreaks(plan.column_breaks);
  xlsx::PrintTitles titles{.first_row = title_rows.first, .last_row = title_rows.second};
  if (title_last_column >= 1) {
    titles.first_column = 1;
    titles.last_column = title_last_column;
  }
  sheet.SetPrintTitles(titles);
}

}  // namespace brenlow::exports
