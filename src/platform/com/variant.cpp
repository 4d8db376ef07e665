/*
 * Converts between the ABI's tagged variants and Value, switching on the type tag in each
 * direction. A round trip can change the tag: the integer types and booleans come back as
 * BL_VT_I8, and empty comes back as BL_VT_NULL. Outgoing text is a malloc'ed copy that the variant
 * then points to.
 */
#include "variant.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "brenlow/error.h"

namespace brenlow::com {

Value ToValue(const BlVariant& v) {
  switch (v.type) {
    case BL_VT_EMPTY:
    case BL_VT_NULL:
      return Value();
    case BL_VT_I2:
    case BL_VT_I4:
    case BL_VT_I8:
    case BL_VT_BOOL:
      return Value(v.u.integer);
    case BL_VT_R8:
      return Value(v.u.real);
    case BL_VT_DATE:
      return Value(DateTime::FromSerial(v.u.real));
    case BL_VT_TEXT:
      return Value(std::string(v.u.text.data != nullptr ? v.u.text.data : "", v.u.text.size));
    default:
      throw Error::TypeMismatch();
  }
}

char* CopyText(std::string_view text) {
  // The extra byte holds the terminator, so empty text still allocates and a null result means
  // only that malloc failed.
  char* p = static_cast<char*>(std::malloc(text.size() + 1));
  if (p == nullptr) return nullptr;
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return p;
}

bool FromValue(const Value& value, BlVariant* out) {
  BlVariantInit(out);
  switch (value.type()) {
    case Value::Type::kNull:
      out->type = BL_VT_NULL;
      return true;
    case Value::Type::kInteger:
      out->type = BL_VT_I8;
      out->u.integer = value.integer();
      return true;
    case Value::Type::kDouble:
      out->type = BL_VT_R8;
      out->u.real = value.dbl();
      return true;
    case Value::Type::kDateTime:
      out->type = BL_VT_DATE;
      out->u.real = value.datetime().ToSerial();
      return true;
    case Value::Type::kText: {
      char* p = CopyText(value.text());
      if (p == nullptr) return false;
      // The tag is set only once the copy exists, so a failed call leaves the variant as
      // BlVariantInit made it.
      out->type = BL_VT_TEXT;
      out->u.text.data = p;
      out->u.text.size = value.text().size();
      return true;
    }
  }
  return false;
}

}  // namespace brenlow::com
