// The dispatcher's window: names that wait for a throttling server hold no worker slot, so
// the names of other servers go on; the limit + 1 still bounds the workers in flight; a name
// handed back between attempts keeps its place and its attempts and time are counted whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/name_source.h"
#include "engine/name_window.h"
#include "engine/query_engine.h"
#include "engine/result_files.h"
#include "platform/codepage.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "tests/engine/engine_test_util.h"
#include "tests/support/pattern_model.h"
#include "tests/support/test_files.h"
#include "tests/support/wait_until.h"
#include "tests/support/whois_server.h"

using lirabo::Utf16;
using lirabo::Utf8;
using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::CRecordingSurface;
using lirabo::test::CReplyScript;
using lirabo::test::CTempFolder;
using lirabo::test::ReadResultLines;
using lirabo::test::WaitUntil;

namespace {

constexpr char kThrottleText[] = "Queried interval is too short.\n";  // CNNIC's

bool IsAvailable(const std::string& name) { return std::hash<std::string>()(name) % 3 == 0; }

CReplyScript AnswerFor(const std::string& name) {
  return CReplyScript::Text(IsAvailable(name) ? CLoopbackWhoisServer::NoMatchReply(name)
                                              : CLoopbackWhoisServer::RegisteredReply(name));
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Records every verdict as the run tells it (with its attempts and time), in order.
class CVerdictSurface : public CRecordingSurface {
 public:
  bool OnVerdict(const CNameVerdict& verdict, const std::u16string& text) override
      EXCLUDES(m_mutex) {
    lirabo::CMutexLock lock(m_mutex);
    m_verdicts.push_back(verdict);
    (void)text;
    return false;
  }
  std::vector<CNameVerdict> Verdicts() const EXCLUDES(m_mutex) {
    lirabo::CMutexLock lock(m_mutex);
    return m_verdicts;
  }
  // How many verdicts of names ending in `suffix` came so far.
  int CountOf(const std::string& suffix) const EXCLUDES(m_mutex) {
    lirabo::CMutexLock lock(m_mutex);
    return static_cast<int>(std::count_if(m_verdicts.begin(), m_verdicts.end(), [&](const auto& v) {
      return EndsWith(Utf8(v.m_strName), suffix);
    }));
  }

 private:
  mutable lirabo::CMutex m_mutex;
  std::vector<CNameVerdict> m_verdicts GUARDED_BY(m_mutex);
};

std::unique_ptr<CNameSource> ListOf(std::vector<std::string> lines) {
  return std::make_unique<CPatternLines>(
      std::make_unique<CKnownLines>(std::move(lines)),
      [](std::uint64_t, const std::string&, const char*, const CPatternFault&) {});
}

// A .CN server that throttles as CNNIC does, and a .COM server beside it.
class DispatchWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_cn.IsRunning());
    ASSERT_TRUE(m_com.IsRunning());
    m_engine.SetSuffixServer(u".CN", CnServer());
    m_engine.SetSuffixServer(u".COM", WhoisServer{CLoopbackWhoisServer::Host(), m_com.Port()});
    m_engine.SetResultFolder(m_folder.Path());
    m_engine.SetCodeset("UTF-8");
  }
  void TearDown() override {
    m_engine.Shutdown();
    m_cn.Stop();
    m_com.Stop();
  }
  WhoisServer CnServer() const { return WhoisServer{CLoopbackWhoisServer::Host(), m_cn.Port()}; }

  // Every .CN request is throttled while `m_bCnShut`; after that the server allows a few a
  // second. The .COM server answers every request.
  void ServeThrottlingCn() {
    m_cn.ThrottleAbove(5, kThrottleText);
    m_cn.SetScriptFor([this](const std::string& name, int) {
      if (!m_bCnShut.load()) return AnswerFor(name);
      m_nCnThrottled.fetch_add(1);
      return CReplyScript::Text(kThrottleText);
    });
  }

  CLoopbackWhoisServer m_cn;
  CLoopbackWhoisServer m_com;
  CTempFolder m_folder;
  CVerdictSurface m_surface;
  CQueryEngine m_engine{&m_surface};
  std::atomic<bool> m_bCnShut{true};
  std::atomic<int> m_nCnThrottled{0};  // requests throttled while shut
};

