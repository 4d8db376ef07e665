// The per-parameter reads of one export, run for every parameter of its job
// at once: a fixed number of statements per export, whatever the number of
// parameter rows, instead of several per row. Each read gives a row exactly
// what its per-parameter query in queries.h gives, null and absent cases
// included.
//
// Each job-wide statement runs when a row first needs it, so that a failure
// is met at that row in the step that reads it; the failure is kept and
// raised again at every later row that needs the same read, as the
// per-parameter query would have failed there too. The values bound and
// checked for a row are the per-parameter query's (the same conversion
// errors, at the same point). A row of another job than the export's, or a
// parameter whose readings were served to an earlier, not adjacent row,
// falls back to its per-parameter query.
//
// The reading lists are the large read: they are read through one cursor in
// the order of the parameter codes, a parameter's readings gathered a few
// parameters ahead of the rows on a thread of their own, so that stepping
// the cursor overlaps the rows' own work, and only the parameters the row
// loop has not reached yet in that order are held. The connection is used
// by one thread at a time: every read of this class takes it in turn, and
// nothing else may use it while the object lives.
#ifndef BRENLOW_QUERIES_JOB_READS_H_
#define BRENLOW_QUERIES_JOB_READS_H_

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "brenlow/db.h"
#include "brenlow/regional.h"
#include "core/carry_over.h"
#include "core/parameter_row.h"
#include "core/request.h"
#include "queries/queries.h"

namespace brenlow::queries {

class JobReads {
 public:
  // `kind` chooses the reading list, `deviations` adds the samples' standard
  // deviations to the control chart's (the S chart). Nothing runs until a
  // read is asked for.
  JobReads(db::Connection& db, const core::ExportRequest& request, ExportKind kind, const RegionalSettings& r,
           bool deviations = false);
  ~JobReads();
  JobReads(const JobReads&) = delete;
  JobReads& operator=(const JobReads&) = delete;

  // As RunReadingCountQuery.
  db::Recordset ReadingCount(const core::ParameterRow& row);
  // As RunReadingListQuery for the kind.
  db::Recordset ReadingList(const core::ParameterRow& row);
  // As CountSamples.
  void CountSamples(const core::ParameterRow& row, core::SampleCounts& counts);
  // As RunControlParameterQuery.
  db::Recordset ControlParameterDetail(const core::ParameterRow& row);
  // As ReadSampleSums.
  std::optional<SampleSumsRow> SampleSums(int32_t job_serial_no, std::string_view part_para_code);
  // As LoadFactors.
  void LoadFactors(int32_t sample_size, core::Factors& factors);

 private:
  // A job-wide result with one row per key; a row is handed out as the
  // one-row result its per-parameter query gives, made when it is asked for
  // (the names are kept once, not per row).
  struct KeyedRows {
    bool loaded = false;
    std::optional<Error> failure;
    std::vector<std::string> names;  // the columns after the key
    std::unordered_map<std::string, std::vector<Value>> rows;
  };
  class ListReader;
  // The job-wide reading list, grouped by code, read ahead of the rows.
  struct StreamedLists {
    bool opened = false;
    std::optional<Error> failure;
    std::unique_ptr<ListReader> reader;
    std::string served_code;
    std::optional<db::Recordset> served;  // the group handed out last
    std::unordered_map<std::string, db::Recordset> passed;  // groups read past, not yet asked for
    std::unordered_set<std::string> handed_out;
  };

  // The code a row's reads look up, after the checks its per-parameter
  // query makes; nullopt for a row of another job.
  std::optional<std::string> KeyOf(const core::ParameterRow& row) const;
  struct KeyedRead {
    const std::string& sql;
    size_t bound;          // how many of serial number, from and to sample number it binds
    std::string_view key;  // the column of the key
    bool key_is_size = false;
  };
  KeyedRows& Loaded(KeyedRows& keyed, const KeyedRead& read);
  // The row of `key` as a one-row result; nullopt when the key has none.
  std::optional<db::Recordset> Find(const KeyedRows& keyed, const std::string& key) const;
  // The group of `code`, nullopt when it was handed out before to a row not
  // adjacent to this one.
  std::optional<db::Recordset> ListGroup(const std::string& code);
  void OpenLists();
  // Runs `read` with the connection to itself.
  template <class Read>
  auto WithConnection(Read read) -> decltype(read()) {
    std::lock_guard<std::mutex> lock(db_lock_);
    return read();
  }

  db::Connection& db_;
  const core::ExportRequest& request_;
  const ExportKind kind_;
  const bool deviations_;
  const RegionalSettings& r_;
  std::optional<Value> serial_;  // the request's job serial number as bound; none when it is no number
  // The sample bounds as whole numbers, where the database holds sample
  // numbers as integers only: its planner reads them against the column's
  // statistics.
  std::optional<std::array<Value, 2>> whole_bounds_;
  // Serial number and sample bounds, as the job-wide texts bind them.
  std::array<Value, 3> RangeParams() const;
  KeyedRows counts_, samples_, homogenized_, sums_, details_, factors_;
  std::mutex db_lock_;  // the connection, between the rows and the list's reader
  StreamedLists lists_;  // last: its reader stops before the rest goes
};

}  // namespace brenlow::queries

#endif  // BRENLOW_QUERIES_JOB_READS_H_
