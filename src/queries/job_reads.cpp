#include "queries/job_reads.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <thread>
#include <utility>

#include "loaders.h"
#include "row_values.h"
#include "query_texts.h"
#include "value/convert.h"

namespace brenlow::queries {
namespace {

// A one-row result of the given columns.
db::Recordset OneRow(const std::vector<std::string>& names, std::vector<Value> cells) {
  return db::Recordset(names, std::move(cells));
}

// The key a sample size is looked up by: only a whole number equals the
// integer the per-parameter query binds.
std::optional<std::string> SizeKey(const Value& v) {
  if (v.is_integer()) return std::to_string(v.integer());
  if (v.is_double() && v.dbl() == static_cast<double>(static_cast<int64_t>(v.dbl()))) {
    return std::to_string(static_cast<int64_t>(v.dbl()));
  }
  return std::nullopt;
}

// The rows of the code the cursor stands on, up to the next code; the
// cursor is left on the first row of that one, `has_next` false past the
// last (or after a failure, which is raised).
db::Recordset ReadGroup(db::Cursor& cursor, const std::vector<std::string>& names, const RegionalSettings& r,
                        bool& has_next, std::string& code) {
  const int32_t width = static_cast<int32_t>(names.size());
  code = ToText(cursor.Cell(width), r);
  std::vector<Value> cells;
  try {
    do {
      for (int32_t c = 0; c < width; ++c) cells.push_back(cursor.Cell(c));
      has_next = cursor.Next();
    } while (has_next && ToText(cursor.Cell(width), r) == code);
  } catch (...) {
    has_next = false;
    throw;
  }
  return db::Recordset(names, std::move(cells));
}

sql::Bounds BoundsOf(const std::optional<std::array<Value, 2>>& whole) {
  return whole ? sql::Bounds::kWhole : sql::Bounds::kAsGiven;
}

// Groups read ahead of the rows: enough to keep the rows from waiting,
// few enough to hold little.
constexpr size_t kGroupsAhead = 8;

}  // namespace

// Steps the reading list's cursor on a thread of its own, taking the
// connection in turn with the rows' reads, and keeps the groups in cursor
// order until they are asked for; a failure waits in its place, so that it
// is met where the row loop would have met it reading on its own.
class JobReads::ListReader {
 public:
  struct Group {
    std::string code;
    db::Recordset rows;
  };

  // `cursor` stands on the first row, `has_next` true when there is one.
  ListReader(db::Cursor cursor, bool has_next, std::mutex& db_lock, const RegionalSettings& r)
      : cursor_(std::move(cursor)), has_next_(has_next), names_(NamesBeforeCode(cursor_)), db_lock_(db_lock), r_(r) {
    thread_ = std::thread([this] { Run(); });
  }

  // The columns before the code: those of a parameter's own list.
  const std::vector<std::string>& Names() const { return names_; }

  ~ListReader() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // The next group; nullopt past the last. Raises the failure the cursor
  // met there.
  std::optional<Group> Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The reader's own waits on the database are bounded by its timeouts.
    changed_.wait(lock, [&] { return !ready_.empty() || ended_; });
    if (ready_.empty()) {
      if (failure_) std::rethrow_exception(failure_);
      return std::nullopt;
    }
    Group g = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return g;
  }

 private:
  static std::vector<std::string> NamesBeforeCode(const db::Cursor& cursor) {
    std::vector<std::string> names = cursor.Names();
    names.pop_back();
    return names;
  }

  void Run() {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || ready_.size() < kGroupsAhead; });
        if (stopping_) return;
      }
      Group g;
      std::exception_ptr failure;
      bool more = false;
      {
        std::lock_guard<std::mutex> db(db_lock_);
        if (has_next_) {
          try {
            g.rows = ReadGroup(cursor_, names_, r_, has_next_, g.code);
            more = true;
          } catch (...) {
            failure = std::current_exception();
          }
        }
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (more) {
          ready_.push_back(std::move(g));
        } else {
          failure_ = failure;
          ended_ = true;
        }
      }
      changed_.notify_all();
      if (!more) return;
    }
  }

  db::Cursor cursor_;  // the reader thread's alone
  bool has_next_;
  const std::vector<std::string> names_;
  std::mutex& db_lock_;
  const RegionalSettings& r_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Group> ready_;
  bool ended_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

JobReads::~JobReads() = default;