// One list: the .CN names first, the .COM names after them. While the .CN server throttles
// every request, its names wait in the window and the .COM names take the workers: all of them
// have their verdicts before any .CN name does. Before, the .CN names held every worker slot
// while they waited, and no .COM name started until they were done.
TEST_F(DispatchWindow, NamesOfAThrottlingServerHoldNoSlotAndLaterNamesFinishFirst) {
  ServeThrottlingCn();
  m_com.ServeAvailability(IsAvailable, 0);
  m_engine.Confirm(2);  // three in flight at most, fewer than the .CN names
  m_engine.StartRun(ListOf({"QARN[1].CN", "QARN[1].COM"}));
  ASSERT_TRUE(WaitUntil([&] { return m_surface.CountOf(".COM") == 10; }))
      << "the .COM names never got a worker";
  EXPECT_EQ(m_surface.CountOf(".CN"), 0);
  // The first names, all .CN, took the three slots at the start and were throttled.
  EXPECT_GE(m_nCnThrottled.load(), 3);
  EXPECT_EQ(m_engine.WaitForRun(0), RunResult::kGoing);

  m_bCnShut.store(false);  // the registry lets names through again, a few a second
  EXPECT_EQ(m_engine.WaitForRun(), RunResult::kCompleted);
  const std::vector<CNameVerdict> verdicts = m_surface.Verdicts();
  ASSERT_EQ(verdicts.size(), 20u);
  std::multiset<std::string> expectedSaved;
  std::map<std::string, int> seen;
  for (std::size_t n = 0; n < verdicts.size(); ++n) {
    const std::string name = Utf8(verdicts[n].m_strName);
    ++seen[name];
    EXPECT_EQ(EndsWith(name, ".COM"), n < 10) << name << " came " << n + 1 << "th";
    EXPECT_EQ(verdicts[n].m_nVerdict,
              IsAvailable(name) ? Verdict::kAvailable : Verdict::kRegistered)
        << name;
    if (IsAvailable(name)) expectedSaved.insert(name + "          未注册域名");
  }
  for (const char* pattern : {"QARN[1].CN", "QARN[1].COM"}) {
    for (const std::string& name : lirabo::test::ModelNames(pattern)) EXPECT_EQ(seen[name], 1);
  }
  const std::vector<std::string> saved =
      ReadResultLines(ResultFileName(m_folder.Path(), "UTF-8", 1));
  EXPECT_EQ(std::multiset<std::string>(saved.begin(), saved.end()), expectedSaved);
  const std::vector<std::u16string> texts = m_surface.Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), kCompletionText);
}

// Many names wait (every .CN name, handed back again and again) while the .COM names run: at
// every request either server sees, and at every verdict, the workers in flight are at most
// the limit + 1; and the limit + 1 is reached (the .COM replies wait until that many are
// open at once).
TEST_F(DispatchWindow, WorkersInFlightNeverExceedTheLimitPlusOneWhileManyNamesWait) {
  constexpr int kLimit = 2;
  std::atomic<int> nPeak{0};
  std::atomic<std::size_t> nMostWaiting{0};
  auto fnSample = [&] {
    const CRunSnapshot snapshot = m_engine.Snapshot();
    const int nInFlight = snapshot.m_nAllInFlight;
    for (std::size_t nSeen = nMostWaiting.load();
         snapshot.m_nWaiting > nSeen &&
         !nMostWaiting.compare_exchange_weak(nSeen, snapshot.m_nWaiting);) {
    }
    for (int nSeen = nPeak.load();
         nInFlight > nSeen && !nPeak.compare_exchange_weak(nSeen, nInFlight);) {
    }
  };
  m_cn.SetScriptFor([&](const std::string& name, int) {
    fnSample();
    return m_bCnShut.load() ? CReplyScript::Text(kThrottleText) : AnswerFor(name);
  });
  const int nGate = m_com.NewGateOpenAt(kLimit + 1);
  m_com.SetScriptFor([&](const std::string& name, int) {
    fnSample();
    CReplyScript script = AnswerFor(name);
    script.chunks.front().nGate = nGate;
    return script;
  });
  m_engine.Confirm(kLimit);
  m_engine.StartRun(ListOf({"Q[1][1].CN", "Q[1][1].COM"}));  // 110 names each
  ASSERT_TRUE(WaitUntil([&] { return m_surface.CountOf(".COM") == 110; }, 30000));
  EXPECT_EQ(m_surface.CountOf(".CN"), 0);
  m_bCnShut.store(false);
  EXPECT_EQ(m_engine.WaitForRun(), RunResult::kCompleted);
  EXPECT_EQ(m_surface.Verdicts().size(), 220u);
  EXPECT_EQ(m_com.PeakConnections(), kLimit + 1);
  EXPECT_LE(nPeak.load(), kLimit + 1);
  EXPECT_GE(nMostWaiting.load(), 100u) << "the .CN names waited outside the slots";
}

