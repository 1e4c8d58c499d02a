// Code page 437 to Unicode and back, and the ASCII / line-drawing fallback.
#include "platform/screen/codepage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <array>
#include <cstring>
#include <unordered_map>

namespace platform {
namespace {

// Indexed directly by the byte. Each trailing comment gives the first byte of a pair of rows, so
// E1h is the second entry of the row marked E0 and reads U+00DF. Entries 00h and 20h both hold
// U+0020, which the reverse map has to allow for.
constexpr std::array<char32_t, 256> kToUnicode = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// ASCII stand-ins for 80h-FFh; the box and block range B0h-DFh is covered by the line-drawing
// set instead and has blanks here.
constexpr char kAsciiHigh[] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--24!<>"
    "                "
    "                "
    "                "
    "aBGpSsutFTOd8fen"
    "=+><()/~o..vn2# ";

// One character for each byte 00h-1Fh, in order, so the length must stay 32. Byte 1Ah, the right
// arrow, is index 26 and gives '>'.
constexpr char kAsciiLow[] = " @@*+**o*o*mfdd*><|!PS-|^v><L-^v";

// The inverse of kToUnicode, built on the first call and kept for the rest of the run. emplace
// leaves an existing key alone, so a look-alike added later cannot displace a glyph that the table
// itself holds.
const std::unordered_map<char32_t, uint8_t>& ReverseMap() {
  static const std::unordered_map<char32_t, uint8_t> map = [] {
    std::unordered_map<char32_t, uint8_t> m;
    // Starts at 1 because byte 0 shares U+0020 with 20h: taken first, it would win the emplace and
    // typed spaces would turn into byte 0.
    for (int b = 1; b < 256; ++b) m.emplace(kToUnicode[static_cast<size_t>(b)], b);
    m[0x0020] = 0x20;
    // Look-alikes that keyboards and pasted text produce.
    m.emplace(0x03B2, 0xE1);  // Greek small beta, drawn as the sharp s
    // These entries work one way only. Byte E6h goes out as U+00B5, the micro sign, although both
    // that and the Greek letter come in as E6h.
    m.emplace(0x03BC, 0xE6);  // Greek small mu
    m.emplace(0x2126, 0xEA);  // ohm sign
    m.emplace(0x2211, 0xE4);  // n-ary summation
    m.emplace(0x2205, 0xED);  // empty set
    m.emplace(0x2208, 0xEE);  // element of
    return m;
  }();
  return map;
}

// Line-drawing letters for B0h-DFh, in order.
constexpr char kLineDrawing[] =
    "haaxuuuk"   // B0 ░ ▒ ▓ │ ┤ ╡ ╢ ╖
    "kuxkjjjk"   // B8 ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    "mvwtqnttm"  // C0 └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚
    "lvwtqnv"    // C9 ╔ ╩ ╦ ╠ ═ ╬ ╧
    "vwwmmllnn"  // D0 ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪
    "jl00000";   // D9 ┘ ┌ █ ▄ ▌ ▐ ▀

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) { return kToUnicode[byte]; }

std::optional<uint8_t> UnicodeToCp437(char32_t cp) {
  const auto& map = ReverseMap();
  auto it = map.find(cp);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

void AppendUtf8(char32_t cp, std::string& out) {
  // Surrogates and points past the Unicode range are replaced before the length is chosen, so the
  // branches below see only encodable values. U+FFFD itself then takes the three-byte branch.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // For U+20AC the three bytes are E0h|2, 80h|02h and 80h|2Ch, which is E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Control bytes come out as pictures, not as controls: 0Dh becomes U+266A. This therefore does not
// undo Utf8ToCp437 for text with line ends.
std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) AppendUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)), out);
  return out;
}

