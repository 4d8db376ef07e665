/*
 * Builds absolute addresses by appending to one string, writing the second corner only when it
 * differs from the first in row or column.
 */
#include "references.h"

#include "brenlow/xlsx.h"

namespace brenlow::spreadsheet {

std::string AbsoluteAddress(const Area& a) {
  std::string out;
  out.reserve(20);
  out.push_back('$');
  xlsx::AppendColumnName(out, a.col1);
  out.push_back('$');
  out.append(std::to_string(a.row1));
  if (a.row1 != a.row2 || a.col1 != a.col2) {
    out.append(":$");
    xlsx::AppendColumnName(out, a.col2);
    out.push_back('$');
    out.append(std::to_string(a.row2));
  }
  return out;
}

}  // namespace brenlow::spreadsheet