// A backlog of a slow registry's names longer than the window (1330 .CN names, the gate capped
// at one a second) and the .COM names after them in the list: while the gate alone holds the
// .CN names back, the feed reads on past the window, so the .COM names are found and answered
// while the .CN names wait their turn, and the window stays within its bound. Before, the feed
// stopped at kWindowNames + kWindowRefill names waiting, and no .COM name was read until some 74
// .CN names had gone through the gate, one a second.
TEST_F(DispatchWindow, ASlowRegistrysBacklogLeavesTheNamesOfOthersBeyondTheWindowNoIdler) {
  m_cn.ServeAvailability(IsAvailable, 0);
  m_com.ServeAvailability(IsAvailable, 0);
  const WhoisServer cn = CnServer();
  m_engine.CapRate(&cn, 1.0);
  m_engine.Confirm(4);
  const std::vector<std::string> lines{"Q[1][1][1].CN", "QA[1][1].CN", "QB[1][1].CN",
                                       "QARN[1].COM"};
  ASSERT_GT(1110u + 110u + 110u, kWindowNames + kWindowRefill + 70);
  m_engine.StartRun(ListOf(lines));
  ASSERT_TRUE(WaitUntil([&] { return m_surface.CountOf(".COM") == 10; }, 30000))
      << "the .COM names were not read past the .CN backlog";
  const CRunSnapshot snapshot = m_engine.Snapshot();
  EXPECT_LT(m_surface.CountOf(".CN"), 70) << "the .COM names came only after the backlog";
  EXPECT_LE(snapshot.m_nWaiting, kMostWindowNames);
  EXPECT_GT(snapshot.m_nWaiting, kWindowNames + kWindowRefill) << "every .CN name read on";
  EXPECT_EQ(m_engine.WaitForRun(0), RunResult::kGoing);
  for (const CNameVerdict& verdict : m_surface.Verdicts()) {
    const std::string name = Utf8(verdict.m_strName);
    EXPECT_EQ(verdict.m_nVerdict, IsAvailable(name) ? Verdict::kAvailable : Verdict::kRegistered)
        << name;
  }
}

// A name throttled once is handed back and asked again (the gate capped at 5 a second): its
// verdict counts both attempts, and its time runs from the first of them, the gate's wait
// between them included. Which name its queue gives next once its back-off ends (it, ahead of
// the names after it) is the window's own rule, shown with given times in name_window_test:
// here it would depend on the machine's timing (a back-off of 10 to 15 ms against the gate's
// next place 200 ms on).
TEST_F(DispatchWindow, AHandedBackNameIsAskedAgainAndItsAttemptsAndTimeCountWhole) {
  lirabo::CMutex mutex;
  std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> asked;  // by mutex
  m_cn.SetScriptFor([&](const std::string& name, int) {
    lirabo::CMutexLock lock(mutex);
    asked[name].push_back(std::chrono::steady_clock::now());
    if (name == "QARN0.CN" && asked[name].size() == 1) return CReplyScript::Text(kThrottleText);
    return AnswerFor(name);
  });
  const WhoisServer cn = CnServer();
  m_engine.CapRate(&cn, 5);
  m_engine.StartRun(ListOf({"QARN0.CN", "QARN1.CN", "QARN2.CN", "QARN3.CN"}));
  ASSERT_EQ(m_engine.WaitForRun(), RunResult::kCompleted);

  std::vector<std::string> requests = m_cn.Requests();
  std::sort(requests.begin(), requests.end());
  const std::vector<std::string> expected{"QARN0.CN\r\n", "QARN0.CN\r\n", "QARN1.CN\r\n",
                                          "QARN2.CN\r\n", "QARN3.CN\r\n"};
  EXPECT_EQ(requests, expected);
  const std::vector<CNameVerdict> verdicts = m_surface.Verdicts();
  ASSERT_EQ(verdicts.size(), 4u);
  lirabo::CMutexLock lock(mutex);
  for (const CNameVerdict& verdict : verdicts) {
    const std::string name = Utf8(verdict.m_strName);
    SCOPED_TRACE(name);
    const auto& times = asked[name];
    ASSERT_EQ(verdict.m_nAttempts, static_cast<int>(times.size()));
    EXPECT_EQ(verdict.m_nAttempts, name == "QARN0.CN" ? 2 : 1);
    // From before its first request to after its last: the wait between them included (a
    // millisecond of truncation allowed).
    EXPECT_GE(verdict.m_elapsed + std::chrono::milliseconds(1),
              std::chrono::duration_cast<std::chrono::milliseconds>(times.back() - times.front()));
  }
  const auto it = std::find_if(verdicts.begin(), verdicts.end(),
                               [](const CNameVerdict& v) { return v.m_strName == u"QARN0.CN"; });
  ASSERT_NE(it, verdicts.end());
  EXPECT_GE(it->m_elapsed, std::chrono::milliseconds(199)) << "a place of the 5/s gate apart";
}

}  // namespace
