// Whole runs against the loopback WHOIS server: every name once, the throttle, a limit changed
// during a run, a restart, rejected patterns, a name that never gets an answer, shutdown.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <new>
#include <semaphore>
#include <set>
#include <system_error>
#include <thread>

#include "engine/query_engine.h"
#include "engine/result_files.h"
#include "platform/codepage.h"
#include "platform/idna.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "tests/engine/engine_test_util.h"
#include "tests/support/pattern_model.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_files.h"
#include "tests/support/wait_until.h"
#include "tests/support/whois_server.h"
#if LIRABO_DNS_PRECHECK && !defined(_WIN32)
#include "tests/support/dns_server.h"
#endif

using lirabo::Utf16;
using lirabo::Utf8;
using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::CRecordingSurface;
using lirabo::test::CReplyScript;
#ifndef _WIN32
using lirabo::test::CSmallDisk;
#endif
using lirabo::test::CTempFolder;
using lirabo::test::ReadFileBytes;
using lirabo::test::ReadResultLines;
using lirabo::test::WaitUntil;

namespace {

// Every name of `pattern`, in the enumerator's order, from the tests' own model of it (not
// from the enumerator the engine runs, so a fault there cannot hide in the expectation).
std::vector<std::string> NamesOf(const std::string& pattern) {
  std::vector<std::string> names = lirabo::test::ModelNames(pattern);
  EXPECT_FALSE(names.empty()) << pattern;
  return names;
}

// The fixed rule of the tests' server: about a third of all names are available.
bool IsAvailable(const std::string& name) { return std::hash<std::string>()(name) % 3 == 0; }

std::string VerdictLine(const std::string& name) {
  return name + (IsAvailable(name) ? "          未注册域名" : "          已注册域名");
}

std::string AvailableLine(const std::string& name) { return name + "          未注册域名"; }

bool IsCompletion(const std::u16string& text) { return text == kCompletionText; }

class EngineRun : public ::testing::Test {
 protected:
  // Points `engine` at the test's server and `folder`, with UTF-8 results files.
  void Prepare(CQueryEngine& engine, const CTempFolder& folder) {
    engine.SetWhoisServer(WhoisServer{CLoopbackWhoisServer::Host(), m_server.Port()});
    engine.SetResultFolder(folder.Path());
    engine.SetCodeset("UTF-8");
  }

  void SetUp() override {
    ASSERT_TRUE(m_server.IsRunning());
    Prepare(m_engine, m_folder);
  }
  void TearDown() override {
    m_engine.Shutdown();
    m_server.Stop();
  }

  // Replies after `nLatencyMs`, and only once `nGate` is open when it is not -1.
  void Serve(int nLatencyMs, int nGate = -1) {
    m_server.ServeAvailability(IsAvailable, nLatencyMs, nGate);
  }

  // Drawn texts as UTF-8, in order.
  std::vector<std::string> Drawn() const {
    std::vector<std::string> texts;
    for (const auto& text : m_surface.Texts()) texts.push_back(Utf8(text));
    return texts;
  }
  // How many times each request line (without CR LF) reached the server.
  std::map<std::string, int> RequestCounts() const {
    std::map<std::string, int> counts;
    for (const std::string& request : m_server.Requests()) {
      EXPECT_GE(request.size(), 2u);
      EXPECT_EQ(request.substr(request.size() - 2), "\r\n") << request;
      ++counts[request.substr(0, request.size() - 2)];
    }
    return counts;
  }
  std::string ResultFile(int nNumber) const {
    return ResultFileName(m_folder.Path(), "UTF-8", nNumber);
  }

