// The back-off of one name and the pacing gate of one server, on a clock that the tests move.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "net/retry_backoff.h"
#include "net/server_pacing.h"
#include "net/whois_attempts.h"
#include "net/whois_check.h"
#include "tests/net/net_test_util.h"
#include "tests/support/whois_server.h"

namespace {

using lirabo::test::CFakeClock;
using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::CReplyScript;
using std::chrono::milliseconds;
using namespace std::chrono_literals;  // durations on the fake clock: nothing here sleeps

TEST(RetryBackoff, DoublesFromTenMillisecondsUpToTheCap) {
  CFakeClock clock;  // no jitter: its random source gives 0
  CRetryBackoff backoff(clock);
  // Near the cap the pause lies between three quarters of it and the cap.
  const long long expected[] = {10,   20,   40,   80,    160,   320,   640,
                                1280, 2560, 5120, 10240, 20480, 22500, 22500};
  for (long long nExpected : expected) EXPECT_EQ(backoff.NextPause().count(), nExpected);
  clock.SetRandom(0xFFFFFFFFu);
  for (int i = 0; i < 100; ++i) {
    const long long nPause = backoff.NextPause().count();
    EXPECT_GE(nPause, CRetryBackoff::kMaxPauseMs * 3 / 4);
    EXPECT_LE(nPause, CRetryBackoff::kMaxPauseMs);
  }
  backoff.Reset();
  EXPECT_LE(backoff.NextPause().count(), 15);  // an answer starts again at 10 ms
}

TEST(RetryBackoff, JitterStaysWithinHalfThePauseAgain) {
  CFakeClock clock;
  for (std::uint32_t nRandom : {0u, 1u, 7u, 12345u, 0xFFFFFFFFu}) {
    clock.SetRandom(nRandom);
    CRetryBackoff backoff(clock);
    long long nBase = 10;
    for (int i = 0; i < 11; ++i, nBase *= 2) {
      const long long nPause = backoff.NextPause().count();
      EXPECT_GE(nPause, nBase);
      EXPECT_LE(nPause, nBase + nBase / 2);
    }
  }
}

TEST(WhoisCheck, FailedAttemptsBackOffOnTheInjectedClock) {
  // Five connections closed without a byte, then the record: the pauses double and the
  // answer ends them; no real time passes.
  CLoopbackWhoisServer server;
  server.SetScriptFor([](const std::string& name, int nConnection) {
    return nConnection <= 5 ? CReplyScript::CloseWithoutReply()
                            : CReplyScript::Text(CLoopbackWhoisServer::NoMatchReply(name));
  });
  CFakeClock clock;
  CServerPacing pacing;
  CCheckControl control;
  control.m_pClock = &clock;
  control.m_pPacing = &pacing;
  EXPECT_EQ(
      CheckName(u"QARN0.COM", WhoisServer{CLoopbackWhoisServer::Host(), server.Port()}, control),
      Verdict::kAvailable);
  EXPECT_EQ(server.Connections(), 6);
  const std::vector<milliseconds> expected = {10ms, 20ms, 40ms, 80ms, 160ms};
  EXPECT_EQ(clock.Sleeps(), expected);  // the gate stayed open: five failures are not a row
}

// The changes of state that the table tells.
struct CStateRecorder : CServerStateListener {
  void OnServerState(const ServiceId&, ServerState nState) override { changes.push_back(nState); }
  std::vector<ServerState> changes;
};

// Feeds outcomes to a gate and to the state table at the fake clock's time, as a check's
// report does: a failure here is a silence.
struct CGateDriver {
  CFakeClock clock;
  CServerPace pace{clock.Now()};
  CStateRecorder recorder;
  CServerStates states{&recorder};
  std::vector<ServerState>& changes = recorder.changes;

