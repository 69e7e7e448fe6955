#pragma once
// The names of a pattern without querying them: all of them, in the enumerator's order, or
// only how many there are.

#include <cstdio>
#include <string>
#include <vector>

#include "engine/name_source.h"
#include "engine/pattern_check.h"

// Results of ListNames and CountPatternNames.
constexpr int kListDone = 0;
constexpr int kListRefused = -1;      // the pattern is refused, as a run would refuse it
constexpr int kListWriteFailed = -2;  // the output could not be written
constexpr int kListUnreadable = -3;   // the list of patterns could not be read to its end

// Both apply the checks a run applies to a pattern before its placeholders are read (code-page
// form of 99 bytes at most, every character in the code page, no control character) and the
// placeholders themselves, found as characters (BuildPattern). They do not apply the query
// command's suffix test nor the test that some name is a valid host name: a pattern's names
// are the enumerator's, invalid ones included, and a fragment such as 33 [3] placeholders
// (99 bytes, no room for a suffix) can be counted. A refusal's reason goes to `*pFault`.

// Writes every name of `pattern` to `pOut`, one per line (LF), in exactly the order of
// CDomainPattern::Next, through one large buffer. With `bAscii` each name is written as it is
// asked of a WHOIS server (A-labels for a name with other characters than ASCII), and a name
// that is no valid host name as the pattern gives it. With `pWindow`, the names it still
// passes over are passed over (found by seeking, not by enumerating) and at most as many as it
// still gives are written; it is left with what remains of both for the next pattern.
int ListNames(const std::u16string& pattern, std::FILE* pOut, CPatternFault* pFault = nullptr,
              bool bAscii = false, CNameWindow* pWindow = nullptr);

// The exact number of names of `pattern`, in decimal, computed and not enumerated.
int CountPatternNames(const std::u16string& pattern, std::string* pCount,
                      CPatternFault* pFault = nullptr);

// As ListNames and CountPatternNames for a pattern of one label whose names are taken under
// each of `suffixes` (u".COM"), every suffix of a name before the next name (--suffixes); a
// pattern with a suffix of its own is refused (kOwnSuffix).
int ListSuffixedNames(const std::u16string& pattern, const std::vector<std::u16string>& suffixes,
                      std::FILE* pOut, CPatternFault* pFault, bool bAscii, CNameWindow* pWindow);
int CountSuffixedNames(const std::u16string& pattern, const std::vector<std::u16string>& suffixes,
                       std::string* pCount, CPatternFault* pFault);
