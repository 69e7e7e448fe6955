// The query command's suffix test: the names' public suffix, found in the Public Suffix List.

#include "engine/suffix_test.h"

#include <string_view>

#include "net/public_suffixes.h"
#include "pattern/placeholder.h"
#include "platform/ascii.h"
#include "platform/idna.h"

namespace {

// A label separator of a name: the dot, and the full stops that IDNA maps to it (UTS #46).
bool IsDot(char16_t c) { return c == u'.' || c == u'\u3002' || c == u'\uFF0E' || c == u'\uFF61'; }

std::size_t LastDot(std::u16string_view text) {
  for (std::size_t i = text.size(); i > 0; --i) {
    if (IsDot(text[i - 1])) return i - 1;
  }
  return std::u16string_view::npos;
}

std::size_t CountDots(std::u16string_view text) {
  std::size_t n = 0;
  for (char16_t c : text) n += IsDot(c) ? 1 : 0;
  return n;
}

// Where the text after the last placeholder of `names` begins; 0 when it has none. A "[" that
// begins no placeholder is text here: the run refuses the pattern for it (kBadPlaceholder).
std::size_t AfterLastPlaceholder(std::u16string_view names) {
  for (std::size_t i = names.size(); i > 0; --i) {
    if (PlaceholderAt(names, i - 1) > 0) return i - 1 + kPlaceholderLength;
  }
  return 0;
}

// The ASCII form of one label as typed (IDNA for a label in another script); false when IDNA
// refuses it.
bool AsciiLabel(std::u16string_view label, std::string* pAscii) {
  bool bAscii = !label.empty();
  for (char16_t c : label) bAscii = bAscii && c < 0x80;
  if (bAscii) {
    pAscii->assign(label.begin(), label.end());
    return true;
  }
  std::string ascii;
  if (lirabo::ToAsciiDomain(std::u16string(label), &ascii) != lirabo::IdnaResult::kConverted ||
      ascii.empty() || ascii.find('.') != std::string::npos) {
    return false;
  }
  *pAscii = std::move(ascii);
  return true;
}

// The ASCII form of labels as typed, label by label; false when the last one has none. A label
// before it that has none (a malformed "[", which the run refuses for itself) becomes "-",
// which no rule of the list names.
bool AsciiLabels(std::u16string_view labels, std::string* pAscii) {
  std::string ascii;
  for (;;) {
    std::size_t nDot = 0;
    while (nDot < labels.size() && !IsDot(labels[nDot])) ++nDot;
    std::string label;
    const bool bLast = nDot == labels.size();
    if (!AsciiLabel(labels.substr(0, nDot), &label)) {
      if (bLast) return false;
      label = "-";
    }
    ascii += label;
    if (bLast) break;
    ascii += '.';
    labels.remove_prefix(nDot + 1);
  }
  *pAscii = std::move(ascii);
  return true;
}

// The last `nLabels` labels of `text`, with the dot before them.
std::u16string_view LastLabels(std::u16string_view text, std::size_t nLabels) {
  std::size_t nAt = text.size();
  for (std::size_t n = 0; n < nLabels && nAt != std::u16string_view::npos; ++n) {
    nAt = LastDot(text.substr(0, nAt));
  }
  return nAt == std::u16string_view::npos ? text : text.substr(nAt);
}

SuffixFault Found(CSuffixFinding* pFinding, SuffixFault nFault, std::u16string_view suffix) {
  if (pFinding) {
    pFinding->m_nFault = nFault;
    pFinding->m_strSuffix = std::u16string(suffix);
    if (!suffix.empty() && !IsDot(suffix[0])) pFinding->m_strSuffix.insert(0, 1, u'.');
  }
  return nFault;
}

// The last `nLabels` labels of `ascii`, in small letters.
std::string LastAsciiLabels(const std::string& ascii, std::size_t nLabels) {
  std::size_t nAt = ascii.size();
  for (std::size_t n = 0; n < nLabels && nAt != std::string::npos; ++n) {
    nAt = nAt == 0 ? std::string::npos : ascii.rfind('.', nAt - 1);
  }
  return lirabo::AsciiLower(nAt == std::string::npos ? std::string_view(ascii)
                                                     : std::string_view(ascii).substr(nAt + 1));
}

// The whole labels of fixed text at the end of `names`: after the first dot behind the last
// placeholder, which ends at `nFixed` (0: none, the whole name).
std::u16string_view WholeLabels(std::u16string_view names, std::size_t nFixed) {
  if (nFixed == 0) return names;
  std::size_t nDot = nFixed;
  while (!IsDot(names[nDot])) ++nDot;
  return names.substr(nDot + 1);
}

// The suffix test on the whole labels `whole` at the end of `names`; `bPlaceholder`: a label
// with a placeholder stands before them.
SuffixFault TestWholeLabels(std::u16string_view names, std::u16string_view whole, bool bPlaceholder,
                            CSuffixFinding* pFinding) {
  std::string ascii;
  const std::size_t nLast = LastDot(whole);
  if (!AsciiLabels(whole, &ascii) ||
      !IsTopLevelDomain(std::string_view(ascii).substr(ascii.rfind('.') + 1))) {
    return Found(pFinding, SuffixFault::kNoTopLevelDomain,
                 nLast == std::u16string_view::npos ? whole : whole.substr(nLast));
  }
  // A placeholder's label is one label before the whole ones: "-", which no rule names (".bg"
  // has "a.bg"), stands in for it, so that a wildcard rule ("*.kawasaki.jp") that would take
  // it into the suffix is seen.
  const std::size_t nWhole = CountDots(whole) + 1;
  const std::size_t nSuffix = PublicSuffixLabels(bPlaceholder ? "-." + ascii : ascii);
  if (nSuffix > nWhole) {
    return Found(pFinding, SuffixFault::kPlaceholderInSuffix, LastLabels(names, nSuffix));
  }
  if (nSuffix == 0 || CountDots(names) != nSuffix) {
    return Found(pFinding, SuffixFault::kNotOneLabelBelow,
                 LastLabels(names, nSuffix == 0 ? 1 : nSuffix));
  }
  Found(pFinding, SuffixFault::kNone, LastLabels(names, nSuffix));
  if (pFinding) pFinding->m_strAscii = LastAsciiLabels(ascii, nSuffix);
  return SuffixFault::kNone;
}

}  // namespace

SuffixFault TestSuffix(const std::u16string& pattern, CSuffixFinding* pFinding) {
  const std::u16string_view names = WithoutTrailingNothing(std::u16string_view(pattern));
  const std::size_t nLastDot = LastDot(names);
  const std::u16string_view last =
      nLastDot == std::u16string_view::npos ? names : names.substr(nLastDot);
  if (names.empty() || last.size() == 1) return Found(pFinding, SuffixFault::kEmptyLastLabel, u"");
  const std::size_t nFixed = AfterLastPlaceholder(names);
  // Without a dot there is no suffix: the one label is no top-level domain, or is one alone.
  if (nLastDot == std::u16string_view::npos && nFixed > 0) {
    return Found(pFinding, SuffixFault::kNoTopLevelDomain, last);
  }
  if (nLastDot != std::u16string_view::npos && nFixed > nLastDot) {
    return Found(pFinding, SuffixFault::kPlaceholderInSuffix, last);
  }
  return TestWholeLabels(names, WholeLabels(names, nFixed), nFixed > 0, pFinding);
}

bool HasAcceptedSuffix(const std::u16string& pattern) {
  return TestSuffix(pattern, nullptr) == SuffixFault::kNone;
}
