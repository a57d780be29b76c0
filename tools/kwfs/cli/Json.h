// Json.h
//
// The JSON documents kwfs prints. Keys keep the order they are written in.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kwfs {

using Json = nlohmann::ordered_json;

// Indented text with a final line end. File names need not be UTF-8: bytes
// that are not become U+FFFD instead of failing the whole document.
inline std::string JsonText(const Json& j) { return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n"; }

// One line of JSON to stand inside an HTML <script> element: "<", ">" and
// "&" as \u escapes, so neither "</script>" nor "<!--" can appear, and
// JSON.parse reads the escapes back.
inline std::string ScriptSafeJson(const Json& j) {
  std::string text = j.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else
      out += c;
  }
  return out;
}

}  // namespace kwfs
