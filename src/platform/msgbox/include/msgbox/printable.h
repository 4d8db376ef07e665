// Texts bound for a terminal come from outside (provider messages, database
// texts, sheet names) and may carry escape sequences that would move the
// cursor, rewrite the screen or retitle the window. One filter for every
// place that prints them.
#ifndef BRENLOW_PLATFORM_MSGBOX_PRINTABLE_H_
#define BRENLOW_PLATFORM_MSGBOX_PRINTABLE_H_

#include <string>
#include <string_view>

namespace brenlow {

// `text` safe to print on a terminal: control characters (those below 0x20,
// line breaks included, and DEL) become '?'; everything else, UTF-8 included,
// stays as it is.
std::string Printable(std::string_view text);

}  // namespace brenlow

#endif  // BRENLOW_PLATFORM_MSGBOX_PRINTABLE_H_
