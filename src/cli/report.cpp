/*
 * Writes what an export did, for a person as aligned tables and for a script as JSON, and shows
 * progress while it runs. During the run the ExportReport callbacks draw a progress line and
 * collect rows and notices. That line shares the terminal with notices and message boxes, so
 * line_drawn_ remembers whether it must be wiped before either appears. Afterwards an
 * ExportSummary goes to PrintSummaryTable, which fills columns for PrintTable, or through
 * PrintSummaryDocument to PrintSummaryJson, once per job. Both take their figures from Figure, so
 * table and JSON texts round alike and differ just in their regional settings.
 */
#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/host.h"
#include "msgbox/printable.h"
#include "stats/value_forms.h"
#include "value/convert.h"

namespace brenlow::cli {

namespace {

// Database texts reach the terminal: no escape sequences from them.
constexpr size_t kMaxShownCode = 40;

// Display width of UTF-8 text: one column per code point.
size_t Width(std::string_view text) {
  size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted, so the two bytes C3 A9
  // add one column.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// A computed figure as the summary shows it: at the row's working
// precision, every one with its decimals.
std::string Figure(double v, const ExportedRow& row, const RegionalSettings& r) {
  // NaN and infinity have no useful digits to show. A negative precision means that the row has no
  // working precision, and the number is then written in its ordinary form.
  if (!std::isfinite(v)) return "-";
  return row.precision >= 0 ? stats::PrecisionText(v, row.precision, r) : OrdinaryText(v, r);
}

// A limit as the sheet shows it, at the row's working precision when it
// reads as a number; "-" where the sheet shows none.
std::string LimitFigure(const std::string& text, const ExportedRow& row, const RegionalSettings& r) {
  if (text.empty()) return "-";
  // Without a working precision there is nothing to round to, so the sheet's own text is shown, as
  // it is below for a text that is no number.
  if (row.precision < 0) return Printable(text);
  try {
    return stats::PrecisionText(text, row.precision, r);
  } catch (const Error&) {
    return Printable(text);
  }
}

std::string JsonNumber(double v) {
  // JSON has no NaN or infinity, so both become null.
  if (!std::isfinite(v)) return "null";
  char buf[32];
  // Without a format given, to_chars writes the shortest digits that read back as the same double,
  // so 0.1 stays 0.1. It ignores the locale, so the decimal sign is a point as JSON demands.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("null");
}

// A shown limit is the text the sheet holds; scripts get it as a number
// when it reads as one.
std::string JsonLimit(const std::string& text, const RegionalSettings& r) {
  // An empty text means that the sheet shows no limit, which is null and not an empty string.
  if (text.empty()) return "null";
  try {
    return JsonNumber(ParseNumber(text, r));
  } catch (const Error&) {
    return JsonString(text);
  }
}

// Grouping size 0 turns digit grouping off; the other settings keep their defaults.
RegionalSettings PlainSettings() {
  RegionalSettings plain;
  plain.grouping_size = 0;
  return plain;
}

// A number the sheet shows as text under `r`, written with a decimal point
// and no grouping, its digits kept; any other text as it is.
std::string PlainNumberText(const std::string& text, const RegionalSettings& r) {
  try {
    // The parse is just a test and its value is dropped: formatting the number anew could lose
    // digits such as trailing zeros.
    ParseNumber(text, r);
  } catch (const Error&) {
    return text;
  }
  std::string plain;
  // Copies the text while dropping group separators and turning the decimal separator into a
  // point. With "." for groups and "," for decimals, "1.234,50" becomes "1234.50". Separators are
  // compared as strings because they may be longer than one byte. Where both are the same text, it
  // counts as the decimal one.
  for (size_t i = 0; i < text.size();) {
    if (!r.grouping_separator.empty() && text.compare(i, r.grouping_separator.size(), r.grouping_separator) == 0 &&
        r.grouping_separator != r.decimal_separator) {
      i += r.grouping_separator.size();
    } else if (!r.decimal_separator.empty() &&
               text.compare(i, r.decimal_separator.size(), r.decimal_separator) == 0) {
      plain += '.';
      i += r.decimal_separator.size();
    } else {
      plain += text[i++];
    }
  }
  return plain;
}

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t Utf8Sequence(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n;
  uint32_t cp;
  if (c < 0x80) return 1;
  // The lead byte gives the length and the first bits of the code point. A continuation byte or
  // any other byte that cannot begin a sequence gives 0.
  if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; }
  else return 0;
  // A sequence cut off by the end of the text is invalid; this test also keeps the loop below
  // inside the text.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: for C3 A9 the 3 of the lead byte becomes 3 * 64 + 41 =
    // 233, which is U+00E9.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // The smallest code point that needs n bytes. A lower one is an overlong form, such as C0 80 for
  // zero, and is refused, as are surrogates and values past U+10FFFF.
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

// All columns must have as many cells as the first one, which sets the number of rows. Cells are
// expected to be printable already, since they are written as they are.
void PrintTable(const std::vector<TableColumn>& columns, std::ostream& out) {
  std::vector<size_t> widths;
  for (const TableColumn& c : columns) {
    size_t w = Width(c.title);
    for (const std::string& cell : c.cells) w = std::max(w, Width(cell));
    widths.push_back(w);
  }
  auto print_row = [&](auto cell_of) {
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) {
      const std::string& cell = cell_of(columns[i]);
      // Cannot go below zero, as the column is as wide as its widest cell or title. Padding by
      // Width and not by bytes keeps accented text in line.
      std::string pad(widths[i] - Width(cell), ' ');
      if (i > 0) line += "  ";
      line += columns[i].right ? pad + cell : cell + pad;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  };
  print_row([](const TableColumn& c) -> const std::string& { return c.title; });
  const size_t rows = columns.empty() ? 0 : columns[0].cells.size();
  for (size_t row = 0; row < rows; ++row) {
    print_row([row](const TableColumn& c) -> const std::string& { return c.cells[row]; });
  }
}

// Keeps the line breaks of a text and passes each line through Printable on its own. CR LF, a lone
// CR and a lone LF each become one line feed, so "a\r\nb" gives two lines. Tabs become blanks
// first.
std::string PrintableLines(std::string_view text) {
  std::string out;
  size_t start = 0;
  // Runs one step past the end, so that the last line is written without needing a break after it.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n' && text[i] != '\r') continue;
    std::string line(text.substr(start, i - start));
    for (char& c : line) {
      if (c == '\t') c = ' ';
    }
    out += Printable(line);
    if (i == text.size()) break;
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out += '\n';
    start = i + 1;
  }
  return out;
}

// Returns the text with its quotes as a JSON string. The result is valid UTF-8 whatever bytes come
// in, because a broken sequence is replaced and never copied.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t n = Utf8Sequence(text, i);
    // Just one byte is skipped, so reading starts again at the next one and a good character after
    // a bad byte is kept. Each bad byte gives its own replacement character.
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(text.substr(i, n));
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(static_cast<char>(c));
    }
    i += n;
  }
  out += '"';
  return out;
}

