#pragma once
// Which RDAP base answers for a name: the registry table's column, or the run's overrides.

#include <string>
#include <utility>
#include <vector>

#include "net/rdap_client.h"

// What a run says of RDAP bases. Reading rule: a suffix override (longest suffix first, ASCII
// letter case ignored) wins over the one base for all, which wins over the registry table.
// The probe name is always the table's for the name's suffix; a name whose suffix has no row
// (or whose row has no probe name) is not asked over RDAP.
struct CRdapBaseChoice {
  bool m_bOff = false;  // no name is asked over RDAP (a WHOIS override came without one)
  // Only the bases the bootstrap file found (rows made at run time) are asked: a WHOIS override
  // came with a bootstrap file of its own alone.
  bool m_bFoundOnly = false;
  std::string m_strAll;  // every name to this base (given by the user); empty: none
  std::vector<std::pair<std::u16string, std::string>> m_perSuffix;  // ".CC" -> URL, upper case
};

struct CRegistryRow;

// The base that `name` is asked of into `*pBase`; false when it is asked of none.
bool RdapBaseFor(const std::u16string& name, const CRdapBaseChoice& choice, RdapBase* pBase);
// As above, for a name whose registry row (nullptr: none) was found already.
bool RdapBaseFor(const CRegistryRow* pRow, const std::u16string& name,
                 const CRdapBaseChoice& choice, RdapBase* pBase);

// Parses "URL" or "SUFFIX=URL" (the suffix with or without its dot) into `*pChoice`; an http
// URL is allowed (the user gave it). 0, or -1 for a URL that MakeRdapBase refuses.
int AddRdapBaseOverride(const std::string& text, CRdapBaseChoice* pChoice);

// The build's choice: LIRABO_RDAP_BASE when it is set (every name to it); off when the build
// sends every name to one WHOIS server (LIRABO_WHOIS_SERVER) without an RDAP base of its own.
CRdapBaseChoice BuildRdapBaseChoice();
