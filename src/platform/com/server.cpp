// The in-process server library: the class factory of ClsMain, its table
// and its by-name interface, and the four entry points. Nothing may throw
// across the table: every entry catches and answers with a result code.
#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "brenlow/cls_main.h"
#include "brenlow/component_abi.h"
#include "brenlow/error.h"
#include "brenlow/export.h"
#include "brenlow/regional.h"
#include "com/registry.h"
#include "value/convert.h"
#include "variant.h"

// C linkage keeps the entry point names unmangled, so a host can find them with dlsym under their
// plain names.
#define BL_EXPORT extern "C" BRENLOW_API

namespace brenlow::com {
namespace {

// Together with g_server_locks this decides the answer of DllCanUnloadNow. Both are atomic because
// objects may be created and released on different threads.
std::atomic<int32_t> g_live_objects{0};
std::atomic<int32_t> g_server_locks{0};

// Declared ahead because the object's constructor needs the table's address, while the table can
// only be filled once all the functions it lists are known.
extern const BlClsMainVtbl kClsMainVtbl;

// The object behind each interface pointer this library hands out. It derives from the ABI
// structure, so a pointer to it serves directly as the interface pointer, and its lifetime is
// counted in g_live_objects through the constructor and destructor.
struct ClsMainObject : BlClsMain {
  ClsMainObject() {
    vtbl = &kClsMainVtbl;
    ++g_live_objects;
  }
  ~ClsMainObject() { --g_live_objects; }

  // Starts at 1, the reference that CreateInstance holds until it calls Release.
  std::atomic<uint32_t> refs{1};
  ClsMain main;
};

// The cast is unchecked, so it holds only for pointers that came from CreateInstance in this
// library.
ClsMainObject& Self(BlClsMain* p) { return *static_cast<ClsMainObject*>(p); }

// Asked for at each conversion and not kept, so an argument is read with the settings current at
// that moment.
RegionalSettings Regional() { return LocaleRegional()->Current(); }

// A caller that passes no record simply gets the result code.
void FillExcep(BlExcepInfo* excep, int32_t number, std::string_view description) {
  if (excep == nullptr) return;
  excep->number = number;
  excep->description = CopyText(description);
}

// Runs one table entry; failures become result codes.
template <class Body>
BlResult Guard(Body&& body, BlExcepInfo* excep = nullptr) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return BL_E_OUTOFMEMORY;
  } catch (const Error& e) {
    // Conversion failures are answered with a plain code, and the error record stays unfilled.
    // Other errors fill it when there is one and answer BL_E_EXCEPTION.
    if (e.number() == errc::kTypeMismatch || e.number() == errc::kOverflow) return BL_E_TYPEMISMATCH;
    FillExcep(excep, e.number(), e.description());
    return BL_E_EXCEPTION;
  } catch (...) {
    return BL_E_FAIL;
  }
}

// Hands out a copy, so the caller's text does not depend on the member's later value.
BlResult CopyOut(std::string_view text, char** out) {
  if (out == nullptr) return BL_E_POINTER;
  *out = CopyText(text);
  return *out != nullptr ? BL_OK : BL_E_OUTOFMEMORY;
}

// IUnknown.
BlResult QueryInterface(BlClsMain* self, const BlGuid* iid, void** out) {
  if (out == nullptr) return BL_E_POINTER;
  *out = nullptr;
  if (iid == nullptr) return BL_E_INVALIDARG;
  // All three identifiers get the same pointer, because one table serves them all. The reference
  // is added before the pointer is given out, and the caller must match it with Release.
  if (SameGuid(*iid, IID_BlUnknown) || SameGuid(*iid, IID_BlDispatch) ||
      SameGuid(*iid, IID_BlClsMain)) {
    ++Self(self).refs;
    *out = self;
    return BL_OK;
  }
  return BL_E_NOINTERFACE;
}

uint32_t AddRef(BlClsMain* self) { return ++Self(self).refs; }

