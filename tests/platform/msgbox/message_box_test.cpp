#include <sstream>

#include <gtest/gtest.h>

#include "brenlow/message_box.h"

namespace brenlow {
namespace {

TEST(MessageBoxTest, DefaultButtonIsTheFirstOfTheStyle) {
  struct Case {
    int32_t style;
    int32_t button;
  } cases[] = {{0, mbresult::kOk},   {32, mbresult::kOk},  {33, mbresult::kOk},
               {35, mbresult::kYes}, {36, mbresult::kYes}, {2, mbresult::kAbort},
               {5, mbresult::kRetry}};
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultButton(c.style), c.button) << "style " << c.style;
  }
}

TEST(MessageBoxTest, ConsoleShowsTitleAndTextAndConfirmsTheBox) {
  std::ostringstream out;
  auto box = ConsoleMessageBox(out);
  EXPECT_EQ(box->Show("\r\n5  Bad thing \r\n", "Error", 0), mbresult::kOk);
  EXPECT_EQ(box->Show("Save?", "", 35), mbresult::kYes);
  EXPECT_EQ(box->Show("line one\r\nline two", "", 0), mbresult::kOk);
  EXPECT_EQ(out.str(), "Error: 5  Bad thing \nBrenlow: Save?\nBrenlow: line one\nline two\n");
}

TEST(MessageBoxTest, RecorderKeepsBoxesAndAnswersFromItsScript) {
  RecordingMessageBox box;
  box.Script({mbresult::kNo});
  EXPECT_EQ(box.Show("first", "T", 36), mbresult::kNo);
  EXPECT_EQ(box.Show("second", "", 36), mbresult::kYes);  // script used up
  ASSERT_EQ(box.boxes().size(), 2u);
  EXPECT_EQ(box.boxes()[0].text, "first");
  EXPECT_EQ(box.boxes()[0].title, "T");
  EXPECT_EQ(box.boxes()[0].style, 36);
  EXPECT_EQ(box.boxes()[1].title, "");
}

}  // namespace
}  // namespace brenlow
