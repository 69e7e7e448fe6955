// The engine set up as a run's options say.

#include "cli/engine_setup.h"

#include "engine/dns_options.h"
#include "net/rdap_bases.h"
#include "platform/codepage.h"

namespace {

std::u16string Text(const std::string& utf8) { return lirabo::Utf16(utf8); }

std::u16string ServerText(const WhoisServer& server) {
  return Text(server.host +
              (server.port == 43 ? std::string() : ":" + std::to_string(server.port)));
}

}  // namespace

void ApplyRunOptions(CQueryEngine& engine, const CCliOptions& options) {
  if (options.m_bServer) engine.SetWhoisServer(options.m_server);
  if (options.m_bIanaWhois) engine.SetIanaWhois(options.m_ianaWhois);
  for (const auto& [suffix, server] : options.m_lstSuffixServers) {
    engine.SetSuffixServer(suffix, server);
  }
  if (options.m_dRate > 0) engine.CapRate(nullptr, options.m_dRate);
  for (const auto& [suffix, dRate] : options.m_lstSuffixRates) {
    const WhoisServer server = engine.WhoisServerOf(u"X" + suffix);
    engine.CapRate(&server, dRate);
  }
  engine.SetProtocol(options.m_nProtocol);
  if (options.m_bRdapBase) engine.SetRdapBases(options.m_rdapChoice);
  CRdapOptions rdapOptions;
  rdapOptions.m_strCaFile = options.m_strCaFile;
  engine.SetRdapOptions(rdapOptions);
  if (!options.m_strRdapBootstrap.empty()) engine.SetRdapBootstrap(options.m_strRdapBootstrap);
  if (!options.m_bNoDns) {
    // A WHOIS server of one's own, for every name or for a suffix, keeps the run off the
    // registries' DNS servers too, unless DNS servers are given.
    CDnsOptions dns = FrontEndDnsOptions(engine.HasOwnWhoisServers(), options.m_lstDnsServers,
                                         options.m_lstDnsSuffixServers);
    dns.m_dRatePerServer = options.m_nDnsRate;
    engine.SetDnsPrecheck(dns);
  }
}

std::vector<std::u16string> SettingsNotes(const CCliOptions& options) {
  const std::u16string head = u"设置文件：";
  std::vector<std::u16string> notes;
  if (options.m_bServer) notes.push_back(head + u"全部域名使用 " + ServerText(options.m_server));
  for (const auto& [suffix, server] : options.m_lstSuffixServers) {
    notes.push_back(head + suffix + u" 使用 " + ServerText(server));
  }
  if (options.m_bRdapBase) notes.push_back(head + u"RDAP 使用指定的服务地址");
  if (!options.m_strCaFile.empty())
    notes.push_back(head + u"RDAP 信任 " + Text(options.m_strCaFile));
  if (options.m_nProtocol == CheckProtocol::kWhois) notes.push_back(head + u"只用 WHOIS 查询");
  if (options.m_nProtocol == CheckProtocol::kRdap) notes.push_back(head + u"只用 RDAP 查询");
  const bool bOwnServers = options.m_bServer || !options.m_lstSuffixServers.empty();
  if (options.m_bNoDns) {
    notes.push_back(head + u"DNS 预查已关闭");
  } else if (bOwnServers && options.m_lstDnsServers.empty() &&
             options.m_lstDnsSuffixServers.empty()) {
    notes.push_back(head + u"指定了 WHOIS 服务器，DNS 预查已关闭");
  }
  return notes;
}
