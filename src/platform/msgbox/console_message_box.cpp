#include <iostream>
#include <string>

#include "brenlow/message_box.h"
#include "msgbox/printable.h"

namespace brenlow {

int32_t DefaultButton(int32_t style) {
  switch (style & 0x0F) {
    case mbstyle::kOkCancel:
      return mbresult::kOk;
    case mbstyle::kAbortRetryIgnore:
      return mbresult::kAbort;
    case mbstyle::kYesNoCancel:
    case mbstyle::kYesNo:
      return mbresult::kYes;
    case mbstyle::kRetryCancel:
      return mbresult::kRetry;
    default:
      return mbresult::kOk;
  }
}

namespace {

// Box texts carry CR LF line breaks and often begin and end with one; on a
// terminal they read better as plain lines without the blank edges. Each
// line is filtered: descriptions carry provider and database texts.
std::string ConsoleText(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (char c : text) {
    if (c != '\r') lines.push_back(c);
  }
  size_t first = lines.find_first_not_of('\n');
  if (first == std::string::npos) return {};
  size_t last = lines.find_last_not_of('\n');
  const std::string_view kept = std::string_view(lines).substr(first, last - first + 1);
  std::string out;
  out.reserve(kept.size());
  for (size_t start = 0;;) {
    const size_t end = kept.find('\n', start);
    out += Printable(kept.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

class ConsoleBox final : public MessageBox {
 public:
  explicit ConsoleBox(std::ostream& out) : out_(out) {}

  int32_t Show(std::string_view text, std::string_view title, int32_t style) override {
    std::string_view shown_title = title.empty() ? kDefaultTitle : title;
    out_ << Printable(shown_title) << ": " << ConsoleText(text) << '\n';
    out_.flush();
    return DefaultButton(style);
  }

 private:
  std::ostream& out_;
};

}  // namespace

std::shared_ptr<MessageBox> ConsoleMessageBox() { return ConsoleMessageBox(std::cerr); }

std::shared_ptr<MessageBox> ConsoleMessageBox(std::ostream& out) {
  return std::make_shared<ConsoleBox>(out);
}

}  // namespace brenlow
