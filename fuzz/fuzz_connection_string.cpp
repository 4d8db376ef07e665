// Any text as a connection string. What parses must quote back into a string
// that parses to the same pairs, since the ODBC layer rebuilds strings so.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brenlow/error.h"
#include "connection_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace db = brenlow::db;
  db::ConnectionString parsed;
  try {
    parsed = db::ParseConnectionString(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const brenlow::Error&) {
    return 0;
  }
  std::string rebuilt;
  for (const auto& [key, value] : parsed.pairs) {
    parsed.Get(key);
    rebuilt += key + "=" + db::QuoteConnectionValue(value) + ";";
  }
  if (db::ParseConnectionString(rebuilt).pairs != parsed.pairs) std::abort();
  return 0;
}
