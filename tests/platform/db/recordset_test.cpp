// Queries and recordsets, run alike on every backend.
#include <gtest/gtest.h>

#include <vector>

#include "brenlow/db.h"
#include "support/backends.h"

namespace brenlow::db {
namespace {

using test::BackendTest;

// Sends values through Execute and OpenCursor and checks what comes back: nulls, numbers, dates,
// texts, row order and errors. AddSamples loads a small known set and Samples opens the query that
// several tests walk through, so AddSamples has to run first. Other tests add their own rows or
// tables, and failures are told apart by their error number. The expected counts hold only if each
// test starts with empty tables, apart from StatsConstants, which already has its 25 rows.
class RecordsetTest : public BackendTest {
 protected:
  // The samples go in as 3, 1, 2, so rows come back ascending only through ORDER BY. Sample 1 has
  // an empty operator, sample 2 has nulls for range, date and operator, and sample 3 has a whole
  // number as XBAR. Later tests count the single Job row to see that the table survived.
  void AddSamples() {
    RunScript(R"(
      INSERT INTO JobSample (JobSerialNo, PartParaCode, SampleNo, XBAR, SampleRange, HomogenizationInd, SampleDate, Operator)
        VALUES (7, 'OD', 3, 74.0, 0.02, 'N', '2024-03-01 06:30:00', 'Lena');
      INSERT INTO JobSample (JobSerialNo, PartParaCode, SampleNo, XBAR, SampleRange, HomogenizationInd, SampleDate, Operator)
        VALUES (7, 'OD', 1, 74.012, 0.031, 'N', '2024-03-01 06:00:00', '');
      INSERT INTO JobSample (JobSerialNo, PartParaCode, SampleNo, XBAR, SampleRange, HomogenizationInd, SampleDate, Operator)
        VALUES (7, 'OD', 2, 73.998, NULL, 'Y', NULL, NULL);
      INSERT INTO Job (JobSerialNo, PartNo) VALUES (7, 'PR-74');
    )");
  }

  // Tests also address these columns by position, 0 for SampleNo to 4 for Operator, so a change to
  // the select list changes what they must expect.
  Recordset Samples() {
    return connection().Execute(
        "SELECT SampleNo, XBAR, SampleRange, SampleDate, Operator FROM JobSample "
        "WHERE JobSerialNo = ? AND PartParaCode = ? ORDER BY SampleNo",
        std::vector<Value>{7, "OD"});
  }
};

TEST_P(RecordsetTest, KeepsNullApartFromEmptyText) {
  AddSamples();
  Recordset rs = Samples();
  // A new recordset already stands on its first row, so no move is needed before reading.
  EXPECT_EQ(rs.Fields("Operator").GetValue(), Value(""));  // sample 1
  rs.MoveNext();
  EXPECT_TRUE(rs.Fields("Operator").GetValue().is_null());  // sample 2
  EXPECT_TRUE(rs.Fields("SampleRange").GetValue().is_null());
  rs.MoveNext();
  EXPECT_EQ(rs.Fields("Operator").GetValue(), Value("Lena"));
  // Bound, too: a null parameter stores null, an empty text stores the empty text.
  const std::string insert = "INSERT INTO Machine (MachineNo, Description) VALUES (?, ?)";
  connection().Execute(insert, std::vector<Value>{"M1", Value()});
  connection().Execute(insert, std::vector<Value>{"M2", ""});
  rs = connection().Execute("SELECT MachineNo FROM Machine WHERE Description IS NULL");
  // Had the empty text been stored as null, M2 would match as well and the count would be 2.
  ASSERT_EQ(rs.RecordCount(), 1);
  EXPECT_EQ(rs.Fields(0).GetValue(), Value("M1"));
  rs = connection().Execute("SELECT Description FROM Machine WHERE MachineNo = ?", std::vector<Value>{"M2"});
  EXPECT_EQ(rs.Fields(0).GetValue(), Value(""));
}

TEST_P(RecordsetTest, FindsFieldsWithoutRegardToCaseAndByPosition) {
  AddSamples();
  Recordset rs = Samples();
  for (const char* name : {"XBAR", "xbar", "XBar", "xBAR"}) {
    EXPECT_EQ(rs.Fields(name).GetValue(), Value(74.012)) << name;
  }
  // FindField answers with a position counted from 0, or -1 for an unknown name, where Fields
  // throws.
  EXPECT_EQ(rs.FindField("samplerange"), 2);
  EXPECT_EQ(rs.FindField("Remarks"), -1);
  EXPECT_EQ(rs.Fields(0).GetValue(), Value(int64_t{1}));
  EXPECT_EQ(rs.FieldCount(), 5);
  // The unary plus turns each lambda into a plain function pointer; without it the three would
  // have different types and could not share one list. With five columns, 5 is the first position
  // past the end.
  for (auto lookup : {+[](const Recordset& r) { (void)r.Fields("CustomerName"); },
                      +[](const Recordset& r) { (void)r.Fields(5); },
                      +[](const Recordset& r) { (void)r.Fields(-1); }}) {
    try {
      lookup(rs);
      ADD_FAILURE() << "a missing field was found";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), errc::kFieldNotFound);
      EXPECT_NE(e.description().find("cannot be found"), std::string::npos);
    }
  }
}

