/* The component ABI of the in-process server: plain C structs with tables of
 * function pointers, reference counting, interface ids, a class factory, and
 * the class's interface callable through its table or by member name.
 *
 * Ownership: arguments stay the caller's. A result text, array or error
 * description is allocated by the callee with malloc and released by the
 * caller (BlVariantClear, BlExcepInfoClear, free). Object references handed
 * out in variants or by the object getters are borrowed: they stay valid
 * until the member is set again or the instance is released. */
#ifndef BRENLOW_COMPONENT_ABI_H_
#define BRENLOW_COMPONENT_ABI_H_

#include <stdint.h>
#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t BlResult;

#define BL_OK ((BlResult)0)
#define BL_FALSE ((BlResult)1)
#define BL_E_NOTIMPL ((BlResult)0x80004001u)
#define BL_E_NOINTERFACE ((BlResult)0x80004002u)
#define BL_E_POINTER ((BlResult)0x80004003u)
#define BL_E_FAIL ((BlResult)0x80004005u)
#define BL_E_OUTOFMEMORY ((BlResult)0x8007000Eu)
#define BL_E_INVALIDARG ((BlResult)0x80070057u)
#define BL_E_MEMBERNOTFOUND ((BlResult)0x80020003u)
#define BL_E_TYPEMISMATCH ((BlResult)0x80020005u)
#define BL_E_UNKNOWNNAME ((BlResult)0x80020006u)
#define BL_E_EXCEPTION ((BlResult)0x80020009u) /* details in the BlExcepInfo */
#define BL_E_BADPARAMCOUNT ((BlResult)0x8002000Eu)
#define BL_E_NOAGGREGATION ((BlResult)0x80040110u)
#define BL_E_CLASSNOTAVAILABLE ((BlResult)0x80040111u)
#define BL_E_CLASSNOTREG ((BlResult)0x80040154u)
#define BL_E_REGISTRY ((BlResult)0x80040201u)

typedef struct BlGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} BlGuid;

/* Variant types. */
#define BL_VT_EMPTY 0
#define BL_VT_NULL 1
#define BL_VT_I2 2
#define BL_VT_I4 3
#define BL_VT_R8 5
#define BL_VT_DATE 7     /* spreadsheet date serial in u.real */
#define BL_VT_TEXT 8     /* UTF-8 in u.text */
#define BL_VT_OBJECT 9   /* borrowed pointer in u.object */
#define BL_VT_BOOL 11    /* -1 true, 0 false in u.integer */
#define BL_VT_I8 20
#define BL_VT_R8_ARRAY 0x2005 /* doubles in u.reals */

typedef struct BlVariant {
  uint16_t type;
  union {
    int64_t integer; /* I2, I4, I8, BOOL */
    double real;     /* R8, DATE */
    struct {
      char* data;
      size_t size;
    } text;
    struct {
      double* data;
      int32_t count;
    } reals;
    void* object;
  } u;
} BlVariant;

/* A failure raised by a member: its number and description. */
typedef struct BlExcepInfo {
  int32_t number;
  char* description;
} BlExcepInfo;

static inline void BlVariantInit(BlVariant* v) {
  v->type = BL_VT_EMPTY;
  v->u.integer = 0;
}

static inline void BlVariantClear(BlVariant* v) {
  if (v->type == BL_VT_TEXT) free(v->u.text.data);
  if (v->type == BL_VT_R8_ARRAY) free(v->u.reals.data);
  BlVariantInit(v);
}

static inline void BlExcepInfoClear(BlExcepInfo* e) {
  free(e->description);
  e->description = NULL;
  e->number = 0;
}

/* Reference counting and interface discovery, first in every table. */
typedef struct BlUnknown BlUnknown;
typedef struct BlUnknownVtbl {
  BlResult (*QueryInterface)(BlUnknown* self, const BlGuid* iid, void** out);
  uint32_t (*AddRef)(BlUnknown* self);
  uint32_t (*Release)(BlUnknown* self);
} BlUnknownVtbl;
struct BlUnknown {
  const BlUnknownVtbl* vtbl;
};

