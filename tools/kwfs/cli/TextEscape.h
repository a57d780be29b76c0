// TextEscape.h
//
// File and folder names are bytes: they may hold line ends, escape sequences
// and byte strings that are no UTF-8. Whatever kwfs shows of them goes
// through one of these, so a name can neither forge report lines nor reach
// the terminal as a control sequence, and an SVG stays well-formed XML:
//
//   printf("  %s\n", TerminalText(path).c_str());  // "a\nb" shows as a\nb
//   svg += "<title>" + XmlText(tip) + "</title>";
#pragma once

#include <cstddef>
#include <string>

namespace kwfs {

// Decodes the UTF-8 sequence at `p` (`n` bytes left, n >= 1) exactly as
// Unicode defines well-formed UTF-8: no overlong forms, no surrogates
// (U+D800 to U+DFFF), nothing above U+10FFFF. Returns its length (1 to 4)
// with the code point in `cp`, or 0 when the bytes at `p` are no
// well-formed sequence (`cp` is then untouched).
size_t Utf8Next(const unsigned char* p, size_t n, char32_t& cp);

// Text for a terminal or a text report: well-formed UTF-8 is kept; control
// characters (below U+0020, U+007F and U+0080 to U+009F) and every byte
// that is not part of well-formed UTF-8 are written as escapes: \n, \r, \t,
// else \xHH for each byte. Anything else is unchanged.
std::string TerminalText(const std::string& s);

// Character data for XML 1.0 (element text and attribute values): the five
// markup characters as entities, tab, line feed and carriage return as
// character references, other control characters dropped, and every byte
// that is not well-formed UTF-8, as well as U+FFFE and U+FFFF (no XML
// characters), replaced by U+FFFD.
std::string XmlText(const std::string& s);

}  // namespace kwfs
