// The one error trap as every trapped operation of the instance uses it.
#include <memory>
#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

#include "component/fakes.h"
#include "instance.h"
#include "mod_zendra.h"

namespace brenlow::component {
namespace {

using core::TrapKind;

// Gives each test an Instance whose message box records instead of showing, so a failure can be
// followed to both its ends: the box the user would see and the entry in Errors().
class TrapTest : public ::testing::Test {
 protected:
  TrapTest() : box(std::make_shared<RecordingMessageBox>()), instance(box, FixedRegional({})) {}
  // objResource outlives the fixture; a provider left in it would answer message lookups in later
  // tests.
  void TearDown() override { objResource.reset(); }

  // Returns what Run returns, which is false for a body that throws. The throw leaves the lambda
  // at once, so rest_ran keeps the value its caller gave it.
  bool RunFailing(TrapKind kind, const Error& error, bool* rest_ran = nullptr) {
    return instance.Trap().Run("Operation", kind, [&] {
      throw error;
      if (rest_ran) *rest_ran = true;
    });
  }

  // Declared before instance because members are initialized in this order and the instance is
  // built from the box.
  std::shared_ptr<RecordingMessageBox> box;
  Instance instance;
};

TEST_F(TrapTest, FailureShowsTheErrorBoxAndIsRecorded) {
  // The box text is a line break, the number, two spaces, the description, a space and a line
  // break. Large provider numbers appear signed.
  struct Case {
    int32_t number;
    std::string text;
  } cases[] = {
      {5, "\r\n5  Bad call \r\n"},
      {-2147217843, "\r\n-2147217843  Bad call \r\n"},  // a provider's full 32-bit number
      {429, "\r\n429  Bad call \r\n"},                  // 429 outside an export trap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    box->Clear();
    // Starts the error list afresh, as Clear does for the boxes; without the pair the second case
    // would find two entries instead of one.
    instance.BeginPublicCall();
    EXPECT_FALSE(RunFailing(TrapKind::kPlain, Error(c.number, "Bad call")));
    ASSERT_EQ(box->boxes().size(), 1u);
    EXPECT_EQ(box->boxes()[0].text, c.text);
    EXPECT_EQ(box->boxes()[0].title, "Error");
    EXPECT_EQ(box->boxes()[0].style, 0);
    ASSERT_EQ(instance.Errors().size(), 1u);
    EXPECT_EQ(instance.Errors()[0].number, c.number);
    EXPECT_EQ(instance.Errors()[0].description, "Bad call");
    EXPECT_EQ(instance.Errors()[0].operation, "Operation");
    EXPECT_TRUE(instance.Errors()[0].shown);
  }
}

TEST_F(TrapTest, ASubjectNamesEveryFailureWhileItLives) {
  {
    // The prefix lasts as long as this object, hence the inner block: the failure after it is
    // recorded without "Parameter A: ".
    const core::ErrorTrap::Subject row(instance.Trap(), "Parameter A");
    RunFailing(TrapKind::kPlain, Error::DivisionByZero());
    // The subject goes in front of the whole description, including the "Internal error: " that
    // the trap adds to a foreign exception.
    instance.Trap().Run("Operation", TrapKind::kPlain, [] { throw std::runtime_error("odd"); });
  }
  RunFailing(TrapKind::kPlain, Error::DivisionByZero());
  ASSERT_EQ(instance.Errors().size(), 3u);
  EXPECT_EQ(instance.Errors()[0].description, "Parameter A: Division by zero");
  EXPECT_EQ(instance.Errors()[0].number, errc::kDivisionByZero);
  EXPECT_EQ(instance.Errors()[1].description, "Parameter A: Internal error: odd");
  EXPECT_EQ(instance.Errors()[2].description, "Division by zero");
  EXPECT_EQ(box->boxes()[0].text, "\r\n11  Parameter A: Division by zero \r\n");
}

// A quiet number still makes Run return false and still leaves a record; shown being false is what
// tells it from a failure the user saw.
TEST_F(TrapTest, NumbersNinetyOneAndZeroShowNothingButAreRecorded) {
  for (int32_t number : {91, 0}) {
    box->Clear();
    instance.BeginPublicCall();
    bool rest_ran = false;
    EXPECT_FALSE(RunFailing(TrapKind::kExport, Error(number, "quiet"), &rest_ran));
    EXPECT_FALSE(rest_ran);
    EXPECT_TRUE(box->boxes().empty());
    ASSERT_EQ(instance.Errors().size(), 1u);
    EXPECT_EQ(instance.Errors()[0].number, number);
    EXPECT_FALSE(instance.Errors()[0].shown);
  }
}

// In an export trap, error 429 is not shown itself: the trap asks objResource for text 478 and
// shows that. If the lookup fails, its own error text appears under an empty title.
TEST_F(TrapTest, CannotCreateObjectInAnExportTrapGoesToMessage478) {
  // Without a provider the lookup's own failure is what the user sees.
  EXPECT_FALSE(RunFailing(TrapKind::kExport, Error::CannotCreateObject()));
  ASSERT_EQ(box->boxes().size(), 1u);
  EXPECT_EQ(box->boxes()[0].text, "Object variable or With block variable not set");
  EXPECT_EQ(box->boxes()[0].title, "");
  // The record keeps the original 429, not the number of the failed lookup.
  EXPECT_EQ(instance.Errors().back().number, 429);

  auto provider = std::make_shared<brenlow::testing::TableProvider>(
      std::map<int16_t, std::string>{{478, "The spreadsheet application could not be started."}});
  objResource = provider;
  box->Clear();
  RunFailing(TrapKind::kExport, Error::CannotCreateObject());
  ASSERT_EQ(box->boxes().size(), 1u);
  EXPECT_EQ(box->boxes()[0].text, "The spreadsheet application could not be started.");
  // Comparing the whole list proves that the text was asked for once and that no other number was
  // tried.
  EXPECT_EQ(provider->asked, std::vector<int16_t>{478});
}

// Memory exhaustion gets number 7. Other standard exceptions get 51 with their what() text, and a
// thrown value of another type, such as the int 42, gets 51 with a fixed text.
TEST_F(TrapTest, OtherExceptionsAreTrappedWithANumber) {
  instance.Trap().Run("Op", TrapKind::kPlain, [] { throw std::bad_alloc(); });
  instance.Trap().Run("Op", TrapKind::kPlain, [] { throw std::out_of_range("index 9"); });
  EXPECT_FALSE(instance.Trap().Run("Op", TrapKind::kExport, [] { throw 42; }));
  ASSERT_EQ(instance.Errors().size(), 3u);
  EXPECT_EQ(instance.Errors()[0].number, 7);
  EXPECT_EQ(instance.Errors()[1].number, 51);
  EXPECT_EQ(instance.Errors()[1].description, "Internal error: index 9");
  EXPECT_EQ(instance.Errors()[2].number, 51);
  EXPECT_EQ(instance.Errors()[2].description, "Internal error: an exception of an unknown type");
  ASSERT_EQ(box->boxes().size(), 3u);
  EXPECT_EQ(box->boxes()[2].text, "\r\n51  Internal error: an exception of an unknown type \r\n");
}

// Stands in for a display that cannot be used, so that the failure happens while the trap is
// already handling an error.
class ThrowingBox final : public MessageBox {
 public:
  int32_t Show(std::string_view, std::string_view, int32_t) override {
    throw std::runtime_error("no display");
  }
};

// The exception from the box must not leave Run or add a second entry: the original error 5 is
// recorded, marked as not shown.
TEST(TrapPresenterTest, APresenterThatFailsDoesNotBreakTheTrap) {
  Instance instance(std::make_shared<ThrowingBox>(), FixedRegional({}));
  EXPECT_FALSE(instance.Trap().Run("Op", TrapKind::kPlain, [] { throw Error(5, "D"); }));
  ASSERT_EQ(instance.Errors().size(), 1u);
  EXPECT_EQ(instance.Errors()[0].number, 5);
  EXPECT_FALSE(instance.Errors()[0].shown);
}

TEST_F(TrapTest, SuccessShowsAndRecordsNothing) {
  int ran = 0;
  EXPECT_TRUE(instance.Trap().Run("Op", TrapKind::kExport, [&] { ++ran; }));
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(box->boxes().empty());
  EXPECT_TRUE(instance.Errors().empty());
}

TEST_F(TrapTest, StandardDeviationReturnsZeroWhenItFails) {
  const double values[] = {1.0, 2.0, 3.0};
  // The mean is 2 and the squared deviations add up to 2; divided by 3 - 1 that is 1, whose root
  // is 1. Dividing by 3 would give about 0.816.
  EXPECT_DOUBLE_EQ(instance.StandardDeviation(values, 3), 1.0);
  EXPECT_TRUE(instance.Errors().empty());
  // More values asked for than the array holds.
  EXPECT_EQ(instance.StandardDeviation(values, 4), 0.0);
  // A result of 0.0 can also be a true deviation, of equal values for instance; the recorded error
  // is what tells the two apart.
  ASSERT_EQ(instance.Errors().size(), 1u);
  EXPECT_EQ(instance.Errors()[0].operation, "StandardDeviation");
}

}  // namespace
}  // namespace brenlow::component