  CLoopbackWhoisServer m_server;
  CTempFolder m_folder;
  CRecordingSurface m_surface;
  CQueryEngine m_engine{&m_surface};
};

TEST_F(EngineRun, EveryNameOnceEveryAvailableNameSavedOnceCompletionLast) {
  struct {
    const char* pattern;
    int nLimit;
    int nLatencyMs;
  } const cases[] = {
      {"QARN[1].COM", 20, 0},
      {"Q[1][1].NET", 5, 2},
      {"QARN.CC", 20, 0},
      {"AB[2]CD.CN", 1, 0},
  };
  for (const auto& c : cases) {
    // Each row starts a fresh engine on a fresh folder, as a new start of the program would.
    CTempFolder folder;
    CRecordingSurface surface;
    CQueryEngine engine(&surface);
    Prepare(engine, folder);
    engine.Confirm(c.nLimit);
    m_server.ResetCounts();
    Serve(c.nLatencyMs);

    const std::vector<std::string> names = NamesOf(c.pattern);
    EXPECT_EQ(engine.Query(Utf16(c.pattern)), CQueryEngine::kQueryStarted) << c.pattern;
    EXPECT_EQ(engine.WaitForRun(), RunResult::kCompleted) << c.pattern;

    std::map<std::string, int> requests;
    for (const std::string& request : m_server.Requests()) ++requests[request];
    std::multiset<std::string> drawn;
    for (const auto& text : surface.Texts()) drawn.insert(Utf8(text));
    std::multiset<std::string> expectedDrawn;
    std::multiset<std::string> expectedSaved;
    for (const std::string& name : names) {
      EXPECT_EQ(requests[name + "\r\n"], 1) << c.pattern << ": " << name;
      expectedDrawn.insert(VerdictLine(name));
      if (IsAvailable(name)) expectedSaved.insert(AvailableLine(name));
    }
    EXPECT_EQ(requests.size(), names.size()) << c.pattern;
    expectedDrawn.insert(Utf8(kCompletionText));
    EXPECT_EQ(drawn, expectedDrawn) << c.pattern;
    ASSERT_FALSE(surface.Texts().empty());
    EXPECT_TRUE(IsCompletion(surface.Texts().back())) << c.pattern;
    EXPECT_EQ(surface.Kinds().back(), StatusKind::kCompletion) << c.pattern;

    const std::vector<std::string> saved =
        ReadResultLines(ResultFileName(folder.Path(), "UTF-8", expectedSaved.empty() ? 0 : 1));
    EXPECT_EQ(std::multiset<std::string>(saved.begin(), saved.end()), expectedSaved) << c.pattern;
    EXPECT_EQ(engine.Snapshot().m_nInFlight, 0) << c.pattern;
    engine.Shutdown();
  }
}

TEST_F(EngineRun, ThrottleRepliesAreAskedAgainNeverShownOrSavedAsRegistered) {
  // Like a registry asked too fast: the first request of every name gets CNNIC's throttle
  // text, the second its record. Before, each throttled name was shown registered and lost.
  lirabo::CMutex mutex;
  std::map<std::string, int> asked;  // guarded by mutex
  m_server.SetScriptFor([&](const std::string& name, int) {
    int nTimes = 0;
    {
      lirabo::CMutexLock lock(mutex);
      nTimes = ++asked[name];
    }
    if (nTimes == 1) return CReplyScript::Text("Queried interval is too short.\n");
    return CReplyScript::Text(IsAvailable(name) ? CLoopbackWhoisServer::NoMatchReply(name)
                                                : CLoopbackWhoisServer::RegisteredReply(name));
  });
  const std::vector<std::string> names = NamesOf("QARN[1].CN");
  m_engine.StartRun(u"QARN[1].CN");
  EXPECT_EQ(m_engine.WaitForRun(), RunResult::kCompleted);

  // The user is told once that the server throttles: the whole text as a status line, the
  // server with its port, which is not 43.
  std::multiset<std::string> expectedDrawn{
      Utf8(kCompletionText), std::string(CLoopbackWhoisServer::Host()) + ":" +
                                 std::to_string(m_server.Port()) + " 限制查询频率，已减速  "};
  std::multiset<std::string> expectedSaved;
  for (const std::string& name : names) {
    expectedDrawn.insert(VerdictLine(name));
    if (IsAvailable(name)) expectedSaved.insert(AvailableLine(name));
  }
  const std::vector<std::string> drawn = Drawn();
  EXPECT_EQ(std::multiset<std::string>(drawn.begin(), drawn.end()), expectedDrawn);
  const std::vector<std::string> saved = ReadResultLines(ResultFile(1));
  EXPECT_EQ(std::multiset<std::string>(saved.begin(), saved.end()), expectedSaved);
  for (const auto& [name, nCount] : RequestCounts()) EXPECT_EQ(nCount, 2) << name;
  EXPECT_EQ(m_engine.Snapshot().m_nNoVerdict, names.size());
}

TEST_F(EngineRun, ConnectionsReachButNeverExceedLimitPlusOne) {
  struct {
    const char* pattern;
    int nLimit;
  } const cases[] = {{"QARN[1].COM", 1}, {"QARN[1].COM", 4}, {"Q[1][1].COM", 20}};
  for (const auto& c : cases) {
    m_server.ResetCounts();
    // Every reply waits until limit + 1 connections are open at once, so the peak is reached
    // however slowly the workers start; after that the replies overlap for 20 ms each.
    Serve(20, m_server.NewGateOpenAt(c.nLimit + 1));
    m_engine.Confirm(c.nLimit);
    m_engine.StartRun(Utf16(c.pattern));
    EXPECT_EQ(m_engine.WaitForRun(), RunResult::kCompleted) << c.pattern << " limit " << c.nLimit;
    EXPECT_EQ(m_server.PeakConnections(), c.nLimit + 1) << c.pattern << " limit " << c.nLimit;
    EXPECT_EQ(m_server.RequestCount(), static_cast<int>(NamesOf(c.pattern).size()));
  }
}

TEST_F(EngineRun, LimitConfirmedDuringARunTakesEffect) {
  // Replies wait until as many connections are open as the limit in force allows: 2, then 7.
  Serve(30, m_server.NewGateOpenAt(2));
  m_engine.Confirm(1);
  m_engine.StartRun(u"Q[1][1].COM");  // 110 names
  ASSERT_TRUE(m_server.WaitForConnections(6));
  EXPECT_EQ(m_server.PeakConnections(), 2);
  Serve(30, m_server.NewGateOpenAt(7));
  m_server.ResetCounts();
  m_engine.Confirm(6);
  EXPECT_EQ(m_engine.WaitForRun(), RunResult::kCompleted);
  EXPECT_EQ(m_server.PeakConnections(), 7);
}

TEST_F(EngineRun, RestartInTheMiddleOfARun) {
  Serve(40);
  m_engine.Confirm(3);
  m_engine.StartRun(u"QA[1][1].COM");  // 110 names, far more than the restart lets through
  ASSERT_TRUE(m_server.WaitForConnections(8));
  EXPECT_EQ(m_engine.Snapshot().m_strTotal, "110");

  m_engine.StartRun(u"QB[1].COM");
  EXPECT_EQ(m_engine.Snapshot().m_strTotal, "10") << "the snapshot is of the new run";
  EXPECT_EQ(m_engine.WaitForRun(), RunResult::kCompleted);
  // Workers of the first run still finish; they count themselves out of their own run, so
  // the new run completed with its own count at 0 while they may still be in flight.
  EXPECT_EQ(m_engine.Snapshot().m_nInFlight, 0);
  ASSERT_TRUE(WaitUntil([&] { return m_engine.Snapshot().m_nAllInFlight == 0; }));

  const std::map<std::string, int> requests = RequestCounts();
  const std::vector<std::string> drawn = Drawn();
  std::map<std::string, int> drawnCounts;
  for (const std::string& text : drawn) ++drawnCounts[text];
  // Every name of the first run that was handed out was reported once; the rest never went out.
  int nFirstRun = 0;
  for (const auto& [name, nCount] : requests) {
    EXPECT_EQ(nCount, 1) << name;
    EXPECT_EQ(drawnCounts[VerdictLine(name)], 1) << name;
    if (name.rfind("QA", 0) == 0) ++nFirstRun;
  }
  EXPECT_GE(nFirstRun, 8);
  EXPECT_LT(nFirstRun, 110);
  // The second run: every name once, and its own completion line after all its verdicts.
  const std::vector<std::string> second = NamesOf("QB[1].COM");
  for (const std::string& name : second) EXPECT_EQ(requests.count(name), 1u) << name;
  EXPECT_EQ(drawnCounts[Utf8(kCompletionText)], 1);
  const auto completion = std::find(drawn.begin(), drawn.end(), Utf8(kCompletionText));
  for (const std::string& name : second) {
    EXPECT_LT(std::find(drawn.begin(), drawn.end(), VerdictLine(name)), completion) << name;
  }
  EXPECT_EQ(static_cast<int>(drawn.size()), nFirstRun + 10 + 1);

  // Both runs' available names in the same file, each once.
  std::multiset<std::string> expectedSaved;
  for (const auto& [name, nCount] : requests) {
    if (IsAvailable(name)) expectedSaved.insert(AvailableLine(name));
  }
  const std::vector<std::string> saved = ReadResultLines(ResultFile(1));
  EXPECT_EQ(std::multiset<std::string>(saved.begin(), saved.end()), expectedSaved);
}

TEST_F(EngineRun, RejectedPatternShowsTheErrorLineAndItsReason) {
  struct {
    std::u16string pattern;
  } const cases[] = {
      {u"QARN[0].COM"},
      {u"QARN[1.COM"},
      {Utf16(std::string(96, 'A') + ".COM")},  // 100 bytes
      {u"QA\r\nRN[1].COM"},
      {u"QARN\x1f[1].COM"},
      // Fixed text that no placeholder can make into a host name.
      {u"-[1].COM"},
      {u"A_[1].COM"},
      {u"[4].CN"},  // the placeholder stands for nothing: an empty label
      {std::u16string(u"A") + char16_t(0xD800) + u"[1].COM"},  // no UTF-8 form
  };
  Serve(0);
  for (const auto& c : cases) {
    CTempFolder folder;
    CRecordingSurface surface;
    CQueryEngine engine(&surface);
    Prepare(engine, folder);
    m_server.ResetCounts();
    EXPECT_EQ(engine.Query(c.pattern), CQueryEngine::kQueryStarted) << Utf8(c.pattern);
    EXPECT_EQ(engine.WaitForRun(), RunResult::kRejected) << Utf8(c.pattern);
    // The error line, then why, in Chinese as the notices are by default: nothing else.
    const std::vector<std::u16string> texts = surface.Texts();
    ASSERT_EQ(texts.size(), 2u) << Utf8(c.pattern);
    EXPECT_EQ(texts[0], kInputErrorText) << Utf8(c.pattern);
    EXPECT_EQ(texts[1].rfind(u"原因：", 0), 0u) << Utf8(texts[1]);
    EXPECT_EQ(surface.Kinds(), std::vector<StatusKind>(2, StatusKind::kInputError))
        << Utf8(c.pattern);
    EXPECT_EQ(m_server.Connections(), 0) << Utf8(c.pattern);
    EXPECT_EQ(engine.Snapshot().m_nInFlight, 0) << Utf8(c.pattern);
    EXPECT_TRUE(folder.Entries().empty()) << Utf8(c.pattern) << ": no reopen";
  }
}

TEST_F(EngineRun, ChineseNamesAreAskedAsALabelsAndShownAndSavedAsTyped) {
  struct {
    const char* pattern;
    const char* codeset;     // of the pattern, the names and the results files
    const char* firstAsked;  // what the first name is asked as
  } const cases[] = {{"中文[1].CN", "UTF-8", "xn--0-kq6a406e.cn"},
                     {"嶽[1].CN", "GBK", "xn--0-772b.cn"},
                     {"品牌[1]X.COM", "GBK", "xn--0x-126cm43i.com"}};
  for (const auto& c : cases) {
    CTempFolder folder;
    CRecordingSurface surface;
    CQueryEngine engine(&surface);
    Prepare(engine, folder);
    engine.SetCodeset(c.codeset);
    m_server.ResetCounts();
    // The names as typed, and what each is asked as (the library's A-label).
    std::map<std::string, std::string> asked;
    for (int i = 0; i < 10; ++i) {
      std::string name = c.pattern;
      name.replace(name.find("[1]"), 3, std::to_string(i));
      std::string ascii;
      ASSERT_EQ(lirabo::ToAsciiDomain(Utf16(name), &ascii), lirabo::IdnaResult::kConverted);
      asked[ascii] = name;
    }
    ASSERT_EQ(asked.begin()->first, c.firstAsked) << c.pattern;
    m_server.ServeAvailableNames({asked.begin()->first});
    EXPECT_EQ(engine.Query(Utf16(c.pattern)), CQueryEngine::kQueryStarted) << c.pattern;
    EXPECT_EQ(engine.WaitForRun(), RunResult::kCompleted) << c.pattern;

    std::map<std::string, std::string> requests;  // request line: its name as typed
    for (const std::string& request : m_server.Requests()) {
      requests[request.substr(0, request.size() - 2)] = "";
    }
    EXPECT_EQ(requests.size(), 10u) << c.pattern;
    for (const auto& [ascii, name] : asked) EXPECT_EQ(requests.count(ascii), 1u) << ascii;
    std::multiset<std::string> drawn;
    for (const auto& text : surface.Texts()) drawn.insert(Utf8(text));
    for (const auto& [ascii, name] : asked) {
      const bool bAvailable = ascii == asked.begin()->first;
      EXPECT_EQ(drawn.count(name + (bAvailable ? "          未注册域名" : "          已注册域名")),
                1u)
          << name;
    }
    // The saved line holds the name as typed, in the code page.
    const std::string saved = ReadFileBytes(ResultFileName(folder.Path(), c.codeset, 1));
    EXPECT_EQ(saved,
              lirabo::ToCodePage(Utf16(AvailableLine(asked.begin()->second)), c.codeset) + "\r\n")
        << c.pattern;
  }
}

TEST_F(EngineRun, InvalidNamesAreShownOnceAndNeitherAskedNorSaved) {
  // The first ten names end their label in a hyphen (Q0-.COM); the hundred after them hold a
  // second digit (Q0-0.COM).
  m_server.ServeAvailability([](const std::string&) { return true; });
  EXPECT_EQ(m_engine.Query(u"Q[1]-[1].COM"), CQueryEngine::kQueryStarted);
  EXPECT_EQ(m_engine.WaitForRun(), RunResult::kCompleted);

  std::multiset<std::string> expectedDrawn{Utf8(kCompletionText)};
  std::multiset<std::string> expectedSaved;
  std::multiset<std::string> expectedRequests;
  for (const std::string& name : NamesOf("Q[1]-[1].COM")) {
    if (name.size() == 7) {
      expectedDrawn.insert(name + "          无效域名");
      continue;
    }
    expectedRequests.insert(name + "\r\n");
    expectedDrawn.insert(AvailableLine(name));
    expectedSaved.insert(AvailableLine(name));
  }
  ASSERT_EQ(expectedRequests.size(), 100u);
  const std::vector<std::string> requests = m_server.Requests();
  EXPECT_EQ(std::multiset<std::string>(requests.begin(), requests.end()), expectedRequests);
  const std::vector<std::u16string> texts = m_surface.Texts();
  std::multiset<std::string> drawn;
  for (const auto& text : texts) drawn.insert(Utf8(text));
  EXPECT_EQ(drawn, expectedDrawn);
  EXPECT_EQ(texts.back(), kCompletionText);
  const std::vector<std::string> saved = ReadResultLines(ResultFile(1));
  EXPECT_EQ(std::multiset<std::string>(saved.begin(), saved.end()), expectedSaved);
  // The invalid names count as checked, not as available.
  const CRunSnapshot snapshot = m_engine.Snapshot();
  EXPECT_EQ(snapshot.m_nChecked, 110u);
  EXPECT_EQ(snapshot.m_nAvailable, 100u);
}

TEST_F(EngineRun, RunsThatSaveNothingLeaveAnEmptyFileZeroAndLaterRunsAppend) {
  m_server.ServeAvailableNames({});
  m_engine.StartRun(u"QARN[1].COM");
  EXPECT_EQ(m_engine.WaitForRun(), RunResult::kCompleted);
  EXPECT_EQ(m_folder.Entries(), std::vector<std::string>{"Lirabo 域名查询系统0.txt"});
  EXPECT_EQ(ReadFileBytes(ResultFile(0)), "");

  m_server.ServeAvailableNames({"QB1.COM", "QB7.COM"});
  m_engine.StartRun(u"QB[1].COM");
  EXPECT_EQ(m_engine.WaitForRun(), RunResult::kCompleted);
  m_server.ServeAvailableNames({"QC2.COM"});
  m_engine.StartRun(u"QC[1].COM");
  EXPECT_EQ(m_engine.WaitForRun(), RunResult::kCompleted);

  EXPECT_EQ(ReadFileBytes(ResultFile(0)), "");
  const std::vector<std::string> saved = ReadResultLines(ResultFile(1));
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(std::set<std::string>(saved.begin(), saved.begin() + 2),
            (std::set<std::string>{AvailableLine("QB1.COM"), AvailableLine("QB7.COM")}));
  EXPECT_EQ(saved[2], AvailableLine("QC2.COM"));
  EXPECT_EQ(m_folder.Entries().size(), 2u);
}

// A worker that cannot be started, for want of a thread or of memory for its start, is
// started again later with the same name: its name is neither lost nor checked twice.
TEST_F(EngineRun, WorkersThatCannotStartForWantOfAThreadOrMemoryAreRetried) {
  struct {
    int nFailStarts;  // starts that find no thread
    int nFailCopies;  // starts that find no memory, after those
  } const cases[] = {{3, 0}, {0, 3}, {2, 2}, {0, 10}};
  for (const auto& c : cases) {
    CRecordingSurface surface;
    CQueryEngine engine(&surface);
    CTempFolder folder;
    Prepare(engine, folder);
    // The first starts fail as they do on a system without threads, then without memory.
    std::atomic<int> nFailStarts{c.nFailStarts};
    std::atomic<int> nFailCopies{c.nFailCopies};
    engine.TEST_SetWorkerStarter([&](std::function<void()> fnWorker) {
      if (nFailStarts.fetch_sub(1) > 0) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      if (nFailCopies.fetch_sub(1) > 0) throw std::bad_alloc();
      std::thread(std::move(fnWorker)).detach();
    });
    m_server.ResetCounts();
    Serve(0);
    engine.StartRun(u"QARN[1].COM");
    EXPECT_EQ(engine.WaitForRun(), RunResult::kCompleted)
        << c.nFailStarts << " starts, " << c.nFailCopies << " copies";
    std::map<std::string, int> requests;
    for (const std::string& request : m_server.Requests()) ++requests[request];
    std::multiset<std::string> drawn;
    for (const auto& text : surface.Texts()) drawn.insert(Utf8(text));
    std::multiset<std::string> expected{Utf8(kCompletionText)};
    for (const std::string& name : NamesOf("QARN[1].COM")) {
      EXPECT_EQ(requests[name + "\r\n"], 1) << name;
      expected.insert(VerdictLine(name));
    }
    EXPECT_EQ(drawn, expected) << c.nFailStarts << " starts, " << c.nFailCopies << " copies";
    EXPECT_LE(nFailStarts.load(), 0);  // every failure was met
    EXPECT_LE(nFailCopies.load(), 0);
  }
}

// The dispatcher moves each name into its worker's start: it hands out every name without
// waiting for a single worker to run, and each worker, whenever it runs, checks exactly the
// name meant for it.
TEST_F(EngineRun, HandOffNeverWaitsForAWorkerToRun) {
  CRecordingSurface surface;
  CQueryEngine engine(&surface);
  CTempFolder folder;
  Prepare(engine, folder);
  lirabo::CMutex mutex;
  std::vector<std::function<void()>> held;  // workers started but not yet run; guarded by mutex
  engine.TEST_SetWorkerStarter([&](std::function<void()> fnWorker) {
    lirabo::CMutexLock lock(mutex);
    held.push_back(std::move(fnWorker));
  });
  Serve(0);
  const std::vector<std::string> names = NamesOf("QARN[1].COM");
  engine.StartRun(u"QARN[1].COM");
  ASSERT_TRUE(WaitUntil([&] {
    lirabo::CMutexLock lock(mutex);
    return held.size() == names.size();
  }));
  // No worker has run, yet every name is handed out.
  EXPECT_EQ(engine.Snapshot().m_nInFlight, static_cast<int>(names.size()));
  EXPECT_EQ(m_server.Connections(), 0);
  // The workers run last first; each checks its own name.
  std::vector<std::function<void()>> workers;
  {
    lirabo::CMutexLock lock(mutex);
    workers.swap(held);
  }
  for (auto it = workers.rbegin(); it != workers.rend(); ++it) (*it)();
  EXPECT_EQ(engine.WaitForRun(), RunResult::kCompleted);
  std::map<std::string, int> requests;
  for (const std::string& request : m_server.Requests()) ++requests[request];
  std::vector<std::string> expected;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    EXPECT_EQ(requests[*it + "\r\n"], 1) << *it;
    expected.push_back(VerdictLine(*it));
  }
  expected.push_back(Utf8(kCompletionText));
  std::vector<std::string> drawn;
  for (const auto& text : surface.Texts()) drawn.push_back(Utf8(text));
  EXPECT_EQ(drawn, expected);
}

