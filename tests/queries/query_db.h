// A fresh fixture database per test, on each backend, and the request,
// parameter row and carry-over of an export pointed at it.
#ifndef BRENLOW_TESTS_QUERIES_QUERY_DB_H_
#define BRENLOW_TESTS_QUERIES_QUERY_DB_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brenlow/db.h"
#include "brenlow/regional.h"
#include "core/carry_over.h"
#include "core/parameter_row.h"
#include "core/request.h"
#include "queries/queries.h"
#include "support/backends.h"

namespace brenlow::queries::testing {

// A fresh database with the schema and the fixture rows, on each backend.
class QueriesTest : public test::BackendTest {
 protected:
  void SetUp() override;

  // Runs the job parameter query for `serial` into rows_.
  void SelectJob(const std::string& serial, ExportKind kind = ExportKind::kControlChart,
                 bool history = false, bool customer = false);
  // Runs the job parameter query, stands on the first row of `code` and
  // reads it into row_.
  void StandOn(const std::string& serial, const std::string& code, bool history = false);
  // A parameter row holding only these two values.
  void UseParameterRow(Value serial, Value code);
  // Runs the detail query of row_ into detail_ and loads it into carry_.
  ControlParameterLoad LoadDetail();

  db::Recordset Query(const std::string& sql) { return db_->Execute(sql); }

  db::Connection* db_ = nullptr;  // the test database's own connection
  core::ExportRequest request_;
  db::Recordset rows_;  // the job parameter result
  core::ParameterRow row_;
  core::CarryOver carry_;
  db::Recordset detail_;
  RegionalSettings r_ = RegionalSettings::English();
};

// Every value of one column, row by row (the recordset is left at EOF).
std::vector<Value> Column(db::Recordset& rs, const std::string& name);
std::vector<std::string> TextColumn(db::Recordset& rs, const std::string& name);
std::vector<double> NumberColumn(db::Recordset& rs, const std::string& name);
// The field names, folded to lower case.
std::vector<std::string> LowerNames(const db::Recordset& rs);
std::string Lower(std::string s);

#define BRENLOW_QUERY_BACKENDS(suite) BRENLOW_INSTANTIATE_BACKEND_TEST(suite)

}  // namespace brenlow::queries::testing

#endif  // BRENLOW_TESTS_QUERIES_QUERY_DB_H_