JobReads::JobReads(db::Connection& db, const core::ExportRequest& request, ExportKind kind,
                   const RegionalSettings& r, bool deviations)
    : db_(db), request_(request), kind_(kind), deviations_(deviations), r_(r) {
  try {
    serial_ = SerialNumberTextParam(request.job_serial_no, r);
  } catch (const Error&) {
    // No job-wide read can serve a row then: every row reads on its own.
  }
  if (db.HoldsDeclaredTypes()) whole_bounds_ = WholeSampleBounds(request);
}

std::array<Value, 3> JobReads::RangeParams() const {
  const Value serial = serial_.value_or(Value());
  if (whole_bounds_) return {serial, (*whole_bounds_)[0], (*whole_bounds_)[1]};
  return {serial, Value(request_.from_sample_no), Value(request_.to_sample_no)};
}

std::optional<std::string> JobReads::KeyOf(const core::ParameterRow& row) const {
  // The checks of the per-parameter query, in its order.
  const std::array<Value, 4> params = RowRangeParams(request_, row, r_);
  if (!serial_ || params[0] != *serial_) return std::nullopt;
  return params[1].text();
}

JobReads::KeyedRows& JobReads::Loaded(KeyedRows& keyed, const KeyedRead& read) {
  if (keyed.failure) throw *keyed.failure;
  if (keyed.loaded) return keyed;
  db::Recordset all;
  try {
    const std::array<Value, 3> params = RangeParams();
    all = WithConnection([&] { return db_.Execute(read.sql, std::span<const Value>(params.data(), read.bound)); });
  } catch (const Error& e) {
    keyed.failure = e;
    throw;
  }
  const int32_t columns = all.FieldCount();
  const int32_t key_column = all.FindField(read.key);
  // A key in front is the job-wide text's own column, not the per-parameter
  // query's: it is dropped.
  const int32_t first = key_column == 0 ? 1 : 0;
  for (int32_t c = first; c < columns; ++c) keyed.names.push_back(all.FieldName(c));
  for (all.MoveFirst(); !all.EOF(); all.MoveNext()) {
    const Value& k = all.Fields(key_column).GetValue();
    const std::optional<std::string> key = read.key_is_size ? SizeKey(k) : std::optional<std::string>(ToText(k, r_));
    if (!key || keyed.rows.contains(*key)) continue;  // the first row of a key, as a lookup finds it
    std::vector<Value> cells;
    for (int32_t c = first; c < columns; ++c) cells.push_back(all.Fields(c).GetValue());
    keyed.rows.emplace(*key, std::move(cells));
  }
  keyed.loaded = true;
  return keyed;
}

std::optional<db::Recordset> JobReads::Find(const KeyedRows& keyed, const std::string& key) const {
  const auto it = keyed.rows.find(key);
  if (it == keyed.rows.end()) return std::nullopt;
  return OneRow(keyed.names, it->second);
}

db::Recordset JobReads::ReadingCount(const core::ParameterRow& row) {
  const std::optional<std::string> key = KeyOf(row);
  if (!key) return WithConnection([&] { return RunReadingCountQuery(db_, request_, row, r_); });
  KeyedRows& keyed = Loaded(counts_, {sql::JobReadingCounts(request_.history, sql::SerialOf(*serial_), BoundsOf(whole_bounds_)), 3, "PartParaCode"});
  if (const std::optional<db::Recordset> found = Find(keyed, *key)) return *found;
  // No reading: the count query's one row of 0 and no mean.
  return OneRow(keyed.names, {Value(int64_t{0}), Value()});
}

void JobReads::CountSamples(const core::ParameterRow& row, core::SampleCounts& counts) {
  const std::optional<std::string> key = KeyOf(row);
  if (!key) return WithConnection([&] { queries::CountSamples(db_, request_, row, r_, counts); });
  const Value serial = *serial_;
  // A code without samples in the range: the count query's one row of 0.
  auto store = [&](KeyedRows& keyed, int32_t& member) {
    const std::optional<db::Recordset> found = Find(keyed, *key);
    StoreCount(found ? *found : OneRow(keyed.names, {Value(int64_t{0})}), 0, member, r_);
  };
  store(Loaded(samples_, {sql::JobSampleCounts(request_.history, sql::SerialOf(serial), BoundsOf(whole_bounds_)), 3, "PartParaCode"}),
        counts.samples);
  store(Loaded(homogenized_,
               {sql::JobHomogenizedSampleCounts(request_.history, sql::SerialOf(serial), BoundsOf(whole_bounds_)), 3, "PartParaCode"}),
        counts.homogenized);
}

