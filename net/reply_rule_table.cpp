// The reply rules of registry WHOIS servers outside the registry table, keyed by server.

#include <algorithm>
#include <array>
#include <string_view>

#include "net/reply_rule.h"

namespace {

constexpr CReplyRule WithHost(CReplyRule rule, const char* pHost) {
  rule.m_pHost = pHost;
  return rule;
}

// Reading rule: a server's rule is the row naming its host (ASCII case ignored); a host no row
// names is read by kOtherReplyRule. Each row is written from the registry's published replies
// (tests/fixtures/whois/README.md names them).
constexpr CReplyRule kHostReplyRules[] = {
    // Verisign's registry server, as the referral for .COM and .NET names it.
    WithHost(kVerisignReplyRule, "whois.verisign-grs.com"),
};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameHost(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

}  // namespace

const CReplyRule* HostReplyRule(std::string_view host) {
  for (const CReplyRule& rule : kHostReplyRules) {
    if (SameHost(host, rule.m_pHost)) return &rule;
  }
  return nullptr;
}

const CReplyRule& ReplyRuleForHost(std::string_view host) {
  const CReplyRule* pRule = HostReplyRule(host);
  return pRule ? *pRule : kOtherReplyRule;
}
