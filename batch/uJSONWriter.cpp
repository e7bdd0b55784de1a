/*
 * Turns text into JSON string literals in 7-bit ASCII. UTF-8 input is first converted to UTF-16,
 * because the escapes are written per UTF-16 code unit; the quoting loop can then take the units
 * one by one and needs no handling of surrogate pairs. Malformed input gives replacement
 * characters instead of an error, so a bad byte in a name does not stop the caller.
 */
#include "uJSONWriter.h"

#include <cstdint>

namespace vellumo {

namespace {

const char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, char16_t code, int digits) {
  out += "\\u";
  if (digits == 2) out += "00";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

}  // namespace

std::string JSONQuote(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char16_t c : text) {
    switch (c) {
      case u'"': out += "\\\""; break;
      case u'\\': out += "\\\\"; break;
      case u'/': out += "\\/"; break;
      case u'\b': out += "\\b"; break;
      case u'\t': out += "\\t"; break;
      case u'\n': out += "\\n"; break;
      case u'\f': out += "\\f"; break;
      case u'\r': out += "\\r"; break;
      default:
        if (c < 32 || (c >= 128 && c <= 255)) {
          AppendUnicodeEscape(out, c, 2);
        } else if (c >= 256) {
          AppendUnicodeEscape(out, c, 4);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string JSONQuote(std::string_view utf8) { return JSONQuote(Utf8ToUtf16(utf8)); }

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const std::size_t n = utf8.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = s[i];
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else {
      int extra = 0;
      // The smallest code each length may carry: C0 AF would decode to 0x2F, below 0x80, and is
      // refused as overlong.
      std::uint32_t min = 0;
      if ((b & 0xE0) == 0xC0) { extra = 1; cp = b & 0x1F; min = 0x80; }
      else if ((b & 0xF0) == 0xE0) { extra = 2; cp = b & 0x0F; min = 0x800; }
      else if ((b & 0xF8) == 0xF0) { extra = 3; cp = b & 0x07; min = 0x10000; }
      bool ok = extra > 0;
      for (int k = 1; ok && k <= extra; ++k) {
        if (i + k >= n || (s[i + k] & 0xC0) != 0x80) ok = false;
        else cp = (cp << 6) | (s[i + k] & 0x3F);
      }
      if (ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        len = static_cast<std::size_t>(extra) + 1;
      } else {
        // Steps over the lead byte alone, so a valid character right after a broken sequence is
        // still read.
        cp = 0xFFFD;
        len = 1;
      }
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: the upper ten bits give D83D, the lower ten DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

}  // namespace vellumo
