// The pacing gate finding a registry's rate: whole runs of a simulated registry on the fake
// clock, many workers at once, every outcome fed back as a check would.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <queue>
#include <random>
#include <vector>

#include "net/server_pacing.h"
#include "tests/net/net_test_util.h"

namespace {

using lirabo::test::CFakeClock;
using TimePoint = CCheckClock::TimePoint;
using std::chrono::milliseconds;
using std::chrono::seconds;
using namespace std::chrono_literals;  // durations on the fake clock: nothing here sleeps

// A registry as they throttle: every request (throttled ones too) counts in a sliding
// one-second window, and one that finds the limit or more there is throttled. Apart from
// that it answers a share `dNoise` of the requests at random with an error text.
class CSimRegistry {
 public:
  // The limit at `dSeconds` since the start of the run; 0: none.
  std::function<double(double dSeconds)> fnLimit = [](double) { return 0.0; };
  double dNoise = 0;
  // In place of the sliding window, a registry that admits a burst: a bucket of this many
  // requests a second refilled at that rate, full at the start, one that finds it empty
  // refused with its rate limit (kLimited, an RDAP 429); 0: none.
  double dBucketPerSecond = 0;

  AttemptOutcome Ask(TimePoint at, double dSeconds) {
    if (dBucketPerSecond > 0) return TakeToken(at);
    while (!m_window.empty() && m_window.front() <= at - 1s) m_window.pop_front();
    const double dLimit = fnLimit(dSeconds);
    const bool bOver = dLimit > 0 && static_cast<double>(m_window.size()) >= dLimit;
    m_window.push_back(at);
    if (bOver || m_noise(m_random) < dNoise) return AttemptOutcome::kThrottled;
    return AttemptOutcome::kAnswered;
  }

 private:
  AttemptOutcome TakeToken(TimePoint at) {
    if (!m_bBucketUsed) m_tokens = dBucketPerSecond;
    if (m_bBucketUsed) {
      const double dSeconds = std::chrono::duration<double>(at - m_lastTake).count();
      m_tokens = std::min(dBucketPerSecond, m_tokens + dSeconds * dBucketPerSecond);
    }
    m_bBucketUsed = true;
    m_lastTake = at;
    if (m_tokens < 1.0) return AttemptOutcome::kLimited;
    m_tokens -= 1.0;
    return AttemptOutcome::kAnswered;
  }

  std::deque<TimePoint> m_window;
  bool m_bBucketUsed = false;
  double m_tokens = 0;
  TimePoint m_lastTake;
  std::mt19937 m_random{19};
  std::uniform_real_distribution<double> m_noise{0.0, 1.0};
};

// What a stretch of a run brought.
struct CTally {
  int nRequests = 0;
  int nThrottled = 0;
  int nAnswered = 0;
  double ThrottledShare() const {
    return nRequests > 0 ? static_cast<double>(nThrottled) / nRequests : 0;
  }
};

// The changes of state that the table tells.
struct CStateRecorder : CServerStateListener {
  void OnServerState(const ServiceId&, ServerState nState) override { changes.push_back(nState); }
  std::vector<ServerState> changes;
};

// `nWorkers` checks at once, each `latency` from connection to outcome, through one gate.
// Outcomes are fed to the gate and the state table in the order of their time, before any
// later connection, as a check's report does.
class CSimRun {
 public:
  CFakeClock clock;
  CServerPace pace{clock.Now()};
  CSimRegistry registry;
  int nWorkers = 20;
  std::chrono::nanoseconds latency = 5ms;
  // How long a kLimited outcome holds every worker back (its Retry-After), from its arrival.
  std::chrono::nanoseconds retryAfter = 0ns;
  CStateRecorder recorder;
  CServerStates states{&recorder};
  std::vector<ServerState>& changes = recorder.changes;

  // Runs until `until` seconds since the start; the requests made from `from` seconds on
  // are tallied.
  CTally Run(double dFrom, double dUntil) {
    CTally tally;
    if (m_free.empty()) m_free.assign(static_cast<std::size_t>(nWorkers), m_begin);
    for (;;) {
      auto itWorker = std::min_element(m_free.begin(), m_free.end());
      TimePoint want = std::max(*itWorker, clock.Now());
      do {
        want = Deliver(std::max(want, m_holdUntil));  // a hold is waited out before the gate
      } while (want < m_holdUntil);
      if (SecondsAt(want) >= dUntil) break;
      clock.AdvanceTo(want);
      TimePoint start;
      EXPECT_TRUE(pace.Pass(clock, nullptr, &start));
      const AttemptOutcome nOutcome = registry.Ask(start, SecondsAt(start));
      if (SecondsAt(start) >= dFrom) {
        ++tally.nRequests;
        if (nOutcome == AttemptOutcome::kThrottled || nOutcome == AttemptOutcome::kLimited) {
          ++tally.nThrottled;
        }
        if (nOutcome == AttemptOutcome::kAnswered) ++tally.nAnswered;
      }
      m_pending.push({start + latency, start, nOutcome});
      *itWorker = start + latency;
    }
    return tally;
  }
  // No connection for `d`: outcomes in flight arrive, the workers stay idle.
  void Idle(std::chrono::nanoseconds d) {
    const TimePoint until = clock.Now() + d;
    Deliver(until);
    clock.AdvanceTo(until);
    for (TimePoint& free : m_free) free = std::max(free, until);
  }
  double Now() { return SecondsAt(clock.Now()); }
  // One outcome fed straight to the gate, as a connection at the current time would bring.
  void Feed(AttemptOutcome nOutcome) { Report(nOutcome, clock.Now(), clock.Now()); }

