#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include <gtest/gtest.h>

#include "brenlow/regional.h"
#include "locale_settings.h"

// glibc keeps the LOCPATH search list of newlocale without freeing it; only
// these tests set LOCPATH, so the leak checker is told to look past it.
// The sanitizer runtime looks the hook up among the program's dynamic
// symbols, so it stays visible under the project's hidden default.
extern "C" __attribute__((visibility("default")))
const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace brenlow {
namespace {

namespace fs = std::filesystem;

TEST(RegionalTest, PresetsDifferInSeparatorsAndMonths) {
  RegionalSettings en = RegionalSettings::English();
  EXPECT_EQ(en.decimal_separator, ".");
  EXPECT_EQ(en.grouping_separator, ",");
  EXPECT_EQ(en.month_abbreviations[2], "Mar");
  RegionalSettings dc = RegionalSettings::DecimalComma();
  EXPECT_EQ(dc.decimal_separator, ",");
  EXPECT_EQ(dc.grouping_separator, ".");
  EXPECT_EQ(dc.month_abbreviations[2], "Mär");
  EXPECT_EQ(dc.month_abbreviations[9], "Okt");
}

TEST(RegionalTest, FixedSourceAnswersTheSameEveryTime) {
  auto source = FixedRegional(RegionalSettings::DecimalComma());
  EXPECT_EQ(source->Current().decimal_separator, ",");
  EXPECT_EQ(source->Current().decimal_separator, ",");
}

TEST(RegionalTest, PortableAndUnknownLocalesGiveEnglishForms) {
  for (const char* name : {"C", "POSIX", "C.UTF-8", "xx_NOWHERE.UTF-8"}) {
    SCOPED_TRACE(name);
    RegionalSettings s = SettingsOfLocale(name);
    EXPECT_EQ(s.decimal_separator, ".");
    EXPECT_EQ(s.grouping_separator, ",");
    EXPECT_EQ(s.grouping_size, 3);
    EXPECT_EQ(s.month_abbreviations[0], "Jan");
    EXPECT_EQ(s.month_abbreviations[11], "Dec");
  }
}

// Compiles a German locale into the build tree, so the test does not depend
// on which locales the machine has installed.
class GermanLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path dir = fs::path(BRENLOW_BINARY_DIR) / "test-locales";
    fs::path target = dir / "de_DE.UTF-8";
    fs::create_directories(dir);
    if (!fs::exists(target)) {
      // Tests run in parallel processes: build aside, then move into place.
      fs::path scratch = dir / ("build-" + std::to_string(getpid()));
      std::string cmd = "localedef -i de_DE -f UTF-8 '" + scratch.string() + "' >/dev/null 2>&1";
      int rc = std::system(cmd.c_str());
      std::error_code ec;
      if (rc == 0) fs::rename(scratch, target, ec);
      fs::remove_all(scratch, ec);
      if (!fs::exists(target)) GTEST_SKIP() << "localedef could not build de_DE.UTF-8";
    }
    setenv("LOCPATH", dir.c_str(), 1);
  }
  void TearDown() override { unsetenv("LOCPATH"); }
};

TEST_F(GermanLocaleTest, NamedLocaleGivesDecimalCommaAndGermanMonths) {
  RegionalSettings s = SettingsOfLocale("de_DE.UTF-8");
  EXPECT_EQ(s.decimal_separator, ",");
  EXPECT_EQ(s.grouping_separator, ".");
  EXPECT_EQ(s.grouping_size, 3);
  EXPECT_EQ(s.month_abbreviations[2], "Mär");
  EXPECT_EQ(s.month_abbreviations[4], "Mai");
}

TEST_F(GermanLocaleTest, UserLocaleFollowsTheEnvironmentAtEachCall) {
  auto source = LocaleRegional();
  const char* old = std::getenv("LC_ALL");
  std::string saved = old ? old : "";
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(source->Current().decimal_separator, ",");
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(source->Current().decimal_separator, ".");
  if (old) {
    setenv("LC_ALL", saved.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

}  // namespace
}  // namespace brenlow