TEST_F(EngineRun, NameWithoutAnswerKeepsTheRunOpenAndShutdownStillReturns) {
  const std::string hanging = "QARN5.COM";
  m_server.SetScriptFor([hanging](const std::string& name, int) {
    if (name == hanging) return CReplyScript::NeverReply();
    return CReplyScript::Text(IsAvailable(name) ? CLoopbackWhoisServer::NoMatchReply(name)
                                                : CLoopbackWhoisServer::RegisteredReply(name));
  });
  m_engine.StartRun(u"QARN[1].COM");
  ASSERT_TRUE(m_surface.WaitFor([](const auto& texts) { return texts.size() == 9; }));
  // The nine others are done; the run stays open with the one worker still counted.
  EXPECT_EQ(m_engine.WaitForRun(300), RunResult::kGoing);
  EXPECT_EQ(m_engine.Snapshot().m_nInFlight, 1);
  std::vector<std::string> drawn = Drawn();
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), Utf8(kCompletionText)), 0);
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), VerdictLine(hanging)), 0);

  const std::string savedBefore = ReadFileBytes(ResultFile(1));
  auto shutdown = std::async(std::launch::async, [this] { m_engine.Shutdown(); });
  ASSERT_EQ(shutdown.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The hanging check gives up; its worker ends without a line.
  ASSERT_TRUE(WaitUntil([&] { return m_engine.Snapshot().m_nAllInFlight == 0; }));
  m_engine.ShowResult(u"after exit", 1);
  EXPECT_EQ(Drawn(), drawn);
  EXPECT_EQ(ReadFileBytes(ResultFile(1)), savedBefore);
  EXPECT_EQ(m_engine.WaitForRun(), RunResult::kStopped);
  EXPECT_LE(static_cast<int>(m_folder.Entries().size()), 1);
}

