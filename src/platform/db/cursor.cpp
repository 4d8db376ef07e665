#include "backend.h"
#include "brenlow/db.h"

namespace brenlow::db {
namespace {

// A result fetched whole, handed over a row at a time: what a backend that
// cannot keep a statement open beside others gives.
class BufferedSource final : public Cursor::Source {
 public:
  explicit BufferedSource(Recordset rows) : rows_(std::move(rows)) {
    for (int32_t c = 0; c < rows_.FieldCount(); ++c) names_.push_back(rows_.FieldName(c));
  }

  bool Next(std::vector<Value>& row) override {
    if (!rows_.IsOpen() || rows_.EOF()) return false;
    row.clear();
    for (int32_t c = 0; c < rows_.FieldCount(); ++c) row.push_back(rows_.Fields(c).GetValue());
    rows_.MoveNext();
    return true;
  }

  const std::vector<std::string>& Names() const override { return names_; }

 private:
  Recordset rows_;
  std::vector<std::string> names_;
};

Error Closed() { return Error(errc::kObjectClosed, "Operation is not allowed when the object is closed."); }

}  // namespace

std::unique_ptr<Cursor::Source> Backend::Open(std::string_view sql, std::span<const Value> params,
                                              int32_t command_timeout) {
  return std::make_unique<BufferedSource>(Execute(sql, params, command_timeout));
}

Cursor::Cursor(std::unique_ptr<Source> source) : source_(std::move(source)) {
  if (source_) names_ = source_->Names();
}
Cursor::Cursor(Cursor&&) noexcept = default;
Cursor& Cursor::operator=(Cursor&&) noexcept = default;
Cursor::~Cursor() = default;

bool Cursor::Next() {
  if (!source_) throw Closed();
  try {
    if (source_->Next(row_)) return true;
  } catch (...) {
    source_.reset();
    throw;
  }
  // Past the end the statement is given back at once, not when the cursor
  // goes away.
  source_.reset();
  row_.clear();
  return false;
}

const std::vector<std::string>& Cursor::Names() const { return names_; }

const Value& Cursor::Cell(int32_t column) const {
  if (column < 0 || static_cast<size_t>(column) >= row_.size()) {
    throw Error(errc::kNoCurrentRecord,
                "Either BOF or EOF is True, or the current record has been deleted. Requested "
                "operation requires a current record.");
  }
  return row_[static_cast<size_t>(column)];
}

}  // namespace brenlow::db
