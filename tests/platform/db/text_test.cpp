// The text forms the data access layer reads and writes itself.
#include <gtest/gtest.h>

#include "platform/db/connection_string.h"
#include "platform/db/text.h"

namespace brenlow::db {
namespace {

TEST(IsoDateTimeTest, ReadsTheStoredFormsAndRefusesOthers) {
  struct Case {
    const char* text;
    bool ok;
    DateTime want;
  };
  const Case cases[] = {
      {"2024-03-01", true, {2024, 3, 1, 0, 0, 0, 0}},
      {"2024-03-01 06:30", true, {2024, 3, 1, 6, 30, 0, 0}},
      {"2024-03-01T06:30:15", true, {2024, 3, 1, 6, 30, 15, 0}},
      {"2024-03-01 06:30:15.25", true, {2024, 3, 1, 6, 30, 15, 250000}},
      {"2024-02-29 23:59:59.1234567", true, {2024, 2, 29, 23, 59, 59, 123456}},
      {"2023-02-29", false, {}},
      {"2024-13-01", false, {}},
      {"2024-03-01 24:00", false, {}},
      {"2024-03-01 06:30:15.", false, {}},
      {"2024-03-01x", false, {}},
      {"74.012", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    DateTime got;
    EXPECT_EQ(ParseIsoDateTime(c.text, got), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(got, c.want) << c.text;
      EXPECT_TRUE(ParseIsoDateTime(FormatIsoDateTime(got), got));
      EXPECT_EQ(got, c.want) << FormatIsoDateTime(got);
    }
  }
  EXPECT_EQ(FormatIsoDateTime({2024, 3, 1, 0, 0, 0, 0}), "2024-03-01");
  EXPECT_EQ(FormatIsoDateTime({2024, 3, 1, 6, 5, 0, 7}), "2024-03-01 06:05:00.000007");
}

TEST(ConnectionStringTest, ReadsBracedValuesAndKeysWithoutCase) {
  const ConnectionString cs =
      ParseConnectionString("Driver={PostgreSQL Unicode}; SERVER=db1 ;Pwd={a;b}}c};;Port=5432");
  EXPECT_EQ(cs.Get("driver"), "PostgreSQL Unicode");
  EXPECT_EQ(cs.Get("Server"), "db1");
  EXPECT_EQ(cs.Get("PWD"), "a;b}c");
  EXPECT_EQ(cs.Get("port"), "5432");
  EXPECT_FALSE(cs.Get("Uid").has_value());
  EXPECT_EQ(ParseConnectionString("Pwd=" + QuoteConnectionValue("x}};{y")).Get("pwd"), "x}};{y");
}

TEST(RedactTest, HidesEverySecretOccurrence) {
  EXPECT_EQ(Redact("pw=abc, again abc", {"abc", ""}), "pw=***, again ***");
  EXPECT_EQ(Redact("nothing here", {"zz"}), "nothing here");
}

}  // namespace
}  // namespace brenlow::db
