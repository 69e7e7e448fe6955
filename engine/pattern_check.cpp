// A pattern as typed: the checks before a run or a listing, the segment chain built from the
// text, and the reasons of a refusal.

#include "engine/pattern_check.h"

#include <cstdio>
#include <exception>
#include <vector>

#include "engine/suffix_test.h"
#include "pattern/domain_pattern.h"
#include "pattern/placeholder.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/utf16.h"

namespace {

// One segment of a pattern as text: a literal run (kind 0) or a placeholder (kinds 1 to 9).
struct CTextSegment {
  int nKind = 0;
  std::u16string text;  // literal: the run, never empty
};

int Refuse(CPatternFault* pFault, CPatternFault fault) {
  if (pFault != nullptr) *pFault = std::move(fault);
  return -1;
}

// Refuses a character of `pattern` at UTF-16 index i as `nFault`, naming its position.
int RefuseAt(CPatternFault* pFault, PatternFault nFault, const std::u16string& pattern,
             std::size_t i, const char* codeset) {
  CPatternFault fault;
  fault.m_nFault = nFault;
  std::size_t nUnits = 0;
  for (std::size_t k = 0; k < i; k += nUnits) {
    lirabo::CodePointAt(pattern, k, &nUnits);
    ++fault.m_nPosition;
  }
  ++fault.m_nPosition;
  fault.m_chCharacter = lirabo::CodePointAt(pattern, i, &nUnits);
  fault.m_strCodeset = codeset ? codeset : lirabo::CurrentCodeset();
  return Refuse(pFault, std::move(fault));
}

// The first character of `pattern` that `codeset` cannot write (it would come back as another
// character), as a UTF-16 index; npos when there is none.
std::size_t FirstUnwritable(const std::u16string& pattern, const char* codeset) {
  std::size_t nUnits = 0;
  for (std::size_t i = 0; i < pattern.size(); i += nUnits) {
    lirabo::CodePointAt(pattern, i, &nUnits);
    if (pattern[i] < 0x80) continue;  // ASCII is the same in every set used here
    const std::u16string one = pattern.substr(i, nUnits);
    if (lirabo::FromCodePage(lirabo::ToCodePage(one, codeset).c_str(), codeset) != one) return i;
  }
  return std::u16string::npos;
}

// Splits a pattern into literal runs and placeholders, reading it as characters. -1 with the
// UTF-16 index of the first '[' that is not followed by one of '1' to '9' and then ']'.
int SplitPattern(const std::u16string& pattern, std::vector<CTextSegment>* pSegments,
                 std::size_t* pBad) {
  std::vector<CTextSegment> segments;
  std::u16string run;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const int nKind = PlaceholderAt(std::u16string_view(pattern), i);
    if (nKind == 0) {
      run.push_back(pattern[i]);
      continue;
    }
    if (nKind < 0) {
      *pBad = i;
      return -1;
    }
    if (!run.empty()) segments.push_back(CTextSegment{0, std::move(run)});
    run.clear();
    segments.push_back(CTextSegment{nKind, {}});
    i += kPlaceholderLength - 1;
  }
  if (!run.empty()) segments.push_back(CTextSegment{0, std::move(run)});
  *pSegments = std::move(segments);
  return 0;
}

// The pattern's names in the form in which its first `nStarted` placeholders of kinds 1 to 3
// hold a character and the rest none yet: the first name of that form.
std::u16string FirstNameOfForm(const std::vector<CTextSegment>& segments, int nStarted) {
  std::u16string name;
  int nWheel = 0;
  for (const CTextSegment& segment : segments) {
    if (segment.nKind == 0) {
      name += segment.text;
    } else if (IsWheelKind(segment.nKind) && nWheel++ < nStarted) {
      name.push_back(segment.nKind == 2 ? u'a' : u'0');
    }
  }
  return name;
}

