// Which WHOIS server answers for a name (the registry table, or the build's server).

#include "net/whois_servers.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "net/registry_table.h"
#include "platform/ascii.h"

namespace {

// "PORT": a decimal number in 1..65535 into `*pPort`. 0, or -1.
int ParsePort(const std::string& port, unsigned short* pPort) {
  if (port.empty()) return -1;
  unsigned long nPort = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return -1;
    nPort = nPort * 10 + static_cast<unsigned long>(c - '0');
    if (nPort > 65535) return -1;
  }
  if (nPort < 1) return -1;
  *pPort = static_cast<unsigned short>(nPort);
  return 0;
}

// Splits "[IPV6]" or "[IPV6]:PORT" (RFC 3986) into the address, without its brackets, and the
// text after them. -1 when the brackets do not hold an IPv6 literal's characters.
int SplitBracketed(const std::string& text, std::string* pHost, std::string* pRest) {
  const std::size_t nClose = text.find(']');
  if (text.empty() || text[0] != '[' || nClose == std::string::npos) return -1;
  std::string host = text.substr(1, nClose - 1);
  if (host.find(':') == std::string::npos) return -1;
  for (char c : host) {
    const bool bHex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!bHex && c != ':' && c != '.') return -1;
  }
  *pHost = std::move(host);
  *pRest = text.substr(nClose + 1);
  return 0;
}

// The build's LIRABO_WHOIS_SERVER (checked when the build was configured); null when the build
// names none.
const WhoisServer* BuildServer() {
#ifdef LIRABO_WHOIS_SERVER
  static const WhoisServer kBuildServer = [] {
    WhoisServer server;
    if (ParseWhoisServer(LIRABO_WHOIS_SERVER, &server) != 0) server = WhoisServer{};
    return server;
  }();
  if (!kBuildServer.host.empty()) return &kBuildServer;
#endif
  return nullptr;
}

// The last label of `name` with its dot, ASCII letters in capitals: u".ORG".
std::u16string TopLevelDomainOf(const std::u16string& name) {
  const std::size_t nDot = name.rfind(u'.');
  std::u16string tld = nDot == std::u16string::npos ? u"." + name : name.substr(nDot);
  for (char16_t& c : tld) c = lirabo::AsciiUpper(c);
  return tld;
}

// Where a name of row `pRow` goes without a run's server: the build's server (read by the
// generic rule), else the row's own, read by the row. A name of no row, or of a row without a
// WHOIS server, has a server of no host (and the generic row): it is asked of none.
CWhoisService DefaultServiceFor(const CRegistryRow* pRow) {
  if (const WhoisServer* pBuild = BuildServer()) return CWhoisService{*pBuild, &kWhoisOverrideRow};
  if (pRow == nullptr || pRow->m_pWhoisHost == nullptr) {
    return CWhoisService{WhoisServer{std::string(), kWhoisPort}, &kWhoisOverrideRow};
  }
  return CWhoisService{WhoisServer{pRow->m_pWhoisHost, pRow->m_nWhoisPort}, pRow};
}

}  // namespace

int ParseWhoisServer(const std::string& text, WhoisServer* pServer) {
  if (!pServer) return -1;
  std::string host;
  std::string rest;  // what follows the host: empty, or ":PORT"
  if (!text.empty() && text[0] == '[') {
    if (SplitBracketed(text, &host, &rest) != 0) return -1;
  } else {
    // A second colon outside brackets is neither HOST nor HOST:PORT: refused, never guessed at.
    if (text.find_first_of("[]") != std::string::npos) return -1;
    if (std::count(text.begin(), text.end(), ':') > 1) return -1;
    const std::size_t nColon = text.find(':');
    host = text.substr(0, nColon);
    if (nColon != std::string::npos) rest = text.substr(nColon);
  }
  unsigned short nPort = kWhoisPort;
  if (!rest.empty() && (rest[0] != ':' || ParsePort(rest.substr(1), &nPort) != 0)) return -1;
  if (host.empty()) return -1;
  pServer->host = std::move(host);
  pServer->port = nPort;
  return 0;
}

WhoisServer SuffixServerFor(const std::u16string& name) {
  const CRegistryRow* pRow = RegistryRowFor(name);
  // No row, or a row made at run time for a registry without a WHOIS server: none.
  if (pRow == nullptr || pRow->m_pWhoisHost == nullptr)
    return WhoisServer{std::string(), kWhoisPort};
  return WhoisServer{pRow->m_pWhoisHost, pRow->m_nWhoisPort};
}

bool BuildHasWhoisServer() { return BuildServer() != nullptr; }

WhoisServer WhoisServerFor(const std::u16string& name) {
  return DefaultServiceFor(RegistryRowFor(name)).m_server;
}

CWhoisService WhoisServiceFor(const std::u16string& name, const CRegistryRow* pRow,
                              const CWhoisServerChoice& choice) {
  // A suffix's server is its top-level domain's (every row of the table is one label, and a
  // row made at run time is a top-level domain's), found whether the row is made yet or not.
  const std::u16string tld = TopLevelDomainOf(name);
  for (const auto& [suffix, server] : choice.m_perSuffix) {
    if (suffix == tld) return CWhoisService{server, &kWhoisOverrideRow};
  }
  if (choice.m_bAll) return CWhoisService{choice.m_all, &kWhoisOverrideRow};
  return DefaultServiceFor(pRow);
}

WhoisServer WhoisServerFor(const std::u16string& name, const CWhoisServerChoice& choice) {
  return WhoisServiceFor(name, RegistryRowFor(name), choice).m_server;
}
