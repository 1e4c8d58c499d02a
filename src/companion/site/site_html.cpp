// Page frames and escaping for the web site.
#include "companion/site/site_html.h"

#include <array>

#include "planfiles/section_text.h"

namespace companion {

// Turns text into HTML-safe text and builds the shell that pages share. A caller appends
// AppendPageStart, its own body markup and then AppendPageEnd to one string; the start leaves main
// and body open and the end closes them. The frame's titles and footer go through AppendEscaped,
// but frame.root is pasted as it is.
void AppendEscaped(std::string_view utf8, std::string* out) {
  // A page is mostly plain text: runs of it are copied whole, a byte looked up once each.
  static constexpr auto kMarkup = [] {
    std::array<bool, 256> m{};
    for (unsigned char c : std::string_view("&<>\"'")) m[c] = true;
    return m;
  }();
  size_t plain = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    // Without the cast, UTF-8 bytes above 127 could be negative where char is signed and index
    // outside the table.
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (!kMarkup[c]) continue;
    out->append(utf8.data() + plain, i - plain);
    // For "a<b", "a" is copied at i = 1, plain becomes 2, and the append after the loop adds "b".
    plain = i + 1;
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '"': *out += "&quot;"; break;
      // Only the apostrophe gets here; a character added to kMarkup needs its own case.
      default: *out += "&#39;"; break;
    }
  }
  out->append(utf8.data() + plain, utf8.size() - plain);
}

std::string Escaped(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  AppendEscaped(utf8, &out);
  return out;
}

std::string VisibleText(std::string_view stored) {
  return planfiles::ForTerminal(planfiles::StoredToUtf8(stored, true));
}

// The root goes straight before each file name, so it is empty or ends in a slash: "../" gives
// "../site.css".
void AppendPageStart(const PageFrame& frame, std::string* out) {
  // Only the site's own files: no inline script or style, nothing from elsewhere.
  *out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "script-src 'self'; style-src 'self'; img-src 'self'; base-uri 'none'; "
      "form-action 'self'\">\n<title>";
  AppendEscaped(frame.title, out);
  // A page titled like the site shows the name once, not twice.
  if (!frame.site_title.empty() && frame.site_title != frame.title) {
    *out += " \xE2\x80\x93 ";
    AppendEscaped(frame.site_title, out);
  }
  *out += "</title>\n<link rel=\"stylesheet\" href=\"" + frame.root + "site.css\">\n";
  *out += "<script src=\"" + frame.root + "search.js\" defer></script>\n</head>\n<body>\n";
  *out += "<a class=\"skip\" href=\"#main\">Skip to the content</a>\n<header>\n<p class=\"site\">";
  *out += "<a href=\"" + frame.root + "index.html\">";
  AppendEscaped(frame.site_title, out);
  *out += "</a></p>\n<nav aria-label=\"Site\"><ul>";
  *out += "<li><a href=\"" + frame.root + "index.html\">Classes</a></li>";
  *out += "<li><a href=\"" + frame.root + "weeks.html\">Weeks</a></li>";
  *out += "<li><a href=\"" + frame.root + "search.html\">Search</a></li>";
  *out += "</ul></nav>\n</header>\n<main id=\"main\">\n<h1>";
  AppendEscaped(frame.title, out);
  *out += "</h1>\n";
}

void AppendPageEnd(const PageFrame& frame, std::string* out) {
  *out += "</main>\n";
  if (!frame.footer.empty()) {
    *out += "<footer><p>";
    AppendEscaped(frame.footer, out);
    *out += "</p></footer>\n";
  }
  *out += "</body>\n</html>\n";
}

}  // namespace companion
