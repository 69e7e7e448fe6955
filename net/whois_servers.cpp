// Which WHOIS server answers for a name: the registry table by suffix, or the build's server.

#include <cstddef>
#include <string>

#include "net/whois_check.h"
#include "platform/ascii.h"

namespace {

constexpr unsigned short kWhoisPort = 43;  // RFC 3912

struct CSuffixServer {
  const char16_t* pSuffix;  // upper case, with its dot
  const char* pHost;
};

// First match wins, matched against the end of the name, ASCII letter case ignored (names
// from the dialog are upper case, letter placeholders put lower case before the suffix, and
// users expect .cn to go where .CN goes). A suffix not listed goes to kOtherSuffixesHost.
constexpr CSuffixServer kSuffixServers[] = {
    {u".COM", "whois.internic.net"},
    {u".NET", "whois.internic.net"},
    {u".CN", "whois.cnnic.cn"},
    {u".CC", "ccwhois.verisign-grs.com"},
};
constexpr char kOtherSuffixesHost[] = "whois.internic.net";

bool EndsWithIgnoringAsciiCase(const std::u16string& name, const std::u16string& suffix) {
  if (suffix.size() > name.size()) return false;
  const std::size_t nStart = name.size() - suffix.size();
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (lirabo::AsciiUpper(name[nStart + i]) != suffix[i]) return false;
  }
  return true;
}

}  // namespace

int ParseWhoisServer(const std::string& text, WhoisServer* pServer) {
  if (!pServer) return -1;
  const std::size_t nColon = text.rfind(':');
  std::string host = text.substr(0, nColon);
  unsigned long nPort = kWhoisPort;
  if (nColon != std::string::npos) {
    const std::string port = text.substr(nColon + 1);
    if (port.empty()) return -1;
    nPort = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return -1;
      nPort = nPort * 10 + static_cast<unsigned long>(c - '0');
      if (nPort > 65535) return -1;
    }
    if (nPort < 1 || nPort > 65535) return -1;
  }
  if (host.empty()) return -1;
  pServer->host = std::move(host);
  pServer->port = static_cast<unsigned short>(nPort);
  return 0;
}

WhoisServer SuffixServerFor(const std::u16string& name) {
  for (const CSuffixServer& row : kSuffixServers) {
    if (EndsWithIgnoringAsciiCase(name, row.pSuffix)) return WhoisServer{row.pHost, kWhoisPort};
  }
  return WhoisServer{kOtherSuffixesHost, kWhoisPort};
}

WhoisServer WhoisServerFor(const std::u16string& name) {
#ifdef LIRABO_WHOIS_SERVER
  // The build sends every name to one server (checked when the build was configured).
  static const WhoisServer kBuildServer = [] {
    WhoisServer server;
    if (ParseWhoisServer(LIRABO_WHOIS_SERVER, &server) != 0) server = WhoisServer{};
    return server;
  }();
  if (!kBuildServer.host.empty()) return kBuildServer;
#endif
  return SuffixServerFor(name);
}
