/*
 * Builds message texts from numbered resources and shows them in boxes whose buttons depend on a
 * keyword in the text. ShowMessage composes the text through the shared objResource, then lets
 * ShowComposed choose the style and cut the keyword off; errors from either step become a plain OK
 * box. The angle text is likewise shared by the whole component and is overwritten by each
 * successful call.
 */
#include "mod_zendra.h"

#include <array>
#include <limits>
#include <string_view>

#include "brenlow/error.h"
#include "value/convert.h"
#include "stats/stats.h"

namespace brenlow::component {

std::shared_ptr<MessageProvider> objResource;
std::string s_gblAngleText;

namespace {

struct StyleKeyword {
  std::string_view keyword;
  int32_t style;
};

// Searched in this order: "Yes/No/Cancel" must win over "Yes/No".
constexpr std::array<StyleKeyword, 4> kStyleKeywords = {{
    {"Yes/No/Cancel", mbstyle::kQuestion | mbstyle::kYesNoCancel},
    {"Yes/No", mbstyle::kQuestion | mbstyle::kYesNo},
    {"OKOnly", mbstyle::kQuestion | mbstyle::kOkOnly},
    {"OK/Cancel", mbstyle::kQuestion | mbstyle::kOkCancel},
}};

constexpr std::string_view kLocationIndent = "                          ";  // 26 blanks

// Lead and trail numbers are not held to 1 to 4200, so a trail number of 40000 gets this far and
// overflows, above 32767.
int16_t ToMessageNumber(int32_t n) {
  if (n < std::numeric_limits<int16_t>::min() || n > std::numeric_limits<int16_t>::max()) {
    throw Error::Overflow();
  }
  return static_cast<int16_t>(n);
}

// R(n): the provider's text for message n.
std::string ResourceText(int32_t n) {
  int16_t number = ToMessageNumber(n);
  if (!objResource) throw Error::ObjectNotSet();
  return objResource->GetResString(number);
}

// A number outside 1 to 4200 gives an empty text, which is still shown as an empty box. A lead
// message rules out the trail message: with lead 5 and trail 7, text 7 is never fetched. The
// location lines appear only when both numbers are 0 and both names are filled.
std::string ComposeMessage(int32_t msg_no, const std::string& pre, const std::string& post,
                           int32_t trail_no, int32_t lead_no, const std::string& form,
                           const std::string& proc) {
  if (msg_no < 1 || msg_no > 4200) return {};
  if (lead_no != 0) {
    std::string lead = ResourceText(lead_no);
    return lead + pre + ResourceText(msg_no) + post;
  }
  if (trail_no != 0) {
    std::string main = pre + ResourceText(msg_no) + post;
    return main + ResourceText(trail_no);
  }
  std::string text = pre + ResourceText(msg_no) + post;
  if (!form.empty() && !proc.empty()) {
    text += "\r\nError occur on : " + form + " form" + " of " + "\r\n";
    text += kLocationIndent;
    text += proc + " procedure";
  }
  return text;
}

// "Save changes? Yes/No" is shown as "Save changes? " with Yes and No buttons; anything after the
// keyword is dropped as well.
std::string ShowComposed(MessageBox& box, const std::string& text) {
  std::string_view trimmed = TrimBlanks(text);
  for (const StyleKeyword& k : kStyleKeywords) {
    if (trimmed.find(k.keyword) == std::string_view::npos) continue;
    std::string_view shown = std::string_view(text).substr(0, text.find(k.keyword));
    return std::to_string(box.Show(shown, "", k.style));
  }
  box.Show(text, "", mbstyle::kOkOnly);
  return {};
}

}  // namespace

// Both failure paths return before the names are cleared, so the caller keeps FormName and
// ProcName after an error.
std::string ShowMessage(MessageBox& box, const int32_t& MsgNo, const std::string& PreText,
                        const std::string& PostText, const int32_t& TrailMsgNo,
                        const int32_t& LeadMsgNo, std::string& FormName, std::string& ProcName) {
  std::string result;
  try {
    std::string text =
        ComposeMessage(MsgNo, PreText, PostText, TrailMsgNo, LeadMsgNo, FormName, ProcName);
    result = ShowComposed(box, text);
  } catch (const Error& e) {
    box.Show(e.description(), "", mbstyle::kOkOnly);
    return {};
  } catch (const std::exception& e) {
    box.Show(e.what(), "", mbstyle::kOkOnly);
    return {};
  }
  FormName.clear();
  ProcName.clear();
  return result;
}

// If formatting throws, the assignment does not happen and the earlier text remains.
void FormatDegreesMinutes(const double& Value, const RegionalSettings& regional) {
  s_gblAngleText = stats::FormatDegreesMinutes(Value, regional);
}

}  // namespace brenlow::component