// The remaining count is kept in a local because the object may be gone by the time it is
// returned.
uint32_t Release(BlClsMain* self) {
  uint32_t left = --Self(self).refs;
  if (left == 0) delete &Self(self);
  return left;
}

// Object members: handed out borrowed, set only to empty.
template <class T>
BlResult GetObject(std::shared_ptr<T>& member, void** out) {
  if (out == nullptr) return BL_E_POINTER;
  *out = member.get();
  return BL_OK;
}

// Storing back the pointer that the matching get returned is accepted and changes nothing; null
// empties the member. A foreign pointer is refused, since the shared pointer could not take over
// its ownership.
template <class T>
BlResult PutObject(std::shared_ptr<T>& member, void* value) {
  if (value != nullptr && value != member.get()) return BL_E_TYPEMISMATCH;
  if (value == nullptr) member.reset();
  return BL_OK;
}

BlResult get_db(BlClsMain* s, void** out) { return GetObject(Self(s).main.db(), out); }
BlResult putref_db(BlClsMain* s, void* v) { return PutObject(Self(s).main.db(), v); }
BlResult get_objExcelApp(BlClsMain* s, void** out) {
  return GetObject(Self(s).main.objExcelApp(), out);
}
BlResult putref_objExcelApp(BlClsMain* s, void* v) {
  return PutObject(Self(s).main.objExcelApp(), v);
}
BlResult get_objExcelSheet(BlClsMain* s, void** out) {
  return GetObject(Self(s).main.objExcelSheet(), out);
}
BlResult putref_objExcelSheet(BlClsMain* s, void* v) {
  return PutObject(Self(s).main.objExcelSheet(), v);
}

// Makes the get and put entries of one text variable. Reading gives a copy, and writing takes null
// as the empty text. Both run in Guard because copying text can run out of memory.
#define BL_TEXT_VARIABLE(name)                                                   \
  BlResult get_##name(BlClsMain* s, char** out) {                                \
    return Guard([&] { return CopyOut(Self(s).main.name(), out); });             \
  }                                                                              \
  BlResult put_##name(BlClsMain* s, const char* v) {                             \
    return Guard([&] {                                                           \
      Self(s).main.name() = v != nullptr ? v : "";                               \
      return BL_OK;                                                              \
    });                                                                          \
  }
BL_TEXT_VARIABLE(s_lclConnectinoString)
BL_TEXT_VARIABLE(s_lclJobSerialNo)
BL_TEXT_VARIABLE(s_lclFromDate)
BL_TEXT_VARIABLE(s_lclToDate)
#undef BL_TEXT_VARIABLE

#define BL_FLAG_VARIABLE(name)                                                        \
  BlResult get_##name(BlClsMain* s, int16_t* out) {                                   \
    if (out == nullptr) return BL_E_POINTER;                                          \
    *out = Self(s).main.name();                                                       \
    return BL_OK;                                                                     \
  }                                                                                   \
  BlResult put_##name(BlClsMain* s, int16_t v) {                                      \
    Self(s).main.name() = v;                                                          \
    return BL_OK;                                                                     \
  }
BL_FLAG_VARIABLE(b_lclHistory)
BL_FLAG_VARIABLE(b_lclOstrel)
#undef BL_FLAG_VARIABLE

// The write-only properties, one table entry each, made from the class's
// property list. A text arrives as a C string (NULL is the empty text), a
// number by pointer, a flag by value.
std::string PropertyArg(const char* v) { return v != nullptr ? v : ""; }
// These overloads let the one macro below serve all three kinds: the type of the argument picks
// the conversion and the null test.
int16_t PropertyArg(int16_t v) { return v; }
// Dereferences without a check, so MissingPointer must have been asked first, as the macro does.
const double& PropertyArg(const double* v) { return *v; }
// A null text is a valid argument, the empty text, and therefore does not count as missing. For a
// number null has no meaning and is refused.
bool MissingPointer(const char*) { return false; }
bool MissingPointer(int16_t) { return false; }
bool MissingPointer(const double* v) { return v == nullptr; }

