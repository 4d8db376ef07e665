/*
 * Runs RouteOf over a table of request paths and compares the kind, serial and code it returns
 * with the expected ones. Valid shapes stand beside near misses, such as an extra slash, a dot
 * segment or a control byte, and every near miss must come back as kNotFound. RouteOf is a plain
 * function of the path here, so no server or database is needed.
 */
#include <gtest/gtest.h>

#include <string>

#include "web/site.h"

namespace brenlow::web {
namespace {

using Kind = Route::Kind;

TEST(RouterTest, OnlyTheSitesShapesAreRoutes) {
  // For a refused path both strings must be empty, even when its start would parse:
  // "/jobs/1001/histogram.pdf" may not leave 1001 in serial.
  struct Case {
    std::string path;
    Kind kind;
    std::string serial, code;
  };
  // The row with the NUL passes a length because a string built from the bare literal would stop
  // at that byte and test the plain code "a" instead.
  const Case cases[] = {
      {"/", Kind::kJobs, "", ""},
      {"/style.css", Kind::kStyle, "", ""},
      {"/refresh.js", Kind::kScript, "", ""},
      {"/refresh.js/x", Kind::kNotFound, "", ""},
      {"/jobs/1001", Kind::kJob, "1001", ""},
      {"/jobs/1001/parameters/ID74", Kind::kParameter, "1001", "ID74"},
      {"/jobs/1001/parameters/A-1.x_2", Kind::kParameter, "1001", "A-1.x_2"},
      {"/jobs/1001/control-chart.xlsx", Kind::kControlChartBook, "1001", ""},
      {"/jobs/1001/histogram.xlsx", Kind::kHistogramBook, "1001", ""},
      {"/jobs/1001/summary.json", Kind::kSummary, "1001", ""},
      {"/jobs/1001/control-chart.pdf", Kind::kControlChartPdf, "1001", ""},
      {"/jobs/1001/histogram.pdf", Kind::kNotFound, "", ""},
      // What a decoded path may hold that must never become a route.
      {"/jobs/1001/parameters/..", Kind::kNotFound, "", ""},
      {"/jobs/1001/parameters/.", Kind::kNotFound, "", ""},
      {"/jobs/../etc/passwd", Kind::kNotFound, "", ""},
      {"/jobs/1001/../../etc/passwd", Kind::kNotFound, "", ""},
      {"/jobs/1001/parameters/a\\b", Kind::kNotFound, "", ""},
      {std::string("/jobs/1001/parameters/a\0b", 26), Kind::kNotFound, "", ""},
      {"/jobs/1001/parameters/a\r\nSet-Cookie: x", Kind::kNotFound, "", ""},
      {"/jobs/1001/parameters/\xc3\xa9", Kind::kNotFound, "", ""},
      {"/jobs/1001/parameters/" + std::string(65, 'A'), Kind::kNotFound, "", ""},
      {"/jobs/1001/parameters/", Kind::kNotFound, "", ""},
      {"/jobs/1001/parameters/ID74/x", Kind::kNotFound, "", ""},
      {"/jobs/1001/", Kind::kNotFound, "", ""},
      {"/jobs/", Kind::kNotFound, "", ""},
      {"/jobs/-1", Kind::kNotFound, "", ""},
      {"/jobs/1e3", Kind::kNotFound, "", ""},
      {"/jobs/12345678901", Kind::kNotFound, "", ""},
      {"/jobs/1001%2F..", Kind::kNotFound, "", ""},
      {"/jobs/1001/control-chart.xlsx/", Kind::kNotFound, "", ""},
      {"//jobs/1001", Kind::kNotFound, "", ""},
      {"jobs/1001", Kind::kNotFound, "", ""},
      {"", Kind::kNotFound, "", ""},
      {"/" + std::string(600, 'a'), Kind::kNotFound, "", ""},
  };
  // EXPECT, not ASSERT, lets the loop reach every row after a failure.
  for (const Case& c : cases) {
    const Route r = RouteOf(c.path);
    EXPECT_EQ(r.kind, c.kind) << c.path;
    EXPECT_EQ(r.serial, c.serial) << c.path;
    EXPECT_EQ(r.code, c.code) << c.path;
  }
}

}  // namespace
}  // namespace brenlow::web
