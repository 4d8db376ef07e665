/*
 * Tests the text file that maps a program identifier to a class identifier and a library path.
 * Entries are written, replaced, looked up and removed through the public functions, and one test
 * writes the file by hand to see what reading tolerates. Other tests cover the text form of class
 * identifiers and how the environment picks the file's location. The file tests work in a scratch
 * folder, while the environment test changes variables of the whole process and puts them back.
 */
#include "com/registry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "brenlow/error.h"

namespace brenlow::com {
namespace {

namespace fs = std::filesystem;

// The process number in the folder name keeps test processes running side by side apart. The
// folder is removed before and after each test, so leftovers of a crashed run do not count.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(BRENLOW_BINARY_DIR) / "scratch" / ("registry-" + std::to_string(getpid()));
    fs::remove_all(dir);
    // SetUp does not create this folder, so the first registration has to.
    file = dir / "nested" / "registry";
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir, file;
};

const BlGuid kOther = {0x01234567u, 0x89AB, 0xCDEF, {0, 1, 2, 3, 4, 5, 6, 7}};

TEST(GuidTest, RoundTripsAndRejectsMalformedText) {
  EXPECT_EQ(GuidToString(kOther), "{01234567-89AB-CDEF-0001-020304050607}");
  std::optional<BlGuid> back = ParseGuid(GuidToString(CLSID_BrenlowClsMain));
  ASSERT_TRUE(back);
  EXPECT_TRUE(SameGuid(*back, CLSID_BrenlowClsMain));
  EXPECT_TRUE(ParseGuid("{01234567-89ab-cdef-0001-020304050607}"));  // either case
  // In order: empty, no braces, one digit short, a letter that is no hex digit, and a plus sign
  // where a hyphen belongs.
  for (const char* bad : {"", "01234567-89AB-CDEF-0001-020304050607",
                          "{01234567-89AB-CDEF-0001-02030405060}", "{0123456G-89AB-CDEF-0001-020304050607}",
                          "{01234567+89AB-CDEF-0001-020304050607}"}) {
    EXPECT_FALSE(ParseGuid(bad)) << bad;
  }
}

TEST_F(RegistryTest, RegisterReplacesAndUnregisterRemoves) {
  EXPECT_TRUE(ReadRegistry(file).empty());  // no file yet
  RegisterClass(file, {"Other.Class", kOther, "/lib/other.so"});
  RegisterClass(file, {"Brenlow.ClsMain", CLSID_BrenlowClsMain, "/old/libBrenlow.so"});
  // The identifier differs from the one before in case alone, so this replaces that entry and
  // leaves two in the file. The blank in the path must survive, which a reader splitting at spaces
  // would break.
  RegisterClass(file, {"brenlow.clsmain", CLSID_BrenlowClsMain, "/new/lib Brenlow.so"});
  std::vector<RegistryEntry> entries = ReadRegistry(file);
  ASSERT_EQ(entries.size(), 2u);
  std::optional<RegistryEntry> found = FindProgId(file, "BRENLOW.CLSMAIN");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->library_path, "/new/lib Brenlow.so");

  EXPECT_TRUE(UnregisterClass(file, "Brenlow.ClsMain", CLSID_BrenlowClsMain));
  // The second removal finds nothing and says so by returning false, without raising an error.
  EXPECT_FALSE(UnregisterClass(file, "Brenlow.ClsMain", CLSID_BrenlowClsMain));
  EXPECT_FALSE(FindProgId(file, "Brenlow.ClsMain"));
  EXPECT_TRUE(FindProgId(file, "Other.Class"));
}

TEST_F(RegistryTest, MalformedLinesAreSkippedAndHugeFilesRefused) {
  fs::create_directories(file.parent_path());
  {
    std::ofstream out(file);
    // Fields are separated by tabs. A line counts when it has an identifier, a readable class
    // identifier and a path that is not empty, which leaves "Good.One".
    out << "garbage\n\tno-progid\n"
        << "A.B\tnot-a-guid\t/x.so\n"
        << "Good.One\t" << GuidToString(kOther) << "\t/good.so\n"
        << "No.Path\t" << GuidToString(kOther) << "\t\n";
  }
  std::vector<RegistryEntry> entries = ReadRegistry(file);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].prog_id, "Good.One");

  // Grows the file to 2097152 bytes. Unlike a bad line, a file this large raises an error.
  fs::resize_file(file, 2 << 20);
  EXPECT_THROW(ReadRegistry(file), Error);
}

TEST(RegistryPathTest, EnvironmentChoosesTheFile) {
  std::string saved_reg = std::getenv("BRENLOW_REGISTRY") ? std::getenv("BRENLOW_REGISTRY") : "";
  std::string saved_xdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  // Sets the variables from weakest to strongest. Each step leaves the earlier ones in place, so
  // it proves precedence and not just that the variable is read.
  setenv("HOME", "/home/u", 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("BRENLOW_REGISTRY");
  EXPECT_EQ(RegistryPath(), fs::path("/home/u/.config/brenlow/registry"));
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(RegistryPath(), fs::path("/cfg/brenlow/registry"));
  setenv("BRENLOW_REGISTRY", "/tmp/elsewhere", 1);
  EXPECT_EQ(RegistryPath(), fs::path("/tmp/elsewhere"));
  auto restore = [](const char* name, const std::string& v) {
    // An unset variable was saved as empty text, so empty means unset here.
    if (v.empty()) {
      unsetenv(name);
    } else {
      setenv(name, v.c_str(), 1);
    }
  };
  restore("BRENLOW_REGISTRY", saved_reg);
  restore("XDG_CONFIG_HOME", saved_xdg);
  restore("HOME", saved_home);
}

}  // namespace
}  // namespace brenlow::com