TEST_P(RecordsetTest, CountsRowsExactlyAndNumbersThemInQueryOrder) {
  AddSamples();
  Recordset rs = Samples();
  EXPECT_EQ(rs.RecordCount(), 3);
  EXPECT_FALSE(rs.BOF());
  std::vector<std::pair<int32_t, int64_t>> seen;
  for (rs.MoveFirst(); !rs.EOF(); rs.MoveNext()) {
    // AbsolutePosition counts from 1, unlike field positions, which count from 0.
    seen.emplace_back(rs.AbsolutePosition(), rs.Fields("SampleNo").GetValue().integer());
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int64_t>>{{1, 1}, {2, 2}, {3, 3}}));
  EXPECT_EQ(rs.AbsolutePosition(), Recordset::kPositionEOF);
  // The loop left the recordset past its last row. A further move is an error there and does not
  // just stay put.
  EXPECT_THROW(rs.MoveNext(), Error);
  try {
    (void)rs.Fields("XBAR");
    ADD_FAILURE() << "a field was read past the end";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errc::kNoCurrentRecord);
  }
  // Neither the failed move nor the failed read spoils the recordset: it can still go back to the
  // start.
  rs.MoveFirst();
  EXPECT_EQ(rs.AbsolutePosition(), 1);
}

TEST_P(RecordsetTest, EmptyResultIsAtBothEnds) {
  AddSamples();
  // AddSamples writes serial number 7 only, so 8 matches no row.
  Recordset rs = connection().Execute("SELECT XBAR FROM JobSample WHERE JobSerialNo = ?",
                                      std::vector<Value>{8});
  EXPECT_EQ(rs.RecordCount(), 0);
  EXPECT_TRUE(rs.BOF());
  EXPECT_TRUE(rs.EOF());
  // MoveFirst is allowed on an empty result and leaves it at the end; only reading a field throws.
  rs.MoveFirst();
  EXPECT_TRUE(rs.EOF());
  EXPECT_EQ(rs.AbsolutePosition(), Recordset::kPositionEOF);
  EXPECT_THROW((void)rs.Fields(0), Error);
}

