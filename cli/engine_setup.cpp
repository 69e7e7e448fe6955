// The engine set up as a run's options say.

#include "cli/engine_setup.h"

#include <algorithm>

#include "cli/cli_settings.h"
#include "engine/dns_options.h"
#include "net/rdap_bases.h"
#include "platform/codepage.h"

namespace {

// Brings options from a settings file or a journal to the engine through one parser, so the same
// rules judge them all. For the dialog, ReadDialogSettings merges the file with the front end's
// own options into a list of option texts; ResumedSettings makes such a list from a stopped run.
// PutInForce parses the list again, resets the engine and has ApplyRunOptions set it up. The reset
// has to come first, because ApplyRunOptions leaves alone much of what is not given.
std::u16string Text(const std::string& utf8) { return lirabo::Utf16(utf8); }

// Port 43 is left out as the usual one: port 43 gives "whois.example.cn", port 4343 gives
// "whois.example.cn:4343".
std::u16string ServerText(const WhoisServer& server) {
  return Text(server.host +
              (server.port == 43 ? std::string() : ":" + std::to_string(server.port)));
}

// `options` as a run's of one name: the parser judges a run's options only beside a pattern.
int ParseRunOptions(const std::vector<std::string>& options, CCliOptions* pOptions,
                    std::string* pError) {
  // The pointers in argv borrow the text of `options`, which must stay unchanged until the parser
  // returns.
  std::vector<const char*> argv = {"lirabo"};
  for (const std::string& option : options) argv.push_back(option.c_str());
  argv.push_back("--");
  argv.push_back(kSettingsPattern);
  return ParseCliOptions(static_cast<int>(argv.size()), argv.data(), pOptions, pError);
}

// The settings file at `path`: 0 with its settings (none when there is no file), or -1 with
// why it is refused.
int ReadFileSettings(const std::string& path, std::vector<CFileSetting>* pSettings,
                     std::string* pError) {
  const SettingsRead nRead = ReadSettingsFile(path, pSettings, pError);
  // Settings that were read but fail CheckFileSettings fall through to the clearing below, so a
  // refused file leaves none of its settings behind.
  if (nRead == SettingsRead::kRead && CheckFileSettings(*pSettings, path, pError) == 0) return 0;
  if (nRead == SettingsRead::kMissing) return 0;
  pSettings->clear();
  return -1;
}

}  // namespace

// Servers, rates and bases are set only when given, so an engine that was set up before keeps its
// older ones unless it is reset first.
void ApplyRunOptions(CQueryEngine& engine, const CCliOptions& options) {
  if (options.m_bServer) engine.SetWhoisServer(options.m_server);
  if (options.m_bIanaWhois) engine.SetIanaWhois(options.m_ianaWhois);
  for (const auto& [suffix, server] : options.m_lstSuffixServers) {
    engine.SetSuffixServer(suffix, server);
  }
  if (options.m_dRate > 0) engine.CapRate(nullptr, options.m_dRate);
  for (const auto& [suffix, dRate] : options.m_lstSuffixRates) engine.CapSuffixRate(suffix, dRate);
  engine.SetProtocol(options.m_nProtocol);
  if (options.m_bRdapBase) engine.SetRdapBases(options.m_rdapChoice);
  CRdapOptions rdapOptions;
  rdapOptions.m_strCaFile = options.m_strCaFile;
  engine.SetRdapOptions(rdapOptions);
  if (!options.m_strRdapBootstrap.empty()) engine.SetRdapBootstrap(options.m_strRdapBootstrap);
  // This has to follow the WHOIS setters above: HasOwnWhoisServers asks the engine what they have
  // put there.
  if (!options.m_bNoDns) {
    // A WHOIS server of one's own, for every name or for a suffix, keeps the run off the
    // registries' DNS servers too, unless DNS servers are given.
    CDnsOptions dns = FrontEndDnsOptions(engine.HasOwnWhoisServers(), options.m_lstDnsServers,
                                         options.m_lstDnsSuffixServers);
    dns.m_dRatePerServer = options.m_nDnsRate;
    engine.SetDnsPrecheck(dns);
  }
}

