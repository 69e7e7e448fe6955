#pragma once
// Which WHOIS server a name is sent to: its registry row's, the build's, or one a run gives;
// and the row its replies are read by.

#include <string>
#include <utility>
#include <vector>

#include "net/net_types.h"

struct CRegistryRow;

// The registry server for `name`, chosen by its last label from the suffix table; an empty
// host when no row of the table is its.
WhoisServer SuffixServerFor(const std::u16string& name);
// The server that `name` is sent to: the build's LIRABO_WHOIS_SERVER when that is set,
// otherwise SuffixServerFor(name).
WhoisServer WhoisServerFor(const std::u16string& name);
// True when the build's LIRABO_WHOIS_SERVER sends every name to one server.
bool BuildHasWhoisServer();

// What a run says of WHOIS servers. Reading rule: a suffix's own server (the name's top-level
// domain, ASCII case ignored, as its registry row is found) wins over one server for every
// name, which wins over the build's server and the registry's WHOIS column.
struct CWhoisServerChoice {
  bool m_bAll = false;  // every name without a suffix server of its own to m_all
  WhoisServer m_all;
  std::vector<std::pair<std::u16string, WhoisServer>> m_perSuffix;  // by top-level domain: u".CN"
};
// The server that `name` is sent to in a run that chose `choice`.
WhoisServer WhoisServerFor(const std::u16string& name, const CWhoisServerChoice& choice);

// A name's WHOIS server and the row its replies are read by.
struct CWhoisService {
  WhoisServer m_server;
  const CRegistryRow* m_pRow = nullptr;  // never null once made
};
// The WHOIS service of `name`, whose registry row is `pRow` (nullptr: none), in a run that
// chose `choice`: the row's own server, read by the row, or a server given in place of it (the
// run's, the build's), read by kWhoisOverrideRow. A name of no row (or of a row without a
// WHOIS server) and no server given has a server of no host.
CWhoisService WhoisServiceFor(const std::u16string& name, const CRegistryRow* pRow,
                              const CWhoisServerChoice& choice);

// Parses "HOST[:PORT]" or "[IPV6][:PORT]" (port 43 when not given; the host of "[::1]:43" is
// "::1"). Returns 0, or -1 for an empty host, a port that is not a number in 1..65535, a
// second colon outside brackets ("a:1:2"), or brackets that hold no IPv6 literal.
int ParseWhoisServer(const std::string& text, WhoisServer* pServer);
