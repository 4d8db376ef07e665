// The number of the brenlow::Error that a call raises, or 0 when it raises
// none: lets a table of cases hold expected errors beside expected values.
//   EXPECT_EQ(test::ErrorOf([&] { ParseNumber("x", r); }), errc::kTypeMismatch);
#ifndef BRENLOW_TESTS_SUPPORT_ERROR_OF_H_
#define BRENLOW_TESTS_SUPPORT_ERROR_OF_H_

#include <cstdint>

#include "brenlow/error.h"

namespace brenlow::test {

template <class F>
int32_t ErrorOf(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

}  // namespace brenlow::test

#endif  // BRENLOW_TESTS_SUPPORT_ERROR_OF_H_