#if LIRABO_DNS_PRECHECK && !defined(_WIN32)
// DNS in front of WHOIS: the names the loopback DNS server delegates are registered without a
// WHOIS query, counted and drawn as any verdict, the completion line after all of them.
TEST_F(EngineRun, DnsDelegatedNamesAreRegisteredWithoutAskingWhois) {
  using lirabo::test::CLoopbackDnsServer;
  using lirabo::test::DnsAnswer;
  CLoopbackDnsServer dns(DnsAnswer::kNameError);
  ASSERT_TRUE(dns.IsRunning());
  const std::vector<std::string> names = NamesOf("Q[1][1].NET");
  std::set<std::string> delegated;
  for (const std::string& name : names) {
    if (IsAvailable(name) || name.size() % 2 == 0) continue;  // only registered names delegated
    delegated.insert(name);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    dns.SetAnswer(lower, DnsAnswer::kReferral);
  }
  ASSERT_FALSE(delegated.empty());
  CDnsOptions options;
  options.m_bOn = true;
  options.m_servers = {{CLoopbackDnsServer::Host(), dns.Port()}};
  m_engine.SetDnsPrecheck(options);
  m_engine.Confirm(3);
  Serve(0);
  m_engine.StartRun(u"Q[1][1].NET");
  EXPECT_EQ(m_engine.WaitForRun(), RunResult::kCompleted);
  const std::map<std::string, int> requests = RequestCounts();
  std::multiset<std::string> expectedDrawn;
  for (const std::string& name : names) {
    EXPECT_EQ(requests.count(name), delegated.count(name) ? 0u : 1u) << name;
    expectedDrawn.insert(VerdictLine(name));
  }
  expectedDrawn.insert(Utf8(kCompletionText));
  const std::vector<std::string> drawn = Drawn();
  EXPECT_EQ(std::multiset<std::string>(drawn.begin(), drawn.end()), expectedDrawn);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back(), Utf8(kCompletionText));
  const CRunSnapshot snapshot = m_engine.Snapshot();
  EXPECT_TRUE(snapshot.m_bDnsOn);
  EXPECT_EQ(snapshot.m_nChecked, names.size());
  EXPECT_EQ(snapshot.m_nRegisteredByDns, delegated.size());
  EXPECT_EQ(dns.QueryCount(), static_cast<int>(names.size()));
  EXPECT_EQ(dns.RecursionQueries(), 0);
}

