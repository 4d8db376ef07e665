// Connection strings as key=value pairs separated by ";", values optionally
// in braces ("{...}", "}}" for a literal brace), keys without regard to case.
#ifndef BRENLOW_PLATFORM_DB_CONNECTION_STRING_H_
#define BRENLOW_PLATFORM_DB_CONNECTION_STRING_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brenlow/error.h"

namespace brenlow::db {

struct ConnectionString {
  std::vector<std::pair<std::string, std::string>> pairs;  // values unbraced

  // Value of the first pair with this key (case-insensitive), if any.
  std::optional<std::string> Get(std::string_view key) const;
};

// Parses "k=v;k={v;w};..."; raises kBadConnectionString when a part has no
// key or no "=", or a brace is left open. The error never quotes the text.
ConnectionString ParseConnectionString(std::string_view text);

// The error of a connection string that cannot be used: kBadConnectionString
// with `why`, which never quotes the text.
Error MalformedConnectionString(std::string_view why);

// A value written so that ODBC reads it back unchanged: as it is when it
// holds nothing special, else in braces.
std::string QuoteConnectionValue(std::string_view value);

}  // namespace brenlow::db

#endif  // BRENLOW_PLATFORM_DB_CONNECTION_STRING_H_
