#pragma once
// The settings of the DNS pre-check of a run, as a front end gives them to the engine.

#include <string>
#include <utility>
#include <vector>

#include "net/dns_server.h"
#include "net/run_defaults.h"

// How a run uses the pre-check: set by the front end, copied into each run.
struct CDnsOptions {
  bool m_bOn = false;
  // Every zone's queries to these servers (an override); empty: none given.
  std::vector<DnsServer> m_servers;
  // A suffix of the registry table (u".COM") and the server its queries go to (an override
  // of that suffix alone); before m_servers.
  std::vector<std::pair<std::u16string, DnsServer>> m_suffixServers;
  // Find each zone's own servers through the system's resolver at the start of the run. Only
  // when nothing is overridden: a suffix without a server given then goes without DNS.
  bool m_bLookUpZones = false;
  double m_dRatePerServer = kDefaultDnsRate;  // queries per second to each DNS server at most
};

// The registries' services beside WHOIS that a run asks.
struct CServicesBesideWhois {
  bool m_bDns = true;          // the DNS pre-check (of the servers given, or the registries')
  bool m_bLookUpZones = true;  // the registries' own DNS servers, looked up
  bool m_bRdap = true;         // RDAP (of the bases given, or the registries')
  bool m_bReferral = true;  // the referral of the TLDs outside the table (the one given, or IANA's)
  bool m_bBootstrap = true;  // the RDAP bootstrap file of those TLDs (the one given, or IANA's)
};

// The rule of a run sent to WHOIS servers of its own (`bWhoisOverride`: a server for every
// name or for a suffix): it asks neither the registries' DNS servers nor their RDAP bases, only
// the DNS servers (`bDnsGiven`) and RDAP bases (`bRdapGiven`) it was given (and the referral
// server, `bReferralGiven`, and the bootstrap file, `bBootstrapGiven`), so a run pointed at
// a loopback WHOIS server reaches no registry. Both front ends come to it: through
// FrontEndDnsOptions for DNS, through the engine's run settings for RDAP.
CServicesBesideWhois ServicesBesideWhois(bool bWhoisOverride, bool bDnsGiven, bool bRdapGiven,
                                         bool bReferralGiven = false, bool bBootstrapGiven = false);

// The pre-check as a front end starts it: on unless the build leaves it out; with a WHOIS
// override (`bWhoisOverride`, or the build's LIRABO_WHOIS_SERVER) only when DNS servers are
// given too (`servers`, `suffixServers` or the build's LIRABO_DNS_SERVER), so that a run sent
// to a loopback WHOIS server never asks the real TLD servers; the zones' own servers are
// looked up only when nothing at all is overridden.
CDnsOptions FrontEndDnsOptions(bool bWhoisOverride, std::vector<DnsServer> servers,
                               std::vector<std::pair<std::u16string, DnsServer>> suffixServers);
// True when this build has the pre-check (LIRABO_DNS_PRECHECK).
bool BuildHasDnsPrecheck();