  // The outcome of an attempt that began at `start` (default: now).
  void Outcome(AttemptOutcome nOutcome) { Outcome(nOutcome, clock.Now()); }
  void Outcome(AttemptOutcome nOutcome, CCheckClock::TimePoint start) {
    pace.OnOutcome(nOutcome, start, clock.Now());
    const AttemptCause nCause =
        nOutcome == AttemptOutcome::kAnswered ? AttemptCause::kAnswered
        : nOutcome == AttemptOutcome::kThrottled || nOutcome == AttemptOutcome::kLimited
            ? AttemptCause::kThrottled
            : AttemptCause::kNoReply;
    states.Report(WhoisServer{"whois.example", 43}, nCause, pace.Paced(), start, clock.Now());
  }
  // n connections through the gate, each followed by `nOutcome`.
  void Attempts(int n, AttemptOutcome nOutcome) {
    for (int i = 0; i < n; ++i) {
      CCheckClock::TimePoint start;
      EXPECT_TRUE(pace.Pass(clock, nullptr, &start));
      Outcome(nOutcome, start);
    }
  }
};

TEST(ServerPace, StaysWideOpenWhileTheServerAnswers) {
  CGateDriver gate;
  gate.Attempts(1000, AttemptOutcome::kAnswered);
  EXPECT_FALSE(gate.pace.Paced());
  EXPECT_TRUE(gate.clock.Sleeps().empty());  // no pacing at all
  EXPECT_TRUE(gate.changes.empty());
}

TEST(ServerPace, ThrottlesAfterABurstFromWideOpenPaceUnderTheLastSecondsAnswers) {
  CGateDriver gate;
  gate.clock.Advance(5s);
  const CCheckClock::TimePoint burst = gate.clock.Now();
  gate.Attempts(40, AttemptOutcome::kAnswered);  // wide open: all at once
  // Then every request throttled, until the gate has learned the limit.
  for (int i = 0; i < 30 && gate.pace.Limit() != 40.0; ++i) {
    gate.Attempts(1, AttemptOutcome::kThrottled);
  }
  ASSERT_TRUE(gate.pace.Paced());
  // The registry allowed 40 in that second: that is the limit, and the gate settles under.
  EXPECT_DOUBLE_EQ(gate.pace.Limit(), 40.0);
  EXPECT_DOUBLE_EQ(gate.pace.Rate(), CServerPace::kSettleShare * 40.0);
  EXPECT_EQ(gate.changes, std::vector<ServerState>{ServerState::kThrottling});
  // The registry still counts that second's requests: the next connection waits until they
  // have passed, then the connections are 1/38 s apart.
  CCheckClock::TimePoint start;
  ASSERT_TRUE(gate.pace.Pass(gate.clock, nullptr, &start));
  EXPECT_GE(start, burst + 1s);
  gate.Outcome(AttemptOutcome::kAnswered, start);
  gate.Attempts(2, AttemptOutcome::kAnswered);
  EXPECT_EQ(gate.clock.Sleeps().back(), 26ms);
  EXPECT_DOUBLE_EQ(gate.pace.Limit(), 40.0);
}

TEST(ServerPace, AServersOwnLimitFromWideOpenIsTheAnswersOfItsBurst) {
  // A burst from wide open at a server that throttles as fast as it answers (an RDAP 429):
  // the answers come first, then the throttles. The server's own word that its limit was hit
  // (kLimited) needs no cluster to be told from noise: the burst's answers, those that come in
  // after it too, are the limit; a throttle text may be noise, and alone leaves the gate open.
  struct {
    const char* pWhat;
    int nBefore;  // answers before the first throttle
    AttemptOutcome nThrottle;
    int nAfter;     // answers of the burst that come in after it
    int nInFlight;  // throttles of the burst after those: made before the cut, they teach nothing
    double dLimit;  // 0: still wide open
  } cases[] = {
      {"answers, then the server's limit", 40, AttemptOutcome::kLimited, 0, 10, 40},
      {"an answer of the burst after the limit", 39, AttemptOutcome::kLimited, 1, 10, 40},
      {"the limit before any answer", 0, AttemptOutcome::kLimited, 40, 10, 40},
      {"few answers, many throttles", 12, AttemptOutcome::kLimited, 0, 30, 12},
      {"a throttle text alone", 40, AttemptOutcome::kThrottled, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pWhat);
    CGateDriver gate;
    gate.clock.Advance(5s);
    const CCheckClock::TimePoint burst = gate.clock.Now();
    const int nSent = c.nBefore + 1 + c.nAfter + c.nInFlight;
    for (int i = 0; i < nSent; ++i) ASSERT_TRUE(gate.pace.Pass(gate.clock, nullptr));
    EXPECT_TRUE(gate.clock.Sleeps().empty());  // wide open: all at once
    auto arrives = [&](AttemptOutcome nOutcome, int n) {
      for (int i = 0; i < n; ++i) {
        gate.clock.Advance(100us);
        gate.Outcome(nOutcome, burst);
      }
    };
    arrives(AttemptOutcome::kAnswered, c.nBefore);
    arrives(c.nThrottle, 1);
    arrives(AttemptOutcome::kAnswered, c.nAfter);
    arrives(c.nThrottle, c.nInFlight);
    if (c.dLimit == 0) {
      EXPECT_FALSE(gate.pace.Paced());
      continue;
    }
    EXPECT_TRUE(gate.pace.PacedForThrottles(nullptr));  // no trial: the server said so
    EXPECT_DOUBLE_EQ(gate.pace.Limit(), c.dLimit);
    EXPECT_DOUBLE_EQ(gate.pace.Rate(), CServerPace::kSettleShare * c.dLimit);
    EXPECT_EQ(gate.changes, std::vector<ServerState>{ServerState::kThrottling});
    // The server's second passes before the next connection, then they are 1 / rate apart.
    CCheckClock::TimePoint start;
    ASSERT_TRUE(gate.pace.Pass(gate.clock, nullptr, &start));
    EXPECT_GE(start, burst + 1s);
    gate.Outcome(AttemptOutcome::kAnswered, start);
    gate.Attempts(1, AttemptOutcome::kAnswered);
    EXPECT_EQ(gate.clock.Sleeps().back(),
              std::chrono::duration_cast<milliseconds>(
                  std::chrono::duration<double>(1 / (CServerPace::kSettleShare * c.dLimit))));
    EXPECT_DOUBLE_EQ(gate.pace.Limit(), c.dLimit);
  }
}

TEST(ServerPace, OncePacedTheServersOwnLimitBoundsTheRateItSustains) {
  // The server's own word, alone as its hold leaves it: the rate that drew it is above the rate
  // the server sustains, so it bounds the limit, and the gate settles at kSettleShare of it.
  // A second one, after a hold and the answers between them, settles at kCountedShare of the
  // geometric mean of that bound and those answers over the time between the two limits.
  CGateDriver gate;
  gate.pace.Seed(38);
  gate.Attempts(100, AttemptOutcome::kAnswered);
  const double dRate = gate.pace.Rate();
  ASSERT_GE(dRate, 38.0);
  CCheckClock::TimePoint first;
  ASSERT_TRUE(gate.pace.Pass(gate.clock, nullptr, &first));
  gate.Outcome(AttemptOutcome::kLimited, first);
  const double dHigh = std::min(dRate, 38.0 / CServerPace::kSettleShare);
  EXPECT_DOUBLE_EQ(gate.pace.Limit(), dHigh);
  EXPECT_DOUBLE_EQ(gate.pace.Rate(), CServerPace::kSettleShare * dHigh);
  EXPECT_TRUE(gate.pace.PacedForThrottles(nullptr));

  gate.clock.Advance(3s);  // the hold
  gate.Attempts(60, AttemptOutcome::kAnswered);
  const double dAt = gate.pace.Rate();
  CCheckClock::TimePoint second;
  ASSERT_TRUE(gate.pace.Pass(gate.clock, nullptr, &second));
  gate.Outcome(AttemptOutcome::kLimited, second);
  const double dSustained = 60 / std::chrono::duration<double>(second - first).count();
  ASSERT_LT(dSustained, 0.5 * dAt);
  EXPECT_DOUBLE_EQ(gate.pace.Limit(), dAt);
  EXPECT_DOUBLE_EQ(gate.pace.Rate(), CRateFinder::kCountedShare * std::sqrt(dSustained * dAt));
}

// A gate started at 5 a second, with the connections it let through (all answered).
struct CStartDriver : CGateDriver {
  std::deque<CCheckClock::TimePoint> starts;  // of the last second
  const CCheckClock::TimePoint made = clock.Now();