 private:
  struct CPending {
    TimePoint at;
    TimePoint start;
    AttemptOutcome nOutcome;
    bool operator>(const CPending& other) const { return at > other.at; }
  };

  void Report(AttemptOutcome nOutcome, TimePoint start, TimePoint now) {
    pace.OnOutcome(nOutcome, start, now);
    if (nOutcome == AttemptOutcome::kLimited) m_holdUntil = std::max(m_holdUntil, now + retryAfter);
    const AttemptCause nCause = nOutcome == AttemptOutcome::kAnswered ? AttemptCause::kAnswered
                                : nOutcome == AttemptOutcome::kFailed ? AttemptCause::kNoReply
                                                                      : AttemptCause::kThrottled;
    states.Report(WhoisServer{"whois.example", 43}, nCause, pace.Paced(), start, now);
  }
  double SecondsAt(TimePoint t) const { return std::chrono::duration<double>(t - m_begin).count(); }
  // Feeds every outcome due before the gate would let a connection asked for at `want`
  // through; returns that time.
  TimePoint Deliver(TimePoint want) {
    for (;;) {
      const TimePoint room = pace.NextRoom(want);
      if (m_pending.empty() || m_pending.top().at > room) return room;
      const CPending next = m_pending.top();
      m_pending.pop();
      clock.AdvanceTo(next.at);
      Report(next.nOutcome, next.start, next.at);
      want = std::max(want, clock.Now());
    }
  }

