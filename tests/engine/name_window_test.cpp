// The dispatcher's window on its own: which waiting name a server's queue gives next, in the
// run's order, with the back-offs of the names handed back, and a name waiting for two
// services at once. Time is given, never waited for.

#include "engine/name_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/server_pacing.h"

namespace {

using namespace std::chrono_literals;
using TimePoint = CCheckClock::TimePoint;

const TimePoint kStart = TimePoint() + 1h;

WaitingName NameOf(std::uint64_t nOrder, TimePoint retryAt = TimePoint()) {
  auto pName = std::make_unique<CWaitingName>();
  pName->m_strName = u"QARN" + std::u16string(1, static_cast<char16_t>(u'0' + nOrder)) + u".CN";
  pName->m_nOrder = nOrder;
  pName->m_retryAt = retryAt;
  return pName;
}

// The orders the window gives, one name taken at a time, at `now`, until none is ready.
std::vector<std::uint64_t> TakeAll(CWaitingNames& window, TimePoint now) {
  std::vector<std::uint64_t> taken;
  window.Release(now);
  while (CWaitingNames::CQueue* pQueue = window.First(1, [] { return false; })) {
    const std::uint64_t nOrder = *pQueue->m_setReady.begin();
    if (!window.Take(nOrder)) break;
    taken.push_back(nOrder);
  }
  return taken;
}

// Names 0 to 3 of one server; name 0 had an attempt without a verdict and came back with a
// back-off ending at kStart + 15 ms. Before that, the names after it go on; from then, it comes
// first again.
TEST(NameWindow, AHandedBackNameComesBackAheadOfTheNamesAfterItOnceItsBackOffEnds) {
  struct {
    const char* label;
    std::chrono::milliseconds at;  // after kStart, when the window is asked
    std::vector<std::uint64_t> expected;
  } const cases[] = {
      {"at once: the names after it go on", 0ms, {1, 2, 3}},
      {"just before its back-off ends", 14ms, {1, 2, 3}},
      {"as its back-off ends: first again", 15ms, {0, 1, 2, 3}},
      {"long after", 10s, {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CServerPace pace(kStart);
    CWaitingNames window;
    CWaitingNames::CQueue& queue = window.QueueOf(WhoisServer{"whois.cnnic.cn", 43}, nullptr, pace);
    for (std::uint64_t n = 0; n < 4; ++n) window.Add(NameOf(n), {&queue}, kStart);
    WaitingName pFirst = window.Take(0);  // its worker's attempt: throttled
    ASSERT_TRUE(pFirst);
    pFirst->m_retryAt = kStart + 15ms;
    window.Add(std::move(pFirst), {&queue}, kStart);
    EXPECT_EQ(window.NextRelease(), kStart + 15ms);
    EXPECT_EQ(TakeAll(window, kStart + c.at), c.expected);
  }
}

// Of several servers, the queue whose first ready name comes first in the run's order is
// asked first, unless its gate had no room in this round; a name that waits for both its
// WHOIS server and its RDAP base leaves both queues when either starts it.
TEST(NameWindow, TheFirstNameInTheRunsOrderGoesFirstAndANameOfTwoServicesLeavesBoth) {
  CServerPace cnPace(kStart);
  CServerPace comPace(kStart);
  CServerPace rdapPace(kStart);
  CWaitingNames window;
  CWaitingNames::CQueue& cn = window.QueueOf(WhoisServer{"whois.cnnic.cn", 43}, nullptr, cnPace);
  CWaitingNames::CQueue& com =
      window.QueueOf(WhoisServer{"whois.verisign-grs.com", 43}, nullptr, comPace);
  RdapBase base;
  base.m_strUrl = "https://rdap.verisign.com/com/v1/";
  CWaitingNames::CQueue& rdap = window.QueueOf(WhoisServer{base.m_strUrl, 443}, &base, rdapPace);
  EXPECT_EQ(&window.QueueOf(WhoisServer{"whois.cnnic.cn", 43}, nullptr, cnPace), &cn)
      << "one queue per server";
  window.Add(NameOf(0), {&cn}, kStart);
  window.Add(NameOf(1), {&com, &rdap}, kStart);
  window.Add(NameOf(2), {&cn}, kStart);
  window.Add(NameOf(3), {&com, &rdap}, kStart);

  EXPECT_EQ(window.First(1, [] { return false; }), &cn);
  cn.m_nBlockedStep = 1;  // the .CN gate had no room in round 1: the others go on
  CWaitingNames::CQueue* pNext = window.First(1, [] { return true; });
  EXPECT_EQ(pNext, &rdap) << "name 1 at the head of both its services: RDAP's turn";
  EXPECT_EQ(window.First(1, [] { return false; }), &com) << "and WHOIS's turn";
  ASSERT_TRUE(window.Take(1));
  EXPECT_EQ(*com.m_setReady.begin(), 3u);
  EXPECT_EQ(*rdap.m_setReady.begin(), 3u) << "taken from one service, gone from the other";
  EXPECT_EQ(window.First(2, [] { return false; }), &cn) << "a new round asks .CN's gate again";
  EXPECT_EQ(window.Size(), 3u);
}

}  // namespace