TEST_F(EngineRun, ShutdownWhileDnsQueriesWaitEndsAtOnceAndDrawsNothingMore) {
  using lirabo::test::CLoopbackDnsServer;
  using lirabo::test::DnsAnswer;
  CLoopbackDnsServer dns(DnsAnswer::kDrop);
  ASSERT_TRUE(dns.IsRunning());
  CDnsOptions options;
  options.m_bOn = true;
  options.m_servers = {{CLoopbackDnsServer::Host(), dns.Port()}};
  m_engine.SetDnsPrecheck(options);
  Serve(0);
  m_engine.StartRun(u"QARN[1].COM");
  ASSERT_TRUE(dns.WaitForQueries(10));  // every name waits for DNS
  auto shutdown = std::async(std::launch::async, [this] { m_engine.Shutdown(); });
  ASSERT_EQ(shutdown.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(m_engine.WaitForRun(), RunResult::kStopped);
  const std::vector<std::string> drawn = Drawn();
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), Utf8(kCompletionText)), 0);
  m_engine.ShowResult(u"after exit", 1);
  EXPECT_EQ(Drawn(), drawn);
}
#endif

#ifndef _WIN32  // a disk that fills up (tmpfs or a file-size limit): POSIX only
// A restart reopens the current results file; a write that then fails on the full disk costs
// the file none of its bytes, and the waiting lines go in once there is room (here at exit).
TEST_F(EngineRun, RestartAndAFailedWriteKeepEveryByteOfTheFile) {
  CSmallDisk disk;
  ASSERT_FALSE(disk.Path().empty());
  CQueryEngine engine;
  engine.SetWhoisServer(WhoisServer{CLoopbackWhoisServer::Host(), m_server.Port()});
  engine.SetResultFolder(disk.Path());
  engine.SetCodeset("UTF-8");
  // The first run fills file 1 to exactly one page, so that the full disk leaves it no room:
  // names of 37 bytes make lines of 64 bytes.
  const std::string first = std::string(31, 'Q') + "[3][1].COM";
  std::set<std::string> available;
  const std::size_t nLines = CSmallDisk::PageBytes() / 64;
  for (const std::string& name : NamesOf(first)) {
    if (name.size() == 37 && available.size() < nLines) available.insert(name);
  }
  ASSERT_EQ(available.size() * 64, CSmallDisk::PageBytes());
  const std::vector<std::string> second = NamesOf("QB[1].COM");
  available.insert(second.begin(), second.end());
  m_server.ServeAvailableNames(available);

  engine.StartRun(Utf16(first));
  ASSERT_EQ(engine.WaitForRun(), RunResult::kCompleted);
  const std::string path = ResultFileName(disk.Path(), "UTF-8", 1);
  const std::string bytes = ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), CSmallDisk::PageBytes());

  disk.Fill();
  engine.StartRun(u"QB[1].COM");
  ASSERT_EQ(engine.WaitForRun(), RunResult::kCompleted);
  EXPECT_EQ(ReadFileBytes(path), bytes) << "every byte of the first run kept";
  EXPECT_EQ(disk.Entries(), std::vector<std::string>{lirabo::test::ResultFileName(1)});
  EXPECT_EQ(engine.UnsavedNames().nCount, 10);

  disk.MakeRoom();
  engine.Shutdown();
  const std::string after = ReadFileBytes(path);
  ASSERT_EQ(after.substr(0, bytes.size()), bytes);
  const std::vector<std::string> added = lirabo::test::SplitLines(after.substr(bytes.size()));
  std::vector<std::string> expected;
  for (const std::string& name : second) expected.push_back(AvailableLine(name));
  EXPECT_EQ(std::multiset<std::string>(added.begin(), added.end()),
            std::multiset<std::string>(expected.begin(), expected.end()));
  EXPECT_EQ(engine.UnsavedNames().nCount, 0);
}
#endif

