// TextEscape.cpp: exact UTF-8 decoding, and names made safe for the
// terminal and for XML.
#include "cli/TextEscape.h"

#include <cstdio>

namespace kwfs {

size_t Utf8Next(const unsigned char* p, size_t n, char32_t& cp) {
  unsigned c = p[0];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  // The well-formed sequences: the lead byte gives the length, the value
  // bits and the range its first continuation byte may take.
  size_t len;
  char32_t v;
  unsigned lo = 0x80, hi = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) {
    len = 2;
    v = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    len = 3;
    v = c & 0x0f;
    if (c == 0xe0)
      lo = 0xa0;  // below: overlong
    else if (c == 0xed)
      hi = 0x9f;  // above: surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    len = 4;
    v = c & 0x07;
    if (c == 0xf0)
      lo = 0x90;  // below: overlong
    else if (c == 0xf4)
      hi = 0x8f;  // above: beyond U+10FFFF
  } else {
    return 0;  // a continuation byte, C0, C1 or F5 to FF
  }
  if (n < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    unsigned b = p[i];
    if (b < (i == 1 ? lo : 0x80u) || b > (i == 1 ? hi : 0xbfu)) return 0;
    v = (v << 6) | (b & 0x3f);
  }
  cp = v;
  return len;
}

std::string TerminalText(const std::string& s) {
  std::string o;
  o.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  auto hex = [&o](const unsigned char* b, size_t n) {
    char buf[8];
    for (size_t i = 0; i < n; ++i) {
      snprintf(buf, sizeof buf, "\\x%02x", b[i]);
      o += buf;
    }
  };
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    size_t len = Utf8Next(p + i, s.size() - i, cp);
    if (len == 0) {
      hex(p + i, 1);
      ++i;
      continue;
    }
    if (cp == '\n')
      o += "\\n";
    else if (cp == '\r')
      o += "\\r";
    else if (cp == '\t')
      o += "\\t";
    else if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f))
      hex(p + i, len);
    else
      o.append(s, i, len);
    i += len;
  }
  return o;
}

std::string XmlText(const std::string& s) {
  static const char kReplacement[] = "\xef\xbf\xbd";  // U+FFFD
  std::string o;
  o.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    size_t len = Utf8Next(p + i, s.size() - i, cp);
    if (len == 0) {
      o += kReplacement;
      ++i;
      continue;
    }
    switch (cp) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      case '\'': o += "&apos;"; break;
      case '\t': o += "&#9;"; break;
      case '\n': o += "&#10;"; break;
      case '\r': o += "&#13;"; break;
      case 0xfffe:
      case 0xffff: o += kReplacement; break;
      default:
        if (cp >= 0x20) o.append(s, i, len);  // other controls have no XML form
    }
    i += len;
  }
  return o;
}

}  // namespace kwfs
