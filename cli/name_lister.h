#pragma once
// The names of a pattern without querying them: all of them, in the enumerator's order, or
// only how many there are.

#include <cstdio>
#include <string>

// Results of ListNames and CountPatternNames.
constexpr int kListDone = 0;
constexpr int kListRefused = -1;      // the pattern is refused, as a run would refuse it
constexpr int kListWriteFailed = -2;  // the output could not be written

// Both apply the checks a run applies to a pattern before it is parsed (code-page form of 99
// bytes at most, no control character) and the parse itself (malformed placeholders). They
// do not apply the query command's suffix test: a pattern's names are the enumerator's, and
// a fragment such as 33 [3] placeholders (99 bytes, no room for a suffix) can be counted.

// Writes every name of `pattern` to `pOut`, one per line (LF), in exactly the order of
// CDomainPattern::Next, through one large buffer.
int ListNames(const std::u16string& pattern, std::FILE* pOut);

// The exact number of names of `pattern`, in decimal, computed and not enumerated.
int CountPatternNames(const std::u16string& pattern, std::string* pCount);
