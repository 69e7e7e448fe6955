// The application object: start-up, the modal dialog, a clean end with status 0.

#include "app/app.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cli/engine_setup.h"
#include "cli/settings_file.h"
#include "engine/status_texts.h"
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
  m_pSettings = std::make_unique<CEngineSettings>(*m_pEngine);
#ifdef LIRABO_GUI_TEST_BUILD
  // Test builds only: the loopback WHOIS, DNS and RDAP servers and the start page that a GUI
  // test gives, each as the option it stands for: beneath the settings file (a setting of the
  // file of its name in its place) and over a stopped run's journal, as an option given again
  // to lirabo-cli --resume is.
  lirabo::AllowLoopbackOnly();  // and loopback servers alone: a forgotten one fails its test
  const std::pair<const char*, const char*> testServers[] = {
      {"LIRABO_TEST_WHOIS_SERVER", "--server="},
      {"LIRABO_TEST_DNS_SERVER", "--dns-server="},
#ifdef LIRABO_RDAP
      // Without it, a test build sent to one WHOIS server asks no RDAP service.
      {"LIRABO_TEST_RDAP_BASE", "--rdap-base="},
      // A loopback stand-in for IANA's bootstrap file of the RDAP bases.
      {"LIRABO_TEST_RDAP_BOOTSTRAP", "--rdap-bootstrap="},
#endif
      // A loopback stand-in for IANA's WHOIS server, the referral of the TLDs outside the table.
      {"LIRABO_TEST_IANA_WHOIS", "--iana-whois="},
  };
  for (const auto& [variable, option] : testServers) {
    if (const char* pValue = std::getenv(variable))
      m_lstOverrides.push_back(option + std::string(pValue));
  }
  if (const char* pPage = std::getenv("LIRABO_TEST_START_PAGE")) {
    m_strStartPage = wxString::FromUTF8(pPage);
  }
#endif
  return true;
}

int CMyVavedazApp::OnRun() {
  InitInstance();
  return 0;
}

void CMyVavedazApp::InitInstance() {
  RAvIrezuvaVar dialog(*m_pEngine);
  if (!m_strStartPage.empty()) dialog.SetStartPage(m_strStartPage);
  // The settings file (lirabo.conf), read as lirabo-cli reads it, at the start and again at
  // each query; with none, the defaults: each name is first put to its TLD's DNS servers (a
  // delegated name is registered and asked of no WHOIS server), unless the build leaves the
  // pre-check out or sends WHOIS elsewhere.
  dialog.SetSettingsReader([this] {
    const CDialogSettings read = ReadDialogSettings(DefaultSettingsPath(), m_lstOverrides);
    RAvIrezuvaVar::CSettings settings;
    settings.m_lstNotes = read.m_lstNotes;
    if (!read.m_strRefusal.empty()) settings.m_strRefusal = lirabo::Utf16(read.m_strRefusal);
    settings.m_nThreads = read.m_nThreads;
    settings.m_nGiveUpAfter = read.m_nGiveUpAfter;
    settings.m_lstRunOptions = read.m_lstOptions;
    return settings;
  });
  dialog.SetSettingsApplier(
      [this](const std::vector<std::string>& options, int* pGiveUpAfter, std::string* pError) {
        return m_pSettings->PutInForce(options, pGiveUpAfter, pError);
      });
  // A stopped run goes on with the settings its journal records, as lirabo-cli --resume does.
  dialog.SetResumeSettings([this](const std::vector<std::string>& options, int* pGiveUpAfter,
                                  std::string* pError) {
    return m_pSettings->PutInForce(ResumedSettings(options, m_lstOverrides), pGiveUpAfter, pError);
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
