// The dialog program as a process: found by its window class, driven with xdotool (keyboard
// and mouse through the X server), ended by its own ways out, against the loopback server.
// The program under test is a test build of app/ that takes the WHOIS server and the start
// page from the environment (LIRABO_TEST_WHOIS_SERVER, LIRABO_TEST_START_PAGE), and the DNS
// server of the pre-check (LIRABO_TEST_DNS_SERVER).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/run_journal.h"
#include "tests/gui/gui_test_util.h"
#include "tests/support/dns_server.h"
#include "tests/support/test_files.h"
#include "tests/support/whois_server.h"

namespace {

using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::CReplyScript;
using lirabo::test::CTempFolder;
using lirabo::test::ReadFileBytes;
using lirabo::test::ResultFileName;
using lirabo::test::SplitLines;
using lirabo::test::WaitUntil;

// Centres of the controls in client pixels, from their dialog units with the 9-point Song
// font's units of 6 x 13 pixels per 4 x 8 dialog units.
struct CPixel {
  int x;
  int y;
};
constexpr CPixel DluCentre(int nX, int nY, int nWidth, int nHeight) {
  return {(2 * nX + nWidth) * 6 / 8, (2 * nY + nHeight) * 13 / 16};
}
constexpr CPixel kDomainBox = DluCentre(60, 32, 116, 15);
constexpr CPixel kQueryButton = DluCentre(187, 26, 43, 25);
constexpr CPixel kExitButton = DluCentre(248, 62, 43, 25);

// Runs a shell command; its standard output.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pPipe = popen(command.c_str(), "r");
  if (!pPipe) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pPipe)) out += buffer;
  pclose(pPipe);
  return out;
}

// The dialog program as a child process.
class CAppProcess {
 public:
  CAppProcess() = default;
  ~CAppProcess() {
    if (m_nPid > 0 && m_nStatus < 0) {
      kill(m_nPid, SIGKILL);
      waitpid(m_nPid, nullptr, 0);
    }
  }
  CAppProcess(const CAppProcess&) = delete;
  CAppProcess& operator=(const CAppProcess&) = delete;

  // Starts the program in `folder` with `env` added to the test's environment. 0 or -1.
  int Start(const std::string& folder, const std::vector<std::string>& env) {
    // Everything the child needs is made before the fork: the test has threads running, so
    // the child calls nothing but chdir, execve and _exit.
    // An entry of `env` takes the place of the test's own of that name.
    const auto given = [&env](const char* entry) {
      const std::string name(entry, std::strcspn(entry, "="));
      for (const std::string& own : env) {
        if (own.compare(0, name.size() + 1, name + "=") == 0) return true;
      }
      return false;
    };
    std::vector<char*> envp;
    for (char** p = environ; *p; ++p) {
      if (!given(*p)) envp.push_back(*p);
    }
    for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(LIRABO_GUI_TEST_APP), nullptr};
    m_nPid = fork();
    if (m_nPid < 0) return -1;
    if (m_nPid == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      execve(LIRABO_GUI_TEST_APP, argv, envp.data());
      _exit(127);
    }
    return 0;
  }

  bool Ended() {
    if (m_nStatus >= 0) return true;
    int nStatus = 0;
    if (waitpid(m_nPid, &nStatus, WNOHANG) != m_nPid) return false;
    m_nStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
    return true;
  }

  // The exit status once the program has ended; -1 when it has not ended within `nLimitMs`
  // (a guard against a hanging test, not a measure).
  int Wait(int nLimitMs) {
    if (!WaitUntil([this] { return Ended(); }, nLimitMs)) return -1;
    return m_nStatus;
  }

 private:
  pid_t m_nPid = -1;
  int m_nStatus = -1;  // the exit status once known
};

class AppProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_folder.Path().empty());
    ASSERT_FALSE(m_readyFolder.Path().empty());
    ASSERT_TRUE(m_server.IsRunning());
  }

  // Starts the program and waits until its dialog has been initialised and its window is up;
  // false when either did not happen.
  bool StartApp(const std::vector<std::string>& extraEnv = {}) {
    return StartAppAs(&m_app, extraEnv);
  }

  // StartApp for `*pApp`, a process of the program's own.
  bool StartAppAs(CAppProcess* pApp, const std::vector<std::string>& extraEnv) {
    CAppProcess& m_app = *pApp;
    const std::string ready = m_readyFolder.Path() + "/ready";
    std::error_code ec;
    std::filesystem::remove(ready, ec);  // made again by this start
    std::vector<std::string> env = {
        "LIRABO_TEST_WHOIS_SERVER=127.0.0.1:" + std::to_string(m_server.Port()),
        "LIRABO_TEST_START_PAGE=" + m_refusingPort.StartPage(), "LIRABO_TEST_READY_FILE=" + ready};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    if (m_app.Start(m_folder.Path(), env) != 0) return false;
    const auto isReady = [&ready] { return std::filesystem::exists(ready); };
    if (!WaitUntil([&] { return isReady() || m_app.Ended(); }, 15000) || !isReady()) return false;
    // The window is found by its class, as a desktop finds it (xdotool waits for it to show).
    m_strWindow =
        Shell("timeout 15 xdotool search --sync --onlyvisible --class lirabo 2>/dev/null");
    if (m_strWindow.empty()) return false;
    m_strWindow = m_strWindow.substr(0, m_strWindow.find('\n'));
    return true;
  }

  // Moves the pointer to client pixel `at` of the window (so keys typed reach it), clicks
  // when asked.
  void PointAt(CPixel at, bool bClick) {
    std::string command = "xdotool mousemove --window " + m_strWindow + " " + std::to_string(at.x) +
                          " " + std::to_string(at.y);
    if (bClick) command += " click 1";
    Shell(command);
  }

  std::vector<std::string> SavedLines() {
    return SplitLines(ReadFileBytes(m_folder.Path() + "/" + ResultFileName(1)));
  }

  // The server answers as many names as *pAnswerable says (available where `isAvailable`
  // says, registered otherwise) and lets every later one hang, so a stop finds the run waiting
  // with its workers in flight; raising *pAnswerable lets more names through.
  void AnswerAsManyAs(std::shared_ptr<std::atomic<long long>> pAnswerable,
                      std::function<bool(const std::string&)> isAvailable) {
    auto pAnswered = std::make_shared<std::atomic<long long>>(0);
    m_server.SetScriptFor([=](const std::string& request, int) {
      if (pAnswered->fetch_add(1) >= pAnswerable->load()) {
        pAnswered->fetch_sub(1);
        return CReplyScript::NeverReply();
      }
      return CReplyScript::Text(isAvailable(request)
                                    ? CLoopbackWhoisServer::NoMatchReply(request)
                                    : CLoopbackWhoisServer::RegisteredReply(request));
    });
  }

  CTempFolder m_folder;
  CTempFolder m_readyFolder;  // where the program tells that its dialog is ready
  CLoopbackWhoisServer m_server;
  lirabo::test::CRefusingPort m_refusingPort;  // the start page never loads
  CAppProcess m_app;
  std::string m_strWindow;  // the X window id of the dialog
};

TEST_F(AppProcessTest, ExitDuringARunEndsTheProcessWithEveryFoundNameOnDisk) {
  // One check never gets an answer, so the run is still going at exit.
  m_server.SetScriptFor([](const std::string& request, int) {
    if (request == "QARN5.COM") return CReplyScript::NeverReply();
    if (request == "QARN3.COM" || request == "QARN7.COM") {
      return CReplyScript::Text(CLoopbackWhoisServer::NoMatchReply(request));
    }
    return CReplyScript::Text(CLoopbackWhoisServer::RegisteredReply(request));
  });
  ASSERT_TRUE(StartApp());
  PointAt(kDomainBox, true);
  Shell("xdotool type --delay 5 'qarn[1].com'");
  PointAt(kQueryButton, true);
  ASSERT_TRUE(
      WaitUntil([this] { return SavedLines().size() == 2 && m_server.RequestCount() == 10; }));
  EXPECT_FALSE(m_app.Ended());
  PointAt(kExitButton, true);
  EXPECT_EQ(m_app.Wait(10000), 0);  // ended, with a desktop program's success status
  std::vector<std::string> saved = SavedLines();
  EXPECT_EQ(
      std::set<std::string>(saved.begin(), saved.end()),
      (std::set<std::string>{"QARN3.COM          未注册域名", "QARN7.COM          未注册域名"}));
  EXPECT_EQ(saved.size(), 2u);
}

