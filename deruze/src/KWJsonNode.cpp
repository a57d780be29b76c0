// KWJsonNode.cpp
//
// IKWJsonNode over an ordered JSON value of the JSON library, so that keys
// keep the order in which they were first written. The value lives behind a
// pointer made on first use: an empty node costs nothing to make or copy.
// The library may throw (no memory, bad text); every call into it is
// caught here, since no exception may leave the base library. Nesting is
// bounded before parsing because printing recurses once per level. The text
// forms of times and byte blocks are parsed and printed here too.

#include "DRStdio.h"

#include <deruze/KWJsonNode.h>
#include <deruze/KWString.h>
#include <deruze/KWTime.h>

#include <limits>
#include <new>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

struct IKWJsonNode::Impl {
  Json value = Json::object();
};

namespace {

// Texts nested deeper than this are refused: printing a node recurses once
// per level.
constexpr int kMaxDepth = 256;

bool NestingWithin(const char* text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (const char* p = text; *p != '\0'; ++p) {
    char c = *p;
    if (in_string) {
      if (c == '\\' && p[1] != '\0')
        ++p;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

template <typename T>
bool ReadUnsigned(const Json* v, T& out) {
  if (v == nullptr) return false;
  uint64_t n;
  if (v->is_number_unsigned()) {
    n = v->get<uint64_t>();
  } else if (v->is_number_integer()) {
    int64_t s = v->get<int64_t>();
    if (s < 0) return false;
    n = static_cast<uint64_t>(s);
  } else {
    return false;
  }
  if (n > std::numeric_limits<T>::max()) return false;
  out = static_cast<T>(n);
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads `count` decimal digits at `p`; -1 when one is not a digit.
int Digits(const char* p, int count) {
  int v = 0;
  for (int i = 0; i < count; ++i) {
    if (p[i] < '0' || p[i] > '9') return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

// "2020-03-05T14:07:09.123" or "2020-03-05T14:07:09"; every field in the
// range its setter takes.
bool ParseTime(const std::string& s, CKWTime& out) {
  if (s.size() != 19 && s.size() != 23) return false;
  const char* p = s.c_str();
  if (p[4] != '-' || p[7] != '-' || p[10] != 'T' || p[13] != ':' || p[16] != ':') return false;
  int ms = 0;
  if (s.size() == 23) {
    if (p[19] != '.' || (ms = Digits(p + 20, 3)) < 0) return false;
  }
  CKWTime t;
  if (t.SetYear(Digits(p, 4)) != 0 || t.SetMonth(Digits(p + 5, 2)) != 0 || t.SetDay(Digits(p + 8, 2)) != 0 ||
      t.SetHour(Digits(p + 11, 2)) != 0 || t.SetMinute(Digits(p + 14, 2)) != 0 || t.SetSecond(Digits(p + 17, 2)) != 0)
    return false;
  t.SetMS(static_cast<uint16_t>(ms));
  out = t;
  return true;
}

std::string TimeText(const CKWTime& t) {
  if (t.IsEmpty()) return std::string();
  char text[48];
  snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03u", t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(),
           t.GetMinute(), t.GetSecond(), static_cast<unsigned>(t.m_ms));
  return text;
}

}  // namespace

IKWJsonNode::IKWJsonNode() : m_pImpl(nullptr) {}

IKWJsonNode::IKWJsonNode(const IKWJsonNode& other) : m_pImpl(nullptr) {
  try {
    if (other.m_pImpl != nullptr) m_pImpl = new Impl(*other.m_pImpl);
  } catch (...) {
    m_pImpl = nullptr;  // no memory: the copy is an empty object
  }
}

IKWJsonNode::IKWJsonNode(IKWJsonNode&& other) noexcept : m_pImpl(other.m_pImpl) { other.m_pImpl = nullptr; }

IKWJsonNode& IKWJsonNode::operator=(const IKWJsonNode& other) {
  if (this != &other) {
    IKWJsonNode copy(other);
    *this = static_cast<IKWJsonNode&&>(copy);
  }
  return *this;
}

IKWJsonNode& IKWJsonNode::operator=(IKWJsonNode&& other) noexcept {
  if (this != &other) {
    delete m_pImpl;
    m_pImpl = other.m_pImpl;
    other.m_pImpl = nullptr;
  }
  return *this;
}

IKWJsonNode::~IKWJsonNode() { delete m_pImpl; }

bool IKWJsonNode::Parse(const char* text) {
  if (text == nullptr || !NestingWithin(text, kMaxDepth)) return false;
  try {
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return false;
    if (m_pImpl == nullptr) m_pImpl = new Impl;
    m_pImpl->value = std::move(parsed);
    return true;
  } catch (...) {
    return false;
  }
}

void IKWJsonNode::ToString(CKWString& out) const {
  if (m_pImpl == nullptr) {
    out += "{}";
    return;
  }
  try {
    std::string text = m_pImpl->value.dump(-1, ' ', false, Json::error_handler_t::replace);
    out.AppendDAT(text.data(), static_cast<uint32_t>(text.size()));
  } catch (...) {
    // no memory: nothing appended
  }
}

void IKWJsonNode::Clear() {
  delete m_pImpl;
  m_pImpl = nullptr;
}

bool IKWJsonNode::HasKey(const char* key) const {
  return key != nullptr && m_pImpl != nullptr && m_pImpl->value.contains(key);
}

// The value stored under `key`, or null.
static const Json* Lookup(const IKWJsonNode::Impl* impl, const char* key) {
  if (impl == nullptr || key == nullptr) return nullptr;
  auto it = impl->value.find(key);
  return it != impl->value.end() ? &*it : nullptr;
}

// Runs `write` on the slot of `key`, creating the object and the key when
// needed. False (the node as it was) for a null key or no memory.
template <typename Write>
static bool Store(IKWJsonNode::Impl*& impl, const char* key, Write write) {
  if (key == nullptr) return false;
  try {
    if (impl == nullptr) impl = new IKWJsonNode::Impl;
    Json value;
    write(value);
    impl->value[key] = std::move(value);
    return true;
  } catch (...) {
    return false;
  }
}

template <typename T>
static bool ExchangeUnsigned(IKWJsonNode::Impl*& impl, const char* key, T& value, bool save) {
  if (save) return Store(impl, key, [&](Json& v) { v = value; });
  return ReadUnsigned(Lookup(impl, key), value);
}

bool IKWJsonNode::Exchange(const char* key, uint8_t& value, bool save) {
  return ExchangeUnsigned(m_pImpl, key, value, save);
}

bool IKWJsonNode::Exchange(const char* key, uint16_t& value, bool save) {
  return ExchangeUnsigned(m_pImpl, key, value, save);
}

bool IKWJsonNode::Exchange(const char* key, uint32_t& value, bool save) {
  return ExchangeUnsigned(m_pImpl, key, value, save);
}

bool IKWJsonNode::Exchange(const char* key, uint64_t& value, bool save) {
  return ExchangeUnsigned(m_pImpl, key, value, save);
}

bool IKWJsonNode::Exchange(const char* key, void* p, uint32_t len, bool save) {
  if (p == nullptr && len > 0) return false;
  auto* bytes = static_cast<uint8_t*>(p);
  if (save) {
    static const char kHex[] = "0123456789abcdef";
    return Store(m_pImpl, key, [&](Json& v) {
      std::string text(size_t{len} * 2, '0');
      for (uint32_t i = 0; i < len; ++i) {
        text[2 * i] = kHex[bytes[i] >> 4];
        text[2 * i + 1] = kHex[bytes[i] & 0x0F];
      }
      v = std::move(text);
    });
  }
  const Json* v = Lookup(m_pImpl, key);
  if (v == nullptr || !v->is_string()) return false;
  const std::string& text = v->get_ref<const std::string&>();
  if (text.size() != size_t{len} * 2) return false;
  for (char c : text)
    if (HexValue(c) < 0) return false;
  for (uint32_t i = 0; i < len; ++i)
    bytes[i] = static_cast<uint8_t>(HexValue(text[2 * i]) << 4 | HexValue(text[2 * i + 1]));
  return true;
}

bool IKWJsonNode::Exchange(const char* key, CKWTime& value, bool save) {
  if (save) return Store(m_pImpl, key, [&](Json& v) { v = TimeText(value); });
  const Json* v = Lookup(m_pImpl, key);
  if (v == nullptr || !v->is_string()) return false;
  const std::string& text = v->get_ref<const std::string&>();
  if (text.empty()) {
    value.Empty();
    return true;
  }
  return ParseTime(text, value);
}

bool IKWJsonNode::Exchange(const char* key, const char*& value, bool save) {
  if (save) {
    return Store(m_pImpl, key, [&](Json& v) {
      if (value != nullptr) v = value;
    });
  }
  const Json* v = Lookup(m_pImpl, key);
  if (v == nullptr) return false;
  if (v->is_null()) {
    value = nullptr;
    return true;
  }
  if (!v->is_string()) return false;
  value = v->get_ref<const std::string&>().c_str();
  return true;
}

bool IKWJsonNode::Exchange(const char* key, std::set<std::string>& value, bool save) {
  if (save) {
    return Store(m_pImpl, key, [&](Json& v) {
      v = Json::array();
      for (const std::string& s : value) v.push_back(s);
    });
  }
  const Json* v = Lookup(m_pImpl, key);
  if (v == nullptr || !v->is_array()) return false;
  try {
    std::set<std::string> read;
    for (const Json& item : *v) {
      if (!item.is_string()) return false;
      read.insert(item.get<std::string>());
    }
    value.swap(read);
    return true;
  } catch (...) {
    return false;
  }
}
