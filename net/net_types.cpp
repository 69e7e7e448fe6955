// The servers of a check as one name: their texts and keys.

#include "net/net_types.h"

namespace {

// The host and port of a WHOIS or DNS server as "HOST:PORT", an IPv6 literal in brackets.
std::string HostPortText(const std::string& host, unsigned short nPort) {
  const bool bIpv6 = host.find(':') != std::string::npos;
  return (bIpv6 ? "[" + host + "]" : host) + ":" + std::to_string(nPort);
}

}  // namespace

const std::string* ServiceId::RdapUrl() const {
  const CRdapUrl* pUrl = std::get_if<CRdapUrl>(&m_server);
  return pUrl ? &pUrl->m_strUrl : nullptr;
}

const std::string& ServiceId::Host() const {
  if (const WhoisServer* pWhois = Whois()) return pWhois->host;
  if (const DnsServer* pDns = Dns()) return pDns->host;
  if (const TopLevelDomain* pTld = std::get_if<TopLevelDomain>(&m_server)) return pTld->m_strName;
  return *RdapUrl();
}

unsigned short ServiceId::Port() const {
  if (const WhoisServer* pWhois = Whois()) return pWhois->port;
  if (const DnsServer* pDns = Dns()) return pDns->port;
  return 0;
}

std::string ServiceId::Text() const { return HasPort() ? HostPortText(Host(), Port()) : Host(); }

std::string ServiceId::Key() const {
  // A line end sorts before every character of a host, a port or a URL, so keys sort as their
  // texts do; the digit after it keeps a WHOIS and a DNS server of one address apart.
  return Text() + '\n' + static_cast<char>('0' + static_cast<int>(Kind()));
}
