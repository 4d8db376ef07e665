// The standard module modZENDRA: message-by-number boxes and the module-level
// texts and references that live as long as the component is loaded.
#ifndef BRENLOW_COMPONENT_MOD_ZENDRA_H_
#define BRENLOW_COMPONENT_MOD_ZENDRA_H_

#include <cstdint>
#include <memory>
#include <string>

#include "brenlow/message_box.h"
#include "brenlow/regional.h"

namespace brenlow::component {

// The message provider; empty unless the host installs one.
extern std::shared_ptr<MessageProvider> objResource;
// The angle text that FormatDegreesMinutes leaves for its caller.
extern std::string s_gblAngleText;

// Composes message MsgNo (with its optional lead and trail messages, texts
// around it and the location lines) and shows it in a box whose buttons the
// text's style keyword chooses. Returns the pressed button's code as text,
// or the empty text for a box without a keyword or after a failure (which
// the routine shows itself). On success FormName and ProcName are emptied.
std::string ShowMessage(MessageBox& box, const int32_t& MsgNo, const std::string& PreText,
                        const std::string& PostText, const int32_t& TrailMsgNo,
                        const int32_t& LeadMsgNo, std::string& FormName, std::string& ProcName);

// Decimal degrees as degrees, minutes and seconds text, into s_gblAngleText.
// Untrapped: a failure passes to the caller.
void FormatDegreesMinutes(const double& Value, const RegionalSettings& regional);

}  // namespace brenlow::component

#endif  // BRENLOW_COMPONENT_MOD_ZENDRA_H_
