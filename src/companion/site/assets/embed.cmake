# Writes OUT: a header holding the site's style sheet and search script as string constants,
# so that quillbinder-files carries them and needs no files beside it.
file(READ "${CSS}" css)
file(READ "${JS}" js)
file(WRITE "${OUT}" "// Made at build time from site/assets; do not edit.\n#pragma once\n\nnamespace companion {\n\n"
  "inline constexpr const char kSiteStyleSheet[] = R\"qbsite(${css})qbsite\";\n\n"
  "inline constexpr const char kSiteSearchScript[] = R\"qbsite(${js})qbsite\";\n\n"
  "}  // namespace companion\n")
