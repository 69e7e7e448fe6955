// DNS servers as the settings name them, and the build's own.

#include "net/dns_server.h"

#include "net/whois_servers.h"

int ParseDnsServer(const std::string& text, DnsServer* pServer) {
  WhoisServer parsed;
  if (ParseWhoisServer(text, &parsed) != 0) return -1;
  // A port was given when a colon follows the host ("h:53", "[::1]:53"), not one inside
  // brackets alone ("[::1]").
  const std::size_t nColon = text.rfind(':');
  const bool bPort = nColon != std::string::npos && (text[0] != '[' || text.find(']') < nColon);
  pServer->host = parsed.host;
  pServer->port = bPort ? parsed.port : kDnsPort;
  return 0;
}

bool BuildDnsServer(DnsServer* pServer) {
#ifdef LIRABO_DNS_SERVER
  return LIRABO_DNS_SERVER[0] != '\0' && ParseDnsServer(LIRABO_DNS_SERVER, pServer) == 0;
#else
  (void)pServer;
  return false;
#endif
}