typedef struct BlClassFactory BlClassFactory;
typedef struct BlClassFactoryVtbl {
  BlResult (*QueryInterface)(BlClassFactory* self, const BlGuid* iid, void** out);
  uint32_t (*AddRef)(BlClassFactory* self);
  uint32_t (*Release)(BlClassFactory* self);
  /* outer must be NULL: the class cannot be aggregated. */
  BlResult (*CreateInstance)(BlClassFactory* self, BlUnknown* outer, const BlGuid* iid, void** out);
  BlResult (*LockServer)(BlClassFactory* self, int32_t lock);
} BlClassFactoryVtbl;
struct BlClassFactory {
  const BlClassFactoryVtbl* vtbl;
};

/* Invoke flags. */
#define BL_DISPATCH_METHOD 1
#define BL_DISPATCH_PROPERTYGET 2
#define BL_DISPATCH_PROPERTYPUT 4

/* Member ids of the class's interface, in interface order. */
#define BL_DISPID_db 1
#define BL_DISPID_objExcelApp 2
#define BL_DISPID_objExcelSheet 3
#define BL_DISPID_s_lclConnectinoString 4
#define BL_DISPID_s_lclJobSerialNo 5
#define BL_DISPID_s_lclFromDate 6
#define BL_DISPID_s_lclToDate 7
#define BL_DISPID_b_lclHistory 8
#define BL_DISPID_b_lclOstrel 9
#define BL_DISPID_ConnectionString 10
#define BL_DISPID_CompanyName 11
#define BL_DISPID_JobSerialNo 12
#define BL_DISPID_FromDate 13
#define BL_DISPID_ToDate 14
#define BL_DISPID_FromSampleNo 15
#define BL_DISPID_ToSampleNo 16
#define BL_DISPID_DisplayError 17
#define BL_DISPID_ConnectionSetting 18
#define BL_DISPID_ExportToExcel 19
#define BL_DISPID_Applicationpath 20
#define BL_DISPID_History 21
#define BL_DISPID_Ostrel 22
#define BL_DISPID_ExportTo 23
#define BL_DISPID_StandardDeviation 24
#define BL_DISPID_Rules 25
#define BL_DISPID_ChartKind 26

