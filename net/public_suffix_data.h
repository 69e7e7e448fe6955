#pragma once
// The tables that tools/public_suffix_gen.cpp writes at build time from the ICANN section of
// the Public Suffix List: every label an A-label in small letters, each table sorted byte by
// byte so that it is searched by halves.

#include <cstddef>
#include <iterator>

// Flags of a rule body: the list's rule "body", "*.body" and "!body" (publicsuffix.org/list/).
constexpr int kPublicSuffix = 1;
constexpr int kPublicSuffixWildcard = 2;
constexpr int kPublicSuffixException = 4;

struct CPublicSuffixRule {
  const char* m_pBody;  // "co.uk"
  int m_nFlags;         // kPublicSuffix | kPublicSuffixWildcard | kPublicSuffixException
};

extern const CPublicSuffixRule kPublicSuffixRules[];
extern const std::size_t kPublicSuffixRuleCount;
// The last label of every rule, each once: the top-level domains.
extern const char* const kTopLevelDomains[];
extern const std::size_t kTopLevelDomainCount;
