// How a sheet that grew past its template is printed so that a person can
// read it: on one landscape page, fitted as the template fits it, while
// that keeps the text readable; past that at a fixed scale, on pages that
// break only between the column blocks a page must not split (a sample's
// pair of columns), with the label columns repeated on every page.
#ifndef BRENLOW_EXPORTS_PRINT_PLAN_H_
#define BRENLOW_EXPORTS_PRINT_PLAN_H_

#include <cstdint>
#include <vector>

#include "brenlow/spreadsheet.h"
#include "brenlow/xlsx.h"

namespace brenlow::exports {

// The smallest print scale, in percent, at which the templates' text (9 pt)
// still prints at 6 pt.
constexpr int32_t kReadablePercent = 67;

// Columns a page never splits: from `first_column`, `width` points at 100 %.
struct ColumnBlock {
  int32_t first_column = 1;
  double width = 0;
};

struct PrintPlan {
  bool one_page = true;
  int32_t fit_scale = 100;             // percent: the scale that fits everything on one page
  int32_t scale = 100;                 // percent, when not on one page
  std::vector<int32_t> column_breaks;  // the first column of each page after the first
  friend bool operator==(const PrintPlan&, const PrintPlan&) = default;
};

// `title_width`: the columns every page repeats (in front of the blocks);
// `height`: the printed rows at 100 %. Past one page the scale keeps the
// rows on one page tall where a readable scale can, else fills the page's
// width up to 100 % and lets the rows break.
PrintPlan PlanPrint(const xlsx::PageArea& page, double title_width, const std::vector<ColumnBlock>& blocks,
                    double height);

// Prints the active sheet's print area as PlanPrint says, repeating the
// columns up to `title_last_column` and the rows `title_rows` (first, last;
// {0, 0} for none) on every page, the other columns in blocks of
// `block_columns`. A sheet that fits one readable page keeps its setup.
// Rows from `tail_row` on (0: none), a list that only fills the first
// columns, print as pages of their own when only they keep the rows above
// them from one page tall: the print area becomes the body and the tail,
// at the body's scale.
void PrintReadably(spreadsheet::Application& app, int32_t title_last_column, std::pair<int32_t, int32_t> title_rows,
                   int32_t block_columns, int32_t tail_row = 0);

}  // namespace brenlow::exports

#endif  // BRENLOW_EXPORTS_PRINT_PLAN_H_
