#pragma once
// What lirabo-cli --explain tells of a name: each service a run would ask about it and where
// that service came from, found without asking any registry.

#include <string>
#include <vector>

#include "net/rdap_bases.h"
#include "net/whois_check.h"

struct CRunSettings;

struct CExplainedService {
  std::string m_strKind;     // "WHOIS", "RDAP" or "DNS"
  std::string m_strService;  // the server, base or zone asked; "none" or "not looked up"
  std::string m_strSource;   // table, override, build, referral, bootstrap, cache, or why none
};

// The services of `asked` (an ASCII name, A-labels) in a run started with `settings`, as the
// dispatcher would find them, with the referral's and bootstrap's cached answers read but
// nothing fetched: a TLD whose referral is not cached says "not looked up".
std::vector<CExplainedService> ExplainServices(const std::u16string& asked,
                                               const CRunSettings& settings,
                                               const CWhoisServerChoice& whois,
                                               const CRdapBaseChoice& rdap);