// "U+000A"
std::string CodePointText(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", unsigned(c));
  return text;
}

const char* HostNameFaultText(HostNameFault nFault, bool bChinese) {
  switch (nFault) {
    case HostNameFault::kEmptyLabel:
      return bChinese ? "有一段是空的（两个点相连，或点在开头或结尾）"
                      : "a label is empty (two dots in a row, or a dot at the start or the end)";
    case HostNameFault::kLabelTooLong:
      return bChinese ? "有一段超过 63 个字节" : "a label is over 63 bytes long";
    case HostNameFault::kHyphenAtEdge:
      return bChinese ? "有一段以连字符开头或结尾" : "a label begins or ends with a hyphen";
    case HostNameFault::kNameTooLong:
      return bChinese ? "超过 253 个字节" : "it is over 253 bytes long";
    case HostNameFault::kBadCharacter:
    case HostNameFault::kNone:
      break;
  }
  return bChinese ? "含有域名中不能用的字符" : "it holds a character that a host name may not hold";
}

// Why the suffix test refused the names, whose suffix as typed is `suffix`. The Chinese text of
// a last label that is no top-level domain ends in the two characters a status line never shows.
std::string SuffixFaultText(SuffixFault nFault, const std::string& suffix, bool bChinese) {
  switch (nFault) {
    case SuffixFault::kNoTopLevelDomain:
      return bChinese ? suffix + " 不是顶级域名！！" : suffix + " is no top-level domain";
    case SuffixFault::kPlaceholderInSuffix:
      return bChinese ? "后缀 " + suffix + " 中有占位符：后缀必须写全"
                      : "the suffix " + suffix + " holds a placeholder: a suffix is written out";
    case SuffixFault::kNotOneLabelBelow:
      return bChinese ? "域名必须正好比公共后缀 " + suffix + " 多一段"
                      : "the names must be exactly one label below the public suffix " + suffix;
    case SuffixFault::kEmptyLastLabel:
    case SuffixFault::kNone:
      break;
  }
  return bChinese ? "域名的最后一段是空的" : "the last label of the names is empty";
}

// The reason, as UTF-8 text.
std::string FaultText(const CPatternFault& fault, bool bChinese) {
  const std::string nPosition = std::to_string(fault.m_nPosition);
  const std::string code = CodePointText(fault.m_chCharacter);
  switch (fault.m_nFault) {
    case PatternFault::kNoSuffix:
      return SuffixFaultText(fault.m_nSuffixFault, lirabo::Utf8(fault.m_strName), bChinese);
    case PatternFault::kInvalidBytes:
      return bChinese ? "模式不是字符集 " + fault.m_strCodeset + " 的有效文字"
                      : "the pattern is no valid text in the character set " + fault.m_strCodeset;
    case PatternFault::kControlCharacter:
      return bChinese ? "第 " + nPosition + " 个字符是控制字符（" + code + "）"
                      : "character " + nPosition + " is a control character (" + code + ")";
    case PatternFault::kNotInCodeset:
      return bChinese ? "第 " + nPosition + " 个字符（" + code + "）不能用字符集 " +
                            fault.m_strCodeset + " 表示"
                      : "character " + nPosition + " (" + code +
                            ") cannot be written in the character set " + fault.m_strCodeset;
    case PatternFault::kTooLong:
      return bChinese ? "模式长 " + std::to_string(fault.m_nBytes) + " 个字节（" +
                            fault.m_strCodeset + "），最多 99 个"
                      : "the pattern is " + std::to_string(fault.m_nBytes) + " bytes long in " +
                            fault.m_strCodeset + ", over the 99 allowed";
    case PatternFault::kBadPlaceholder:
      return bChinese ? "第 " + nPosition + " 个字符的“[”不是占位符 [1] 到 [9] 之一"
                      : "the \"[\" at character " + nPosition +
                            " is not one of the placeholders [1] to [9]";
    case PatternFault::kOnlyInvalidNames: {
      const std::string name = lirabo::Utf8(fault.m_strName);
      const char* pWhy = HostNameFaultText(fault.m_nHostFault, bChinese);
      return bChinese ? std::string("模式给出的域名都不是有效的域名，例如 ") + name + "：" + pWhy
                      : "no name of the pattern is a valid host name: " + name + ": " + pWhy;
    }
    case PatternFault::kOwnSuffix:
      return bChinese ? "给出了后缀（--suffixes），模式不能再带后缀"
                      : "the suffixes are given (--suffixes): the pattern has none of its own";
    case PatternFault::kNone:
      break;
  }
  return "";
}

}  // namespace

