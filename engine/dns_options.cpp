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

CServicesBesideWhois ServicesBesideWhois(bool bWhoisOverride, bool bDnsGiven, bool bRdapGiven,
                                         bool bReferralGiven, bool bBootstrapGiven) {
  CServicesBesideWhois services;
  services.m_bDns = bDnsGiven || !bWhoisOverride;
  services.m_bLookUpZones = !bDnsGiven && !bWhoisOverride;
  services.m_bRdap = bRdapGiven || !bWhoisOverride;
  services.m_bReferral = bReferralGiven || !bWhoisOverride;
  services.m_bBootstrap = bBootstrapGiven || !bWhoisOverride;
  return services;
}

CDnsOptions FrontEndDnsOptions(bool bWhoisOverride, std::vector<DnsServer> servers,
                               std::vector<std::pair<std::u16string, DnsServer>> suffixServers) {
  CDnsOptions options;
  DnsServer build;
  if (servers.empty() && BuildDnsServer(&build)) servers.push_back(build);
  const bool bDnsGiven = !servers.empty() || !suffixServers.empty();
  const CServicesBesideWhois services =
      ServicesBesideWhois(bWhoisOverride || BuildHasWhoisServer(), bDnsGiven, false);
  options.m_bOn = BuildHasDnsPrecheck() && services.m_bDns;
  options.m_bLookUpZones = services.m_bLookUpZones;
  options.m_servers = std::move(servers);
  options.m_suffixServers = std::move(suffixServers);
  return options;
}
