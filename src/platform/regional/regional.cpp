#include "brenlow/regional.h"

#include <clocale>
#include <ctime>
#include <cstring>
#include <langinfo.h>
#include <locale.h>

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

class FixedSource final : public RegionalSource {
 public:
  explicit FixedSource(RegionalSettings s) : s_(std::move(s)) {}
  RegionalSettings Current() const override { return s_; }

 private:
  RegionalSettings s_;
};

// Reads LC_NUMERIC and LC_TIME of the environment's locale without touching
// the process-wide locale.
class LocaleSource final : public RegionalSource {
 public:
  RegionalSettings Current() const override {
    RegionalSettings s;
    locale_t loc = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return s;
    const char* dec = nl_langinfo_l(RADIXCHAR, loc);
    const char* sep = nl_langinfo_l(THOUSEP, loc);
    if (dec != nullptr && *dec != '\0') s.decimal_separator = dec;
    if (sep != nullptr && *sep != '\0' && std::strcmp(sep, s.decimal_separator.c_str()) != 0) {
      s.grouping_separator = sep;
    } else if (s.decimal_separator == ",") {
      s.grouping_separator = ".";
    }
    static const nl_item kMonths[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4, ABMON_5, ABMON_6,
                                        ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
    for (int i = 0; i < 12; ++i) {
      const char* m = nl_langinfo_l(kMonths[i], loc);
      if (m != nullptr && *m != '\0') s.month_abbreviations[i] = m;
    }
    freelocale(loc);
    return s;
  }
};

}  // namespace

std::shared_ptr<RegionalSource> FixedRegional(RegionalSettings settings) {
  return std::make_shared<FixedSource>(std::move(settings));
}

std::shared_ptr<RegionalSource> LocaleRegional() { return std::make_shared<LocaleSource>(); }

}  // namespace brenlow
