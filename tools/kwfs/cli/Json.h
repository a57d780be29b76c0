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

}  // namespace kwfs
