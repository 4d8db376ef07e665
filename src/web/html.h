// The pieces every page is made of: escaping, figures, the page frame and
// the style sheet built into the program.
#ifndef BRENLOW_WEB_HTML_H_
#define BRENLOW_WEB_HTML_H_

#include <optional>
#include <string>
#include <string_view>

namespace brenlow::web {

// Text for an element or an attribute value in quotes: & < > " ' escaped,
// bytes below 0x20 other than tab and line feed dropped.
std::string Escape(std::string_view text);
// A query value for a link: every byte but letters, digits and -._~
// percent-encoded.
std::string UrlEncode(std::string_view text);
// A figure at `decimals` places (the export's working precision; below 0 as
// short as it reads), or "-" where there is none.
std::string Figure(std::optional<double> v, int decimals);
// A whole page: title, the site's header with its search box, `body`.
// With `refresh` (a running job's pages) the page polls itself and puts
// its new content in place: the one script of the site, which the page
// works without.
std::string Page(std::string_view title, std::string_view body, bool refresh = false);
std::string_view StyleSheet();
std::string_view RefreshScript();

}  // namespace brenlow::web

#endif  // BRENLOW_WEB_HTML_H_