TEST_P(RecordsetTest, ReturnsNumbersByTheirDatabaseType) {
  AddSamples();
  // A whole number stored in a DOUBLE PRECISION column stays a double;
  // COUNT is an integer; aggregates of doubles are doubles.
  Recordset rs = connection().Execute(
      "SELECT XBAR, SampleNo FROM JobSample WHERE SampleNo = ? AND JobSerialNo = ?",
      std::vector<Value>{3, 7});
  EXPECT_EQ(rs.Fields("XBAR").GetValue(), Value(74.0));
  EXPECT_EQ(rs.Fields("SampleNo").GetValue(), Value(int64_t{3}));
  rs = connection().Execute(
      "SELECT COUNT(JS.XBAR), SUM(JS.XBAR) / COUNT(JS.XBAR), SUM(JS.SampleRange) FROM JobSample JS "
      "WHERE JS.JobSerialNo = ? AND JS.HomogenizationInd = ?",
      std::vector<Value>{7, "N"});
  // Samples 1 and 3 carry 'N': the mean is (74.012 + 74.0) / 2 = 74.006 and the ranges add up to
  // 0.031 + 0.02 = 0.051.
  EXPECT_EQ(rs.Fields(0).GetValue(), Value(int64_t{2}));
  ASSERT_TRUE(rs.Fields(1).GetValue().is_double());
  // Compared with a tolerance of a few last bits, because a sum of doubles can round differently
  // with the order of adding.
  EXPECT_DOUBLE_EQ(rs.Fields(1).GetValue().dbl(), 74.006);
  ASSERT_TRUE(rs.Fields(2).GetValue().is_double());
  EXPECT_DOUBLE_EQ(rs.Fields(2).GetValue().dbl(), 0.051);
  // No matching row: the count is 0 and the sums are null.
  rs = connection().Execute("SELECT COUNT(XBAR), SUM(XBAR) FROM JobSample WHERE JobSerialNo = ?",
                            std::vector<Value>{99});
  // An aggregate without GROUP BY returns one row even when nothing matches, so the fields can be
  // read without asking for EOF.
  EXPECT_EQ(rs.Fields(0).GetValue(), Value(int64_t{0}));
  EXPECT_TRUE(rs.Fields(1).GetValue().is_null());
}

TEST_P(RecordsetTest, ReadsAndBindsDates) {
  AddSamples();
  const DateTime six_thirty{2024, 3, 1, 6, 30, 0, 0};
  Recordset rs = Samples();
  ASSERT_TRUE(rs.Fields("SampleDate").GetValue().is_datetime());
  EXPECT_EQ(rs.Fields("SampleDate").GetValue().datetime(), (DateTime{2024, 3, 1, 6, 0, 0, 0}));
  // Bound dates compare with stored ones, and round-trip with their fraction.
  rs = connection().Execute("SELECT SampleNo FROM JobSample WHERE SampleDate >= ?",
                            std::vector<Value>{six_thirty});
  // Only sample 3, at exactly 06:30, is left: sample 1 is at 06:00, and a comparison with sample
  // 2's null date is not true.
  ASSERT_EQ(rs.RecordCount(), 1);
  EXPECT_EQ(rs.Fields(0).GetValue(), Value(int64_t{3}));
  const DateTime with_fraction{2023, 12, 31, 23, 59, 58, 250000};
  const DateTime plain_day{2024, 2, 29, 0, 0, 0, 0};
  connection().Execute(
      "INSERT INTO JobParameter (JobSerialNo, PartParaCode, JobStartTime, JobStartDate) VALUES (?, ?, ?, ?)",
      std::vector<Value>{7, "OD", with_fraction, plain_day});
  rs = connection().Execute("SELECT JobStartTime, JobStartDate FROM JobParameter WHERE JobStartDate = ?",
                            std::vector<Value>{plain_day});
  ASSERT_EQ(rs.RecordCount(), 1);
  // MariaDB's TIMESTAMP keeps whole seconds unless the schema asks for more.
  DateTime stored = with_fraction;
  // A quarter of a second disappears whether a server cuts or rounds, so 23:59:58 is right either
  // way.
  if (backend() == test::Backend::kMariaDb) stored.microsecond = 0;
  EXPECT_EQ(rs.Fields(0).GetValue(), Value(stored));
  EXPECT_EQ(rs.Fields(1).GetValue(), Value(plain_day));
}

