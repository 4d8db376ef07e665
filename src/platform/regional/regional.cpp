#include "brenlow/regional.h"

#include <langinfo.h>
#include <locale.h>

#include <climits>
#include <cstring>
#include <string>

#include "locale_settings.h"

namespace brenlow {

RegionalSettings RegionalSettings::English() { return RegionalSettings{}; }

RegionalSettings RegionalSettings::DecimalComma() {
  RegionalSettings s;
  s.decimal_separator = ",";
  s.grouping_separator = ".";
  s.month_abbreviations = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                           "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  return s;
}

namespace {

// Where the locale leaves a setting empty (the C locale has no grouping
// separator or grouping), the English form stands: a user who never chose a
// locale expects 1,234.5.
RegionalSettings ReadLocale(locale_t loc) {
  RegionalSettings s;
  const char* dec = nl_langinfo_l(RADIXCHAR, loc);
  if (dec != nullptr && *dec != '\0') s.decimal_separator = dec;
  const char* sep = nl_langinfo_l(THOUSEP, loc);
  if (sep != nullptr && *sep != '\0' && s.decimal_separator != sep) {
    s.grouping_separator = sep;
  } else if (s.decimal_separator == ",") {
    s.grouping_separator = ".";
  }
  const char* grouping = nl_langinfo_l(GROUPING, loc);
  if (grouping != nullptr && *grouping != '\0') {
    int size = static_cast<unsigned char>(grouping[0]);
    s.grouping_size = (size == 0 || size == CHAR_MAX) ? 0 : size;
  }
  static const nl_item kMonths[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                      ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  for (int i = 0; i < 12; ++i) {
    const char* m = nl_langinfo_l(kMonths[i], loc);
    if (m != nullptr && *m != '\0') s.month_abbreviations[i] = m;
  }
  return s;
}

class FixedSource final : public RegionalSource {
 public:
  explicit FixedSource(RegionalSettings s) : s_(std::move(s)) {}
  RegionalSettings Current() const override { return s_; }

 private:
  RegionalSettings s_;
};

// Read at each call, so a host that changes its environment's locale is
// followed; the process-wide locale is never touched.
class LocaleSource final : public RegionalSource {
 public:
  RegionalSettings Current() const override { return SettingsOfLocale(""); }
};

}  // namespace

RegionalSettings SettingsOfLocale(const char* name) {
  locale_t loc = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, name, static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return RegionalSettings::English();
  RegionalSettings s = ReadLocale(loc);
  freelocale(loc);
  return s;
}

std::shared_ptr<RegionalSource> FixedRegional(RegionalSettings settings) {
  return std::make_shared<FixedSource>(std::move(settings));
}

std::shared_ptr<RegionalSource> LocaleRegional() { return std::make_shared<LocaleSource>(); }

}  // namespace brenlow