// A query pressed again while the first run's workers are still waiting for their replies:
// they count against the new run's limit, so the server never has more than the limit plus
// one connections open, and each run's own count stays right.
TEST_F(EngineRun, WorkerLimitHoldsAcrossARestart) {
  const int nGate = m_server.NewGate();
  m_server.SetScriptFor([nGate](const std::string& name, int) {
    const bool bFirst = name.rfind("QA", 0) == 0;
    // Replies of the second run take a little while, so that its workers would overlap.
    CReplyScript script =
        CReplyScript::Text(CLoopbackWhoisServer::RegisteredReply(name), bFirst ? 0 : 20);
    if (bFirst) script.chunks.front().nGate = nGate;  // held until the test opens the gate
    return script;
  });
  m_engine.Confirm(3);
  m_engine.StartRun(u"QA[1][1].COM");
  ASSERT_TRUE(m_server.WaitForConnections(4));

  m_engine.StartRun(u"QB[1].COM");
  m_engine.Confirm(4);  // five at once: room for one worker of the new run beside the four held
  EXPECT_EQ(m_engine.WaitForRun(), RunResult::kCompleted);
  EXPECT_EQ(m_server.PeakConnections(), 5);
  // The new run's own count is 0; the first run's four are still in flight.
  EXPECT_EQ(m_engine.Snapshot().m_nInFlight, 0);
  EXPECT_EQ(m_engine.Snapshot().m_nAllInFlight, 4);

  m_server.OpenGate(nGate);
  ASSERT_TRUE(WaitUntil([&] { return m_engine.Snapshot().m_nAllInFlight == 0; }));
  EXPECT_EQ(m_server.PeakConnections(), 5);
  const std::map<std::string, int> requests = RequestCounts();
  EXPECT_EQ(requests.size(), 14u);  // the first run's four and the second run's ten, once each
  for (const std::string& name : NamesOf("QB[1].COM")) EXPECT_EQ(requests.count(name), 1u) << name;
}

}  // namespace