// A server's time of day is read as a time (on the day the dates count
// from), with or without a fraction, and told from its dates and timestamps.
TEST_P(RecordsetTest, ReadsTimesOfDayApartFromDates) {
  if (backend() == test::Backend::kSqlite) GTEST_SKIP() << "SQLite keeps a time as the text it was given";
  // Another test creates a table of this name too, so each must start on a database without it.
  RunScript("CREATE TABLE Scratch (T TIME, F TIME(3), D DATE, S TIMESTAMP(0))");
  RunScript("INSERT INTO Scratch (T, F, D, S) VALUES ('06:30:15', '23:59:58.250', '2024-02-29', '2024-03-01 06:30:00')");
  Recordset rs = connection().Execute("SELECT T, F, D, S FROM Scratch");
  ASSERT_EQ(rs.RecordCount(), 1);
  EXPECT_EQ(rs.Fields(0).GetValue(), Value(DateTime{1899, 12, 30, 6, 30, 15, 0}));
  // The fraction is not carried over: '23:59:58.250' is read with 0 microseconds.
  EXPECT_EQ(rs.Fields(1).GetValue(), Value(DateTime{1899, 12, 30, 23, 59, 58, 0}));
  EXPECT_EQ(rs.Fields(2).GetValue(), Value(DateTime{2024, 2, 29, 0, 0, 0, 0}));
  EXPECT_EQ(rs.Fields(3).GetValue(), Value(DateTime{2024, 3, 1, 6, 30, 0, 0}));
}

TEST_P(RecordsetTest, KeepsTextsAsWritten) {
  const std::vector<std::string> texts = {"Ø 74,0 mm – Größe", "  padded  ", "a;b'c\"d", "",
                                          "€ 5 – 中文 ≤ 𝑥"};
  int serial = 0;
  for (const std::string& t : texts) {
    // The codes C1 to C5 sort in the order of the list. A tenth text would break that, as C10
    // sorts before C2.
    connection().Execute("INSERT INTO Customer (CustomerCode, CustomerName) VALUES (?, ?)",
                         std::vector<Value>{"C" + std::to_string(++serial), t});
  }
  Recordset rs = connection().Execute("SELECT CustomerName FROM Customer ORDER BY CustomerCode");
  ASSERT_EQ(rs.RecordCount(), static_cast<int32_t>(texts.size()));
  for (const std::string& t : texts) {
    EXPECT_EQ(rs.Fields(0).GetValue(), Value(t));
    rs.MoveNext();
  }
  // A remark longer than drivers' default text buffers comes back whole, and
  // a text longer than any plain VARCHAR parameter binds.
  std::string remark;
  for (int i = 0; i < 18; ++i) remark += "Kühlmittel nachgefüllt; ";  // 432 characters
  connection().Execute(
      "INSERT INTO EventRemarks (JobSerialNo, PartParaCode, SampleNo, RemarkSerialNo, Remarks) "
      "VALUES (?, ?, ?, ?, ?)",
      std::vector<Value>{1, "OD", 1, 1, remark});
  EXPECT_EQ(connection().Execute("SELECT Remarks FROM EventRemarks").Fields(0).GetValue(), Value(remark));
  // Characters outside the basic plane, across any chunk boundary a driver
  // may read in.
  std::string far_out;
  // Each wrench takes four bytes in UTF-8 and two units in UTF-16, 4400 bytes or 2200 units in
  // all, so a character split between two reads and not joined again would show.
  for (int i = 0; i < 1100; ++i) far_out += "\xF0\x9F\x94\xA7";  // U+1F527, a wrench
  RunScript("CREATE TABLE Scratch (Body VARCHAR(4000))");
  connection().Execute("INSERT INTO Scratch (Body) VALUES (?)", std::vector<Value>{far_out});
  EXPECT_EQ(connection().Execute("SELECT Body FROM Scratch").Fields(0).GetValue(), Value(far_out));
  const std::string long_text(9000, 'x');
  // No remark equals this text, so the count is 0; what matters is that 9000 characters are
  // accepted as a parameter.
  EXPECT_EQ(connection().Execute("SELECT COUNT(*) FROM EventRemarks WHERE Remarks = ?",
                                 std::vector<Value>{long_text}).Fields(0).GetValue(),
            Value(int64_t{0}));
}

