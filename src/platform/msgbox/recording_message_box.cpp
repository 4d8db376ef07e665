/*
 * Stores each box it is shown, then answers from a queue of prepared buttons, falling back to the
 * style's default once the queue is empty.
 */
#include "brenlow/message_box.h"

namespace brenlow {

int32_t RecordingMessageBox::Show(std::string_view text, std::string_view title, int32_t style) {
  boxes_.push_back(Box{std::string(text), std::string(title), style});
  if (script_.empty()) return DefaultButton(style);
  int32_t button = script_.front();
  script_.pop_front();
  return button;
}

}  // namespace brenlow