std::u16string PatternFaultText(const CPatternFault& fault, bool bChinese) {
  return lirabo::Utf16((bChinese ? "原因：" : "Reason: ") + FaultText(fault, bChinese));
}

std::u16string UpperCaseLetters(std::u16string text) {
  for (char16_t& c : text) c = lirabo::AsciiUpper(c);
  return text;
}

int DecodePattern(const std::string& bytes, std::u16string* pText, const char* codeset,
                  CPatternFault* pFault) {
  CPatternFault fault;
  fault.m_nFault = PatternFault::kInvalidBytes;
  fault.m_strCodeset = codeset ? codeset : lirabo::CurrentCodeset();
  try {
    // A NUL is a control character like any other below U+0020, at its place in the line.
    const std::size_t nNul = bytes.find('\0');
    if (nNul != std::string::npos) {
      const std::u16string before = lirabo::FromCodePage(bytes.substr(0, nNul).c_str(), codeset);
      return RefuseAt(pFault, PatternFault::kControlCharacter, before + u'\0', before.size(),
                      codeset);
    }
    // A byte that is no text in the set comes back as U+FFFD, which the set writes otherwise.
    std::u16string text = lirabo::FromCodePage(bytes.c_str(), codeset);
    if (lirabo::ToCodePage(text, codeset) != bytes) return Refuse(pFault, std::move(fault));
    if (pText != nullptr) *pText = std::move(text);
  } catch (const std::exception&) {
    return Refuse(pFault, std::move(fault));
  }
  return 0;
}

int EncodePattern(const std::u16string& pattern, std::string* pBytes, const char* codeset,
                  CPatternFault* pFault) {
  if (pBytes == nullptr) return -1;
  // A control character (CR LF of a pattern typed on two lines, a tab, ...) would put more
  // than one request line into a WHOIS exchange.
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] < 0x20) {
      return RefuseAt(pFault, PatternFault::kControlCharacter, pattern, i, codeset);
    }
  }
  try {
    const std::size_t nUnwritable = FirstUnwritable(pattern, codeset);
    if (nUnwritable != std::u16string::npos) {
      return RefuseAt(pFault, PatternFault::kNotInCodeset, pattern, nUnwritable, codeset);
    }
    std::string bytes = lirabo::ToCodePage(pattern, codeset);
    if (bytes.size() > kMaxPatternBytes) {
      CPatternFault fault;
      fault.m_nFault = PatternFault::kTooLong;
      fault.m_nBytes = bytes.size();
      fault.m_strCodeset = codeset ? codeset : lirabo::CurrentCodeset();
      return Refuse(pFault, std::move(fault));
    }
    *pBytes = std::move(bytes);
  } catch (const std::exception&) {
    return -1;
  }
  return 0;
}

