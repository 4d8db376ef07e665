/*
 * Holds a complete query result in memory and walks it forward with a cursor. Cells lie row after
 * row in one flat vector, and position_ runs from 0 to rows_, where rows_ means past the end.
 * Public calls check open_ first and throw once the set is closed; field access goes through
 * FindField or an index check and then Cell.
 */
#include "brenlow/db.h"
#include "text.h"

namespace brenlow::db {
namespace {

Error Closed() { return Error(errc::kObjectClosed, "Operation is not allowed when the object is closed."); }

Error NoCurrentRecord() {
  return Error(errc::kNoCurrentRecord,
               "Either BOF or EOF is True, or the current record has been deleted. Requested "
               "operation requires a current record.");
}

Error NotFound() {
  return Error(errc::kFieldNotFound,
               "Item cannot be found in the collection corresponding to the requested name or "
               "ordinal.");
}

}  // namespace

Recordset::Recordset(std::vector<std::string> names, std::vector<Value> cells)
    : names_(std::move(names)), cells_(std::move(cells)), open_(true) {
  folded_names_.reserve(names_.size());
  for (const std::string& n : names_) {
    std::string f(n);
    for (char& c : f) c = FoldAscii(c);
    folded_names_.push_back(std::move(f));
  }
  // A result without columns has no rows; the test also avoids a division by zero.
  rows_ = names_.empty() ? 0 : static_cast<int32_t>(cells_.size() / names_.size());
}

int32_t Recordset::RecordCount() const {
  if (!open_) throw Closed();
  return rows_;
}

bool Recordset::BOF() const {
  if (!open_) throw Closed();
  // True only for an empty set, whatever the position, as no move here leads before the first row.
  return rows_ == 0;
}

bool Recordset::EOF() const {
  if (!open_) throw Closed();
  return position_ >= rows_;
}

void Recordset::MoveFirst() {
  if (!open_) throw Closed();
  position_ = 0;
}

void Recordset::MoveNext() {
  if (!open_) throw Closed();
  // Stepping off the last row is allowed and makes EOF true; only a further step throws.
  if (position_ >= rows_) throw NoCurrentRecord();
  ++position_;
}

int32_t Recordset::AbsolutePosition() const {
  if (!open_) throw Closed();
  return position_ >= rows_ ? kPositionEOF : position_ + 1;
}

// Compares without regard to ASCII case against the names folded in the constructor. Of duplicate
// names the first column wins; -1 means no match.
int32_t Recordset::FindField(std::string_view name) const {
  for (size_t i = 0; i < folded_names_.size(); ++i) {
    const std::string& f = folded_names_[i];
    if (f.size() != name.size()) continue;
    size_t k = 0;
    while (k < f.size() && f[k] == FoldAscii(name[k])) ++k;
    if (k == f.size()) return static_cast<int32_t>(i);
  }
  return -1;
}

const Value& Recordset::Cell(int32_t column) const {
  if (position_ >= rows_) throw NoCurrentRecord();
  // With 3 columns, position 2 and column 1 give index 2 * 3 + 1 = 7. The column is not checked
  // here, so callers must do that.
  return cells_[static_cast<size_t>(position_) * names_.size() + static_cast<size_t>(column)];
}

Field Recordset::Fields(std::string_view name) const {
  if (!open_) throw Closed();
  const int32_t column = FindField(name);
  if (column < 0) throw NotFound();
  return Field(names_[static_cast<size_t>(column)], Cell(column));
}

Field Recordset::Fields(int32_t index) const {
  if (!open_) throw Closed();
  if (index < 0 || index >= FieldCount()) throw NotFound();
  return Field(names_[static_cast<size_t>(index)], Cell(index));
}

const std::string& Recordset::FieldName(int32_t index) const {
  if (!open_) throw Closed();
  if (index < 0 || index >= FieldCount()) throw NotFound();
  return names_[static_cast<size_t>(index)];
}

void Recordset::Close() {
  if (!open_) throw Closed();
  open_ = false;
  names_.clear();
  folded_names_.clear();
  cells_.clear();
  rows_ = 0;
  position_ = 0;
}

}  // namespace brenlow::db
