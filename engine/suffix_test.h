#pragma once
// The query command's suffix test, shared by the command and the pattern checks.

#include <cstddef>
#include <string>

// Why the suffix test refuses a pattern.
enum class SuffixFault {
  kNone,
  kNoTopLevelDomain,     // the names' last label is no top-level domain (".COMX")
  kEmptyLastLabel,       // the names end in a dot, or there are no names
  kPlaceholderInSuffix,  // a placeholder stands in the names' public suffix ("QARN.[2][2]")
  kNotOneLabelBelow,     // the names are not one label below their public suffix ("A.QARN1.COM")
};

// What the suffix test found in a pattern.
struct CSuffixFinding {
  SuffixFault m_nFault = SuffixFault::kNone;
  // As typed, with its dot: kNoTopLevelDomain the last label (".COMX"); kPlaceholderInSuffix
  // and kNotOneLabelBelow the suffix (".[2][2]", ".COM"); kNone the public suffix (".COM.CN").
  std::u16string m_strSuffix;
  std::string m_strAscii;  // kNone: the public suffix in A-labels, small letters ("com.cn")
};

// The suffix test of the query command: every name of the pattern is exactly one label below
// a public suffix of the ICANN section of the build's Public Suffix List (net/public_suffixes.h):
// QARN[1].COM, QARN[1].CO.UK, QARN[1].COM.CN, not A.QARN[1].COM nor COM. ASCII letter case is
// ignored, and a suffix in another script is taken as typed or as its A-labels (.中国 and
// .XN--FIQS8S alike). The suffix is the pattern's own fixed text: a placeholder in it (QARN.[2][2],
// QARN.COM[1]) refuses the pattern, as the names would then belong to many registries or none.
// Placeholders that stand for nothing at the end add nothing to the names (QARN.COM[7]).
SuffixFault TestSuffix(const std::u16string& pattern, CSuffixFinding* pFinding);
bool HasAcceptedSuffix(const std::u16string& pattern);
