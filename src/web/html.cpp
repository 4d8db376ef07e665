/*
 * Turns values into text that can stand in HTML or a link, and wraps finished content in the
 * common page frame. Page escapes its title but inserts the body as it is, so callers must run
 * text through Escape, UrlEncode or Figure while they build the body. The refresh script depends
 * on that frame: it swaps the main element that Page writes and leaves the header outside it
 * alone.
 */
#include "html.h"

#include <cmath>
#include <cstdio>

namespace brenlow::web {

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Working byte by byte in one pass keeps the entities just written from being escaped again.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 text, would
        // otherwise be negative and be dropped.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
    }
  }
  return out;
}

std::string UrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes are tested, not characters, so a two-byte UTF-8 letter becomes two escapes, and a
    // space becomes %20. The result holds nothing that Escape would change and can go straight
    // into an attribute.
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '~') {
      out += c;
    } else {
      out += '%';
      // The high half of the byte comes first: '/' is 0x2F and gives %2F.
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

std::string Figure(std::optional<double> v, int decimals) {
  // Infinities and NaN count as no figure as well.
  if (!v || !std::isfinite(*v)) return "-";
  char text[64];
  if (decimals >= 0) {
    std::snprintf(text, sizeof text, "%.*f", decimals > 15 ? 15 : decimals, *v);
  } else {
    // %g keeps six significant digits and drops trailing zeros: 74.50 reads 74.5.
    std::snprintf(text, sizeof text, "%g", *v);
  }
  return text;
}

std::string Page(std::string_view title, std::string_view body, bool refresh) {
  std::string page;
  page += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
  page += "<title>" + Escape(title) + " - Brenlow</title>";
  page += "<link rel=\"stylesheet\" href=\"/style.css\">";
  if (refresh) page += "<script src=\"/refresh.js\" defer></script>";
  page += "</head><body>";
  page += "<header><a class=\"home\" href=\"/\">Brenlow</a>";
  page += "<form role=\"search\" action=\"/\" method=\"get\"><label for=\"q\">Find a job</label> ";
  page += "<input id=\"q\" name=\"q\" type=\"search\" placeholder=\"serial, part, customer, work order\"> ";
  page += "<button type=\"submit\">Search</button></form></header><main>";
  page += body;
  page += "</main></body></html>\n";
  return page;
}

std::string_view StyleSheet() {
  return R"(body{font-family:system-ui,sans-serif;margin:0;color:#1b1b1b;background:#fff}
header{display:flex;flex-wrap:wrap;gap:1em;align-items:center;padding:.5em 1em;background:#22415e;color:#fff}
header a.home{color:#fff;font-weight:bold;text-decoration:none;font-size:1.2em}
header form{display:flex;flex-wrap:wrap;gap:.4em;align-items:center}
main{padding:1em;max-width:80em}
table{border-collapse:collapse;margin:.5em 0;font-variant-numeric:tabular-nums}
th,td{border-bottom:1px solid #ccc;padding:.25em .6em;text-align:left}
td.n,th.n{text-align:right}
tr.alert td{background:#fde8e8}
.scroll{overflow-x:auto}
a:focus,button:focus,input:focus,select:focus{outline:3px solid #f0a500;outline-offset:1px}
svg{width:100%;height:auto;max-width:60em;display:block}
.filters{display:flex;flex-wrap:wrap;gap:.6em;align-items:end;margin:.5em 0}
.filters label{display:flex;flex-direction:column;font-size:.9em}
.signal{color:#b00020;font-weight:bold}
dl.job{display:grid;grid-template-columns:max-content 1fr;gap:.2em 1em}
dl.job dt{font-weight:bold}
dl.job dd{margin:0}
.downloads a{margin-right:1em}
@media print{header,.filters,.downloads,nav{display:none}main{max-width:none}a{color:inherit;text-decoration:none}}
)";
}

// Asks again every 15 s with the ETag of what it has; the server answers 304
// while nothing changed, else the page, whose main part replaces this one's.
std::string_view RefreshScript() {
  // The first poll has no tag, so it fetches the whole page; comparing the contents avoids a
  // needless swap. A status other than 200 passes null down the chain and keeps the old tag. The
  // catch stands before the last step so that a failed request still sets the next timer, and
  // since the timer starts only after a poll ends, polls do not overlap.
  return R"((function () {
  var tag = null;
  function poll() {
    var headers = {};
    if (tag) headers['If-None-Match'] = tag;
    fetch(location.href, {headers: headers, cache: 'no-store', credentials: 'same-origin'})
      .then(function (r) {
        if (r.status !== 200) return null;
        tag = r.headers.get('ETag');
        return r.text();
      })
      .then(function (html) {
        if (!html) return;
        var fresh = new DOMParser().parseFromString(html, 'text/html').querySelector('main');
        var shown = document.querySelector('main');
        if (fresh && shown && fresh.innerHTML !== shown.innerHTML) shown.replaceWith(fresh);
      })
      .catch(function () {})
      .then(function () { setTimeout(poll, 15000); });
  }
  setTimeout(poll, 15000);
})();
)";
}

}  // namespace brenlow::web
