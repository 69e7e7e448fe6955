#pragma once
// A DNS server as the pre-check and its settings name it.

#include <string>

#include "net/net_types.h"  // DnsServer, kDnsPort

// Parses "HOST[:PORT]" or "[IPV6][:PORT]" (port 53 when not given). 0, or -1 as
// ParseWhoisServer refuses it.
int ParseDnsServer(const std::string& text, DnsServer* pServer);

// The build's LIRABO_DNS_SERVER (HOST[:PORT]): every DNS query to that one server. False when
// the build names none.
bool BuildDnsServer(DnsServer* pServer);
