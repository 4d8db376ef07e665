// Variants of the component ABI over brenlow::Value.
#ifndef BRENLOW_PLATFORM_COM_VARIANT_H_
#define BRENLOW_PLATFORM_COM_VARIANT_H_

#include <string_view>

#include "brenlow/component_abi.h"
#include "brenlow/value.h"

namespace brenlow::com {

// Empty and null become null, the numbers integer or double, a date its
// date-time. Arrays and objects have no Value form: raises 13.
Value ToValue(const BlVariant& v);

// Writes a Value into an (empty) variant; texts are copied with malloc.
// Returns false when memory runs out.
bool FromValue(const Value& value, BlVariant* out);

// A malloc'ed, NUL-terminated copy; null when memory runs out.
char* CopyText(std::string_view text);

}  // namespace brenlow::com

#endif  // BRENLOW_PLATFORM_COM_VARIANT_H_