#if LIRABO_DNS_PRECHECK
TEST_F(AppProcessTest, NamesTheDnsServerDelegatesAreNotPutToWhois) {
  // The TLD's DNS (the loopback DNS server) delegates every name but QARN3, QARN5 and QARN7:
  // only those three go to WHOIS, which finds QARN3 and QARN7 available.
  lirabo::test::CLoopbackDnsServer dns(lirabo::test::DnsAnswer::kReferral);
  ASSERT_TRUE(dns.IsRunning());
  dns.SetAnswer("qarn3.com", lirabo::test::DnsAnswer::kNameError);
  dns.SetAnswer("qarn5.com", lirabo::test::DnsAnswer::kServerFailure);
  dns.SetAnswer("qarn7.com", lirabo::test::DnsAnswer::kNameError);
  m_server.ServeAvailableNames({"QARN3.COM", "QARN7.COM"});
  ASSERT_TRUE(StartApp({"LIRABO_TEST_DNS_SERVER=127.0.0.1:" + std::to_string(dns.Port())}));
  PointAt(kDomainBox, true);
  Shell("xdotool type --delay 5 'qarn[1].com'");
  PointAt(kQueryButton, true);
  ASSERT_TRUE(WaitUntil([&] {
    return SavedLines().size() == 2 && m_server.RequestCount() == 3 && dns.QueryCount() == 10;
  }));
  PointAt(kExitButton, true);
  EXPECT_EQ(m_app.Wait(10000), 0);
  std::vector<std::string> requests = m_server.Requests();
  EXPECT_EQ(std::set<std::string>(requests.begin(), requests.end()),
            (std::set<std::string>{"QARN3.COM\r\n", "QARN5.COM\r\n", "QARN7.COM\r\n"}));
  EXPECT_EQ(dns.RecursionQueries(), 0);
  std::vector<std::string> saved = SavedLines();
  EXPECT_EQ(
      std::set<std::string>(saved.begin(), saved.end()),
      (std::set<std::string>{"QARN3.COM          未注册域名", "QARN7.COM          未注册域名"}));
}
#endif

// The settings file of the user (lirabo.conf in the settings folder the program is given): its
// server for the pattern's only suffix takes every name (the test build's server for every
// name gets none), with the DNS pre-check off and WHOIS alone, and its "threads 50" is the
// limit in force: the file's server holds every reply until 50 connections are open at once,
// which the default limit of 20 never reaches.
TEST_F(AppProcessTest, TheSettingsFileSendsTheNamesWhereItSays) {
  CLoopbackWhoisServer fileServer;
  ASSERT_TRUE(fileServer.IsRunning());
  const int nGate = fileServer.NewGateOpenAt(50);
  fileServer.ServeAvailability([](const std::string& name) { return name == "QARN37.COM"; }, 0,
                               nGate);
  CTempFolder config;
  std::filesystem::create_directories(config.Path() + "/lirabo");
  lirabo::test::WriteFileBytes(
      config.Path() + "/lirabo/lirabo.conf",
      "# settings of the test\nserver .COM=127.0.0.1:" + std::to_string(fileServer.Port()) +
          "\nthreads 50\ndns off\nprotocol whois\n");
  ASSERT_TRUE(StartApp({"XDG_CONFIG_HOME=" + config.Path()}));
  PointAt(kDomainBox, true);
  Shell("xdotool type --delay 5 'qarn[1][1].com'");
  PointAt(kQueryButton, true);
  ASSERT_TRUE(
      WaitUntil([&] { return fileServer.RequestCount() == 110 && SavedLines().size() == 1; }));
  PointAt(kExitButton, true);
  EXPECT_EQ(m_app.Wait(10000), 0);
  EXPECT_EQ(m_server.RequestCount(), 0);
  EXPECT_EQ(SavedLines(), std::vector<std::string>{"QARN37.COM          未注册域名"});
}

TEST_F(AppProcessTest, EscapeEndsTheProgramWithStatusZeroAndNothingSaved) {
  ASSERT_TRUE(StartApp());
  PointAt(kDomainBox, false);
  Shell("xdotool key Escape");
  EXPECT_EQ(m_app.Wait(10000), 0);
  EXPECT_TRUE(m_folder.Entries().empty());
  EXPECT_EQ(m_server.Connections(), 0);
}

// The names with their verdicts in the journal of `folder` (its only one); -1 when there is
// none or it cannot be read.
long long JournalVerdicts(const std::string& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().extension() != ".journal") continue;
    CJournalRun run;
    CJournalProgress progress;
    std::string error;
    if (ParseJournal(ReadFileBytes(entry.path().string()), &run, &progress, &error) != 0) {
      return -1;
    }
    return static_cast<long long>(progress.m_nLow + progress.m_done.Count() +
                                  progress.m_mapSaving.size());
  }
  return -1;
}

bool HasJournal(const std::string& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().extension() == ".journal") return true;
  }
  return false;
}