// The kind named in the property list is pasted onto this prefix to choose the parameter type of
// the put entry.
#define BL_ABI_ARG_Text const char*
#define BL_ABI_ARG_Number const double*
#define BL_ABI_ARG_Flag int16_t
#define BL_PUT_PROPERTY(name, kind, member)               \
  BlResult put_##name(BlClsMain* s, BL_ABI_ARG_##kind v) { \
    if (MissingPointer(v)) return BL_E_POINTER;           \
    return Guard([&] {                                    \
      Self(s).main.name(PropertyArg(v));                  \
      return BL_OK;                                       \
    });                                                   \
  }
// Expands to one put function for each property in the list. A new property also needs its own
// place in kClsMainVtbl, which is written out by hand.
BRENLOW_CLSMAIN_PROPERTIES(BL_PUT_PROPERTY)
#undef BL_PUT_PROPERTY

BlResult DisplayError(BlClsMain* s, const int16_t* errcode, const char* descr, const char* method) {
  // The code arrives by pointer and is required; the two texts may be null and are then empty.
  if (errcode == nullptr) return BL_E_POINTER;
  return Guard([&] {
    Self(s).main.DisplayError(*errcode, descr != nullptr ? descr : "",
                              method != nullptr ? method : "");
    return BL_OK;
  });
}

BlResult ConnectionSetting(BlClsMain* s, BlExcepInfo* excep) {
  // The error record is passed on here, so a caller learns the number and description of a failed
  // connection. ExportToExcel takes no such record, and its caller sees only the result code.
  return Guard(
      [&] {
        Self(s).main.ConnectionSetting();
        return BL_OK;
      },
      excep);
}

BlResult ExportToExcel(BlClsMain* s) {
  return Guard([&] {
    Self(s).main.ExportToExcel();
    return BL_OK;
  });
}

// Two counts come in: value_count is the length of the array, and *count is passed on as the
// number of readings to use. A null array is accepted when value_count is 0.
BlResult StandardDeviation(BlClsMain* s, const double* values, int32_t value_count,
                           const int32_t* count, double* result) {
  if (count == nullptr || result == nullptr || (values == nullptr && value_count > 0)) {
    return BL_E_POINTER;
  }
  // Must be settled before the cast to size_t, which would turn a negative length into a huge one.
  if (value_count < 0) return BL_E_INVALIDARG;
  return Guard([&] {
    std::span<const double> span(values, static_cast<size_t>(value_count));
    *result = Self(s).main.StandardDeviation(span, *count);
    return BL_OK;
  });
}

BlResult GetLastErrorCount(BlClsMain* s, uint32_t* count) {
  if (count == nullptr) return BL_E_POINTER;
  *count = static_cast<uint32_t>(Self(s).main.LastErrors().size());
  return BL_OK;
}

// Valid indexes run from 0 to one less than GetLastErrorCount reports. The texts are copies, and
// the operation is left out when the caller passes null for it.
BlResult GetLastError(BlClsMain* s, uint32_t index, BlExcepInfo* error, char** operation) {
  if (error == nullptr) return BL_E_POINTER;
  const std::vector<TrappedError>& errors = Self(s).main.LastErrors();
  if (index >= errors.size()) return BL_E_INVALIDARG;
  error->number = errors[index].number;
  error->description = CopyText(errors[index].description);
  if (operation != nullptr) *operation = CopyText(errors[index].operation);
  return BL_OK;
}

// By name.
struct Member {
  const char* name;
  int32_t id;
};