// Servers hand their rows over in blocks: every row of a result longer than
// a block, nulls between values, keeps its own cells and its place.
TEST_P(RecordsetTest, AResultOfManyRowsKeepsEveryCellInPlace) {
  constexpr int kRows = 700;
  for (int i = 1; i <= kRows; ++i) {
    connection().Execute(
        "INSERT INTO JobSample (JobSerialNo, PartParaCode, SampleNo, XBAR, Operator) VALUES (?, ?, ?, ?, ?)",
        std::vector<Value>{9, "ID", i, i % 7 == 0 ? Value() : Value(i + 0.5),
                           i % 5 == 0 ? Value() : Value("Op " + std::to_string(i))});
  }
  Recordset rs = connection().Execute(
      "SELECT SampleNo, XBAR, Operator FROM JobSample WHERE JobSerialNo = ? ORDER BY SampleNo", std::vector<Value>{9});
  ASSERT_EQ(rs.RecordCount(), kRows);
  for (int i = 1; i <= kRows; ++i, rs.MoveNext()) {
    // Stops at the first row out of place, since each row after it would probably fail as well; a
    // wrong cell below is reported and the walk goes on.
    ASSERT_EQ(rs.Fields(0).GetValue(), Value(int64_t{i}));
    EXPECT_EQ(rs.Fields(1).GetValue(), i % 7 == 0 ? Value() : Value(i + 0.5)) << i;
    EXPECT_EQ(rs.Fields(2).GetValue(), i % 5 == 0 ? Value() : Value("Op " + std::to_string(i))) << i;
  }
}

// A cursor reads a long result as the rows are asked for, while other
// queries run on its connection between them, its own text and more texts
// than the statement cache keeps among them; a cursor left open when its
// connection closes reads no more and fails clearly.
TEST_P(RecordsetTest, ACursorReadsItsRowsWhileOtherQueriesRun) {
  constexpr int kRows = 700;
  for (int i = 1; i <= kRows; ++i) {
    connection().Execute("INSERT INTO JobSample (JobSerialNo, PartParaCode, SampleNo, XBAR, Operator) VALUES (?, ?, ?, ?, ?)",
                         std::vector<Value>{9, "ID", i, i % 7 == 0 ? Value() : Value(i + 0.5), "Op " + std::to_string(i)});
  }
  const std::string sql = "SELECT SampleNo, XBAR, Operator FROM JobSample WHERE JobSerialNo = ? ORDER BY SampleNo";
  Cursor cursor = connection().OpenCursor(sql, std::vector<Value>{9});
  // The column names can be read before the first Next; a cell is read only after Next has
  // returned true.
  EXPECT_EQ(cursor.Names().size(), 3u);
  for (int i = 1; i <= kRows; ++i) {
    ASSERT_TRUE(cursor.Next()) << i;
    ASSERT_EQ(cursor.Cell(0), Value(int64_t{i}));
    EXPECT_EQ(cursor.Cell(1), i % 7 == 0 ? Value() : Value(i + 0.5)) << i;
    EXPECT_EQ(cursor.Cell(2), Value("Op " + std::to_string(i))) << i;
    // This happens seven times, at rows 100 to 700. Running the cursor's own text must not restart
    // or finish the statement it is reading from, and the 70 other texts must not push that
    // statement out from under it.
    if (i % 100 == 0) {
      EXPECT_EQ(connection().Execute(sql, std::vector<Value>{9}).RecordCount(), kRows);
      for (int t = 0; t < 70; ++t) connection().Execute("SELECT " + std::to_string(t) + " + ? AS n", std::vector<Value>{i});
    }
  }
  // The end of the rows is an answer, not an error.
  EXPECT_FALSE(cursor.Next());

  // A connection of its own, so that closing it leaves the fixture's connection alone.
  db::Connection other;
  other.Open(connection_string());
  Cursor left_open = other.OpenCursor(sql, std::vector<Value>{9});
  ASSERT_TRUE(left_open.Next());
  other.Open(connection_string());  // the first connection closes
  // Only a result read whole at the start may still be handed out.
  try {
    // Two outcomes are accepted, so there is no ADD_FAILURE after the loop. A result held whole
    // runs to its end, the last of the 700 calls returning false as one row was read before;
    // otherwise the error must say that the object is closed.
    for (int i = 0; i < kRows; ++i) left_open.Next();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errc::kObjectClosed);
  }
}