  const TimePoint m_begin = clock.Now();
  TimePoint m_holdUntil = m_begin;
  std::vector<TimePoint> m_free;
  std::priority_queue<CPending, std::vector<CPending>, std::greater<>> m_pending;
};

TEST(PaceFinding, SettlesJustUnderEachLimit) {
  // 20 workers at 5 ms could make 4000 connections a second: every limit here is the gate's.
  const double limits[] = {1, 10, 40, 200, 1000};
  for (double dLimit : limits) {
    SCOPED_TRACE(testing::Message() << "limit " << dLimit << "/s");
    CSimRun run;
    run.registry.fnLimit = [dLimit](double) { return dLimit; };
    const CTally first = run.Run(0, 60);
    const CTally settled = run.Run(60, 600);
    const double dAnswered = settled.nAnswered / 540.0;  // per second
    EXPECT_GE(dAnswered, 0.9 * dLimit);
    EXPECT_LE(dAnswered, dLimit);
    EXPECT_LE(settled.ThrottledShare(), 0.02);
    // The first minute holds the search: besides the first connection of each worker (all
    // made at once), at most 10 throttled or 5 %, whichever is more.
    EXPECT_LE(first.nThrottled, std::max(0.05 * first.nRequests, 10.0) + run.nWorkers);
    EXPECT_TRUE(run.pace.Paced());
    EXPECT_GE(run.pace.Limit(), dLimit * 0.95);
    EXPECT_LE(run.pace.Limit(), dLimit * 1.1);
    EXPECT_EQ(run.changes, std::vector<ServerState>{ServerState::kThrottling});
  }
}

TEST(PaceFinding, FromAConservativeStartTheFirstThrottleComesAtTheLimit) {
  // No rate known: the gate starts at 5 a second and doubles over every 10 answers, so a
  // registry sees no burst; the first throttles come when the rate passes its limit, the
  // connections of the second before the first of them are the limit, and the gate settles
  // at kCountedShare of it. Settled that near, the upward probe (from a minute after the cut
  // on) meets the limit within a run of 100 s: a lone throttle a minute at most. Each run is as
  // long as 1110 names at 10 and 40 a second, 11,100 at 200 take; without a limit the workers are
  // the bound (4000 a second) within the first seconds.
  struct {
    double dLimit;  // 0: none
    double dSeconds;
  } const cases[] = {{10, 111}, {40, 28}, {200, 56}, {1000, 60}, {0, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.dLimit << "/s");
    CSimRun run;
    run.pace.StartAt(5);
    const double dLimit = c.dLimit;
    run.registry.fnLimit = [dLimit](double) { return dLimit; };
    const CTally first = run.Run(0, 1);
    EXPECT_LE(first.nRequests, 6);  // paced from the first connection on
    EXPECT_TRUE(run.pace.Paced());
    const CTally ramp = run.Run(1, 10);
    if (dLimit > 0) {
      EXPECT_DOUBLE_EQ(run.pace.Limit(), dLimit);
      EXPECT_DOUBLE_EQ(run.pace.Rate(), CRateFinder::kCountedShare * dLimit);
    }
    const CTally settled = run.Run(10, c.dSeconds);
    EXPECT_LE(ramp.nThrottled + settled.nThrottled,
              0.01 * (first.nRequests + ramp.nRequests + settled.nRequests));
    if (dLimit > 0) {
      EXPECT_GE(run.pace.Limit(), dLimit * 0.95);
      EXPECT_LE(run.pace.Limit(), dLimit * 1.1);
      EXPECT_GE(settled.nAnswered / (c.dSeconds - 10), 0.97 * dLimit);
      EXPECT_LE(settled.nThrottled, static_cast<int>((c.dSeconds - 10) / 60));
      EXPECT_EQ(run.changes, std::vector<ServerState>{ServerState::kThrottling});
    } else {
      EXPECT_GE(settled.nAnswered / (c.dSeconds - 10), 0.9 * 4000);
      EXPECT_TRUE(run.changes.empty());
    }
  }
}

TEST(PaceFinding, FromAConservativeStartARegistryThatAdmitsABurstIsRunAtItsSustainedRate) {
  // A bucket of a second's requests refilled at its rate, each refusal with a hold of 2 s (an
  // RDAP 429 with Retry-After): the second before the first refusal admitted the bucket and
  // its refill, about twice the rate, and the holds let no cluster of refusals form. The gate
  // still ends at the sustained rate, with few refusals.
  const double rates[] = {10, 20, 40, 200};
  for (double dRate : rates) {
    SCOPED_TRACE(testing::Message() << "bucket of " << dRate << "/s");
    CSimRun run;
    run.retryAfter = 2s;
    run.registry.dBucketPerSecond = dRate;
    run.pace.StartAt(5);
    const CTally first = run.Run(0, 30);
    const CTally settled = run.Run(30, 90);
    EXPECT_LE(first.nThrottled + settled.nThrottled,
              std::max(0.01 * (first.nRequests + settled.nRequests), 5.0));
    EXPECT_GE(settled.nAnswered / 60.0, 0.95 * dRate);
    // What the next run starts at: within the margin that the upward probe passes anyway (a
    // rate 1 % over a bucket of a second's requests is refused once in 100 s).
    EXPECT_LE(run.pace.Rate(), 1.01 * dRate);
    EXPECT_GE(run.pace.Rate(), 0.95 * dRate);
  }
}

TEST(PaceFinding, FromAConservativeStartRandomErrorsDoNotHoldTheRateDown) {
  // No limit, 30 % errors at random: the trial tells them from a limit, the cut is undone
  // and the start goes on up.
  CSimRun clean;
  const double dClean = clean.Run(0, 60).nAnswered / 60.0;
  CSimRun run;
  run.pace.StartAt(5);
  run.registry.dNoise = 0.3;
  run.Run(0, 30);
  const CTally tally = run.Run(30, 60);
  EXPECT_GE(tally.nRequests / 30.0, 0.8 * dClean);
  EXPECT_GT(run.pace.Noise(), 0.0);
}

TEST(PaceFinding, FollowsALimitThatHalvesOrDoubles) {
  struct {
    double dBefore;
    double dAfter;
    double dSettleWithinS;  // seconds after the change
  } cases[] = {
      {40, 20, 30},    {200, 100, 30},
      {10, 5, 60},     {20, 40, 420},  // found again by the upward probe: slowly, by design
      {100, 200, 420},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dBefore << "/s then " << c.dAfter << "/s");
    CSimRun run;
    run.registry.fnLimit = [&c](double dSeconds) { return dSeconds < 120 ? c.dBefore : c.dAfter; };
    run.Run(0, 120);
    const CTally after = run.Run(120, 120 + c.dSettleWithinS);
    const CTally settled = run.Run(120 + c.dSettleWithinS, 120 + c.dSettleWithinS + 120);
    // A lower limit is settled under at once; a higher one found again by the probe, from
    // a registry whose count still holds the requests before (a little under it at first).
    EXPECT_GE(settled.nAnswered / 120.0, (c.dAfter < c.dBefore ? 0.9 : 0.85) * c.dAfter);
    EXPECT_LE(settled.nAnswered / 120.0, c.dAfter);
    EXPECT_LE(settled.ThrottledShare(), 0.02);
    if (c.dAfter < c.dBefore) {
      EXPECT_LE(after.nThrottled + settled.nThrottled,
                0.03 * (after.nRequests + settled.nRequests));
    }
  }
}