db::Recordset JobReads::ControlParameterDetail(const core::ParameterRow& row) {
  // The detail query checks what the reading queries check, less the range.
  const Value serial = SerialNumberParam(row.job_serial_no, r_);
  const Value code = CodeParam(row.part_para_code, r_);
  if (!serial_ || serial != *serial_) {
    return WithConnection([&] { return RunControlParameterQuery(db_, request_, row, r_); });
  }
  KeyedRows& keyed =
      Loaded(details_, {sql::JobControlParameterDetails(request_.history, sql::SerialOf(*serial_)), 1, "PartParaCode"});
  if (const std::optional<db::Recordset> found = Find(keyed, code.text())) return *found;
  return db::Recordset(keyed.names, {});
}

std::optional<SampleSumsRow> JobReads::SampleSums(int32_t job_serial_no, std::string_view part_para_code) {
  if (!serial_ || *serial_ != Value(static_cast<int64_t>(job_serial_no))) {
    return WithConnection([&] { return ReadSampleSums(db_, request_, job_serial_no, part_para_code); });
  }
  KeyedRows& keyed = Loaded(sums_, {sql::JobSampleSums(request_.history, sql::SerialOf(*serial_), BoundsOf(whole_bounds_)), 3, "PartParaCode"});
  const std::optional<db::Recordset> found = Find(keyed, std::string(TrimBlanks(part_para_code)));
  // Sums over no sample: the one row of nulls the sums query gives.
  if (!found) return SampleSumsRow{};
  return SampleSumsRow{found->Fields(0).GetValue(), found->Fields(1).GetValue(), found->Fields(2).GetValue()};
}

void JobReads::LoadFactors(int32_t sample_size, core::Factors& factors) {
  KeyedRows& keyed = Loaded(factors_, {sql::AllStatsConstants(), 0, "SampleSize", true});
  if (const std::optional<db::Recordset> found = Find(keyed, std::to_string(sample_size))) StoreFactors(*found, r_, factors);
}

db::Recordset JobReads::ReadingList(const core::ParameterRow& row) {
  const std::optional<std::string> key = KeyOf(row);
  if (key) {
    if (std::optional<db::Recordset> group = ListGroup(*key)) return std::move(*group);
  }
  return WithConnection([&] { return RunReadingListQuery(db_, request_, row, kind_, r_, deviations_); });
}

void JobReads::OpenLists() {
  StreamedLists& l = lists_;
  if (l.opened) return;
  if (l.failure) throw *l.failure;
  try {
    WithConnection([&] {
      const std::array<Value, 3> params = RangeParams();
      db::Cursor cursor = db_.OpenCursor(
          sql::JobReadingList(kind_, request_.history, sql::SerialOf(*serial_), deviations_, BoundsOf(whole_bounds_)), params);
      const bool has_next = cursor.Next();
      l.reader = std::make_unique<ListReader>(std::move(cursor), has_next, db_lock_, r_);
    });
  } catch (const Error& e) {
    l.failure = e;
    throw;
  }
  l.opened = true;
}

std::optional<db::Recordset> JobReads::ListGroup(const std::string& code) {
  OpenLists();
  StreamedLists& l = lists_;
  if (l.served && l.served_code == code) return *l.served;
  if (l.handed_out.contains(code)) return std::nullopt;
  auto hand_out = [&](db::Recordset group) {
    l.served_code = code;
    l.served = std::move(group);
    l.handed_out.insert(code);
    return *l.served;
  };
  if (const auto it = l.passed.find(code); it != l.passed.end()) {
    db::Recordset group = std::move(it->second);
    l.passed.erase(it);
    return hand_out(std::move(group));
  }
  if (l.failure) throw *l.failure;
  for (;;) {
    std::optional<ListReader::Group> next;
    try {
      next = l.reader->Next();
    } catch (const Error& e) {
      l.failure = e;
      throw;
    }
    if (!next) break;
    if (next->code == code) return hand_out(std::move(next->rows));
    l.passed.emplace(std::move(next->code), std::move(next->rows));
  }
  // No reading of the code in the range: the list's empty result.
  return hand_out(db::Recordset(l.reader->Names(), {}));
}

}  // namespace brenlow::queries