TEST_P(RecordsetTest, RebindsAPreparedQueryOnEachCall) {
  AddSamples();
  const std::string sql = "SELECT XBAR FROM JobSample WHERE JobSerialNo = ? AND SampleNo = ?";
  for (int round = 0; round < 2; ++round) {
    // The samples are asked for out of order and then all over again, so a value left from the
    // call before would give the wrong XBAR. Only the first pair needs its type written; the list
    // takes it from there.
    for (const auto& [sample, xbar] : {std::pair{1, 74.012}, {3, 74.0}, {2, 73.998}}) {
      Recordset rs = connection().Execute(sql, std::vector<Value>{7, sample});
      ASSERT_EQ(rs.RecordCount(), 1);
      EXPECT_EQ(rs.Fields(0).GetValue(), Value(xbar));
    }
  }
}

TEST_P(RecordsetTest, ManyDistinctQueryTextsStillRunRight) {
  // More texts than the per-connection statement cache keeps.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 300; ++i) {
      const std::string sql = "SELECT " + std::to_string(i) + " + ? AS n";
      // In the second round "SELECT 5 + ?" must give 6. By then its statement may have left the
      // cache and be prepared again, and a result kept from the first round would still be 5.
      ASSERT_EQ(connection().Execute(sql, std::vector<Value>{round}).Fields("n").GetValue(),
                Value(int64_t{i + round}))
          << sql;
    }
  }
}

TEST_P(RecordsetTest, BoundValuesAreNeverRunAsSql) {
  AddSamples();
  for (const char* attack : {"1; DROP TABLE Job", "' OR '1'='1", "OD' --", "OD'; DELETE FROM JobSample; --"}) {
    Recordset rs = connection().Execute(
        "SELECT SampleNo FROM JobSample WHERE JobSerialNo = ? AND PartParaCode = ?",
        std::vector<Value>{7, attack});
    // Bound, each text is compared whole with PartParaCode and equals none. Pasted between quotes,
    // the second one would make the condition true for all rows.
    EXPECT_EQ(rs.RecordCount(), 0) << attack;
  }
  // A text where the database wants a number: a clear error or no match.
  try {
    Recordset rs = connection().Execute("SELECT SampleNo FROM JobSample WHERE JobSerialNo = ?",
                                        std::vector<Value>{"1; DROP TABLE Job"});
    // Backends differ here: SQLite compares and finds nothing, while a server may refuse to turn
    // the text into a number. Both pass, but an error must be kQueryRejected.
    EXPECT_EQ(rs.RecordCount(), 0);
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errc::kQueryRejected);
  }
  EXPECT_EQ(connection().Execute("SELECT COUNT(*) FROM Job").Fields(0).GetValue(), Value(int64_t{1}));
  EXPECT_EQ(connection().Execute("SELECT COUNT(*) FROM JobSample").Fields(0).GetValue(), Value(int64_t{3}));
}

TEST_P(RecordsetTest, RejectsBadQueriesAndStaysUsable) {
  AddSamples();
  // An unknown column, an unknown table, a misspelt keyword, and two statements in one call.
  const char* bad[] = {"SELECT NoSuchColumn FROM JobSample", "SELECT * FROM NoSuchTable",
                       "SELEC XBAR FROM JobSample", "SELECT 1 FROM Job; DROP TABLE Job"};
  for (const char* sql : bad) {
    try {
      connection().Execute(sql);
      ADD_FAILURE() << "accepted: " << sql;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), errc::kQueryRejected) << sql;
      EXPECT_FALSE(e.description().empty());
    }
  }
  // Shows that the DROP after the semicolon did not run and that the same connection still answers
  // after four errors.
  EXPECT_EQ(connection().Execute("SELECT COUNT(*) FROM Job").Fields(0).GetValue(), Value(int64_t{1}));
}