// Only empty input gives length 0. The conversion loops remove `length` bytes per round and rely
// on it being at least 1 to come to an end. `cp` has a meaning only with kOk.
Utf8Char DecodeUtf8(std::string_view bytes) {
  if (bytes.empty()) return {0, 0, Utf8Char::Kind::kIncomplete};
  auto lead = static_cast<uint8_t>(bytes[0]);
  if (lead < 0x80) return {lead, 1, Utf8Char::Kind::kOk};
  size_t need = 0;
  char32_t cp = 0;
  // The second byte's range excludes overlong forms, surrogates and points past U+10FFFF.
  uint8_t lo = 0x80, hi = 0xBF;
  // C0h and C1h are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3, cp = lead & 0x0F;
    // E0 9F BF would decode to U+07FF, which fits in two bytes; ED A0 80 would be the surrogate
    // U+D800.
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4, cp = lead & 0x07;
    // F0 8F BF BF would be U+FFFF, which fits in three bytes; F4 90 80 80 would be U+110000, past
    // the last code point.
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, Utf8Char::Kind::kInvalid};
  }
  for (size_t k = 1; k < need; ++k) {
    if (k >= bytes.size()) return {0, k, Utf8Char::Kind::kIncomplete};
    auto b = static_cast<uint8_t>(bytes[k]);
    // Only the second byte has the narrowed range. The length k stops short of the offending byte,
    // so that byte is decoded afresh: in C3 41 one byte is invalid and the 'A' survives.
    if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return {0, k, Utf8Char::Kind::kInvalid};
    // Each byte adds six bits. E2 82 AC goes from 2 to 82h to 20ACh.
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need, Utf8Char::Kind::kOk};
}

// Writes one `missing` per sequence reported by DecodeUtf8, not per byte: a text that ends in E2
// 82 gets a single mark for both bytes.
std::string Utf8ToCp437(std::string_view utf8, char missing) {
  std::string out;
  while (!utf8.empty()) {
    Utf8Char u = DecodeUtf8(utf8);
    std::optional<uint8_t> b;
    if (u.kind == Utf8Char::Kind::kOk)
      b = u.cp < 0x80 ? static_cast<uint8_t>(u.cp) : UnicodeToCp437(u.cp);
    out.push_back(b ? static_cast<char>(*b) : missing);
    utf8.remove_prefix(u.length);
  }
  return out;
}

// Tries three sources in turn: ASCII as it is, the byte from the reverse map, then iconv. Only
// when iconv yields nothing usable is the flag set.
std::string TransliterateToCp437(char32_t cp, bool* untranslatable) {
  if (untranslatable != nullptr) *untranslatable = false;
  if (cp < 0x80 && cp != 0x7F && (cp >= 0x20 || cp == 0))
    return std::string(1, static_cast<char>(cp));
  // U+263A does have a byte, 01h, but that would act as a control key, so it goes on to iconv
  // instead.
  if (std::optional<uint8_t> b = UnicodeToCp437(cp); b && *b >= 0x20 && *b != 0x7F) {
    return std::string(1, static_cast<char>(*b));
  }
  std::string out;
  // The transliteration tables are the locale's: under the C library's UTF-8 locale, whose
  // tables are the fullest, when there is one, so that the result does not depend on the
  // user's locale.
  locale_t utf8_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  // uselocale changes the calling thread only. If the locale could not be created, the conversion
  // runs under the current one.
  locale_t previous =
      utf8_locale != static_cast<locale_t>(nullptr) ? uselocale(utf8_locale) : nullptr;
  iconv_t cd = iconv_open("CP437//TRANSLIT", "UTF-8");
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    std::string in;
    AppendUtf8(cp, in);
    char buf[32];
    char* src = in.data();
    size_t src_left = in.size();
    char* dst = buf;
    size_t dst_left = sizeof buf;
    // A result longer than the buffer makes iconv fail, which leaves `out` empty and ends in "?"
    // rather than a cut-off text.
    if (iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1) && src_left == 0) {
      out.assign(buf, static_cast<size_t>(dst - buf));
    }
    iconv_close(cd);
  }
  if (utf8_locale != static_cast<locale_t>(nullptr)) {
    // The previous locale must be back in place before the free, as a locale still in use may not
    // be freed.
    uselocale(previous);
    freelocale(utf8_locale);
  }
  // The C library writes "?" where it knows no transliteration; a control byte in the result
  // would act as a key, so it counts as none too.
  bool usable = !out.empty() && out != "?";
  for (char c : out) {
    auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == 0x7F) usable = false;
  }
  if (usable) return out;
  // A question mark that was really typed returned at the top as ASCII, so a "?" from here does
  // stand for a lost character.
  if (untranslatable != nullptr) *untranslatable = true;
  return "?";
}

