// The TrueType faces every PDF is drawn in, embedded, with its text in UTF-8.
#pragma once

#include <hpdf.h>

#include <string>

#include "platform/base/status.h"

namespace platform {

// DejaVu, as Debian's fonts-dejavu-core ships it: every character of code page 437, the Latin,
// Greek and box-drawing ranges. The monospaced family keeps a printer's columns where they are.
enum class PdfFamily { kMono, kSans };

// The regular and the bold face of a family, loaded into one document.
struct PdfFonts {
  HPDF_Font regular = nullptr;
  HPDF_Font bold = nullptr;
};

// The folder the faces are read from: QB_FONT_DIR of the build (by default Debian's
// /usr/share/fonts/truetype/dejavu).
const std::string& PdfFontDir();

// Turns on the library's UTF-8 encoder in `doc` (once per document) and loads both faces of
// `family` from `dir` into it, embedded (only the glyphs the pages use); text drawn with them
// is UTF-8. NotFound naming the file and the package that ships it when a face cannot be read;
// IOError when the library cannot load it (`doc`'s error handler has then been called too).
Status LoadPdfFonts(HPDF_Doc doc, PdfFamily family, PdfFonts* fonts,
                    const std::string& dir = PdfFontDir());

}  // namespace platform
