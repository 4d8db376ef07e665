// Reading regional settings from a named locale.
#ifndef BRENLOW_PLATFORM_REGIONAL_LOCALE_SETTINGS_H_
#define BRENLOW_PLATFORM_REGIONAL_LOCALE_SETTINGS_H_

#include "brenlow/regional.h"

namespace brenlow {

// The settings of locale `name` ("" = the environment's: LC_ALL, LC_NUMERIC,
// LC_TIME, LANG). An unknown locale gives the English settings.
RegionalSettings SettingsOfLocale(const char* name);

}  // namespace brenlow

#endif  // BRENLOW_PLATFORM_REGIONAL_LOCALE_SETTINGS_H_
