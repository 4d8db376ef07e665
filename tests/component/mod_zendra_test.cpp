/*
 * Checks how ShowMessage turns a message number into a box: it looks the text up in the provider
 * held by objResource, joins it with the surrounding texts, picks a style from a keyword in it and
 * returns the chosen button as text. Tests install a table of texts, call through the fixture's
 * Show and read back the recorded box and the numbers asked for. The provider is shared by the
 * whole program and the two location names are changed by a successful call, so both have to be
 * set up again between cases. A last test covers the angle text, which is also left in a shared
 * variable.
 */
#include "mod_zendra.h"

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "component/fakes.h"

namespace brenlow::component {
namespace {

using brenlow::testing::TableProvider;

class ShowMessageTest : public ::testing::Test {
 protected:
  void TearDown() override { objResource.reset(); }

  // Returns the provider with its own type, so a test can read which numbers were asked for;
  // objResource shares the same object.
  std::shared_ptr<TableProvider> Install(std::map<int16_t, std::string> texts) {
    auto provider = std::make_shared<TableProvider>(std::move(texts));
    objResource = provider;
    return provider;
  }

  // Passes form and proc as the location names. ShowMessage can change them, so tests set them
  // before a call and inspect them after it.
  std::string Show(int32_t msg, std::string pre = "", std::string post = "", int32_t trail = 0,
                   int32_t lead = 0) {
    return ShowMessage(box, msg, pre, post, trail, lead, form, proc);
  }

  RecordingMessageBox box;
  std::string form, proc;
};

// The order of the asked numbers is checked too: a lead text is fetched before the main one, a
// trail text after it. With a lead of 20 the trail 30 is not even looked up.
TEST_F(ShowMessageTest, ComposesByTheFirstCaseThatApplies) {
  auto provider = Install({{10, "Main"}, {20, "Lead"}, {30, "Trail"}});
  struct Case {
    int32_t trail, lead;
    std::string form, proc;
    std::string text;
    std::vector<int16_t> asked;
  } cases[] = {
      {30, 20, "F", "P", "Lead<Main>", {20, 10}},  // lead wins over trail and location
      {30, 0, "F", "P", "<Main>Trail", {10, 30}},
      {0, 0, "F", "P",
       "<Main>\r\nError occur on : F form of \r\n                          P procedure", {10}},
      {0, 0, "F", "", "<Main>", {10}},  // a location needs both names
      {0, 0, "", "", "<Main>", {10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    box.Clear();
    provider->asked.clear();
    // Set again on each turn because a successful call empties both names.
    form = c.form;
    proc = c.proc;
    EXPECT_EQ(Show(10, "<", ">", c.trail, c.lead), "");
    ASSERT_EQ(box.boxes().size(), 1u);
    EXPECT_EQ(box.boxes()[0].text, c.text);
    EXPECT_EQ(box.boxes()[0].title, "");
    EXPECT_EQ(box.boxes()[0].style, 0);
    EXPECT_EQ(provider->asked, c.asked);
  }
}

// The longer keyword has to win: message 1 also contains "Yes/No" but must give style 35, not 36.
// The text is cut where the keyword starts, so "Keep Yes/No this part is dropped" shows "Keep ".
// Without a keyword the text stays whole and the result is empty, whatever button was pressed.
TEST_F(ShowMessageTest, StyleKeywordChoosesButtonsAndCutsTheText) {
  Install({{1, "Save? Yes/No/Cancel"},
           {2, "Delete? Yes/No"},
           {3, "Done. OKOnly"},
           {4, "Go on? OK/Cancel"},
           {5, "Keep Yes/No this part is dropped"},
           {6, "  Plain text  "},
           {7, "\tSave changes?\r\nYes/No\r\n"}});
  struct Case {
    int32_t msg;
    int32_t button;
    std::string text;
    int32_t style;
    std::string result;
  } cases[] = {
      {1, 6, "Save? ", 35, "6"}, {1, 2, "Save? ", 35, "2"},     {2, 7, "Delete? ", 36, "7"},
      {3, 1, "Done. ", 32, "1"}, {4, 2, "Go on? ", 33, "2"},    {5, 6, "Keep ", 36, "6"},
      {6, 1, "  Plain text  ", 0, ""},
      // Tabs and line breaks around the text change neither the choice nor what is shown.
      {7, 7, "\tSave changes?\r\n", 36, "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    box.Clear();
    // Sets the button the box will report; its number comes back as text, 6 as "6".
    box.Script({c.button});
    EXPECT_EQ(Show(c.msg), c.result);
    ASSERT_EQ(box.boxes().size(), 1u);
    EXPECT_EQ(box.boxes()[0].text, c.text);
    EXPECT_EQ(box.boxes()[0].style, c.style);
  }
}

TEST_F(ShowMessageTest, MessageNumbersOutsideTheRangeShowAnEmptyBoxWithoutAsking) {
  auto provider = Install({{1, "first"}, {4200, "last"}});
  for (int32_t msg : {0, 4201, -5}) {
    box.Clear();
    EXPECT_EQ(Show(msg), "");
    ASSERT_EQ(box.boxes().size(), 1u);
    EXPECT_EQ(box.boxes()[0].text, "");
    EXPECT_EQ(box.boxes()[0].style, 0);
  }
  EXPECT_TRUE(provider->asked.empty());
  // Both ends of the range, 1 and 4200, are still looked up.
  Show(1);
  Show(4200);
  EXPECT_EQ(provider->asked, (std::vector<int16_t>{1, 4200}));
}

TEST_F(ShowMessageTest, SuccessEmptiesTheLocationNames) {
  Install({{7, "Text"}});
  form = "F";
  proc = "P";
  Show(7);
  EXPECT_EQ(form, "");
  EXPECT_EQ(proc, "");
}

// A failed call still shows one box, holding the failure's description. Provider numbers are
// 16-bit, so 40000 and -40000 overflow (the limits are 32767 and -32768), and 99 is absent from
// the table.
TEST_F(ShowMessageTest, FailuresShowTheirDescriptionAndKeepTheLocationNames) {
  struct Case {
    const char* what;
    bool provider;
    int32_t msg, trail, lead;
    std::string text;
  } cases[] = {
      {"no provider", false, 478, 0, 0, "Object variable or With block variable not set"},
      {"provider error", true, 99, 0, 0, "Message 99 not found"},
      {"lead beyond 16 bits", true, 7, 0, 40000, "Overflow"},
      {"trail beyond 16 bits", true, 7, -40000, 0, "Overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.provider) {
      Install({{7, "Text"}});
    } else {
      objResource.reset();
    }
    box.Clear();
    form = "F";
    proc = "P";
    EXPECT_EQ(Show(c.msg, "", "", c.trail, c.lead), "");
    ASSERT_EQ(box.boxes().size(), 1u);
    EXPECT_EQ(box.boxes()[0].text, c.text);
    EXPECT_EQ(box.boxes()[0].title, "");
    EXPECT_EQ(box.boxes()[0].style, 0);
    EXPECT_EQ(form, "F");
    EXPECT_EQ(proc, "P");
  }
}

// 0.5083333 degrees is 30.499998 minutes, and the remaining 0.499998 minutes is 29.99988 seconds,
// shown rounded as 30. The text starts with a blank.
TEST(FormatDegreesMinutesTest, LeavesTheAngleTextInTheModuleText) {
  s_gblAngleText.clear();
  FormatDegreesMinutes(12.5083333, RegionalSettings::English());
  EXPECT_EQ(s_gblAngleText, " 12° 30' 30\"");
}

}  // namespace
}  // namespace brenlow::component
