// Looking names up in the public-suffix tables: searched by halves, as they are sorted.

#include "net/public_suffixes.h"

#include <algorithm>
#include <vector>

#include "net/public_suffix_data.h"
#include "platform/ascii.h"

namespace {

// The flags of the rule whose body is `body` (small letters); 0 when the list has none.
int RuleFlags(std::string_view body) {
  const CPublicSuffixRule* pBegin = kPublicSuffixRules;
  const CPublicSuffixRule* pEnd = kPublicSuffixRules + kPublicSuffixRuleCount;
  const CPublicSuffixRule* pRule =
      std::lower_bound(pBegin, pEnd, body, [](const CPublicSuffixRule& rule, std::string_view b) {
        return std::string_view(rule.m_pBody) < b;
      });
  return (pRule != pEnd && body == pRule->m_pBody) ? pRule->m_nFlags : 0;
}

}  // namespace

bool IsTopLevelDomain(std::string_view label) {
  if (label.empty() || label.find('.') != std::string_view::npos) return false;
  const std::string lower = lirabo::AsciiLower(label);
  const char* const* pEnd = kTopLevelDomains + kTopLevelDomainCount;
  const char* const* p = std::lower_bound(
      kTopLevelDomains, pEnd, lower,
      [](const char* pTld, const std::string& l) { return std::string_view(pTld) < l; });
  return p != pEnd && lower == *p;
}

std::size_t PublicSuffixLabels(std::string_view name) {
  const std::string lower = lirabo::AsciiLower(name);
  // Where each label begins, from the first: the candidate suffixes, longest first.
  std::vector<std::size_t> starts = {0};
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (lower[i] == '.') starts.push_back(i + 1);
  }
  const std::size_t nLabels = starts.size();
  const std::string_view all(lower);
  for (std::size_t i = 0; i < nLabels; ++i) {
    if (RuleFlags(all.substr(starts[i])) & kPublicSuffixException) return nLabels - i - 1;
  }
  for (std::size_t i = 0; i < nLabels; ++i) {
    if (RuleFlags(all.substr(starts[i])) & kPublicSuffix) return nLabels - i;
    if (i + 1 < nLabels && (RuleFlags(all.substr(starts[i + 1])) & kPublicSuffixWildcard)) {
      return nLabels - i;
    }
  }
  return 0;
}

std::size_t TopLevelDomainCount() { return kTopLevelDomainCount; }

const char* TopLevelDomainAt(std::size_t i) {
  return i < kTopLevelDomainCount ? kTopLevelDomains[i] : "";
}