  CStartDriver() { pace.StartAt(5); }
  CCheckClock::TimePoint Attempt(AttemptOutcome nOutcome) {
    CCheckClock::TimePoint start;
    EXPECT_TRUE(pace.Pass(clock, nullptr, &start));
    starts.push_back(start);
    while (starts.front() <= start - 1s) starts.pop_front();
    Outcome(nOutcome, start);
    return start;
  }
};

TEST(ServerPace, TheStartDoublesOverTenAnswersNoFurtherAheadThanTwiceItsLastSecond) {
  // No rate known: each answer raises the rate by its share of a doubling, so ten answers
  // double it, but never above kRampAhead times the connections of the last second (what a
  // registry's second has counted), so the rate cannot run far past a limit not yet seen.
  CStartDriver gate;
  const double dOwnShare = std::exp2(1.0 / CStartRamp::kStepAnswers);
  for (int i = 1; i <= 60; ++i) {
    const double dBefore = gate.pace.Rate();
    const CCheckClock::TimePoint start = gate.Attempt(AttemptOutcome::kAnswered);
    const double dAfter = gate.pace.Rate();
    const double dSeen = PerSecondSince(gate.starts, gate.made, start);
    EXPECT_LE(dAfter, dBefore * dOwnShare * (1 + 1e-12)) << "answer " << i;
    EXPECT_LE(dAfter, std::max(dBefore, CStartRamp::kRampAhead * dSeen) * (1 + 1e-12))
        << "answer " << i;
    if (i == CStartRamp::kStepAnswers) {
      EXPECT_NEAR(dAfter, 10.0, 1e-9);
    }
  }
  EXPECT_GT(gate.pace.Rate(), 40.0);  // it climbed all the same
  EXPECT_DOUBLE_EQ(gate.pace.Limit(), 0.0);
}

TEST(ServerPace, AtTheStartAThrottleHoldsTheRateUntilAClusterFindsTheLimit) {
  // After the start's first throttle the rate holds. A lone one costs its small cut and,
  // once ten answers came without another, is forgotten: the start goes on. A cluster takes
  // the connections of the second before the first throttle as the limit, the registry's
  // own count, and settles at kCountedShare of it; with no connection in that second the
  // count is not the gate's, and the rate that drew the cluster bounds the limit.
  struct {
    const char* pWhat;
    int nAnswers;    // before the throttles
    int nThrottles;  // in a row
    bool bLimit;
    bool bCounted;  // the limit is the count of the second before the first throttle
  } const cases[] = {
      {"a lone throttle", 30, 1, false, false},
      {"a cluster", 30, 3, true, true},
      {"a cluster from the first connection on", 0, 3, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pWhat);
    CStartDriver gate;
    for (int i = 0; i < c.nAnswers; ++i) gate.Attempt(AttemptOutcome::kAnswered);
    const double dBefore = gate.pace.Rate();
    double dAllowed = -1;  // the connections of the second before the first throttle
    for (int i = 0; i < c.nThrottles; ++i) {
      gate.Attempt(AttemptOutcome::kThrottled);
      if (dAllowed < 0) dAllowed = static_cast<double>(gate.starts.size() - 1);
    }
    if (c.bCounted) {
      EXPECT_DOUBLE_EQ(gate.pace.Limit(), dAllowed);
      EXPECT_DOUBLE_EQ(gate.pace.Rate(), CRateFinder::kCountedShare * dAllowed);
      continue;
    }
    if (c.bLimit) {
      // The first throttle's small cut, then the cluster at that rate.
      EXPECT_DOUBLE_EQ(gate.pace.Limit(), CServerPace::kLoneCut * dBefore);
      EXPECT_DOUBLE_EQ(gate.pace.Rate(), CServerPace::kSettleShare * gate.pace.Limit());
      continue;
    }
    const double dHeld = gate.pace.Rate();
    EXPECT_DOUBLE_EQ(dHeld, CServerPace::kLoneCut * dBefore);
    for (int i = 1; i < CStartRamp::kStepAnswers; ++i) gate.Attempt(AttemptOutcome::kAnswered);
    EXPECT_DOUBLE_EQ(gate.pace.Rate(), dHeld);
    gate.Attempt(AttemptOutcome::kAnswered);
    EXPECT_GT(gate.pace.Rate(), dHeld);
    EXPECT_DOUBLE_EQ(gate.pace.Limit(), 0.0);
  }
}

TEST(ServerPace, NeverBelowTheFloorAndALimitPassedWithoutAThrottleIsForgotten) {
  CGateDriver gate;
  for (int i = 0; i < 60; ++i) {
    gate.Attempts(1, AttemptOutcome::kThrottled);
    if (gate.pace.Paced()) {
      EXPECT_GE(gate.pace.Rate(), CServerPace::kFloorPerSecond);
    }
    gate.clock.Advance(1s);
  }
  EXPECT_DOUBLE_EQ(gate.pace.Rate(), CServerPace::kFloorPerSecond);
  const double dLimit = gate.pace.Limit();
  EXPECT_GT(dLimit, 0.0);
  // Answers at the gate's pace: a minute after the last cut the probe raises the rate, a few
  // per cent a minute; once it runs well above the limit without a throttle, the limit has
  // risen: forgotten, and the gate opens again.
  double dHighest = 0;
  for (int i = 0; i < 200 && gate.pace.Paced(); ++i) {
    gate.Attempts(1, AttemptOutcome::kAnswered);
    dHighest = std::max(dHighest, gate.pace.Rate());
  }
  EXPECT_FALSE(gate.pace.Paced());
  EXPECT_GE(dHighest, CServerPace::kRisenShare * dLimit);
  EXPECT_LT(dHighest, 1.2 * dLimit);  // slowly
  EXPECT_EQ(gate.changes,
            (std::vector<ServerState>{ServerState::kThrottling, ServerState::kAnswering}));
}

TEST(ServerPace, OpensFullyAgainAfterAWhileOfAnswersUnlessItLearnedALimit) {
  struct {
    const char* label;
    AttemptOutcome nOutcome;  // repeated ten times after ten answers
    bool bReopens;
  } cases[] = {
      {"paced for failures in a row", AttemptOutcome::kFailed, true},
      {"paced under a limit", AttemptOutcome::kThrottled, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CGateDriver gate;
    gate.Attempts(10, AttemptOutcome::kAnswered);
    for (int i = 0; i < 10; ++i) gate.Outcome(c.nOutcome);
    ASSERT_TRUE(gate.pace.Paced());
    gate.clock.Advance(milliseconds(CServerPace::kReopenAfterMs - 1));
    gate.Attempts(1, AttemptOutcome::kAnswered);
    EXPECT_TRUE(gate.pace.Paced());
    gate.clock.Advance(1s);
    gate.Attempts(1, AttemptOutcome::kAnswered);
    EXPECT_EQ(gate.pace.Paced(), !c.bReopens);
  }
}

TEST(ServerPace, FailuresSlowItOnlyInARowWithoutAnswers) {
  struct {
    const char* label;
    std::vector<AttemptOutcome> pattern;  // repeated
    bool bPaced;
  } cases[] = {
      {"30 % dropped",
       {AttemptOutcome::kFailed, AttemptOutcome::kAnswered, AttemptOutcome::kAnswered},
       false},
      {"five failures then an answer",
       {AttemptOutcome::kFailed, AttemptOutcome::kFailed, AttemptOutcome::kFailed,
        AttemptOutcome::kFailed, AttemptOutcome::kFailed, AttemptOutcome::kAnswered},
       false},
      {"every connection fails", {AttemptOutcome::kFailed}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CGateDriver gate;
    for (int i = 0; i < 300; ++i) {
      gate.Attempts(1, c.pattern[static_cast<std::size_t>(i) % c.pattern.size()]);
    }
    EXPECT_EQ(gate.pace.Paced(), c.bPaced);
  }
}

TEST(ServerPace, SilentAfterTenSecondsWithoutAReplyAndAnsweringAgainAfterOne) {
  CGateDriver gate;
  // Counted from the first failed attempt, not from when the gate was made: a server last
  // asked long ago is not silent at its first failure.
  gate.clock.Advance(60s);
  gate.Attempts(3, AttemptOutcome::kFailed);
  gate.clock.Advance(milliseconds(CServerStates::kSilentAfterMs - 1));
  gate.Outcome(AttemptOutcome::kFailed);
  EXPECT_TRUE(gate.changes.empty());
  gate.clock.Advance(milliseconds(1));
  gate.Outcome(AttemptOutcome::kFailed);
  gate.Outcome(AttemptOutcome::kFailed);  // said once
  EXPECT_EQ(gate.changes, std::vector<ServerState>{ServerState::kSilent});
  gate.Outcome(AttemptOutcome::kAnswered);
  EXPECT_EQ(gate.changes,
            (std::vector<ServerState>{ServerState::kSilent, ServerState::kAnswering}));
}

// Asked without waiting, the gate tells when its server next has room and lets a connection
// through only then; a refused TryPass changes nothing, and TryPass and Pass share one pace.
TEST(ServerPace, TellsWithoutWaitingWhenTheServerNextHasRoom) {
  using TimePoint = CCheckClock::TimePoint;
  enum Step { kTryPass, kPass, kAdvance };
  struct {
    Step nStep;
    std::chrono::nanoseconds advance;   // kAdvance: how far the clock moves
    bool bExpected;                     // kTryPass: let through
    std::chrono::nanoseconds nextRoom;  // NextRoom(now) - now afterwards
  } const steps[] = {
      // Paced at 28 a second: one connection every 1/28 s = 35714285 ns.
      {kTryPass, 0ns, true, 35714285ns},
      {kTryPass, 0ns, false, 35714285ns},  // refused: the next room stays where it was
      {kAdvance, 35714284ns, false, 1ns},
      {kTryPass, 0ns, false, 1ns},
      {kAdvance, 1ns, false, 0ns},
      {kTryPass, 0ns, true, 35714285ns},
      {kAdvance, 10ms, false, 25714285ns},
      {kPass, 0ns, true, 35714285ns},  // Pass waits for the same room, then takes it
      // Come 0.5 ms after its room (a dispatcher woken late): the place it was due, so the
      // next room is 0.5 ms nearer; 2 ms after it (over kDueCreditNs): a place of its own.
      {kAdvance, 36214285ns, false, 0ns},
      {kTryPass, 0ns, true, 35214285ns},
      {kAdvance, 37214285ns, false, 0ns},
      {kTryPass, 0ns, true, 35714285ns},
      {kAdvance, 1s, false, 0ns},
      {kTryPass, 0ns, true, 35714285ns},
  };
  CGateDriver gate;
  gate.clock.Advance(5s);
  EXPECT_EQ(gate.pace.NextRoom(gate.clock.Now()), gate.clock.Now()) << "open: room at once";
  EXPECT_TRUE(gate.pace.TryPass(gate.clock.Now()));
  gate.pace.SetCap(28.0);  // paced from here on, whatever the server says
  ASSERT_DOUBLE_EQ(gate.pace.Rate(), 28.0);
  int nStep = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(nStep++);
    switch (step.nStep) {
      case kTryPass:
        EXPECT_EQ(gate.pace.TryPass(gate.clock.Now()), step.bExpected);
        break;
      case kPass:
        EXPECT_TRUE(gate.pace.Pass(gate.clock, nullptr));
        EXPECT_EQ(gate.clock.Sleeps().back(), 25ms);  // the fake clock slept to the room
        break;
      case kAdvance:
        gate.clock.Advance(step.advance);
        break;
    }
    const TimePoint now = gate.clock.Now();
    EXPECT_EQ(gate.pace.NextRoom(now) - now, step.nextRoom);
  }
}

TEST(PaceGate, AConnectionComeLateKeepsItsPlaceAndIsCountedWhenItWasMade) {
  // 28 a second: a connection come 0.5 ms after its room spaces the next from the place it
  // was due, but the second it counts in (what the registry counts) is that of its making.
  const CCheckClock::TimePoint made = CCheckClock::TimePoint() + 1h;
  CPaceGate gate(made);
  gate.Seed(28);
  ASSERT_TRUE(gate.TryPass(made));
  const CCheckClock::TimePoint due = gate.NextRoom(made);
  const CCheckClock::TimePoint late = due + 500us;
  ASSERT_TRUE(gate.TryPass(late));
  EXPECT_EQ(gate.NextRoom(late), due + (due - made));
  // Within a second of its making, not of the place it was due.
  EXPECT_EQ(gate.StartsInSecondBefore(late + 1s - 250us), 1.0);
}

TEST(ServerPace, AStopRequestEndsTheWaitAtTheGate) {
  CGateDriver gate;
  for (int i = 0; i < 10; ++i) gate.Outcome(AttemptOutcome::kFailed);
  ASSERT_TRUE(gate.pace.Paced());
  const std::atomic<bool> stop{true};
  EXPECT_FALSE(gate.pace.Pass(gate.clock, &stop));
}

// A gate made with no rate learned starts at the rate it is given (its row's), or at one
// given for its server in place of it; a learned rate comes before either.
TEST(ServerPacing, AGateStartsAtTheLearnedRateElseTheStartGivenElseItsRowsRate) {
  struct {
    const char* pWhat;
    double dSeed;                 // SeedRate before the gate is made; 0: none
    std::optional<double> start;  // StartRate before the gate is made
    double dRowStart;             // given to For
    bool bPaced;
    double dRate;
  } const cases[] = {
      {"the row's start", 0, std::nullopt, 5, true, 5},
      {"a server given in place of the registry's", 0, std::nullopt, 0, false, 0},
      {"a learned rate", 38, std::nullopt, 5, true, 38},
      {"a start given for the server", 0, 12.0, 5, true, 12},
      {"wide open given for the server", 0, 0.0, 5, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pWhat);
    CFakeClock clock;
    CServerPacing pacing;
    const WhoisServer server{"whois.example", 43};
    if (c.dSeed > 0) pacing.SeedRate(server, c.dSeed);
    if (c.start) pacing.StartRate(server, *c.start);
    CServerPace& pace = pacing.For(server, clock, c.dRowStart);
    EXPECT_EQ(pace.Paced(), c.bPaced);
    EXPECT_DOUBLE_EQ(pace.Rate(), c.dRate);
    EXPECT_EQ(&pacing.For(server, clock, 100), &pace);  // made once
    EXPECT_DOUBLE_EQ(pace.Rate(), c.dRate);
  }
}

}  // namespace