// Must come before the first OnRowStart, whose line shows this count as the total.
void ExportReport::OnStart(int32_t row_count) { row_count_ = row_count; }

void ExportReport::OnRowStart(int32_t index, const std::string& part_para_code) {
  if (!progress_) return;
  std::string code = Printable(part_para_code);
  // Keeps the progress line short, since the escape sequence below clears one line and would leave
  // the rest of a wrapped one behind.
  if (code.size() > kMaxShownCode) code = code.substr(0, kMaxShownCode) + "...";
  std::lock_guard lock(ProgressLineLock());
  // Goes back to the start of the line and erases it, so each parameter overwrites the one before.
  // The index counts from 0, the display from 1. No line feed follows, hence the flush.
  err_ << "\r\x1b[2KExporting parameter " << index + 1 << " of " << row_count_ << ": " << code;
  err_.flush();
  line_drawn_ = true;
}

void ExportReport::OnRowDone(const ExportedRow& row) { rows_.push_back(row); }

void ExportReport::OnNotice(const std::string& part_para_code, const std::string& text) {
  // Without this the notice would be written onto the end of the progress line. The next
  // OnRowStart draws that line again.
  ClearLine();
  err_ << "brenlow: notice: " << Printable(part_para_code) << ": " << Printable(text) << "\n";
  notices_.push_back({part_para_code, text});
}

