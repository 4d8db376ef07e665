// The modal message boxes of the component, shown through a presenter that
// the host supplies, and the message provider that turns message numbers
// into texts.
#ifndef BRENLOW_MESSAGE_BOX_H_
#define BRENLOW_MESSAGE_BOX_H_

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brenlow/export.h"

namespace brenlow {

// Box styles: the button set in the low nibble plus an icon.
namespace mbstyle {
constexpr int32_t kOkOnly = 0;
constexpr int32_t kOkCancel = 1;
constexpr int32_t kAbortRetryIgnore = 2;
constexpr int32_t kYesNoCancel = 3;
constexpr int32_t kYesNo = 4;
constexpr int32_t kRetryCancel = 5;
constexpr int32_t kQuestion = 32;
}  // namespace mbstyle

// Codes of the pressed button.
namespace mbresult {
constexpr int32_t kOk = 1;
constexpr int32_t kCancel = 2;
constexpr int32_t kAbort = 3;
constexpr int32_t kRetry = 4;
constexpr int32_t kIgnore = 5;
constexpr int32_t kYes = 6;
constexpr int32_t kNo = 7;
}  // namespace mbresult

// The first button of a style's button set: what a box returns when the user
// just confirms it.
BRENLOW_API int32_t DefaultButton(int32_t style);

// The title a box without a title of its own shows.
constexpr std::string_view kDefaultTitle = "Brenlow";

class BRENLOW_API MessageBox {
 public:
  virtual ~MessageBox() = default;
  // Shows a modal box and returns the code of the pressed button. An empty
  // title means the box has none of its own.
  virtual int32_t Show(std::string_view text, std::string_view title, int32_t style) = 0;
};

// Writes each box's title and text to `out` (stderr by default) and returns
// the default button without waiting for anyone.
BRENLOW_API std::shared_ptr<MessageBox> ConsoleMessageBox();
BRENLOW_API std::shared_ptr<MessageBox> ConsoleMessageBox(std::ostream& out);

// Keeps every box it is shown and answers with scripted buttons, then with
// each box's default button once the script is used up.
class BRENLOW_API RecordingMessageBox final : public MessageBox {
 public:
  struct Box {
    std::string text;
    std::string title;
    int32_t style = 0;
  };

  int32_t Show(std::string_view text, std::string_view title, int32_t style) override;

  void Script(std::vector<int32_t> buttons) { script_.assign(buttons.begin(), buttons.end()); }
  const std::vector<Box>& boxes() const { return boxes_; }
  void Clear() { boxes_.clear(); }

 private:
  std::vector<Box> boxes_;
  std::deque<int32_t> script_;
};

// The message texts behind message numbers. A text may end in a style
// keyword ("Yes/No/Cancel", "Yes/No", "OKOnly", "OK/Cancel") that chooses
// the box's buttons.
class BRENLOW_API MessageProvider {
 public:
  virtual ~MessageProvider() = default;
  virtual std::string GetResString(int16_t number) = 0;
};

}  // namespace brenlow

#endif  // BRENLOW_MESSAGE_BOX_H_
