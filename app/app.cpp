// The application object: start-up, the modal dialog, a clean end with status 0.

#include "app/app.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_settings.h"
#include "cli/engine_setup.h"
#include "engine/dns_options.h"
#include "engine/status_texts.h"
#include "net/dns_server.h"
#include "net/rdap_bases.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/socket.h"
#include "ui/main_dialog.h"
#include "ui/resources.h"

bool CMyVavedazApp::OnInit() {
  // The code page of the pattern, the WHOIS requests and the results files is the user's
  // character set (GBK under zh_CN.GBK, UTF-8 under most locales): LC_CTYPE comes from the
  // environment before anything asks which set that is. Every other category, LC_NUMERIC
  // among them, stays "C". wxApp::OnInit is not called: the program reads no command line.
  std::setlocale(LC_CTYPE, "");
  // A set that cannot write the status texts (an English Windows' 1252, the plain POSIX
  // locale) gives way to UTF-8 for the pattern and the results files.
  lirabo::ChooseCodeset(AllStatusTexts());
  // A write beyond the file-size limit fails like a full disk rather than killing the process.
  lirabo::IgnoreFileSizeSignal();
  // "宋体" resolves through the alias the program carries, with no change to the system.
  LoadFontAlias();
  SetAppName("lirabo");

  m_pEngine = std::make_unique<CQueryEngine>();
  // The settings file (lirabo.conf), read as lirabo-cli reads it; with none, the defaults:
  // each name is first put to its TLD's DNS servers (a delegated name is registered and asked
  // of no WHOIS server), unless the build leaves the pre-check out or sends WHOIS elsewhere.
  CCliOptions settings;
  std::string refusal;
  if (ReadSettingsOptions(DefaultSettingsPath(), &settings, &refusal) == SettingsRead::kRefused) {
    m_strSettingsRefusal = lirabo::Utf16(refusal);
    settings = CCliOptions();  // nothing of a refused file is used
  }
#ifdef LIRABO_GUI_TEST_BUILD
  // Test builds only: the loopback WHOIS and DNS servers and the start page that a GUI test
  // gives, over what the file says.
  lirabo::AllowLoopbackOnly();  // and loopback servers alone: a forgotten one fails its test
  if (const char* pServer = std::getenv("LIRABO_TEST_WHOIS_SERVER")) {
    settings.m_bServer = ParseWhoisServer(pServer, &settings.m_server) == 0;
    if (settings.m_bServer) m_lstRunOptions.push_back(std::string("--server=") + pServer);
  }
  if (const char* pServer = std::getenv("LIRABO_TEST_DNS_SERVER")) {
    DnsServer server;
    if (ParseDnsServer(pServer, &server) == 0) {
      settings.m_lstDnsServers.push_back(server);
      m_lstRunOptions.push_back(std::string("--dns-server=") + pServer);
    }
  }
#ifdef LIRABO_RDAP
  // Its twin for RDAP: without it, a test build sent to one WHOIS server asks no RDAP service.
  if (const char* pBase = std::getenv("LIRABO_TEST_RDAP_BASE")) {
    settings.m_bRdapBase = AddRdapBaseOverride(pBase, &settings.m_rdapChoice) == 0;
    if (settings.m_bRdapBase) m_lstRunOptions.push_back(std::string("--rdap-base=") + pBase);
  }
  // The bootstrap file of the RDAP bases, the twin of --rdap-bootstrap: a loopback stand-in
  // for IANA's.
  if (const char* pBootstrap = std::getenv("LIRABO_TEST_RDAP_BOOTSTRAP")) {
    settings.m_strRdapBootstrap = pBootstrap;
  }
#endif
  // The referral of the TLDs outside the table, the twin of --iana-whois: a loopback stand-in for
  // IANA's WHOIS server.
  if (const char* pReferral = std::getenv("LIRABO_TEST_IANA_WHOIS")) {
    settings.m_bIanaWhois = ParseWhoisServer(pReferral, &settings.m_ianaWhois) == 0;
  }
  if (const char* pPage = std::getenv("LIRABO_TEST_START_PAGE")) {
    m_strStartPage = wxString::FromUTF8(pPage);
  }
#endif
  ApplyRunOptions(*m_pEngine, settings);
  // What a run's journal records of them: the file's settings as options, the limit apart
  // (the dialog records the one in force).
  for (const std::string& given : settings.m_lstGiven) {
    if (OptionName(given) != "threads") m_lstRunOptions.push_back(given);
  }
  // "threads N" starts the limit at N in place of the default, as a confirm of N would.
  for (const std::string& given : settings.m_lstGiven) {
    if (OptionName(given) != "threads") continue;
    m_pEngine->Confirm(settings.m_nThreads);
    m_nThreads = settings.m_nThreads;
  }
  m_lstSettingsNotes = SettingsNotes(settings);
  // "give-up-after N" gives the dialog a give-up; without it a run waits for ever, as before.
  for (const std::string& given : settings.m_lstGiven) {
    if (OptionName(given) == "give-up-after") m_nGiveUpAfter = settings.m_nGiveUpAfter;
  }
  return true;
}

int CMyVavedazApp::OnRun() {
  InitInstance();
  return 0;
}

void CMyVavedazApp::InitInstance() {
  RAvIrezuvaVar dialog(*m_pEngine);
  if (!m_strStartPage.empty()) dialog.SetStartPage(m_strStartPage);
  dialog.SetSettings(m_lstSettingsNotes, m_strSettingsRefusal, m_nThreads, m_nGiveUpAfter);
  dialog.SetRunOptions(m_lstRunOptions);
  // A stopped run goes on with the settings its journal records, as lirabo-cli --resume does.
  dialog.SetResumeSettings([this](const std::vector<std::string>& options) {
    std::vector<std::string> args = ResumedArguments(options, {"X.COM"}, {});
    args.insert(args.begin(), "lirabo");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    CCliOptions recorded;
    std::string error;
    if (ParseCliOptions(int(argv.size()), argv.data(), &recorded, &error) == 0) {
      ApplyRunOptions(*m_pEngine, recorded);
    }
  });
#ifdef LIRABO_GUI_TEST_BUILD
  // Test builds only: LIRABO_TEST_RESUME_ANSWER=continue|restart answers the question of a
  // stopped run in place of the message box.
  if (const char* pAnswer = std::getenv("LIRABO_TEST_RESUME_ANSWER")) {
    const bool bContinue = std::string(pAnswer) == "continue";
    dialog.SetResumeAsker([bContinue](const std::u16string&) {
      return bContinue ? RAvIrezuvaVar::ResumeAnswer::kContinue
                       : RAvIrezuvaVar::ResumeAnswer::kRestart;
    });
  }
#endif
  SetTopWindow(&dialog);
#ifdef LIRABO_GUI_TEST_BUILD
  // Test builds only: the file LIRABO_TEST_READY_FILE is made once the dialog's modal loop
  // turns, its initialisation done, so that a test drives it only from then on.
  if (const char* pReady = std::getenv("LIRABO_TEST_READY_FILE")) {
    CallAfter([path = std::string(pReady)] {
      if (std::FILE* pFile = std::fopen(path.c_str(), "w")) std::fclose(pFile);
    });
  }
#endif
  dialog.ShowModal();
  // Every way out has run the engine's shutdown; the dialog is destroyed here.
}

int CMyVavedazApp::OnExit() {
  if (m_pEngine) m_pEngine->Shutdown();
  m_pEngine.reset();
  return wxApp::OnExit();
}
