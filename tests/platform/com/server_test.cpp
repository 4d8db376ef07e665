// A host that knows the server only by program identifier: it loads the
// library, registers it, creates the class through the registry and drives
// it through its table and by member name.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "brenlow/component_abi.h"
#include "com/activation.h"
#include "com/registry.h"
#include "demo/demo_database.h"

namespace brenlow::com {
namespace {

namespace fs = std::filesystem;

// The variant borrows the characters of s without copying them. The text must outlive the variant,
// and the tests do not clear such a variant, as they do with one the server filled.
BlVariant Text(const char* s) {
  BlVariant v;
  v.type = BL_VT_TEXT;
  v.u.text.data = const_cast<char*>(s);
  v.u.text.size = std::strlen(s);
  return v;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(BRENLOW_BINARY_DIR) / "scratch" / ("server-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Must come before DllRegisterServer. The library shares this process's environment, so the
    // entry lands in the scratch folder and not in the user's own registry.
    setenv("BRENLOW_REGISTRY", (dir / "registry").c_str(), 1);
    std::string why;
    // Asserted, because the calls that follow go through entry points this fills in.
    ASSERT_TRUE(LoadServerLibrary(BRENLOW_SERVER_LIBRARY, &server, &why)) << why;
    ASSERT_EQ(server.DllRegisterServer(), BL_OK);
  }
  void TearDown() override {
    unsetenv("BRENLOW_REGISTRY");
    fs::remove_all(dir);
  }

  // A failure here is recorded but does not stop the test, so callers check for null before using
  // the table. The object comes with one reference, which the test gives back with Release.
  BlClsMain* Create() {
    void* out = nullptr;
    std::string why;
    EXPECT_EQ(CreateObject("Brenlow.ClsMain", IID_BlClsMain, &out, &why), BL_OK) << why;
    return static_cast<BlClsMain*>(out);
  }

  // Starts at -1, which stays no valid member if the lookup fails without writing.
  int32_t Id(BlClsMain* obj, const char* name) {
    int32_t id = -1;
    EXPECT_EQ(obj->vtbl->GetIDsOfNames(obj, &name, 1, &id), BL_OK) << name;
    return id;
  }

  BlResult Put(BlClsMain* obj, const char* name, BlVariant v) {
    // The value is the single argument of the call. Neither a result nor error details are asked
    // for, so a failure shows in the returned code alone.
    return obj->vtbl->Invoke(obj, Id(obj, name), BL_DISPATCH_PROPERTYPUT, &v, 1, nullptr, nullptr);
  }

  std::string MissingDatabase() const {
    // The folder exists and the file does not, so the text is well formed and the failure comes
    // from opening.
    return "Driver=SQLite3;Database=" + (dir / "missing.db").string();
  }

  fs::path dir;
  ServerLibrary server;
};

TEST_F(ServerTest, RegistrationRecordsProgIdClassAndLibraryPath) {
  std::optional<RegistryEntry> entry = FindProgId(dir / "registry", "Brenlow.ClsMain");
  ASSERT_TRUE(entry);
  EXPECT_TRUE(SameGuid(entry->clsid, CLSID_BrenlowClsMain));
  // The recorded path is the resolved one, so the expected path needs its symbolic links resolved
  // as well.
  EXPECT_EQ(fs::path(entry->library_path), fs::canonical(BRENLOW_SERVER_LIBRARY));

  ASSERT_EQ(server.DllUnregisterServer(), BL_OK);
  // Creation must fail now although the library is still loaded in this process, because the class
  // is looked up in the registry first.
  void* out = nullptr;
  EXPECT_EQ(CreateObject("Brenlow.ClsMain", IID_BlClsMain, &out), BL_E_CLASSNOTREG);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ServerTest, ByNameExportOnABadConnectionIsTrappedAndRecorded) {
  BlClsMain* obj = Create();
  ASSERT_NE(obj, nullptr);
  // Kept in a variable since Text only points into it; a temporary would be gone before later uses
  // of the text.
  std::string connection = MissingDatabase();
  EXPECT_EQ(Put(obj, "connectionstring", Text(connection.c_str())), BL_OK);
  EXPECT_EQ(Put(obj, "JobSerialNo", Text("42")), BL_OK);

  // The public variable reads back what the property stored.
  BlVariant got;
  ASSERT_EQ(obj->vtbl->Invoke(obj, Id(obj, "s_lclConnectinoString"), BL_DISPATCH_PROPERTYGET,
                              nullptr, 0, &got, nullptr),
            BL_OK);
  ASSERT_EQ(got.type, BL_VT_TEXT);
  // Compared through pointer and size, as the variant carries its own length. The text belongs to
  // the caller, who releases it with BlVariantClear.
  EXPECT_EQ(std::string(got.u.text.data, got.u.text.size), connection);
  BlVariantClear(&got);

  EXPECT_EQ(obj->vtbl->Invoke(obj, Id(obj, "ExportToExcel"), BL_DISPATCH_METHOD, nullptr, 0,
                              nullptr, nullptr),
            BL_OK);
  // The export answered BL_OK although the database is missing. Callers learn of the failure from
  // the object's error list, which now holds one entry.
  uint32_t count = 0;
  ASSERT_EQ(obj->vtbl->GetLastErrorCount(obj, &count), BL_OK);
  ASSERT_EQ(count, 1u);
  BlExcepInfo error{};
  char* operation = nullptr;
  ASSERT_EQ(obj->vtbl->GetLastError(obj, 0, &error, &operation), BL_OK);
  EXPECT_STREQ(operation, "ExportToExcel");
  EXPECT_LT(error.number, 0);  // the provider's 32-bit number
  // The operation name is a separate allocation that the caller frees, while the texts inside the
  // error record go through BlExcepInfoClear.
  free(operation);
  BlExcepInfoClear(&error);

  // ConnectionSetting has no trap: its failure comes back to the caller.
  BlExcepInfo excep{};
  EXPECT_EQ(obj->vtbl->Invoke(obj, Id(obj, "ConnectionSetting"), BL_DISPATCH_METHOD, nullptr, 0,
                              nullptr, &excep),
            BL_E_EXCEPTION);
  EXPECT_LT(excep.number, 0);
  ASSERT_NE(excep.description, nullptr);
  // The description may reach users, so it must not give away the database file's name.
  EXPECT_EQ(std::string(excep.description).find("missing.db"), std::string::npos);
  BlExcepInfoClear(&excep);
  obj->vtbl->Release(obj);
}

TEST_F(ServerTest, ByNameExportOfTheDemoJobLeavesTheSheetAndLetsGoOfTheApplication) {
  std::string path = (dir / "demo.db").string();
  demo::BuildDemoDatabase(path);
  std::string connection = "Driver=SQLite3;Database=" + path;
  std::string job = std::to_string(demo::kDemoJobSerialNo);
  std::string templates = std::string(BRENLOW_SOURCE_DIR) + "/templates";
  BlClsMain* obj = Create();
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(Put(obj, "ConnectionString", Text(connection.c_str())), BL_OK);
  EXPECT_EQ(Put(obj, "JobSerialNo", Text(job.c_str())), BL_OK);
  EXPECT_EQ(Put(obj, "Applicationpath", Text(templates.c_str())), BL_OK);
  EXPECT_EQ(Put(obj, "ExportTo", Text("Histogram")), BL_OK);
  // Sample numbers may arrive as floating point. 2147483647 is the largest signed 32-bit value, so
  // no sample is cut off at the upper end.
  BlVariant to;
  to.type = BL_VT_R8;
  to.u.real = 2147483647;
  EXPECT_EQ(Put(obj, "ToSampleNo", to), BL_OK);
  EXPECT_EQ(obj->vtbl->Invoke(obj, Id(obj, "ExportToExcel"), BL_DISPATCH_METHOD, nullptr, 0,
                              nullptr, nullptr),
            BL_OK);
  // Starts at 1 so that the zero below must have been written by the call.
  uint32_t count = 1;
  ASSERT_EQ(obj->vtbl->GetLastErrorCount(obj, &count), BL_OK);
  EXPECT_EQ(count, 0u);

  BlVariant sheet, app;
  ASSERT_EQ(obj->vtbl->Invoke(obj, BL_DISPID_objExcelSheet, BL_DISPATCH_PROPERTYGET, nullptr, 0,
                              &sheet, nullptr),
            BL_OK);
  EXPECT_EQ(sheet.type, BL_VT_OBJECT);
  EXPECT_NE(sheet.u.object, nullptr);
  ASSERT_EQ(obj->vtbl->Invoke(obj, BL_DISPID_objExcelApp, BL_DISPATCH_PROPERTYGET, nullptr, 0,
                              &app, nullptr),
            BL_OK);
  // The export keeps the sheet for the caller but has already let go of the application, so this
  // property reads as empty rather than as an object.
  EXPECT_EQ(app.type, BL_VT_EMPTY);
  // Setting an object variable empty releases it.
  BlVariant empty;
  BlVariantInit(&empty);
  EXPECT_EQ(obj->vtbl->Invoke(obj, BL_DISPID_objExcelSheet, BL_DISPATCH_PROPERTYPUT, &empty, 1,
                              nullptr, nullptr),
            BL_OK);
  // Points at itself, so null afterwards proves that the getter wrote it.
  void* held = &held;
  ASSERT_EQ(obj->vtbl->get_objExcelSheet(obj, &held), BL_OK);
  EXPECT_EQ(held, nullptr);
  obj->vtbl->Release(obj);
}

TEST_F(ServerTest, TableAndNamesReachTheSameMembers) {
  BlClsMain* obj = Create();
  ASSERT_NE(obj, nullptr);
  // Written through the table and read through the variable's getter: the blanks around the 7 must
  // come back, so the property stores the text untrimmed.
  EXPECT_EQ(obj->vtbl->put_JobSerialNo(obj, " 7 "), BL_OK);
  char* text = nullptr;
  ASSERT_EQ(obj->vtbl->get_s_lclJobSerialNo(obj, &text), BL_OK);
  EXPECT_STREQ(text, " 7 ");
  free(text);

  BlVariant yes;
  yes.type = BL_VT_BOOL;
  // True is -1, all bits set, and comes back as -1 in the 16-bit result, not as 1.
  yes.u.integer = -1;
  EXPECT_EQ(Put(obj, "History", yes), BL_OK);
  int16_t history = 0;
  ASSERT_EQ(obj->vtbl->get_b_lclHistory(obj, &history), BL_OK);
  EXPECT_EQ(history, -1);

  // The mean is 5 and the squared deviations add up to 32. Dividing by 7 gives 2.138, the sample
  // form; dividing by 8 would give exactly 2.
  double values[] = {2, 4, 4, 4, 5, 5, 7, 9};
  BlVariant args[2];
  args[0].type = BL_VT_R8_ARRAY;
  args[0].u.reals.data = values;
  args[0].u.reals.count = 8;
  args[1].type = BL_VT_I4;
  args[1].u.integer = 8;
  BlVariant sd;
  ASSERT_EQ(obj->vtbl->Invoke(obj, BL_DISPID_StandardDeviation, BL_DISPATCH_METHOD, args, 2, &sd,
                              nullptr),
            BL_OK);
  ASSERT_EQ(sd.type, BL_VT_R8);
  EXPECT_NEAR(sd.u.real, 2.138089935, 1e-9);
  double direct = 0;
  int32_t n = 8;
  ASSERT_EQ(obj->vtbl->StandardDeviation(obj, values, 8, &n, &direct), BL_OK);
  // Exact equality is meant: both routes must run the same calculation, with no rounding on the
  // way through the variant.
  EXPECT_EQ(direct, sd.u.real);
  obj->vtbl->Release(obj);
}

TEST_F(ServerTest, MisuseIsAnsweredWithResultCodes) {
  BlClsMain* obj = Create();
  ASSERT_NE(obj, nullptr);
  const char* names[] = {"ExportToExcel", "NoSuchMember"};
  int32_t ids[2];
  // One unknown name fails the whole call, yet the known name still gets its identifier and the
  // unknown one gets -1, so a caller can see which was wrong.
  EXPECT_EQ(obj->vtbl->GetIDsOfNames(obj, names, 2, ids), BL_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], BL_DISPID_ExportToExcel);
  EXPECT_EQ(ids[1], -1);
  BlVariant result;
  // Write-only properties cannot be read.
  EXPECT_EQ(obj->vtbl->Invoke(obj, BL_DISPID_JobSerialNo, BL_DISPATCH_PROPERTYGET, nullptr, 0,
                              &result, nullptr),
            BL_E_MEMBERNOTFOUND);
  // Text is accepted where it reads as a number, as with the job number elsewhere, so it takes a
  // word to get a type mismatch.
  BlVariant word = Text("abc");
  EXPECT_EQ(obj->vtbl->Invoke(obj, BL_DISPID_FromSampleNo, BL_DISPATCH_PROPERTYPUT, &word, 1,
                              nullptr, nullptr),
            BL_E_TYPEMISMATCH);
  EXPECT_EQ(obj->vtbl->Invoke(obj, BL_DISPID_DisplayError, BL_DISPATCH_METHOD, nullptr, 0, nullptr,
                              nullptr),
            BL_E_BADPARAMCOUNT);
  EXPECT_EQ(obj->vtbl->Invoke(obj, 999, BL_DISPATCH_METHOD, nullptr, 0, nullptr, nullptr),
            BL_E_MEMBERNOTFOUND);
  void* other = nullptr;
  EXPECT_EQ(obj->vtbl->QueryInterface(obj, &IID_BlClassFactory, &other), BL_E_NOINTERFACE);
  obj->vtbl->Release(obj);
}

TEST_F(ServerTest, UnloadIsAllowedOnlyWithoutLiveInstances) {
  ASSERT_EQ(server.DllCanUnloadNow(), BL_OK);
  BlClsMain* obj = Create();
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(server.DllCanUnloadNow(), BL_FALSE);
  void* again = nullptr;
  // A successful query adds a reference and gives back the same pointer. The object therefore
  // outlives the first Release, and unloading stays refused until the second.
  ASSERT_EQ(obj->vtbl->QueryInterface(obj, &IID_BlDispatch, &again), BL_OK);
  EXPECT_EQ(again, obj);
  obj->vtbl->Release(obj);
  EXPECT_EQ(server.DllCanUnloadNow(), BL_FALSE);  // the second reference
  static_cast<BlClsMain*>(again)->vtbl->Release(static_cast<BlClsMain*>(again));
  EXPECT_EQ(server.DllCanUnloadNow(), BL_OK);

  BlClassFactory* factory = nullptr;
  ASSERT_EQ(server.DllGetClassObject(&CLSID_BrenlowClsMain, &IID_BlClassFactory,
                                     reinterpret_cast<void**>(&factory)),
            BL_OK);
  factory->vtbl->LockServer(factory, 1);
  EXPECT_EQ(server.DllCanUnloadNow(), BL_FALSE);
  factory->vtbl->LockServer(factory, 0);
  // The factory is still held here, so a factory reference alone does not block unloading; live
  // instances and server locks do.
  EXPECT_EQ(server.DllCanUnloadNow(), BL_OK);
  factory->vtbl->Release(factory);
  void* none = nullptr;
  // An interface identifier stands in for a class the library does not offer.
  EXPECT_EQ(server.DllGetClassObject(&IID_BlUnknown, &IID_BlClassFactory, &none),
            BL_E_CLASSNOTAVAILABLE);
}

}  // namespace
}  // namespace brenlow::com
