// KWString.h
//
// CKWString, the growable text of the base library, and static helpers on
// plain zero-terminated texts (heap copies, bounded copies, searching).
//
//   CKWString s(0, 5);                  // empty; s.m_pStr == nullptr
//   s.Append("%04d/%02d", 2020, 3);     // "2020/03"
//   s += "/file";                       // "2020/03/file"
//   KWPrintf("%s\n", s.GetString());
//
//   char* copy = CKWString::Clone("text", 0);   // malloc copy, free() it
//
// Appending formats straight into the buffer, which grows geometrically, so
// building a text piece by piece costs amortised constant time per character.
// Every source text may lie inside the string's own buffer
// (s = s.GetString() + 3, s.Append("%s", s.GetString())): it is read as if it
// were a copy taken before the call.
//
// Texts are limited to 2^31 - 2 characters; an operation that would go past
// that, or that finds no memory, changes nothing and returns -1.
#pragma once

#include <cstdarg>
#include <cstdint>

#include <deruze/DRExport.h>

// A growable, zero-terminated text that owns its buffer.
class DERUZE_API CKWString {
 public:
  // Starts with a copy of `text` (null: the empty string, m_pStr null).
  // `grow` is a hint of how many characters the first buffer should hold.
  CKWString(const char* text = nullptr, int grow = 5);
  CKWString(const CKWString& other);                 // independent copy
  CKWString(CKWString&& other) noexcept;             // takes the buffer; other is left empty
  CKWString& operator=(const CKWString& other);      // self-assignment changes nothing
  CKWString& operator=(CKWString&& other) noexcept;  // takes the buffer; other is left empty
  ~CKWString();

  // The text: null while the string is empty and has never held text
  // (or after Empty(true)), "" after Empty(false). Read directly by callers;
  // whoever writes into it must not change where it ends (GetLength is kept
  // apart).
  char* m_pStr;

  char* GetString() { return m_pStr; }              // m_pStr: may be null
  const char* GetString() const { return m_pStr; }  // the same, read-only
  // Characters held, in constant time (bytes of AppendDAT included).
  uint32_t GetLength() const { return m_nLength; }

  // Appends printf-style text. Returns the number of characters appended,
  // or -1 (nothing appended) for a null format, a format error or no memory.
  int Append(const char* fmt, ...) DERUZE_PRINTF(2, 3);
  // Append with a va_list, for printf-like functions of callers; `ap` is
  // consumed as vprintf would.
  int AppendV(const char* fmt, va_list ap);
  // Appends the first `n` characters of `s` (0: all of it), stopping early
  // at its terminator. A null text appends nothing. Returns the number of
  // characters appended, or -1.
  int AppendSTR(const char* s, uint32_t n = 0);
  // Appends `n` bytes from `p` as they are, zero bytes included, and keeps
  // the text terminated after them. Null `p` appends nothing. Returns `n`, or -1.
  int AppendDAT(const void* p, uint32_t n);

  // Appends all of `s` (null: nothing).
  CKWString& operator+=(const char* s);
  // Replaces the text by a copy of `s`; null empties the string as Empty(false).
  CKWString& operator=(const char* s);

  // Clears the text. `release` true frees the buffer (m_pStr becomes null);
  // false keeps it for reuse (m_pStr becomes "", when there was a buffer).
  void Empty(bool release = false);

  // --- Helpers on plain texts ---

  // A malloc copy of the first `n` characters of `s` (0: all), stopping at
  // its terminator; release it with free. Null for a null text or no memory.
  static char* Clone(const char* s, uint32_t n = 0);
  // Replaces the text held in *slot by a copy of `s` (as Clone above) and
  // returns the new text. The copy is made before the old text is freed, so
  // `s` may be the slot's own text or lie inside it. A null `s` frees the
  // old text and stores null. When no memory is left the slot keeps its old
  // text and null is returned. A null slot does nothing.
  static char* Clone(char** slot, const char* s, uint32_t n = 0);
  // Bounded copy: `n` is the room of `d` in bytes, terminator included. At
  // most n - 1 characters of `s` are copied and `d` is always terminated;
  // a null `s` gives "". Returns `d`. Nothing is written when `d` is null or
  // `n` is 0.
  static char* Copy(char* d, const char* s, uint32_t n);
  // The first occurrence of `sub` in `s`, searching from character `from`
  // on (0: the start; past the end: nothing is found). Null when not found
  // or when either text is null; an empty `sub` is found at `from`.
  static const char* Find(const char* sub, const char* s, int from = 0);
  // `s` past its leading blanks (space, tab, CR, LF). Null for null.
  static const char* TrimL(const char* s);
  static char* TrimL(char* s);  // the same for a writable text
  // True for a null or empty text.
  static bool IsEmpty(const char* s);

 private:
  // Makes room for `extra` more characters plus the terminator. When a new
  // buffer is needed the old one is handed back in *old_buffer (not freed),
  // so that sources inside it stay readable until the caller frees it.
  bool Reserve(uint32_t extra, char** old_buffer);

  uint32_t m_nLength;    // characters held
  uint32_t m_nCapacity;  // bytes of m_pStr's buffer, terminator included
  uint32_t m_nGrow;      // size hint for the first buffer
};
