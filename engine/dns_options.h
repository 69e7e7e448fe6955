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

// The pre-check as a front end starts it: on unless the build leaves it out; with a WHOIS
// override (`bWhoisOverride`, or the build's LIRABO_WHOIS_SERVER) only when DNS servers are
// given too (`servers`, `suffixServers` or the build's LIRABO_DNS_SERVER), so that a run sent
// to a loopback WHOIS server never asks the real TLD servers; the zones' own servers are
// looked up only when nothing at all is overridden.
CDnsOptions FrontEndDnsOptions(bool bWhoisOverride, std::vector<DnsServer> servers,
                               std::vector<std::pair<std::u16string, DnsServer>> suffixServers);
// True when this build has the pre-check (LIRABO_DNS_PRECHECK).
bool BuildHasDnsPrecheck();
