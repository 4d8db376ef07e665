/*
 * Checks how message boxes are answered without a user, and what they print. The console box
 * writes title and text to a stream, with control characters replaced as Printable does, and
 * returns the default button of the style. The recording box keeps its calls and answers from a
 * script, then by the same default.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "brenlow/message_box.h"
#include "msgbox/printable.h"

namespace brenlow {
namespace {

TEST(MessageBoxTest, DefaultButtonIsTheFirstOfTheStyle) {
  // Adding 32 leaves the button as it is: 0 and 32 both give kOk.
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
  // Line breaks and blanks around the text are cut, an empty title becomes "Brenlow", and an inner
  // CR LF is written as one LF.
  EXPECT_EQ(out.str(), "Error: 5  Bad thing \nBrenlow: Save?\nBrenlow: line one\nline two\n");
}

TEST(PrintableTest, ControlCharactersFromOutsideNeverReachTheTerminal) {
  EXPECT_EQ(Printable("D1\x1b[2J\r\n\x07ok \xC3\xA4"), "D1?[2J???ok \xC3\xA4");
}

TEST(MessageBoxTest, ConsoleFiltersEscapeSequencesButKeepsTheLineBreaks) {
  std::ostringstream out;
  auto box = ConsoleMessageBox(out);
  // A description from a provider or the database, and a hostile title.
  box->Show("\r\n-2147467259  Sheet \x1b]0;owned\x07 not found\r\n\x1b[2Jnext\tline \r\n", "\x1b[31mError", 0);
  // Without its escape byte, "[31m" is plain text.
  EXPECT_EQ(out.str(), "?[31mError: -2147467259  Sheet ?]0;owned? not found\n?[2Jnext?line \n");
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
