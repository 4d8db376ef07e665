/*
 * Checks that AbsoluteAddress writes a one-cell area as a single reference and a wider one as two
 * corners, up to $XFD$1048576.
 */
#include "references.h"

#include <gtest/gtest.h>


namespace brenlow::spreadsheet {
namespace {

TEST(AddressTest, AbsoluteAddressOfCellAndBlock) {
  EXPECT_EQ(AbsoluteAddress(Area{6, 2, 6, 2}), "$B$6");
  EXPECT_EQ(AbsoluteAddress(Area{6, 2, 6, 3}), "$B$6:$C$6");
  EXPECT_EQ(AbsoluteAddress(Area{58, 2, 58, 41}), "$B$58:$AO$58");
  EXPECT_EQ(AbsoluteAddress(Area{1048576, 16384, 1048576, 16384}), "$XFD$1048576");
}

}  // namespace
}  // namespace brenlow::spreadsheet
