// The texts the data access layer reads and writes itself.
#include <gtest/gtest.h>

#include "connection_string.h"
#include "text.h"

namespace brenlow::db {
namespace {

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