// Ties the names a caller may use to the numbers Invoke expects. The properties come from the same
// list that generates their put functions, so names and functions stay in step.
constexpr Member kMembers[] = {
    {"db", BL_DISPID_db},
    {"objExcelApp", BL_DISPID_objExcelApp},
    {"objExcelSheet", BL_DISPID_objExcelSheet},
    {"s_lclConnectinoString", BL_DISPID_s_lclConnectinoString},
    {"s_lclJobSerialNo", BL_DISPID_s_lclJobSerialNo},
    {"s_lclFromDate", BL_DISPID_s_lclFromDate},
    {"s_lclToDate", BL_DISPID_s_lclToDate},
    {"b_lclHistory", BL_DISPID_b_lclHistory},
    {"b_lclOstrel", BL_DISPID_b_lclOstrel},
#define BL_PROPERTY_NAME(name, kind, member) {#name, BL_DISPID_##name},
    BRENLOW_CLSMAIN_PROPERTIES(BL_PROPERTY_NAME)
#undef BL_PROPERTY_NAME
    {"DisplayError", BL_DISPID_DisplayError},
    {"ConnectionSetting", BL_DISPID_ConnectionSetting},
    {"ExportToExcel", BL_DISPID_ExportToExcel},
    {"StandardDeviation", BL_DISPID_StandardDeviation},
};

// Looks up every name even after one has failed. For "db" and "nope" the first id is BL_DISPID_db,
// the second is -1, and the result is BL_E_UNKNOWNNAME, so a caller can still use the ids that
// were found.
BlResult GetIDsOfNames(BlClsMain*, const char* const* names, uint32_t count, int32_t* ids) {
  if ((names == nullptr || ids == nullptr) && count > 0) return BL_E_POINTER;
  BlResult result = BL_OK;
  for (uint32_t i = 0; i < count; ++i) {
    ids[i] = -1;
    for (const Member& m : kMembers) {
      // Names match without regard to case, and a null name stays unknown.
      if (names[i] != nullptr && strcasecmp(names[i], m.name) == 0) ids[i] = m.id;
    }
    if (ids[i] == -1) result = BL_E_UNKNOWNNAME;
  }
  return result;
}

// These three turn a variant into the type a member takes. They can raise on a value that does not
// convert, which is why they may only run under the Guard in Invoke.
std::string ArgText(const BlVariant& v) { return ToText(ToValue(v), Regional()); }
double ArgNumber(const BlVariant& v) { return ToDouble(ToValue(v), Regional()); }
int16_t ArgFlag(const BlVariant& v) { return ToInt16(ToValue(v), Regional()); }

// Empty and null variants both mean "clear the member". An object is passed on to the putref
// entry, which takes only the pointer already held.
BlResult PutObjectArg(BlClsMain* s, int32_t id, const BlVariant& v) {
  void* value = nullptr;
  if (v.type == BL_VT_OBJECT) {
    value = v.u.object;
  } else if (v.type != BL_VT_EMPTY && v.type != BL_VT_NULL) {
    return BL_E_TYPEMISMATCH;
  }
  if (id == BL_DISPID_db) return putref_db(s, value);
  if (id == BL_DISPID_objExcelApp) return putref_objExcelApp(s, value);
  // The last case is reached by elimination, so the caller must have limited the id to the three
  // object members.
  return putref_objExcelSheet(s, value);
}

// The pointer placed in the result is borrowed, just as with the get entries: no reference is
// added for the caller.
BlResult GetObjectResult(BlClsMain* s, int32_t id, BlVariant* result) {
  void* object = nullptr;
  if (id == BL_DISPID_db) get_db(s, &object);
  if (id == BL_DISPID_objExcelApp) get_objExcelApp(s, &object);
  if (id == BL_DISPID_objExcelSheet) get_objExcelSheet(s, &object);
  if (object == nullptr) return BL_OK;  // stays empty
  result->type = BL_VT_OBJECT;
  result->u.object = object;
  return BL_OK;
}

// Null tells InvokeVariable that the id belongs to no text and so must be one of the flags.
std::string* TextVariable(ClsMain& main, int32_t id) {
  switch (id) {
    case BL_DISPID_s_lclConnectinoString: return &main.s_lclConnectinoString();
    case BL_DISPID_s_lclJobSerialNo: return &main.s_lclJobSerialNo();
    case BL_DISPID_s_lclFromDate: return &main.s_lclFromDate();
    case BL_DISPID_s_lclToDate: return &main.s_lclToDate();
    default: return nullptr;
  }
}

