#pragma once
// The domain pattern enumerator: validates a pattern such as QARN[1].COM and hands out, one at
// a time, every name it stands for, like an odometer whose leftmost wheel turns fastest.
//
// Placeholders: [1] a digit, [2] a lower-case letter, [3] a digit or lower-case letter,
// [4] to [9] accepted and standing for nothing. Any other use of '[' is malformed.
// Patterns and names are NUL-terminated byte strings in the code page.

#include <cstdint>
#include <string>

class CPatternSegment {
 public:
  CPatternSegment();
  ~CPatternSegment();  // frees its text and destroys the segments after it
  CPatternSegment(const CPatternSegment&) = delete;
  CPatternSegment& operator=(const CPatternSegment&) = delete;

  // Stores a copy of `text` as the literal's text; -1 when this is not a literal (kind 0) or
  // the copy cannot be allocated; a null text leaves the segment without text (result 0).
  int SetText(const char* text);

  int m_nKind;  // 0 literal; 1 digit; 2 letter; 3 digit or letter; 4..9 nothing; -1 unset
  union {
    char* m_pszText;  // literal: own copy of its text, or null
    int m_nChar;      // placeholder: code of the current character, 0 = not started
  } m_value;
  int m_nTextLength;         // literal: length of m_pszText in bytes (kept so names build fast)
  CPatternSegment* m_pNext;  // next segment in pattern order, or null
};

class CDomainPattern {
 public:
  CDomainPattern();
  ~CDomainPattern();
  CDomainPattern(const CDomainPattern&) = delete;
  CDomainPattern& operator=(const CDomainPattern&) = delete;

  // Validates and splits `pattern` (writable; null resets). Returns 0, or -1 for a malformed
  // pattern or a failed allocation. Writes a NUL over each '[' that ends a literal run.
  int Parse(char* pattern);
  // The next name, in the pattern's own buffer (the same pointer every call, overwritten by
  // the next call), or null when no name is left.
  const char* Next();
  // Appends a segment of `kind` at the tail; for kind 0 stores a copy of `text`. 0 or -1 (a
  // segment already linked stays for the next reset to free). Called from outside Parse, it also
  // gives the pattern a new name buffer that fits the longer chain.
  int AppendSegment(int kind, const char* text);
  // Moves the enumeration to position `nPosition` of the pattern's order (0 is the first name),
  // worked out from the odometer rather than counted out, so a position of 10^12 costs no more
  // than one of 10: the next call of Next gives the name at that position. Works in any state
  // of a parsed pattern. Returns 0 when the position lies within the pattern's names (at the
  // count itself Next then gives none); beyond them the pattern is finished and the result is
  // how many positions lie past its last name (nPosition minus the count), so a caller seeking
  // through several patterns in a row carries the rest on to the next one.
  std::uint64_t Seek(std::uint64_t nPosition);

  // How many names the parsed pattern stands for, in decimal, computed and not enumerated:
  // r1 + r1*r2 + ... + r1*...*rk over its placeholders of kinds 1 to 3, 1 when it has none but
  // has a segment, 0 when it is empty. Exact however large.
  std::string CountNames() const;

  int Length() const { return m_nLength; }

 private:
  void Reset();
  // Links a segment at the tail and accounts for it in m_nLength; leaves the name buffer alone.
  int LinkSegment(int kind, const char* text);
  // Writes the whole current name into the buffer, zero bytes after it up to m_nLength + 1.
  void BuildName();
  // True when every placeholder of kinds 1 to 3 stands at its last character.
  bool AtLastName() const;

  CPatternSegment* m_pHead;  // first segment, or null
  char* m_pszName;           // the name buffer, m_nLength + 1 bytes
  int m_nFinished;           // 0 while names remain; 1 once the last name has been given
  int m_nLength;             // the longest name the pattern can give, in bytes

  // The fastest wheel (leftmost placeholder of kinds 1 to 3), cached so that a call of Next
  // without a carry rewrites only its byte: everything before it is literal text, so its
  // character always stands at the same offset once it has started.
  CPatternSegment* m_pWheel;  // null when the pattern has no placeholder of kinds 1 to 3
  int m_nWheelOffset;         // bytes of literal text before m_pWheel
  int m_nWheelLast;           // m_pWheel's last character: '9' for kind 1, 'z' for 2 and 3
  bool m_bStale;              // the buffer does not hold the current name: build it whole
};