// A run killed (SIGKILL) at five verdict counts and gone on with (继续, answered by the test
// build's LIRABO_TEST_RESUME_ANSWER) each time ends with the results of one run without a stop,
// and each stop asks again at most the names in flight: the limit (3, from the settings file)
// and one more.
TEST_F(AppProcessTest, ARunKilledFiveTimesAndGoneOnWithEndsAsOneRunWould) {
  constexpr int kLimit = 3;
  const long long kStops[] = {12, 30, 47, 71, 96};  // verdicts by each kill
  // Names up to the current stop's count are answered; every later one hangs, so each stop
  // finds the run waiting with its workers in flight.
  auto pAnswerable = std::make_shared<std::atomic<long long>>(kStops[0]);
  const auto isAvailable = [](const std::string& name) {
    return name.size() > 4 && (name[name.size() - 5] == '3' || name[name.size() - 5] == '7');
  };
  AnswerAsManyAs(pAnswerable, isAvailable);
  CTempFolder config;
  std::filesystem::create_directories(config.Path() + "/lirabo");
  lirabo::test::WriteFileBytes(config.Path() + "/lirabo/lirabo.conf",
                               "threads " + std::to_string(kLimit) + "\n");
  const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config.Path(),
                                        "LIRABO_TEST_RESUME_ANSWER=continue"};
  std::vector<std::size_t> rounds;  // the requests of the runs before each start
  for (std::size_t nStop = 0; nStop <= std::size(kStops); ++nStop) {
    rounds.push_back(static_cast<std::size_t>(m_server.RequestCount()));
    auto pApp = std::make_unique<CAppProcess>();  // its end kills it with SIGKILL
    ASSERT_TRUE(StartAppAs(pApp.get(), env)) << "start " << nStop;
    if (nStop == 0) {  // no stopped run yet: the pattern typed and queried
      PointAt(kDomainBox, true);
      Shell("xdotool type --delay 5 'qarn[1][1].com'");
      PointAt(kQueryButton, true);
    }
    if (nStop == std::size(kStops)) {
      // The last run goes to its end, which removes the journal.
      ASSERT_TRUE(WaitUntil([&] { return !HasJournal(m_folder.Path()); }, 30000));
      PointAt(kExitButton, true);
      EXPECT_EQ(pApp->Wait(10000), 0);
      break;
    }
    // Killed once the journal holds the stop's verdicts.
    const long long nVerdicts = kStops[nStop];
    ASSERT_TRUE(WaitUntil([&] { return JournalVerdicts(m_folder.Path()) >= nVerdicts; }, 30000))
        << "stop " << nStop << ": " << JournalVerdicts(m_folder.Path());
    EXPECT_EQ(JournalVerdicts(m_folder.Path()), nVerdicts);
    pApp.reset();  // kill -9, before any more names are answered
    pAnswerable->store(nStop + 1 < std::size(kStops) ? kStops[nStop + 1] : 1000000);
  }
  // Every name asked, none more than once but those in flight at a stop: each start asks
  // again at most the limit and one more of the names asked before it.
  std::map<std::string, int> asked;
  std::vector<int> againAt(rounds.size(), 0);  // by each start, names asked before it
  const std::vector<std::string> requests = m_server.Requests();
  for (std::size_t nRequest = 0; nRequest < requests.size(); ++nRequest) {
    const std::string& request = requests[nRequest];
    // A request line whole (a process killed while it wrote one may leave its start).
    if (request.size() <= 2 || request.compare(request.size() - 2, 2, "\r\n") != 0) continue;
    if (++asked[request.substr(0, request.size() - 2)] == 1) continue;
    const auto round = std::upper_bound(rounds.begin(), rounds.end(), nRequest) - 1;
    ++againAt[static_cast<std::size_t>(round - rounds.begin())];
  }
  EXPECT_EQ(asked.size(), 110u);
  int nAgain = 0;
  for (const auto& [name, nTimes] : asked) nAgain += nTimes - 1;
  EXPECT_LE(nAgain, static_cast<int>(std::size(kStops)) * (kLimit + 1));
  EXPECT_EQ(againAt[0], 0) << "the first run asks each name once";
  for (std::size_t nStart = 1; nStart < againAt.size(); ++nStart) {
    EXPECT_LE(againAt[nStart], kLimit + 1) << "start " << nStart;
  }
  // The results of one run: every available name once, in the files the runs wrote.
  std::multiset<std::string> saved;
  for (int nFile = 1; nFile <= 10; ++nFile) {
    const std::string path = m_folder.Path() + "/" + ResultFileName(nFile);
    if (!std::filesystem::exists(path)) continue;
    for (const std::string& line : SplitLines(ReadFileBytes(path))) saved.insert(line);
  }
  std::multiset<std::string> expected;
  for (const auto& [name, nTimes] : asked) {
    if (isAvailable(name)) expected.insert(name + "          未注册域名");
  }
  EXPECT_EQ(saved, expected);
}

