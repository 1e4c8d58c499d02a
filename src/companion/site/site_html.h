// The HTML of the site's pages: escaping, and the frame every page shares (head with its
// security policy, the site's navigation, the footer).
#pragma once

#include <string>
#include <string_view>

namespace companion {

// Appends `utf8` with &, <, >, " and ' written as character references.
void AppendEscaped(std::string_view utf8, std::string* out);
std::string Escaped(std::string_view utf8);

// Stored plan text (code page 437) as UTF-8 fit for a page: control bytes shown as their
// pictures, so nothing stored can mark up or break a page.
std::string VisibleText(std::string_view stored);

// One page's frame. `root` leads from the page to the site's top ("" or "../"); `title` and
// `site_title` are UTF-8.
struct PageFrame {
  std::string root;
  std::string title;
  std::string site_title;
  std::string footer;  // UTF-8; empty: none
};

// <!DOCTYPE html> up to the opening of <main> and its <h1> (the page title).
void AppendPageStart(const PageFrame& frame, std::string* out);
// The closing of <main>, the footer and the document.
void AppendPageEnd(const PageFrame& frame, std::string* out);

}  // namespace companion