BlResult InvokeVariable(BlClsMain* s, int32_t id, uint16_t flags, const BlVariant* args,
                        uint32_t n, BlVariant* result) {
  ClsMain& main = Self(s).main;
  // The argument count decides together with the flags: no argument reads and one argument writes.
  // A call with both flags set is therefore still unambiguous, and any other combination is
  // refused as a wrong count.
  bool get = (flags & BL_DISPATCH_PROPERTYGET) != 0 && n == 0;
  bool put = (flags & BL_DISPATCH_PROPERTYPUT) != 0 && n == 1;
  if (!get && !put) return BL_E_BADPARAMCOUNT;
  if (get && result == nullptr) return BL_E_POINTER;
  // Relies on the object members having the lowest ids of the range that Invoke sends here.
  if (id <= BL_DISPID_objExcelSheet) {
    return get ? GetObjectResult(s, id, result) : PutObjectArg(s, id, args[0]);
  }
  if (std::string* text = TextVariable(main, id)) {
    if (put) {
      *text = ArgText(args[0]);
      return BL_OK;
    }
    // The value is handed over in a variant made from the text; a false answer is reported as lack
    // of memory.
    return FromValue(Value(*text), result) ? BL_OK : BL_E_OUTOFMEMORY;
  }
  // Only the two flags are left at this point, so whatever is not b_lclHistory is b_lclOstrel.
  int16_t& flag = id == BL_DISPID_b_lclHistory ? main.b_lclHistory() : main.b_lclOstrel();
  if (put) {
    flag = ArgFlag(args[0]);
    return BL_OK;
  }
  result->type = BL_VT_BOOL;
  result->u.integer = flag;
  return BL_OK;
}

