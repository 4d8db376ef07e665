#include "core/request.h"

namespace brenlow::core {

ExportKind KindOf(std::string_view export_to) {
  // Only ASCII letters are folded: no multi-byte character of a UTF-8 text
  // can turn into "HISTOGRAM".
  constexpr std::string_view kHistogram = "HISTOGRAM";
  if (export_to.size() != kHistogram.size()) return ExportKind::kControlChart;
  for (size_t i = 0; i < export_to.size(); ++i) {
    char c = export_to[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kHistogram[i]) return ExportKind::kControlChart;
  }
  return ExportKind::kHistogram;
}

}  // namespace brenlow::core