TEST_P(RecordsetTest, StatementsWithoutColumnsGiveAClosedRecordset) {
  Recordset rs = connection().Execute("INSERT INTO Job (JobSerialNo) VALUES (?)", std::vector<Value>{1});
  // An INSERT has no columns to show, so its recordset is closed, which differs from an open one
  // with no rows: counting throws and does not give 0.
  EXPECT_FALSE(rs.IsOpen());
  try {
    (void)rs.RecordCount();
    ADD_FAILURE() << "a closed recordset counted rows";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errc::kObjectClosed);
  }
  rs = connection().Execute("SELECT JobSerialNo FROM Job");
  // Closing by hand leads to the same state, where even asking for EOF throws.
  rs.Close();
  EXPECT_THROW((void)rs.EOF(), Error);
}

TEST_P(RecordsetTest, ScriptsSplitOnlyAtRealStatementEnds) {
  // Semicolons stand in a line comment, a quoted text and a block comment. Cutting at any of them
  // would send broken statements, and the doubled quote in 'it''s' must not be taken for the end
  // of the text.
  RunScript(R"(
    -- a comment; with a semicolon
    INSERT INTO Customer (CustomerCode, CustomerName) VALUES ('A', 'x;y');
    /* another; comment */
    INSERT INTO Customer (CustomerCode, CustomerName) VALUES ('B', 'it''s');
  )");
  Recordset rs = connection().Execute("SELECT CustomerName FROM Customer ORDER BY CustomerCode");
  ASSERT_EQ(rs.RecordCount(), 2);
  EXPECT_EQ(rs.Fields(0).GetValue(), Value("x;y"));
  rs.MoveNext();
  EXPECT_EQ(rs.Fields(0).GetValue(), Value("it's"));
}

TEST_P(RecordsetTest, CommandTimeoutStopsALongQuery) {
  connection().CommandTimeout = 1;
  // Eight copies of the 25 factor rows: far more combinations than a second
  // can count, on any backend.
  std::string sql = "SELECT COUNT(*) FROM StatsConstants s0";
  // Tables listed with commas and no condition are combined row by row, 25 to the power of 8, or
  // about 150 billion rows to count.
  for (int i = 1; i < 8; ++i) sql += ", StatsConstants s" + std::to_string(i);
  try {
    connection().Execute(sql);
    ADD_FAILURE() << "the query was not stopped";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errc::kTimeout) << e.description();
  }
  // The MariaDB driver refuses a query timeout, so the wait ends by cutting
  // the connection off; a new one finds the database as it was.
  Connection fresh;
  // Points at the connection to go on with: the fixture's own, or the new one where the old was
  // cut off.
  Connection* after = &connection();
  if (backend() == test::Backend::kMariaDb) {
    fresh.Open(connection_string());
    after = &fresh;
  }
  // Replaces the one second set above, so the check itself is not held to it.
  after->CommandTimeout = 0;
  EXPECT_EQ(after->Execute("SELECT COUNT(*) FROM StatsConstants").Fields(0).GetValue(), Value(int64_t{25}));
}

// The form the export's query texts give a bound that may carry a fraction.
TEST_P(RecordsetTest, FractionalBoundsMeetIntegerColumnsThroughFloatingArithmetic) {
  AddSamples();
  // A parameter compared directly with an integer column can take on the column's type, as
  // PostgreSQL does with an untyped one, and 1.5 would not fit. Adding 0e0 makes the bound a
  // number that may have a fraction.
  const std::string sql =
      "SELECT COUNT(*) FROM JobSample WHERE JobSerialNo = ? AND SampleNo >= (? + 0e0) "
      "AND SampleNo <= (? + 0e0)";
  struct Case {
    double from, to;
    int64_t count;
  };
  // Sample numbers are 1, 2 and 3: 1.5 to 3.0 takes 2 and 3, 0.5 to 2.5 takes 1 and 2, and a range
  // whose start lies above its end is empty, not an error.
  for (const Case& c : {Case{1.5, 3.0, 2}, Case{0, 0, 0}, Case{2.0, 1.0, 0}, Case{0.5, 2.5, 2}}) {
    EXPECT_EQ(connection().Execute(sql, std::vector<Value>{7, c.from, c.to}).Fields(0).GetValue(),
              Value(c.count))
        << c.from << ".." << c.to;
  }
}

BRENLOW_INSTANTIATE_BACKEND_TEST(RecordsetTest);

}  // namespace
}  // namespace brenlow::db