typedef struct BlClsMain BlClsMain;
typedef struct BlClsMainVtbl {
  BlResult (*QueryInterface)(BlClsMain* self, const BlGuid* iid, void** out);
  uint32_t (*AddRef)(BlClsMain* self);
  uint32_t (*Release)(BlClsMain* self);

  /* By name: names are matched without regard to letter case; unknown
   * names get -1 and BL_E_UNKNOWNNAME. */
  BlResult (*GetIDsOfNames)(BlClsMain* self, const char* const* names, uint32_t count,
                            int32_t* ids);
  /* Arguments in declaration order. A member's own failure (only
   * ConnectionSetting has one) is BL_E_EXCEPTION with `excep` filled when
   * given. */
  BlResult (*Invoke)(BlClsMain* self, int32_t id, uint16_t flags, const BlVariant* args,
                     uint32_t arg_count, BlVariant* result, BlExcepInfo* excep);

  /* The interface, in its order. The object members hand out borrowed
   * pointers (to brenlow::db::Connection, brenlow::spreadsheet::Application,
   * brenlow::spreadsheet::Worksheet) and can only be set empty. Texts read
   * out are malloc'ed. */
  BlResult (*get_db)(BlClsMain* self, void** out);
  BlResult (*putref_db)(BlClsMain* self, void* value);
  BlResult (*get_objExcelApp)(BlClsMain* self, void** out);
  BlResult (*putref_objExcelApp)(BlClsMain* self, void* value);
  BlResult (*get_objExcelSheet)(BlClsMain* self, void** out);
  BlResult (*putref_objExcelSheet)(BlClsMain* self, void* value);
  BlResult (*get_s_lclConnectinoString)(BlClsMain* self, char** out);
  BlResult (*put_s_lclConnectinoString)(BlClsMain* self, const char* value);
  BlResult (*get_s_lclJobSerialNo)(BlClsMain* self, char** out);
  BlResult (*put_s_lclJobSerialNo)(BlClsMain* self, const char* value);
  BlResult (*get_s_lclFromDate)(BlClsMain* self, char** out);
  BlResult (*put_s_lclFromDate)(BlClsMain* self, const char* value);
  BlResult (*get_s_lclToDate)(BlClsMain* self, char** out);
  BlResult (*put_s_lclToDate)(BlClsMain* self, const char* value);
  BlResult (*get_b_lclHistory)(BlClsMain* self, int16_t* out);
  BlResult (*put_b_lclHistory)(BlClsMain* self, int16_t value);
  BlResult (*get_b_lclOstrel)(BlClsMain* self, int16_t* out);
  BlResult (*put_b_lclOstrel)(BlClsMain* self, int16_t value);
  BlResult (*put_ConnectionString)(BlClsMain* self, const char* value);
  BlResult (*put_CompanyName)(BlClsMain* self, const char* value);
  BlResult (*put_JobSerialNo)(BlClsMain* self, const char* value);
  BlResult (*put_FromDate)(BlClsMain* self, const char* value);
  BlResult (*put_ToDate)(BlClsMain* self, const char* value);
  BlResult (*put_FromSampleNo)(BlClsMain* self, const double* value);
  BlResult (*put_ToSampleNo)(BlClsMain* self, const double* value);
  BlResult (*DisplayError)(BlClsMain* self, const int16_t* errcode, const char* descr,
                           const char* method /* may be NULL */);
  BlResult (*ConnectionSetting)(BlClsMain* self, BlExcepInfo* excep /* may be NULL */);
  BlResult (*ExportToExcel)(BlClsMain* self);
  BlResult (*put_Applicationpath)(BlClsMain* self, const char* value);
  BlResult (*put_History)(BlClsMain* self, int16_t value);
  BlResult (*put_Ostrel)(BlClsMain* self, int16_t value);
  BlResult (*put_ExportTo)(BlClsMain* self, const char* value);
  BlResult (*StandardDeviation)(BlClsMain* self, const double* values, int32_t value_count,
                                const int32_t* count, double* result);

  /* What the traps caught during the last call: how many, and each one's
   * number, description and operation (both texts malloc'ed). */
  BlResult (*GetLastErrorCount)(BlClsMain* self, uint32_t* count);
  BlResult (*GetLastError)(BlClsMain* self, uint32_t index, BlExcepInfo* error, char** operation);

  /* Added after the first interface, so that a host built against it finds
   * every earlier slot where it was. */
  BlResult (*put_Rules)(BlClsMain* self, const char* value);
  BlResult (*put_ChartKind)(BlClsMain* self, const char* value);
} BlClsMainVtbl;
struct BlClsMain {
  const BlClsMainVtbl* vtbl;
};

/* Ids. The class's table answers to IID_BlUnknown, IID_BlDispatch and
 * IID_BlClsMain alike. */
static const BlGuid IID_BlUnknown = {0x5E0C1A00u, 0x7A3B, 0x4C1D, {0x9B, 0x21, 0x0F, 0x6E, 0x52, 0xA4, 0x10, 0x01}};
static const BlGuid IID_BlClassFactory = {0x5E0C1A00u, 0x7A3B, 0x4C1D, {0x9B, 0x21, 0x0F, 0x6E, 0x52, 0xA4, 0x10, 0x02}};
static const BlGuid IID_BlDispatch = {0x5E0C1A00u, 0x7A3B, 0x4C1D, {0x9B, 0x21, 0x0F, 0x6E, 0x52, 0xA4, 0x10, 0x03}};
static const BlGuid IID_BlClsMain = {0x5E0C1A00u, 0x7A3B, 0x4C1D, {0x9B, 0x21, 0x0F, 0x6E, 0x52, 0xA4, 0x10, 0x04}};
static const BlGuid CLSID_BrenlowClsMain = {0x3F8D2B6Cu, 0x41E7, 0x4A95, {0xB0, 0x3C, 0x7D, 0x19, 0xE2, 0x58, 0xA6, 0x4F}};

#define BL_PROGID_CLSMAIN "Brenlow.ClsMain"

/* The four entry points of the server library. */
typedef BlResult (*BlDllRegisterServerFn)(void);
typedef BlResult (*BlDllUnregisterServerFn)(void);
typedef BlResult (*BlDllGetClassObjectFn)(const BlGuid* clsid, const BlGuid* iid, void** out);
typedef BlResult (*BlDllCanUnloadNowFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* BRENLOW_COMPONENT_ABI_H_ */