// The lines come in the order of the checks below, whatever order the options were given in.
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
  // At most one DNS line comes out: the option that turns the pre-check off is told first, and the
  // effect of an own WHOIS server only without it.
  if (options.m_bNoDns) {
    notes.push_back(head + u"DNS 预查已关闭");
  } else if (bOwnServers && options.m_lstDnsServers.empty() &&
             options.m_lstDnsSuffixServers.empty()) {
    notes.push_back(head + u"指定了 WHOIS 服务器，DNS 预查已关闭");
  }
  return notes;
}

// A refusal does not end the work: the first reason is kept in m_strRefusal, and the settings fall
// back to `beneath`, or to the defaults when that is refused too.
CDialogSettings ReadDialogSettings(const std::string& path,
                                   const std::vector<std::string>& beneath) {
  CDialogSettings read;
  std::vector<CFileSetting> settings;
  std::string error;
  if (ReadFileSettings(path, &settings, &error) != 0) read.m_strRefusal = error;
  // The file's settings, then those of the front end's own that it leaves alone.
  std::vector<std::string> args;
  for (const CFileSetting& setting : settings) args.push_back(setting.Argument());
  for (const std::string& option : beneath) {
    const std::string name = OptionName(option);
    const auto replaces = [&name](const CFileSetting& setting) {
      const std::string own = OptionName(setting.Argument());
      // The pre-check off takes the place of its servers and rate.
      return own == name || (own == "no-dns" && name.rfind("dns-", 0) == 0);
    };
    if (std::none_of(settings.begin(), settings.end(), replaces)) args.push_back(option);
  }
  CCliOptions options;
  if (ParseRunOptions(args, &options, &error) != 0) {
    // An earlier refusal, which tells more about the file, is not overwritten by this one.
    if (read.m_strRefusal.empty()) read.m_strRefusal = path + ": " + error;
    // A fresh object, since the refused parse may have filled part of the old one.
    options = CCliOptions();
    if (ParseRunOptions(beneath, &options, &error) != 0) options = CCliOptions();
  }
  for (const std::string& option : options.m_lstGiven) {
    const std::string name = OptionName(option);
    // The limit is handed over as a number only and stays out of m_lstOptions. give-up-after goes
    // both ways, because PutInForce reads it from the list again.
    if (name == "threads") {
      read.m_nThreads = options.m_nThreads;
      continue;
    }
    if (name == "give-up-after") read.m_nGiveUpAfter = options.m_nGiveUpAfter;
    read.m_lstOptions.push_back(option);
  }
  // A refused file gets no notes, even when `beneath` names a server.
  if (read.m_strRefusal.empty()) read.m_lstNotes = SettingsNotes(options);
  return read;
}

std::vector<std::string> ResumedSettings(const std::vector<std::string>& recorded,
                                         const std::vector<std::string>& again) {
  // No patterns are passed, so a closing "--" has nothing after it; ParseRunOptions adds its own
  // together with a pattern.
  std::vector<std::string> options = ResumedArguments(recorded, {}, again);
  if (!options.empty() && options.back() == "--") options.pop_back();  // no operand follows
  return options;
}

int CEngineSettings::PutInForce(const std::vector<std::string>& options, int* pGiveUpAfter,
                                std::string* pError) {
  CCliOptions parsed;
  // Parsed before anything is touched, so a refusal leaves the engine and m_lstInForce as they
  // were.
  if (ParseRunOptions(options, &parsed, pError) != 0) return -1;
  *pGiveUpAfter = 0;
  // Done ahead of the early return, so the caller gets the give-up time of an unchanged set too.
  for (const std::string& option : parsed.m_lstGiven) {
    if (OptionName(option) == "give-up-after") *pGiveUpAfter = parsed.m_nGiveUpAfter;
  }
  // m_bPut tells a first, empty set from the empty list that m_lstInForce starts with; without it
  // that set would be skipped and the engine not reset. The same options in another order count as
  // a new set.
  if (m_bPut && options == m_lstInForce) return 0;
  m_engine.ResetRunSettings();
  ApplyRunOptions(m_engine, parsed);
  m_bPut = true;
  m_lstInForce = options;
  return 0;
}
