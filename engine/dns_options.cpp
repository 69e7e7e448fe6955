// The settings of the DNS pre-check as the front ends start it.

#include "engine/dns_options.h"

#include "net/whois_check.h"

// Merges the build's own DNS and WHOIS servers with those the caller gives, then derives both
// switches of the pre-check from the result.
bool BuildHasDnsPrecheck() {
#if LIRABO_DNS_PRECHECK
  return true;
#else
  return false;
#endif
}

CDnsOptions FrontEndDnsOptions(bool bWhoisOverride, std::vector<DnsServer> servers,
                               std::vector<std::pair<std::u16string, DnsServer>> suffixServers) {
  CDnsOptions options;
  DnsServer build;
  // Must come before bDnsOverride is computed, so that the build's server counts as an override
  // too.
  if (servers.empty() && BuildDnsServer(&build)) servers.push_back(build);
  const bool bDnsOverride = !servers.empty() || !suffixServers.empty();
  const bool bWhoisFixed = bWhoisOverride || BuildHasWhoisServer();
  options.m_bOn = BuildHasDnsPrecheck() && (bDnsOverride || !bWhoisFixed);
  options.m_bLookUpZones = !bDnsOverride && !bWhoisFixed;
  // Moved only now, because the switches above still read both lists.
  options.m_servers = std::move(servers);
  options.m_suffixServers = std::move(suffixServers);
  return options;
}