namespace {

// Records the run number of each verdict it is told of.
class CRunNumberSurface : public CRecordingSurface {
 public:
  bool OnVerdict(const CNameVerdict& verdict, const std::u16string& /*text*/) override
      EXCLUDES(m_runsMutex) {
    lirabo::CMutexLock lock(m_runsMutex);
    m_runs.insert(verdict.m_nRun);
    return false;
  }
  std::set<std::uint64_t> Runs() const EXCLUDES(m_runsMutex) {
    lirabo::CMutexLock lock(m_runsMutex);
    return m_runs;
  }

 private:
  mutable lirabo::CMutex m_runsMutex;
  std::set<std::uint64_t> m_runs GUARDED_BY(m_runsMutex);
};

}  // namespace

// Each verdict carries the number of the run that found it, and a later run's is higher, so a
// surface tells a late verdict of a run that a restart ended from the new run's.
TEST_F(EngineRun, VerdictsCarryTheirRunsNumberAndALaterRunsIsHigher) {
  Serve(0);
  CTempFolder folder;
  CRunNumberSurface surface;
  CQueryEngine engine(&surface);
  Prepare(engine, folder);
  std::vector<std::uint64_t> runs;
  for (const char16_t* pattern : {u"QARN[1].COM", u"QARM[1].COM"}) {
    ASSERT_EQ(engine.Query(pattern), CQueryEngine::kQueryStarted);
    ASSERT_EQ(engine.WaitForRun(), RunResult::kCompleted);
    runs.push_back(engine.Snapshot().m_nRun);
  }
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_GT(runs[0], 0u);
  EXPECT_GT(runs[1], runs[0]);
  EXPECT_EQ(surface.Runs(), (std::set<std::uint64_t>{runs[0], runs[1]}));
}
