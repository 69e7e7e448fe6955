#pragma once
// The registry table: one row per suffix with what the program knows of its registry.

#include <string>
#include <string_view>

#include "net/reply_rule.h"

constexpr unsigned short kWhoisPort = 43;  // RFC 3912

// One registry: the suffix its names end in and the servers that answer for them. A column
// that a row leaves empty (nullptr) is a source that registry does not offer.
struct CRegistryRow {
  const char16_t* m_pSuffix;    // upper case, with its dot: u".COM"
  const char* m_pWhoisHost;     // the WHOIS server (RFC 3912) of its names
  unsigned short m_nWhoisPort;  // TCP port of m_pWhoisHost
  // The TLD's zone apex for the DNS pre-check ("com": its name servers are looked up at the
  // start of a run and asked about each name without recursion).
  const char* m_pDnsZone;
  // The registry's RDAP service (RFC 9082): "{base}domain/{name}" is asked; https only.
  const char* m_pRdapBase;
  // A name the registry surely has: the base is believed only once it has answered with this
  // name's domain object, so a wrong base or a server saying 404 to all makes nothing available.
  const char* m_pRdapProbe;
  // How the replies of m_pWhoisHost are read (net/reply_rule.h): a server's wording belongs to
  // the server, so a run sent to a host reads its replies by the rule of the first row naming
  // that host; a host no row names is read by kOtherReplyRule.
  const CReplyRule* m_pWhoisReplyRule;
};

// Reading rule: first match wins, matched against the end of the name, ASCII letter case
// ignored (names from the dialog are upper case, letter placeholders put lower case before
// the suffix, and users expect .cn to go where .CN goes). A name that matches no row is no
// registry's: its WHOIS server is kOtherSuffixes's. The order of the rows is also the order
// in which help texts, refusal reasons and the documents name the suffixes.
inline constexpr CRegistryRow kRegistryTable[] = {
    {u".COM", "whois.internic.net", kWhoisPort, "com", "https://rdap.verisign.com/com/v1/",
     "VERISIGN.COM", &kVerisignReplyRule},
    {u".CN", "whois.cnnic.cn", kWhoisPort, "cn", nullptr, nullptr,  // no public RDAP service
     &kCnnicReplyRule},
    {u".NET", "whois.internic.net", kWhoisPort, "net", "https://rdap.verisign.com/net/v1/",
     "VERISIGN.NET", &kVerisignReplyRule},
    {u".CC", "ccwhois.verisign-grs.com", kWhoisPort, "cc", "https://tld-rdap.verisign.com/cc/v1/",
     "NIC.CC", &kVerisignReplyRule},
};

// Where a name of any other suffix is asked (only the WHOIS columns are read: no DNS, no RDAP).
inline constexpr CRegistryRow kOtherSuffixes = {
    nullptr, "whois.internic.net", kWhoisPort, nullptr, nullptr, nullptr, &kVerisignReplyRule};

// The row of `name` by the reading rule above; nullptr when no row matches.
const CRegistryRow* RegistryRowFor(std::u16string_view name);

// The first row whose WHOIS server is `host` (compared byte for byte); nullptr when no row
// names it. What a server's replies mean belongs to the server, not to the suffix, so a run
// sent to a given host reads its replies by that host's row.
const CRegistryRow* RegistryRowForWhoisHost(std::string_view host);

// True when `names` ends in a row's suffix exactly as written (upper case): the suffix test
// of a pattern, which comes in capitals.
bool EndsInRegistrySuffix(std::u16string_view names);

// The suffixes in the table's order, as UTF-8 text: ".COM, .CN, .NET or .CC" with
// `pBetween` = ", " and `pBeforeLast` = " or ".
std::string RegistrySuffixList(const char* pBetween, const char* pBeforeLast);