// Properties can be set but not read, so a call without the put flag is told that there is no such
// member.
BlResult InvokeProperty(BlClsMain* s, int32_t id, uint16_t flags, const BlVariant* args,
                        uint32_t n) {
  if ((flags & BL_DISPATCH_PROPERTYPUT) == 0) return BL_E_MEMBERNOTFOUND;  // write-only
  if (n != 1) return BL_E_BADPARAMCOUNT;
  ClsMain& main = Self(s).main;
  const BlVariant& v = args[0];
  switch (id) {
// The kind selects ArgText, ArgNumber or ArgFlag, so each case converts the variant to what that
// property takes.
#define BL_INVOKE_PROPERTY(name, kind, member) \
  case BL_DISPID_##name:                       \
    main.name(Arg##kind(v));                   \
    break;
    BRENLOW_CLSMAIN_PROPERTIES(BL_INVOKE_PROPERTY)
#undef BL_INVOKE_PROPERTY
    default: return BL_E_MEMBERNOTFOUND;
  }
  return BL_OK;
}

BlResult InvokeStandardDeviation(ClsMain& main, const BlVariant* args, uint32_t n,
                                 BlVariant* result) {
  if (n != 2) return BL_E_BADPARAMCOUNT;
  // The type is tested first, because the array part of the union has meaning only for
  // BL_VT_R8_ARRAY. The sign of the count is tested before the cast to size_t.
  if (args[0].type != BL_VT_R8_ARRAY || args[0].u.reals.count < 0) return BL_E_TYPEMISMATCH;
  if (args[0].u.reals.data == nullptr && args[0].u.reals.count > 0) return BL_E_POINTER;
  std::span<const double> values(args[0].u.reals.data, static_cast<size_t>(args[0].u.reals.count));
  int32_t count = ToInt32(ToValue(args[1]), Regional());
  double sd = main.StandardDeviation(values, count);
  // A caller may leave out the result; the calculation still runs, and any failure in it is still
  // reported.
  if (result != nullptr) {
    result->type = BL_VT_R8;
    result->u.real = sd;
  }
  return BL_OK;
}

BlResult InvokeMethod(BlClsMain* s, int32_t id, uint16_t flags, const BlVariant* args, uint32_t n,
                      BlVariant* result) {
  if ((flags & BL_DISPATCH_METHOD) == 0) return BL_E_MEMBERNOTFOUND;
  ClsMain& main = Self(s).main;
  switch (id) {
    case BL_DISPID_DisplayError: {
      // The third argument, the method name, is optional and becomes the empty text when left out.
      if (n != 2 && n != 3) return BL_E_BADPARAMCOUNT;
      int16_t code = ArgFlag(args[0]);
      main.DisplayError(code, ArgText(args[1]), n == 3 ? ArgText(args[2]) : std::string());
      return BL_OK;
    }
    case BL_DISPID_ConnectionSetting:
      if (n != 0) return BL_E_BADPARAMCOUNT;
      main.ConnectionSetting();
      return BL_OK;
    case BL_DISPID_ExportToExcel:
      if (n != 0) return BL_E_BADPARAMCOUNT;
      main.ExportToExcel();
      return BL_OK;
    case BL_DISPID_StandardDeviation:
      return InvokeStandardDeviation(main, args, n, result);
    default:
      return BL_E_MEMBERNOTFOUND;
  }
}

// The entry for calls by number. It sorts the id into variables, methods or properties, and the
// one Guard here covers all the conversions and calls beneath it, with the error record filled
// where Guard provides for it.
BlResult Invoke(BlClsMain* s, int32_t id, uint16_t flags, const BlVariant* args, uint32_t n,
                BlVariant* result, BlExcepInfo* excep) {
  if (args == nullptr && n > 0) return BL_E_POINTER;
  // Done before anything can fail, so that after a refused call the result holds an initialised
  // variant and not stray memory.
  if (result != nullptr) BlVariantInit(result);
  return Guard(
      [&] {
        // Needs the ids from db to b_lclOstrel to form one unbroken range that contains nothing
        // but the variables.
        if (id >= BL_DISPID_db && id <= BL_DISPID_b_lclOstrel) {
          return InvokeVariable(s, id, flags, args, n, result);
        }
        if (id == BL_DISPID_DisplayError || id == BL_DISPID_ConnectionSetting ||
            id == BL_DISPID_ExportToExcel || id == BL_DISPID_StandardDeviation) {
          return InvokeMethod(s, id, flags, args, n, result);
        }
        // Whatever is left goes here, and an id that is no property either is answered with
        // BL_E_MEMBERNOTFOUND.
        return InvokeProperty(s, id, flags, args, n);
      },
      excep);
}

// Filled by position, and callers reach a function by its slot. The order must match BlClsMainVtbl
// exactly; moving an entry would send existing callers to the wrong function.
const BlClsMainVtbl kClsMainVtbl = {
    QueryInterface, AddRef, Release, GetIDsOfNames, Invoke,
    get_db, putref_db, get_objExcelApp, putref_objExcelApp, get_objExcelSheet,
    putref_objExcelSheet, get_s_lclConnectinoString, put_s_lclConnectinoString,
    get_s_lclJobSerialNo, put_s_lclJobSerialNo, get_s_lclFromDate, put_s_lclFromDate,
    get_s_lclToDate, put_s_lclToDate, get_b_lclHistory, put_b_lclHistory, get_b_lclOstrel,
    put_b_lclOstrel, put_ConnectionString, put_CompanyName, put_JobSerialNo, put_FromDate,
    put_ToDate, put_FromSampleNo, put_ToSampleNo, DisplayError, ConnectionSetting, ExportToExcel,
    put_Applicationpath, put_History, put_Ostrel, put_ExportTo, StandardDeviation,
    GetLastErrorCount, GetLastError, put_Rules, put_ChartKind,
};

// The class factory: one static object, not counted.
BlResult FactoryQueryInterface(BlClassFactory* self, const BlGuid* iid, void** out) {
  if (out == nullptr) return BL_E_POINTER;
  *out = nullptr;
  if (iid == nullptr) return BL_E_INVALIDARG;
  // No reference is counted here, because the factory is a static object that lives as long as the
  // library.
  if (SameGuid(*iid, IID_BlUnknown) || SameGuid(*iid, IID_BlClassFactory)) {
    *out = self;
    return BL_OK;
  }
  return BL_E_NOINTERFACE;
}
// Fixed answers that never reach 0: there is nothing to count and nothing to delete.
uint32_t FactoryAddRef(BlClassFactory*) { return 2; }
uint32_t FactoryRelease(BlClassFactory*) { return 1; }

BlResult CreateInstance(BlClassFactory*, BlUnknown* outer, const BlGuid* iid, void** out) {
  if (out == nullptr) return BL_E_POINTER;
  *out = nullptr;
  // An object cannot be made as part of an outer one.
  if (outer != nullptr) return BL_E_NOAGGREGATION;
  ClsMainObject* object = new (std::nothrow) ClsMainObject();
  if (object == nullptr) return BL_E_OUTOFMEMORY;
  // On success the count goes from 1 to 2 and back to 1 with the Release below. If the interface
  // is refused it goes from 1 to 0, and the new object is deleted at once.
  BlResult hr = QueryInterface(object, iid, out);
  Release(object);  // the interface pointer, if any, holds the only reference
  return hr;
}

// A lock keeps DllCanUnloadNow from agreeing even when no object exists. An unlock without a
// matching lock is ignored, so the count does not fall below 0.
BlResult LockServer(BlClassFactory*, int32_t lock) {
  if (lock != 0) {
    ++g_server_locks;
  } else if (g_server_locks > 0) {
    --g_server_locks;
  }
  return BL_OK;
}

const BlClassFactoryVtbl kFactoryVtbl = {FactoryQueryInterface, FactoryAddRef, FactoryRelease,
                                         CreateInstance, LockServer};
BlClassFactory g_factory = {&kFactoryVtbl};

// Finds the library by asking the loader which file holds this very function. The path is made
// canonical because the registry entry is read later by processes with other current folders; if
// that fails, the loader's own name is used.
std::string ThisLibraryPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ThisLibraryPath), &info) == 0 || info.dli_fname == nullptr) {
    throw Error(BL_E_REGISTRY, "The server library cannot find its own path.");
  }
  std::error_code ec;
  std::filesystem::path path = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::string(info.dli_fname) : path.string();
}

}  // namespace
}  // namespace brenlow::com

