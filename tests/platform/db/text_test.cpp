// The texts the data access layer reads and writes itself.
#include <gtest/gtest.h>

#include "connection_string.h"
#include "text.h"

namespace brenlow::db {
namespace {

// Checks text handling that needs no database: connection strings, read by ParseConnectionString
// and quoted by QuoteConnectionValue, and messages from which Redact removes secrets.
TEST(ConnectionStringTest, ReadsBracedValuesAndKeysWithoutCase) {
  const ConnectionString cs =
      ParseConnectionString("Driver={PostgreSQL Unicode}; SERVER=db1 ;Pwd={a;b}}c};;Port=5432");
  EXPECT_EQ(cs.Get("driver"), "PostgreSQL Unicode");
  EXPECT_EQ(cs.Get("Server"), "db1");
  // Inside braces a semicolon belongs to the value and }} stands for one }, so {a;b}}c} reads as
  // a;b}c.
  EXPECT_EQ(cs.Get("PWD"), "a;b}c");
  EXPECT_EQ(cs.Get("port"), "5432");
  EXPECT_FALSE(cs.Get("Uid").has_value());
  EXPECT_EQ(ParseConnectionString("Pwd=" + QuoteConnectionValue("x}};{y")).Get("pwd"), "x}};{y");
}

TEST(ConnectionStringTest, QuotedValuesReadBackUnchanged) {
  const char* values[] = {"plain",     "/tmp/demo/quality.db", " lead", "trail ", "\tdemo", "demo\t",
                          "\rdemo\n", "line\nbreak",          "\n",    " ",      "a;b",    "a=b",
                          "{braced}",  "}",                    "{",      "x}};{y", "\t{a}\r", ""};
  for (const char* v : values) {
    const std::string built = "Driver=SQLite3;Database=" + QuoteConnectionValue(v) + ";Uid=u";
    const ConnectionString cs = ParseConnectionString(built);
    EXPECT_EQ(cs.Get("Database"), v) << built;
    // Uid follows the quoted value, so a value that ran past its end would spoil it.
    EXPECT_EQ(cs.Get("Uid"), "u") << built;
  }
}

TEST(RedactTest, HidesEverySecretOccurrence) {
  // An empty secret must be skipped, as it would match at every position.
  EXPECT_EQ(Redact("pw=abc, again abc", {"abc", ""}), "pw=***, again ***");
  EXPECT_EQ(Redact("nothing here", {"zz"}), "nothing here");
}

}  // namespace
}  // namespace brenlow::db