TEST(PaceFinding, RandomErrorsWithoutARateDoNotDriveTheGateDown) {
  // No limit at all: the workers alone bound the rate (20 at 5 ms: 4000 a second). Errors at
  // random are retried; the gate must stay near that, whatever their share.
  const double shares[] = {0.05, 0.1, 0.3};
  CSimRun clean;
  const double dClean = clean.Run(0, 120).nAnswered / 120.0;
  for (double dShare : shares) {
    SCOPED_TRACE(testing::Message() << dShare * 100 << " % errors at random");
    CSimRun run;
    run.registry.dNoise = dShare;
    const CTally tally = run.Run(0, 120);
    const double dRequests = tally.nRequests / 120.0;
    EXPECT_GE(dRequests, 0.8 * dClean);  // the errors cost their retries, not the rate
    EXPECT_GT(run.pace.Rate() == 0 ? 1e9 : run.pace.Rate(), 0.5 * dClean);
    EXPECT_GE(run.pace.Noise(), 0.0);
    // The state table tells a change of the gate, not each error: a few notices in two
    // minutes of 4000 requests a second (before, each error the gate let pass told
    // "throttling" and the next answer "answering": 86,510 notices at 10 %).
    EXPECT_LE(run.changes.size(), 6u);
  }
}

TEST(PaceFinding, RandomErrorsAboveALimitStillFindTheLimit) {
  CSimRun run;
  run.registry.fnLimit = [](double) { return 40.0; };
  run.registry.dNoise = 0.05;
  run.Run(0, 120);
  const CTally settled = run.Run(120, 600);
  EXPECT_GE(settled.nRequests / 480.0, 0.85 * 40);
  EXPECT_LE(settled.ThrottledShare(), 0.05 + 0.03);
}

TEST(PaceFinding, ABurstAfterALongQuietCostsOneCut) {
  // Settled at 40/s, nothing asked for ten minutes, then the registry throttles a burst of
  // requests that come back: one cut, not a return to the start.
  CSimRun run;
  run.registry.fnLimit = [](double) { return 40.0; };
  run.Run(0, 120);
  const double dSettled = run.pace.Rate();
  ASSERT_GE(dSettled, 0.9 * 40);
  run.Idle(600s);
  EXPECT_DOUBLE_EQ(run.pace.Rate(), dSettled);  // quiet time raises nothing
  for (int i = 0; i < 10; ++i) run.Feed(AttemptOutcome::kThrottled);
  EXPECT_TRUE(run.pace.Paced());
  EXPECT_GE(run.pace.Rate(), CServerPace::kLoneCut * CServerPace::kClusterCut * dSettled * 0.99);
  EXPECT_LT(run.pace.Rate(), dSettled);
  // And the rate comes back near where it was.
  const double dAfter = run.Now();
  const CTally back = run.Run(dAfter + 60, dAfter + 180);
  EXPECT_GE(back.nAnswered / 120.0, 0.85 * 40);
  EXPECT_LE(back.ThrottledShare(), 0.02);
}

TEST(PaceFinding, ALoneThrottleCostsASmallCutAndTeachesNoLimit) {
  struct {
    const char* label;
    double dLimit;  // 0: wide open when the throttle comes
  } cases[] = {{"paced at 40/s", 40}, {"wide open", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CSimRun run;
    run.registry.fnLimit = [&c](double) { return c.dLimit; };
    run.Run(0, 120);
    const bool bPacedBefore = run.pace.Paced();
    EXPECT_EQ(bPacedBefore, c.dLimit > 0);
    const double dLimitBefore = run.pace.Limit();
    const double dBefore = run.pace.Rate();
    run.Feed(AttemptOutcome::kThrottled);
    EXPECT_DOUBLE_EQ(run.pace.Limit(), dLimitBefore);
    // Wide open there is no rate to cut a little: it stays open.
    EXPECT_EQ(run.pace.Paced(), bPacedBefore);
    EXPECT_DOUBLE_EQ(run.pace.Rate(), bPacedBefore ? CServerPace::kLoneCut * dBefore : 0.0);
    // Paced, the rate comes back.
    const double dAfter = run.Now();
    const CTally back = run.Run(dAfter + 30, dAfter + 90);
    if (bPacedBefore) {
      EXPECT_GE(back.nAnswered / 60.0, 0.9 * c.dLimit);
    }
  }
}

}  // namespace