using namespace brenlow::com;

// Records this library's current location under the class's identifier and id. Registering again
// replaces the entry, so a moved library needs only a new call.
BL_EXPORT BlResult DllRegisterServer(void) {
  try {
    RegisterClass(RegistryPath(), RegistryEntry{BL_PROGID_CLSMAIN, CLSID_BrenlowClsMain,
                                                ThisLibraryPath()});
    return BL_OK;
  } catch (...) {
    return BL_E_REGISTRY;
  }
}

BL_EXPORT BlResult DllUnregisterServer(void) {
  try {
    // Whether an entry was there is not reported: removing a class that is not registered also
    // succeeds.
    UnregisterClass(RegistryPath(), BL_PROGID_CLSMAIN, CLSID_BrenlowClsMain);
    return BL_OK;
  } catch (...) {
    return BL_E_REGISTRY;
  }
}

// The host's first call after loading. It knows one class and gives out the static factory, with
// *out set to null on each refusal that follows the pointer check.
BL_EXPORT BlResult DllGetClassObject(const BlGuid* clsid, const BlGuid* iid, void** out) {
  if (out == nullptr) return BL_E_POINTER;
  *out = nullptr;
  if (clsid == nullptr || !SameGuid(*clsid, CLSID_BrenlowClsMain)) return BL_E_CLASSNOTAVAILABLE;
  return FactoryQueryInterface(&g_factory, iid, out);
}

BL_EXPORT BlResult DllCanUnloadNow(void) {
  // Agrees only when no object is alive and no lock is held; otherwise code in the library may
  // still be called.
  return g_live_objects.load() == 0 && g_server_locks.load() == 0 ? BL_OK : BL_FALSE;
}