// 继续 goes on with the settings the stopped run's journal records, as lirabo-cli --resume does,
// not with today's settings file, even after a run of the file's: the stopped run sent every
// name to the test build's server; today's file sends the suffix's names to another at a rate
// of its own. The dialog started again with the file refused offers nothing; mended, a run of
// another pattern goes by it; the stopped run's pattern queried then and gone on with asks the
// stopped run's server alone; a new query afterwards goes by the file again.
TEST_F(AppProcessTest, ContinueGoesOnWithTheStoppedRunsSettingsNotTodaysFile) {
  constexpr long long kStop = 40;  // verdicts by the kill
  auto pAnswerable = std::make_shared<std::atomic<long long>>(kStop);
  const auto isAvailable = [](const std::string& name) {
    return name.size() > 4 && name[name.size() - 5] == '3';
  };
  AnswerAsManyAs(pAnswerable, isAvailable);
  CTempFolder config;
  const std::string file = config.Path() + "/lirabo/lirabo.conf";
  std::filesystem::create_directories(config.Path() + "/lirabo");
  lirabo::test::WriteFileBytes(file, "threads 3\n");
  const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config.Path(),
                                        "LIRABO_TEST_RESUME_ANSWER=continue"};
  const auto query = [this](const char* pattern) {
    PointAt(kDomainBox, true);
    Shell(std::string("xdotool key ctrl+a && xdotool type --delay 5 '") + pattern + "'");
    PointAt(kQueryButton, true);
  };
  {
    auto pApp = std::make_unique<CAppProcess>();  // its end kills it with SIGKILL
    ASSERT_TRUE(StartAppAs(pApp.get(), env));
    query("qarn[1][1].com");
    ASSERT_TRUE(WaitUntil([&] { return JournalVerdicts(m_folder.Path()) >= kStop; }, 30000));
  }
  pAnswerable->store(1000000);
  CLoopbackWhoisServer fileServer;
  ASSERT_TRUE(fileServer.IsRunning());
  fileServer.ServeAvailability(isAvailable);
  const std::string fileText =
      "server .COM=127.0.0.1:" + std::to_string(fileServer.Port()) + "\nrate .COM=50\nthreads 5\n";
  lirabo::test::WriteFileBytes(file, fileText + "bogus 1\n");
  ASSERT_TRUE(StartApp(env)) << "ended with " << m_app.Wait(0);
  lirabo::test::WriteFileBytes(file, fileText);
  query("qarn[1].com");
  ASSERT_TRUE(WaitUntil([&] { return fileServer.RequestCount() == 10; }));
  EXPECT_TRUE(HasJournal(m_folder.Path())) << "the stopped run's, not offered while refused";
  query("qarn[1][1].com");  // the stopped run's pattern: offered, and gone on with
  ASSERT_TRUE(WaitUntil([&] { return !HasJournal(m_folder.Path()); }, 30000));
  EXPECT_EQ(fileServer.RequestCount(), 10) << "the stopped run's server alone";
  std::set<std::string> asked;
  for (const std::string& request : m_server.Requests()) {
    if (request.size() > 2 && request.compare(request.size() - 2, 2, "\r\n") == 0) {
      asked.insert(request.substr(0, request.size() - 2));
    }
  }
  EXPECT_EQ(asked.size(), 110u);
  std::multiset<std::string> saved;
  for (int nFile = 1; nFile <= 3; ++nFile) {
    const std::string path = m_folder.Path() + "/" + ResultFileName(nFile);
    for (const std::string& line : SplitLines(ReadFileBytes(path))) saved.insert(line);
  }
  std::multiset<std::string> expected = {"QARN3.COM          未注册域名"};  // the file's run's
  for (const std::string& name : asked) {
    if (isAvailable(name)) expected.insert(name + "          未注册域名");
  }
  EXPECT_EQ(saved, expected);
  // A new query: the file's settings again.
  const int nAsked = m_server.RequestCount();
  query("qarn[1].com");
  ASSERT_TRUE(WaitUntil([&] { return fileServer.RequestCount() == 20; }));
  PointAt(kExitButton, true);
  EXPECT_EQ(m_app.Wait(10000), 0);
  EXPECT_EQ(m_server.RequestCount(), nAsked);
}

}  // namespace
