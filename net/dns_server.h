#pragma once
// A DNS server as the pre-check and its settings name it.

#include <string>

constexpr unsigned short kDnsPort = 53;  // RFC 1035 4.2

// A DNS server: what the pre-check sends to is an IPv4 or IPv6 literal (a name given by the
// user is resolved once, before the run).
struct DnsServer {
  std::string host;
  unsigned short port = kDnsPort;
};

// Parses "HOST[:PORT]" or "[IPV6][:PORT]" (port 53 when not given). 0, or -1 as
// ParseWhoisServer refuses it.
int ParseDnsServer(const std::string& text, DnsServer* pServer);

// The build's LIRABO_DNS_SERVER (HOST[:PORT]): every DNS query to that one server. False when
// the build names none.
bool BuildDnsServer(DnsServer* pServer);