void ExportReport::ClearLine() {
  // With no line drawn nothing is written, so output without progress stays free of escape
  // sequences.
  if (!line_drawn_) return;
  std::lock_guard lock(ProgressLineLock());
  err_ << "\r\x1b[2K";
  err_.flush();
  line_drawn_ = false;
}

int32_t LineClearingMessageBox::Show(std::string_view text, std::string_view title, int32_t style) {
  // The line is wiped before the inner box writes or waits for an answer, so its text starts on a
  // clean line.
  report_.ClearLine();
  return inner_->Show(text, title, style);
}

void PrintSummaryTable(const ExportSummary& summary, const RegionalSettings& r, std::ostream& out) {
  if (summary.rows.empty()) return;
  TableColumn sheet{"Sheet", {}}, code{"Parameter", {}}, readings{"Readings", {}, true};
  TableColumn mean{"X double bar", {}, true}, range{"R bar", {}, true}, sigma{"Sigma", {}, true};
  TableColumn cp{"Cp", {}, true}, cpk{"Cpk", {}, true};
  // Both kinds of capability by the names SPC users read them by.
  TableColumn sigma_within{"Sigma within", {}, true}, cp_within{"Cp within", {}, true},
      cpk_within{"Cpk within", {}, true}, pp{"Pp", {}, true}, ppk{"Ppk", {}, true};
  TableColumn ucl_x{"UCL X bar", {}, true}, lcl_x{"LCL X bar", {}, true};
  TableColumn ucl_r{"UCL R", {}, true}, lcl_r{"LCL R", {}, true};
  TableColumn s_bar{"s bar", {}, true}, ucl_s{"UCL s", {}, true}, lcl_s{"LCL s", {}, true};
  bool s_chart = false;
  for (const ExportedRow& row : summary.rows) {
    sheet.cells.push_back(Printable(row.sheet_name));
    code.cells.push_back(Printable(row.part_para_code));
    readings.cells.push_back(std::to_string(row.reading_count));
    // A histogram fills just the first three columns; the others stay empty and are not handed to
    // PrintTable.
    if (!summary.control_chart) continue;
    // Figures of a row without statistics show as "-", so they cannot be taken for real values.
    auto stat = [&](double v) { return row.has_statistics ? Figure(v, row, r) : std::string("-"); };
    mean.cells.push_back(stat(row.process_mean));
    range.cells.push_back(stat(row.range_mean));
    sigma.cells.push_back(stat(row.standard_deviation));
    // An index that was not computed is none, though the sheet shows 0.
    cp.cells.push_back(row.cp_defined ? stat(row.cp) : std::string("-"));
    cpk.cells.push_back(row.cpk_defined ? stat(row.cpk) : std::string("-"));
    auto figure = [&](const std::optional<double>& v) { return v ? Figure(*v, row, r) : std::string("-"); };
    // One row with an s chart is enough to show the three s columns. Their cells are filled for
    // every row regardless, because it is not known until the end whether they are needed and the
    // columns must be equally long.
    s_chart = s_chart || row.s_chart;
    s_bar.cells.push_back(figure(row.s_bar));
    ucl_s.cells.push_back(LimitFigure(row.ucl_s, row, r));
    lcl_s.cells.push_back(LimitFigure(row.lcl_s, row, r));
    sigma_within.cells.push_back(figure(row.capability.sigma_within));
    cp_within.cells.push_back(figure(row.capability.cp));
    cpk_within.cells.push_back(figure(row.capability.cpk));
    pp.cells.push_back(figure(row.capability.pp));
    ppk.cells.push_back(figure(row.capability.ppk));
    ucl_x.cells.push_back(LimitFigure(row.ucl_xbar, row, r));
    lcl_x.cells.push_back(LimitFigure(row.lcl_xbar, row, r));
    ucl_r.cells.push_back(LimitFigure(row.ucl_r, row, r));
    lcl_r.cells.push_back(LimitFigure(row.lcl_r, row, r));
  }
  std::vector<TableColumn> columns = {sheet, code, readings};
  if (summary.control_chart) {
    columns.insert(columns.end(), {mean, range, sigma, cp, cpk, sigma_within, cp_within, cpk_within, pp, ppk,
                                   ucl_x, lcl_x, ucl_r, lcl_r});
    if (s_chart) columns.insert(columns.end(), {s_bar, ucl_s, lcl_s});
  }
  PrintTable(columns, out);
  for (const ExportedRow& row : summary.rows) {
    for (const ExportedSignal& s : row.signals) {
      out << "Signal: " << Printable(row.part_para_code) << ": " << s.chart << " sample " << s.sample_no << ": "
          << s.rule << "\n";
    }
  }
  for (const ExportNotice& n : summary.notices) {
    out << "Notice: " << Printable(n.part_para_code) << ": " << Printable(n.text) << "\n";
  }
}