Cp437Text Utf8ToCp437Text(std::string_view utf8) {
  Cp437Text out;
  out.text.reserve(utf8.size());
  while (!utf8.empty()) {
    auto lead = static_cast<uint8_t>(utf8[0]);
    // CR, LF and tab must be taken here: TransliterateToCp437 would turn them into "?".
    if (lead < 0x80) {
      out.text.push_back(static_cast<char>(lead));
      utf8.remove_prefix(1);
      continue;
    }
    Utf8Char u = DecodeUtf8(utf8);
    if (u.kind != Utf8Char::Kind::kOk) {
      // One "?" per byte that is not part of a character; the decoding starts again after it.
      out.text.push_back('?');
      ++out.substituted;
      // Drops one byte, not u.length, so a final E2 82 gives two "?" and counts twice, where
      // Utf8ToCp437 writes one mark.
      utf8.remove_prefix(1);
      continue;
    }
    bool missing = false;
    out.text += TransliterateToCp437(u.cp, &missing);
    if (missing) ++out.substituted;
    utf8.remove_prefix(u.length);
  }
  return out;
}

// Stops at the first malformed sequence. A character cut off at the end counts as malformed too,
// so a block split in mid-character answers false. Empty input is false as well.
bool LooksLikeUtf8(std::string_view bytes) {
  bool high = false;
  while (!bytes.empty()) {
    if (static_cast<uint8_t>(bytes[0]) < 0x80) {
      bytes.remove_prefix(1);
      continue;
    }
    Utf8Char u = DecodeUtf8(bytes);
    if (u.kind != Utf8Char::Kind::kOk) return false;
    high = true;
    bytes.remove_prefix(u.length);
  }
  return high;
}

FallbackGlyph Cp437Fallback(uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) return {false, static_cast<char>(byte)};
  if (byte < 0x20) return {false, kAsciiLow[byte]};
  // Has to be settled before the last line, where 7Fh would index kAsciiHigh at -1.
  if (byte == 0x7F) return {false, '^'};
  if (byte >= 0xB0 && byte <= 0xDF) return {true, kLineDrawing[byte - 0xB0]};
  // These bytes lie outside the box range but have a closer match in the line-drawing set than
  // their letter in kAsciiHigh.
  switch (byte) {
    case 0xF1: return {true, 'g'};  // plus-minus
    case 0xF2: return {true, 'z'};  // greater or equal
    case 0xF3: return {true, 'y'};  // less or equal
    case 0xE3: return {true, '{'};  // pi
    case 0xF8: return {true, 'f'};  // degree
    case 0x9C: return {true, '}'};  // pound sign
    case 0xFE: return {true, '~'};  // small square, the nearest is the bullet
    default: break;
  }
  // Only 80h-AFh and E0h-FFh get here, so the blanks kept for the box range serve to hold the
  // later indexes in place. Byte 82h is index 2, 'e'.
  return {false, kAsciiHigh[byte - 0x80]};
}

// Asks about the locale in force in the process, not the environment, hence the need for setlocale
// first. The comparison is exact: a spelling such as "utf-8" counts as no UTF-8.
bool LocaleIsUtf8() {
  const char* set = nl_langinfo(CODESET);
  return set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

}  // namespace platform
