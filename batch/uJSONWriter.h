#pragma once
// Our own JSON text writer for the files whose exact layout matters (the image manifest, the
// settings file, the command line's records). Plain C++, no Qt.

#include <string>
#include <string_view>

namespace vellumo {

// A JSON string literal (with its quotes) in 7-bit ASCII: the text is taken as UTF-16 code units;
// quote, backslash and slash are escaped with a backslash; \b \t \n \f \r by letter; other
// codes below 32 and codes 128..255 as \u00xx; codes from 256 up as \uxxxx (a character outside
// the basic plane as its two surrogate codes).
std::string JSONQuote(std::u16string_view text);
// The same for UTF-8 text (malformed bytes become U+FFFD).
std::string JSONQuote(std::string_view utf8);

// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);

}  // namespace vellumo