int BuildPattern(const std::u16string& pattern, CDomainPattern* pDomains, const char* codeset,
                 CPatternFault* pFault) {
  if (pDomains == nullptr) return -1;
  pDomains->Parse(nullptr);
  std::string bytes;
  if (EncodePattern(pattern, &bytes, codeset, pFault) != 0) return -1;
  try {
    std::vector<CTextSegment> segments;
    std::size_t nBad = 0;
    if (SplitPattern(pattern, &segments, &nBad) != 0) {
      return RefuseAt(pFault, PatternFault::kBadPlaceholder, pattern, nBad, codeset);
    }
    for (const CTextSegment& segment : segments) {
      const std::string text = segment.nKind == 0 ? lirabo::ToCodePage(segment.text, codeset) : "";
      if (pDomains->AppendSegment(segment.nKind, segment.nKind == 0 ? text.c_str() : nullptr) !=
          0) {
        pDomains->Parse(nullptr);
        return -1;
      }
    }
  } catch (const std::exception&) {
    pDomains->Parse(nullptr);
    return -1;
  }
  return 0;
}

int CheckPatternNames(const std::u16string& pattern, CPatternFault* pFault) {
  try {
    std::vector<CTextSegment> segments;
    std::size_t nBad = 0;
    if (SplitPattern(pattern, &segments, &nBad) != 0) return -1;
    if (segments.empty()) return 0;  // no names at all: nothing to refuse
    int nWheels = 0;
    for (const CTextSegment& segment : segments) nWheels += IsWheelKind(segment.nKind);
    // Which character a placeholder holds does not decide whether a name is a host name (a
    // digit or a letter is allowed anywhere in a label); whether it holds one does.
    CPatternFault fault;
    for (int nStarted = nWheels == 0 ? 0 : 1; nStarted <= nWheels; ++nStarted) {
      const std::u16string name = FirstNameOfForm(segments, nStarted);
      const HostNameFault nFault = ToQueryName(name, nullptr);
      if (nFault == HostNameFault::kNone) return 0;
      if (fault.m_nFault == PatternFault::kNone) {
        fault.m_nFault = PatternFault::kOnlyInvalidNames;
        fault.m_strName = name;
        fault.m_nHostFault = nFault;
      }
    }
    return Refuse(pFault, std::move(fault));
  } catch (const std::exception&) {
    return -1;
  }
}

int CheckRunPattern(const std::u16string& pattern, const char* codeset, CPatternFault* pFault) {
  if (SuffixTestFault(pattern, pFault) != 0) return -1;
  CDomainPattern domains;
  if (BuildPattern(pattern, &domains, codeset, pFault) != 0) return -1;
  return CheckPatternNames(pattern, pFault);
}

int SuffixTestFault(const std::u16string& pattern, CPatternFault* pFault) {
  CSuffixFinding finding;
  if (TestSuffix(pattern, &finding) == SuffixFault::kNone) return 0;
  CPatternFault fault;
  fault.m_nFault = PatternFault::kNoSuffix;
  fault.m_nSuffixFault = finding.m_nFault;
  fault.m_strName = std::move(finding.m_strSuffix);
  return Refuse(pFault, std::move(fault));
}

int CheckSuffixedPattern(const std::u16string& pattern, const std::vector<std::u16string>& suffixes,
                         bool bRunChecks, const char* codeset, CPatternFault* pFault) {
  CDomainPattern domains;
  // A listing or a count applies the suffix test as a run does, not the run's check that some
  // name can be asked.
  if (suffixes.empty()) {
    if (bRunChecks) return CheckRunPattern(pattern, codeset, pFault);
    if (SuffixTestFault(pattern, pFault) != 0) return -1;
    return BuildPattern(pattern, &domains, codeset, pFault);
  }
  for (char16_t c : pattern) {
    if (c == u'.' || c == u'\u3002' || c == u'\uFF0E' || c == u'\uFF61') {
      CPatternFault fault;
      fault.m_nFault = PatternFault::kOwnSuffix;
      return Refuse(pFault, std::move(fault));
    }
  }
  if (!bRunChecks) return BuildPattern(pattern, &domains, codeset, pFault);
  for (const std::u16string& suffix : suffixes) {
    if (CheckRunPattern(pattern + suffix, codeset, pFault) != 0) return -1;
  }
  return 0;
}