// Takes two sets of settings: r, under which the limit texts of the sheet were written and must be
// read, and plain, under which texts are written here.
void PrintSummaryJson(const ExportSummary& summary, const RegionalSettings& r, std::ostream& out) {
  // The texts beside the numbers are written alike whatever the locale of
  // the run: a decimal point, no grouping.
  const RegionalSettings plain = PlainSettings();
  out << "{\n  \"job\": " << JsonString(summary.job)
      << ",\n  \"kind\": " << (summary.kind == "Histogram" ? "\"histogram\"" : "\"control-chart\"")
      << ",\n  \"status\": " << summary.status
      << ",\n  \"message\": " << (summary.message.empty() ? "null" : JsonString(summary.message))
      << ",\n  \"from_date\": " << (summary.from_date.empty() ? "null" : JsonString(summary.from_date))
      << ",\n  \"chart\": " << (summary.control_chart ? "\"control chart\"" : "\"histogram\"")
      << ",\n  \"workbook\": " << (summary.workbook.empty() ? "null" : JsonString(summary.workbook))
      << ",\n  \"partial_workbook\": "
      << (summary.partial_workbook.empty() ? "null" : JsonString(summary.partial_workbook))
      << ",\n  \"parameters\": [";
  // Holds what goes before the next element: a line break for the first, a comma and a line break
  // after that. It is set anew for each array.
  const char* separator = "\n";
  for (const ExportedRow& row : summary.rows) {
    out << separator << "    {\"sheet\": " << JsonString(row.sheet_name)
        << ", \"parameter\": " << JsonString(row.part_para_code)
        << ", \"readings\": " << row.reading_count;
    if (summary.control_chart) {
      // Each figure twice: the number as the sheet holds it (at the working
      // precision), and the text the sheet shows; an index that was not
      // computed is null in both, though the sheet shows 0.
      auto stat = [&](const char* key, double v, bool defined = true) {
        const bool shown = row.has_statistics && defined;
        // The number and its text share one condition, so they are null together.
        out << ", \"" << key << "\": " << (shown ? JsonNumber(v) : "null") << ", \"" << key
            << "_text\": " << (shown ? JsonString(Figure(v, row, plain)) : "null");
      };
      auto limit = [&](const char* key, const std::string& text) {
        // The number is read under r, while the text is rewritten without rounding; "12,50" with a
        // decimal comma gives 12.5 and "12.50".
        out << ", \"" << key << "\": " << JsonLimit(text, r) << ", \"" << key
            << "_text\": " << (text.empty() ? "null" : JsonString(PlainNumberText(text, r)));
      };
      out << ", \"precision\": " << row.precision;
      stat("x_double_bar", row.process_mean);
      stat("r_bar", row.range_mean);
      stat("sigma", row.standard_deviation);
      stat("cp", row.cp, row.cp_defined);
      stat("cpk", row.cpk, row.cpk_defined);
      limit("ucl_x_bar", row.ucl_xbar);
      limit("lcl_x_bar", row.lcl_xbar);
      limit("ucl_r", row.ucl_r);
      limit("lcl_r", row.lcl_r);
      // Without an s chart these keys are missing altogether and not null, so a reader must not
      // count on them.
      if (row.s_chart) {
        // The 0 is a mere filler for a missing s bar: the third argument is then false and null is
        // written.
        stat("s_bar", row.s_bar.value_or(0), row.s_bar.has_value());
        limit("ucl_s", row.ucl_s);
        limit("lcl_s", row.lcl_s);
      }
      const CapabilityFigures& c = row.capability;
      auto figure = [](const std::optional<double>& v) { return v ? JsonNumber(*v) : std::string("null"); };
      out << ", \"capability\": {\"sigma_within\": " << figure(c.sigma_within) << ", \"cp\": " << figure(c.cp)
          << ", \"cpk\": " << figure(c.cpk) << ", \"sigma_overall\": " << figure(c.sigma_overall)
          << ", \"pp\": " << figure(c.pp) << ", \"ppk\": " << figure(c.ppk) << "}";
      out << ", \"signals\": [";
      const char* between = "";
      for (const ExportedSignal& s : row.signals) {
        out << between << "{\"chart\": " << JsonString(s.chart) << ", \"sample\": " << s.sample_no
            << ", \"rule\": " << JsonString(s.rule) << "}";
        between = ", ";
      }
      out << "]";
    }
    out << "}";
    separator = ",\n";
  }
  // An empty array closes on the line it was opened on, a filled one on a line of its own.
  out << (summary.rows.empty() ? "],\n" : "\n  ],\n") << "  \"errors\": [";
  separator = "\n";
  for (const TrappedError& e : summary.errors) {
    out << separator << "    {\"number\": " << e.number << ", \"description\": " << JsonString(e.description)
        << ", \"operation\": " << JsonString(e.operation) << "}";
    separator = ",\n";
  }
  out << (summary.errors.empty() ? "],\n" : "\n  ],\n") << "  \"notices\": [";
  separator = "\n";
  for (const ExportNotice& n : summary.notices) {
    out << separator << "    {\"parameter\": " << JsonString(n.part_para_code)
        << ", \"text\": " << JsonString(n.text) << "}";
    separator = ",\n";
  }
  out << (summary.notices.empty() ? "]\n" : "\n  ]\n") << "}\n";
}

// Wraps the summaries of all jobs in one document with its own status and error, beside those of
// each job. With no summaries, as after an early failure, it is still complete JSON.
void PrintSummaryDocument(const std::vector<ExportSummary>& summaries, int status, const std::string& error,
                          const RegionalSettings& r, std::ostream& out) {
  out << "{\n  \"schema_version\": 1,\n  \"status\": " << status
      << ",\n  \"error\": " << (error.empty() ? "null" : JsonString(error)) << ",\n  \"jobs\": [";
  const char* separator = "\n";
  for (const ExportSummary& summary : summaries) {
    std::ostringstream object;
    PrintSummaryJson(summary, r, object);
    // The object is split into lines to indent it by four more blanks. That cannot cut through a
    // text, because JsonString writes line breaks as escapes.
    std::istringstream lines(object.str());
    out << separator;
    const char* newline = "";
    // The line break goes before each line but the first. The one that ends the object is thereby
    // dropped, and the comma for the next job follows its closing brace directly.
    for (std::string line; std::getline(lines, line); newline = "\n") out << newline << "    " << line;
    separator = ",\n";
  }
  out << (summaries.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace brenlow::cli
