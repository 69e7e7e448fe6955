#pragma once
// The name servers of the TLD zones, found at the start of a run through the system's own
// resolver, so that the pre-check can then ask the zones' servers themselves.

#include <string>
#include <vector>

#include "net/dns_precheck.h"

// For each zone of `zones` ("com"): its name servers (an NS query, recursion asked, to the
// resolver) and their IPv4 addresses, port 53, in the order the resolver gave them. A zone
// whose servers cannot be found gets none. Blocking, `nLimitMs` milliseconds at most in all.
// `pResolver`: the resolver to ask instead of the system's (null: the system's).
std::vector<std::vector<DnsServer>> LookUpZoneServers(const std::vector<std::string>& zones,
                                                      int nLimitMs,
                                                      const DnsServer* pResolver = nullptr);
