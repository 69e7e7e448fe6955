// The services of a name and their sources, for lirabo-cli --explain.

#include "engine/explain.h"

#include "engine/dns_options.h"
#include "engine/run.h"
#include "engine/tld_rows.h"
#include "net/iana_referral.h"
#include "net/registry_table.h"
#include "platform/ascii.h"
#include "platform/user_folders.h"

namespace {

// An IPv6 address holds colons of its own, so it goes in brackets to keep the port apart: host
// "::1" with port 43 gives "[::1]:43", while a host name gets no brackets.
std::string HostPort(const WhoisServer& server) {
  const bool bIPv6 = server.host.find(':') != std::string::npos;
  return (bIPv6 ? "[" + server.host + "]" : server.host) + ":" + std::to_string(server.port);
}

// The match is exact and in capitals: a top-level domain "com" is turned into ".COM" before it is
// compared, so a key written without the dot or in small letters is not found.
bool HasSuffixServer(const std::u16string& asked, const CRunSettings& settings) {
  std::string tld = "." + TopLevelDomainOfAscii(std::string(asked.begin(), asked.end()));
  for (char& c : tld) c = static_cast<char>(lirabo::AsciiUpper(static_cast<char16_t>(c)));
  for (const auto& [suffix, server] : settings.m_suffixServers) {
    if (std::string(suffix.begin(), suffix.end()) == tld) return true;
  }
  return false;
}

// Where the WHOIS server of a TLD outside the table is, as far as the cache knows.
CExplainedService Referred(const std::u16string& asked, const CRunSettings& settings) {
  const bool bOwnWhois = HasOwnWhoisServers(settings) || BuildHasWhoisServer();
  if (!ServicesBesideWhois(bOwnWhois, false, false, settings.m_bIanaWhoisGiven).m_bReferral) {
    return {"WHOIS", "none", "the run's own WHOIS servers turn the referral off"};
  }
  const WhoisServer iana{kIanaWhoisHost, kWhoisPort};
  // Used only when the settings carry no referral of their own; it lives to the end of the
  // function, so the reference below stays valid.
  CIanaReferral own(iana, ReferralCachePath(iana, lirabo::UserCacheFolder()));
  const CIanaReferral& referral = settings.m_pReferral ? *settings.m_pReferral : own;
  const std::string from = HostPort(referral.Server());
  ReferralResult nResult = ReferralResult::kNoAnswer;
  std::string host;
  const std::string tld = TopLevelDomainOfAscii(std::string(asked.begin(), asked.end()));
  // False means the cache holds no answer for this domain, and then neither `nResult` nor `host`
  // may be read.
  if (!const_cast<CIanaReferral&>(referral).Cached(tld, CTldRows::SystemSeconds(), &nResult,
                                                   &host)) {
    return {"WHOIS", "not looked up", "asked of " + from + " when a run first needs it"};
  }
  // A cached "none" is an answer in itself, unlike the missing entry above: the referral was asked
  // and named no server.
  if (nResult == ReferralResult::kNone) {
    return {"WHOIS", "none", "the referral of " + from + " names none (cache)"};
  }
  // The cached answer is a host alone, so the WHOIS port is written out here.
  return {"WHOIS", host + ":43", "referral of " + from + " (cache)"};
}

// `services` already holds the server chosen; the tests only find out which source it came from.
// The first that fits wins, so a name with both a suffix server and a fixed server reads "override
// (SUFFIX=)". The referral comes last, when nothing else names a server.
CExplainedService WhoisOf(const std::u16string& asked, const CRunSettings& settings,
                          const CNameServices& services, bool bTable) {
  if (services.m_nProtocol == CheckProtocol::kRdap) {
    return {"WHOIS", "not asked", "--protocol rdap"};
  }
  const std::string server = HostPort(services.m_whois);
  if (HasSuffixServer(asked, settings)) return {"WHOIS", server, "override (SUFFIX=)"};
  if (settings.m_fixedServer) return {"WHOIS", server, "override"};
  if (BuildHasWhoisServer()) return {"WHOIS", server, "the build's LIRABO_WHOIS_SERVER"};
  if (bTable) return {"WHOIS", server, "table"};
  return Referred(asked, settings);
}

// A base already found is reported with its source. Otherwise the tests give the first reason that
// applies, so their order decides the text: the protocol comes before what the table says.
CExplainedService RdapOf(const CRunSettings& settings, const CNameServices& services, bool bTable) {
  if (services.m_bRdap) {
    return {"RDAP", services.m_rdap.m_strUrl,
            settings.m_bRdapChoiceGiven ? "override" : (bTable ? "table" : "bootstrap")};
  }
  if (settings.m_nProtocol == CheckProtocol::kWhois)
    return {"RDAP", "not asked", "--protocol whois"};
  // A table row settles the matter: without a base in it, the bootstrap file is not mentioned as a
  // further source.
  if (bTable) return {"RDAP", "none", "the registry has no RDAP service"};
  if (HasOwnWhoisServers(settings) && !settings.m_bRdapChoiceGiven &&
      !settings.m_bRdapBootstrapGiven) {
    return {"RDAP", "none", "the run's own WHOIS servers turn RDAP off"};
  }
  return {"RDAP", "not looked up", "the bootstrap file, when a run first needs it"};
}

// `pRow` may be null, but not when `bTable` is true, so `bTable` must be tested before `pRow` is
// read.
CExplainedService DnsOf(const CRunSettings& settings, const CRegistryRow* pRow, bool bTable) {
  const CDnsOptions& dns = settings.m_dns;
  if (!dns.m_bOn) return {"DNS", "none", "the pre-check is off"};
  if (!dns.m_servers.empty() || !dns.m_suffixServers.empty()) {
    std::string servers;
    for (const DnsServer& server : dns.m_servers) {
      // HostPort takes a WhoisServer, so the DNS server's host and port are put into one just for
      // the formatting; entries are joined by ", ".
      servers += (servers.empty() ? "" : ", ") + HostPort(WhoisServer{server.host, server.port});
    }
    // The list is empty here only when servers were given for suffixes alone.
    return {"DNS", servers.empty() ? "the servers given for its suffix" : servers, "override"};
  }
  if (bTable && pRow->m_pDnsZone && dns.m_bLookUpZones) {
    return {"DNS", std::string("the name servers of the zone ") + pRow->m_pDnsZone,
            "table, looked up when a run starts"};
  }
  return {"DNS", "none", "no zone servers are known for its top-level domain"};
}

}  // namespace

std::vector<CExplainedService> ExplainServices(const std::u16string& asked,
                                               const CRunSettings& settings,
                                               const CWhoisServerChoice& whois,
                                               const CRdapBaseChoice& rdap) {
  const CRegistryRow* pRow = RegistryRowFor(asked);
  // A row can exist without being one of the table's; its index is then negative and its services
  // are not reported as coming from the table.
  const bool bTable = pRow != nullptr && RegistryTableIndex(pRow) >= 0;
  const CNameServices services = NameServicesFor(asked, whois, rdap, settings.m_nProtocol,
                                                 settings.m_nProtocol != CheckProtocol::kWhois);
  // The result has three entries in a fixed order, WHOIS, RDAP, DNS, even when a service is not
  // used.
  return {WhoisOf(asked, settings, services, bTable), RdapOf(settings, services, bTable),
          DnsOf(settings, pRow, bTable)};
}
