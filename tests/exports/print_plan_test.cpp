// How a grown sheet is planned onto pages: one readable page while it fits
// one, else a readable scale with breaks only between whole blocks.
#include "print_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenlow::exports {
namespace {

// A4 landscape less the templates' margins.
const xlsx::PageArea kPage{798.7, 537.7};

std::vector<ColumnBlock> Pairs(int count, double width = 52.5) {
  std::vector<ColumnBlock> blocks;
  for (int i = 0; i < count; ++i) blocks.push_back({2 + 2 * i, width});
  return blocks;
}

struct PlanCase {
  std::string name;
  std::vector<ColumnBlock> blocks;
  double height;
  PrintPlan expected;
};

class PlanPrintTest : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanPrintTest, PlansThePages) {
  const PlanCase& c = GetParam();
  const PrintPlan plan = PlanPrint(kPage, 63, c.blocks, c.height);
  EXPECT_EQ(plan.one_page, c.expected.one_page);
  if (!plan.one_page) {
    EXPECT_EQ(plan.scale, c.expected.scale);
  }
  EXPECT_EQ(plan.column_breaks, c.expected.column_breaks);
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, PlanPrintTest,
    testing::Values(
        // Twenty samples print at 69 %: their 9 pt text at 6 pt and more.
        PlanCase{"TwentySamplesOnOnePage", Pairs(20), 759.75, {true, 69, 100, {}}},
        // Forty: twenty a page, at the scale that gives that few pages
        // (larger ones fit nineteen), rows still on one page tall.
        PlanCase{"FortySamplesOnTwoPages", Pairs(40), 759.75, {false, 100, 67, {42}}},
        // The rows cannot stay on one readable page: the width fills the
        // page up to full size and the rows break.
        PlanCase{"TooTallForAPage", {{1, 614}}, 1700, {false, 100, 100, {}}},
        PlanCase{"TooTallAndTooWide", Pairs(30), 1700, {false, 100, 67, {42}}},
        // A block wider than a page has one to itself.
        PlanCase{"ABlockWiderThanAPage", {{2, 52.5}, {4, 2000}, {6, 52.5}}, 500, {false, 100, 100, {4, 6}}}),
    [](const testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

}  // namespace
}  // namespace brenlow::exports
