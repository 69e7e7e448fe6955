#pragma once
// A pattern as the user typed it: its placeholders found as characters, so that it means the
// same in every code page; the checks that a run and the name listing apply to it; and why a
// pattern was refused, in words.

#include <cstddef>
#include <string>
#include <vector>

#include "engine/host_name.h"
#include "engine/suffix_test.h"

class CDomainPattern;

// Why a pattern is refused.
enum class PatternFault {
  kNone,
  kNoSuffix,          // its names fail the suffix test: m_nSuffixFault, the suffix in m_strName
  kInvalidBytes,      // the bytes given are no text in the code set
  kControlCharacter,  // a character below U+0020, at m_nPosition
  kNotInCodeset,      // a character that the code set cannot write, at m_nPosition
  kTooLong,           // m_nBytes in the code set, over 99
  kBadPlaceholder,    // a '[' at m_nPosition not followed by one of 1 to 9 and ']'
  kOnlyInvalidNames,  // no name of the pattern is a valid host name; m_strName is its first
  kOwnSuffix,         // the pattern has a suffix of its own where the suffixes are given apart
};

struct CPatternFault {
  PatternFault m_nFault = PatternFault::kNone;
  std::size_t m_nPosition = 0;  // characters from the start of the pattern, the first is 1
  char32_t m_chCharacter = 0;   // the character at m_nPosition
  std::size_t m_nBytes = 0;     // kTooLong: the pattern's length in the code set, bytes
  std::string m_strCodeset;     // the code set the pattern was checked in
  std::u16string m_strName;  // kOnlyInvalidNames: the pattern's first name; kNoSuffix: the suffix
  HostNameFault m_nHostFault = HostNameFault::kNone;  // kOnlyInvalidNames: what is wrong with it
  SuffixFault m_nSuffixFault = SuffixFault::kNone;    // kNoSuffix: why
};

// The longest pattern, bytes in the code set: it and its NUL fit the 100-byte conversion buffer.
constexpr std::size_t kMaxPatternBytes = 99;

// The pattern box's capitals: the letters a to z become A to Z and nothing else changes,
// whatever the locale (lirabo::AsciiUpper).
std::u16string UpperCaseLetters(std::u16string text);

// Reads `bytes`, text in `codeset` (nullptr: the locale's), into `*pText`. 0, or -1
// (kInvalidBytes) when they are no text in that set: nothing is put in place of a bad byte.
int DecodePattern(const std::string& bytes, std::u16string* pText, const char* codeset,
                  CPatternFault* pFault);

// The checks of a pattern before its placeholders are read: no control character (CR LF of a
// pattern typed on two lines, a tab: more than one request line), every character written in
// `codeset` (nullptr: the locale's), and 99 bytes at most there. Puts its bytes in `*pBytes`.
// 0, or -1 with the reason in `*pFault` (may be null).
int EncodePattern(const std::u16string& pattern, std::string* pBytes, const char* codeset,
                  CPatternFault* pFault);

// EncodePattern, then the placeholders, found as characters; then builds the segment chain of
// `*pDomains` from the text, each literal run in `codeset`. 0, or -1 with the reason (the
// pattern is then empty). A pattern means the same whatever the code set: a byte of a
// character's code that equals '[' (GBK's trail bytes) is part of that character.
int BuildPattern(const std::u16string& pattern, CDomainPattern* pDomains, const char* codeset,
                 CPatternFault* pFault);

// For a pattern that BuildPattern accepts: 0 when at least one of its names can be a valid host
// name, else -1 (kOnlyInvalidNames). Decided on the pattern's fixed text, from the few forms its
// names take (each placeholder further right starts later), not by going through its names.
int CheckPatternNames(const std::u16string& pattern, CPatternFault* pFault);

// The suffix test (engine/suffix_test.h): 0, or -1 with kNoSuffix and why in `*pFault` (may be
// null).
int SuffixTestFault(const std::u16string& pattern, CPatternFault* pFault);

// Every check of a run, in the order in which a run applies them: the suffix test, then
// BuildPattern's, then CheckPatternNames. 0, or -1 with the reason.
int CheckRunPattern(const std::u16string& pattern, const char* codeset, CPatternFault* pFault);

// The checks of a pattern whose names are taken under each of `suffixes` (u".COM", the
// pattern box's form), as CheckRunPattern (`bRunChecks`) or BuildPattern would make them of
// the pattern and each suffix: the pattern is one label, with no dot (kOwnSuffix otherwise).
// With no suffixes, the pattern's own checks. 0, or -1 with the reason.
int CheckSuffixedPattern(const std::u16string& pattern, const std::vector<std::u16string>& suffixes,
                         bool bRunChecks, const char* codeset, CPatternFault* pFault);

// One line saying why the pattern was refused, in Chinese or in English, without a line end.
std::u16string PatternFaultText(const CPatternFault& fault, bool bChinese);
