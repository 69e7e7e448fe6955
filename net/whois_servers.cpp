// Which WHOIS server answers for a name (the registry table, or the build's server), and the
// phrases of replies that answer nothing.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "net/registry_table.h"
#include "net/whois_check.h"

namespace {

// Replies that answer nothing about the name: a throttle text in place of the record. A reply
// holding one of these phrases is no verdict, and slows the server's gate at once; the name is
// asked again later (any other reply without evidence is no verdict too, net/reply_rule.h).
// Matching rule: ASCII letter case ignored, anywhere in a line of the reply. A row with a host
// is looked for in replies of that server only; a row without one in every reply. A server
// that is not in this table (one given on the command line or by the build, which may stand
// in for any registry) is looked at for every row. Keep each phrase specific: a phrase that a
// real record can hold would turn that record into endless retries.
struct CNoAnswerPhrase {
  const char* pHost;  // the server that sends it; nullptr: any server
  const char* pPhrase;
};
constexpr CNoAnswerPhrase kNoAnswerPhrases[] = {
    {"whois.cnnic.cn", "Queried interval is too short."},
    {"whois.cnnic.cn", "Your access is too fast,please try again later."},
    {"whois.internic.net", "Sorry, the Whois database is currently down."},
    {"whois.verisign-grs.com", "Sorry, the Whois database is currently down."},
    {"ccwhois.verisign-grs.com", "Sorry, the Whois database is currently down."},
    {nullptr, "limit exceeded"},
    {nullptr, "quota exceeded"},
    {nullptr, "try again later"},
    {nullptr, "exceeded the maximum allowable number"},
    {nullptr, "can temporarily not be answered"},
    {nullptr, "number of allowed queries exceeded"},
    {nullptr, "Too many requests"},
    {nullptr, "Too many connections"},
    {nullptr, "Maximum queries per hour"},
    {nullptr, "exceeded your quota"},
    {nullptr, "query quota for"},
    {nullptr, "Please go away for"},
};

constexpr bool PhrasesFit() {
  for (const CNoAnswerPhrase& row : kNoAnswerPhrases) {
    std::size_t n = 0;
    while (row.pPhrase[n] != '\0') ++n;
    if (n == 0 || n > kMaxReplyPhraseBytes) return false;
  }
  return true;
}
static_assert(PhrasesFit(), "a no-answer phrase is empty or longer than kMaxReplyPhraseBytes");

bool IsTableHost(const std::string& host) {
  if (RegistryRowForWhoisHost(host) != nullptr) return true;
  for (const CNoAnswerPhrase& row : kNoAnswerPhrases) {
    if (row.pHost && host == row.pHost) return true;
  }
  return false;
}

char AsciiLowerByte(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLowerByte(c);
  return lower;
}

}  // namespace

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

bool HoldsNoAnswerPhrase(const char* pText, std::size_t nLength, const std::string& host) {
  // Every line of every reply is looked at: the text is put in small letters once and each
  // phrase, put in small letters once per process, is found by the library's search.
  static const std::vector<std::string> kLowerPhrases = [] {
    std::vector<std::string> phrases;
    for (const CNoAnswerPhrase& row : kNoAnswerPhrases) phrases.push_back(LowerAscii(row.pPhrase));
    return phrases;
  }();
  const bool bAllRows = !IsTableHost(host);
  const std::string text = LowerAscii(std::string_view(pText, nLength));
  for (std::size_t i = 0; i < std::size(kNoAnswerPhrases); ++i) {
    const CNoAnswerPhrase& row = kNoAnswerPhrases[i];
    if (row.pHost && !bAllRows && host != row.pHost) continue;
    if (text.find(kLowerPhrases[i]) != std::string::npos) return true;
  }
  return false;
}

bool BuildHasWhoisServer() {
#ifdef LIRABO_WHOIS_SERVER
  return LIRABO_WHOIS_SERVER[0] != '\0';
#else
  return false;
#endif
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

WhoisServer WhoisServerFor(const std::u16string& name, const CWhoisServerChoice& choice) {
  if (const CRegistryRow* pRow = RegistryRowFor(name)) {
    for (const auto& [suffix, server] : choice.m_perSuffix) {
      if (suffix == pRow->m_pSuffix) return server;
    }
  }
  return choice.m_bAll ? choice.m_all : WhoisServerFor(name);
}
