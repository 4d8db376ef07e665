// The write-only properties of ClsMain, declared once. Each entry names the
// property, the kind of its argument and the member it stores into; the
// class's setters, the in-process server's call table and its table of
// names are all made from this list, so a property cannot be added in one
// and forgotten in another.
//
//   Text    a text (const std::string&)
//   Number  a double (const double&)
//   Flag    a 16-bit truth value, true -1, false 0 (int16_t)
#ifndef BRENLOW_CLS_MAIN_PROPERTIES_H_
#define BRENLOW_CLS_MAIN_PROPERTIES_H_

#include <cstdint>
#include <string>

// In interface order; X(name, kind, member).
#define BRENLOW_CLSMAIN_PROPERTIES(X)               \
  X(ConnectionString, Text, s_lclConnectinoString)  \
  X(CompanyName, Text, s_lclCompanyName)            \
  X(JobSerialNo, Text, s_lclJobSerialNo)            \
  X(FromDate, Text, s_lclFromDate)                  \
  X(ToDate, Text, s_lclToDate)                      \
  X(FromSampleNo, Number, d_lclFromSampleNo)        \
  X(ToSampleNo, Number, d_lclToSampleNo)            \
  X(Applicationpath, Text, s_lclApplicationPath)    \
  X(History, Flag, b_lclHistory)                    \
  X(Ostrel, Flag, b_lclOstrel)                      \
  X(ExportTo, Text, s_lclExportTo)                  \
  X(Rules, Text, s_lclRules)                        \
  X(ChartKind, Text, s_lclChartKind)

#define BRENLOW_PROPERTY_ARG_Text const std::string&
#define BRENLOW_PROPERTY_ARG_Number const double&
#define BRENLOW_PROPERTY_ARG_Flag int16_t

#endif  // BRENLOW_CLS_MAIN_PROPERTIES_H_
