// Whole runs against registry-like loopback WHOIS servers: one that throttles above a rate,
// one that closes every connection without a reply. The figures are the goals of polite
// querying: finished in time, few requests throttled, every available name saved once, few
// connections to a server that never answers.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "engine/query_engine.h"
#include "net/registry_table.h"
#include "platform/codepage.h"
#include "tests/support/whois_server.h"

namespace {

using lirabo::bench::AvailableNamesOf;
using lirabo::bench::CBlindSurface;
using lirabo::bench::CScratchFolder;
using lirabo::bench::CSuffixClocks;
using lirabo::bench::IsAvailable;
using lirabo::bench::LinesSource;
using lirabo::bench::SavedNames;
using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::CReplyScript;

// A registry that allows 40 queries a second, counting every request (throttled ones too) in
// a sliding one-second window, and answers the rest with CNNIC's throttle text. Goal: 1110
// names in under 60 s, at most 35 % of the requests throttled, every available name saved
// once.
void BM_RunAgainstThrottlingServer(benchmark::State& state) {
  constexpr char kPattern[] = "Q[1][1][1].CN";  // 10 + 100 + 1000 = 1110 names
  for (auto _ : state) {
    CLoopbackWhoisServer server;
    server.SetRecordRequests(false);
    server.ServeAvailability(IsAvailable, 20);
    server.ThrottleAbove(40, "Queried interval is too short.\n");
    CScratchFolder folder;
    CBlindSurface surface;
    CQueryEngine engine(&surface);
    engine.SetWhoisServer(WhoisServer{CLoopbackWhoisServer::Host(), server.Port()});
    engine.SetResultFolder(folder.Path());
    engine.SetCodeset("UTF-8");
    const auto start = std::chrono::steady_clock::now();
    engine.StartRun(lirabo::Utf16(kPattern));
    const RunResult nResult = engine.WaitForRun();
    const double dSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const CRunSnapshot snapshot = engine.Snapshot();
    engine.Shutdown();
    state.SetIterationTime(dSeconds);
    const int nRequests = server.RequestCount();
    state.counters["completed"] = nResult == RunResult::kCompleted ? 1 : 0;
    state.counters["names"] = static_cast<double>(snapshot.m_nChecked);
    state.counters["seconds"] = dSeconds;
    state.counters["requests"] = nRequests;
    state.counters["throttled"] = server.Throttled();
    state.counters["throttled_percent"] = 100.0 * server.Throttled() / nRequests;
    state.counters["available_saved_once"] =
        SavedNames(folder.Path()) == AvailableNamesOf(kPattern) ? 1 : 0;
  }
}

// One server of a paced run: its limit (0: none), latency and random errors.
struct CPacedServer {
  int nLimit = 0;          // queries a second; 0: unthrottled
  int nLatencyMs = 20;     // milliseconds before each reply
  double dErrorShare = 0;  // answered "database is down" at random
  int nHalveAfterMs = 0;   // the limit halves this long after the start; 0: never
};

// What a paced run brought, per server.
struct CPacedFigures {
  double dSeconds = 0;
  bool bCompleted = false;
  bool bSavedOnce = false;
  int nRequests = 0;
  int nThrottled = 0;
  int nRequestsAfterChange = 0;  // from the halving on
  int nThrottledAfterChange = 0;
  double dLearned = 0;  // the rate the gate learned, per second; 0: none
};

// How a paced run's gate starts.
struct CPacedStart {
  double dCap = 0;    // capped at this rate a second (0: it finds the rate itself)
  double dStart = 0;  // with no rate learned, starts at this rate a second (0: wide open)
  double dSeed = 0;   // the rate an earlier run learned (0: none), as a second call of the day
};

// A whole run of `pattern` with `nThreads` workers against `server` (every name), the gate
// started as `how` says.
CPacedFigures RunPaced(const char* pattern, const CPacedServer& config, int nThreads,
                       const CPacedStart& how) {
  CLoopbackWhoisServer server;
  server.SetRecordRequests(false);
  server.ServeAvailability(IsAvailable, config.nLatencyMs);
  if (config.nLimit > 0) server.ThrottleAbove(config.nLimit, "Queried interval is too short.\n");
  if (config.dErrorShare > 0) {
    server.AnswerErrorsAtRandom(config.dErrorShare,
                                "Sorry, the Whois database is currently down.\n");
  }
  CScratchFolder folder;
  CBlindSurface surface;
  CQueryEngine engine(&surface);
  const WhoisServer whois{CLoopbackWhoisServer::Host(), server.Port()};
  engine.SetWhoisServer(whois);
  engine.SetResultFolder(folder.Path());
  engine.SetCodeset("UTF-8");
  engine.Confirm(nThreads);
  if (how.dCap > 0) engine.CapRate(nullptr, how.dCap);
  // A server given in place of the registry's starts wide open; as a registry's it starts at
  // its row's rate.
  if (how.dStart > 0) engine.StartRate(whois, how.dStart);
  if (how.dSeed > 0) engine.SeedRate(whois, how.dSeed);
  const auto start = std::chrono::steady_clock::now();
  engine.StartRun(lirabo::Utf16(pattern));
  CPacedFigures figures;
  if (config.nHalveAfterMs > 0 && engine.WaitForRun(config.nHalveAfterMs) == RunResult::kGoing) {
    server.ChangeThrottleRate(config.nLimit / 2);
    figures.nRequestsAfterChange = -server.RequestCount();
    figures.nThrottledAfterChange = -server.Throttled();
  }
  figures.bCompleted = engine.WaitForRun() == RunResult::kCompleted;
  figures.dSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const auto& [id, dRate] : engine.LearnedRates()) figures.dLearned = dRate;
  engine.Shutdown();
  figures.nRequests = server.RequestCount();
  figures.nThrottled = server.Throttled();
  if (config.nHalveAfterMs > 0) {
    figures.nRequestsAfterChange += figures.nRequests;
    figures.nThrottledAfterChange += figures.nThrottled;
  }
  figures.bSavedOnce = SavedNames(folder.Path()) == AvailableNamesOf(pattern);
  return figures;
}

void SetPacedCounters(benchmark::State& state, const CPacedFigures& first,
                      const CPacedFigures& second, double dIdealSeconds) {
  state.SetIterationTime(first.dSeconds);
  state.counters["seconds"] = first.dSeconds;
  state.counters["ideal_s"] = dIdealSeconds;
  state.counters["of_ideal"] = dIdealSeconds / first.dSeconds;
  state.counters["throttled_pct"] = 100.0 * first.nThrottled / std::max(1, first.nRequests);
  state.counters["learned_per_s"] = first.dLearned;
  state.counters["learned_s"] = second.dSeconds;
  state.counters["learned_of_ideal"] = dIdealSeconds / second.dSeconds;
  state.counters["learned_throttled_pct"] =
      100.0 * second.nThrottled / std::max(1, second.nRequests);
  state.counters["ok"] =
      first.bCompleted && first.bSavedOnce && second.bCompleted && second.bSavedOnce ? 1 : 0;
}

// 20 workers against a registry that allows N queries a second (counting the throttled ones
// too) and answers in 20 ms: 1110 .CN names at 10 and 40 a second, 11,110 at 200, so the
// start is a small part of the run. The first call of the day starts at the 5 a second of a
// registry whose row gives no rate and finds the limit itself; the second is seeded with the
// rate the first learned. Beside them the ideal, names / N seconds. Goals: the first call at
// least 0.90 of the ideal and at most 1 % of its requests throttled; the second at most 0.5 %.
void BM_PacedAtTheRegistrysRate(benchmark::State& state) {
  const int nLimit = static_cast<int>(state.range(0));
  const char* pattern = nLimit >= 200 ? "Q[1][1][1][1].CN" : "Q[1][1][1].CN";
  const double dNames = nLimit >= 200 ? 11110.0 : 1110.0;
  for (auto _ : state) {
    CPacedServer config;
    config.nLimit = nLimit;
    CPacedStart how;
    how.dStart = kStartPerSecond;
    const CPacedFigures first = RunPaced(pattern, config, 20, how);
    how.dSeed = first.dLearned;
    const CPacedFigures second = RunPaced(pattern, config, 20, how);
    SetPacedCounters(state, first, second, dNames / nLimit);
  }
}

// The same registry at 40 a second, halved to 20 after 12 s: goal at most 3 % of the
// requests made after the change throttled.
void BM_PacedUnderALimitThatHalves(benchmark::State& state) {
  constexpr char kPattern[] = "Q[1][1][1].CN";
  for (auto _ : state) {
    CPacedServer config;
    config.nLimit = 40;
    config.nHalveAfterMs = 12000;
    const CPacedFigures learned = RunPaced(kPattern, config, 20, CPacedStart{});
    state.SetIterationTime(learned.dSeconds);
    state.counters["seconds"] = learned.dSeconds;
    // 480 names in the first 12 s, the other 630 at 20 a second.
    state.counters["ideal_s"] = 12.0 + (1110.0 - 480.0) / 20.0;
    state.counters["requests_after"] = learned.nRequestsAfterChange;
    state.counters["throttled_after_pct"] =
        100.0 * learned.nThrottledAfterChange / std::max(1, learned.nRequestsAfterChange);
    state.counters["ok"] = learned.bCompleted && learned.bSavedOnce ? 1 : 0;
  }
}

// 1110 .COM names, 20 workers, a server without a limit that answers in 100 ms and 30 % of
// the requests at random with Verisign's "database is down": goal within 2x a clean run.
void BM_RandomErrorsWithoutALimit(benchmark::State& state) {
  constexpr char kPattern[] = "Q[1][1][1].COM";
  for (auto _ : state) {
    CPacedServer config;
    config.nLatencyMs = 100;
    const CPacedFigures clean = RunPaced(kPattern, config, 20, CPacedStart{});
    config.dErrorShare = 0.3;
    const CPacedFigures errors = RunPaced(kPattern, config, 20, CPacedStart{});
    state.SetIterationTime(errors.dSeconds);
    state.counters["seconds"] = errors.dSeconds;
    state.counters["clean_s"] = clean.dSeconds;
    state.counters["of_clean"] = errors.dSeconds / clean.dSeconds;
    state.counters["ok"] = errors.bCompleted && errors.bSavedOnce && clean.bCompleted ? 1 : 0;
  }
}

// What a mixed run brought.
struct CMixedFigures {
  double dSeconds = 0;     // the whole list
  double dComSeconds = 0;  // the latest .COM verdict
  int nComVerdicts = 0;
  bool bCompleted = false;
  bool bSavedOnce = false;
  int nCnThrottled = 0;
  int nCnRequests = 0;
};

// One list of patterns: 220 .CN names first, then 1110 .COM names; each suffix to a loopback
// server of its own. The .CN server allows `nCnLimit` queries a second (CNNIC's throttle text
// above it), the .COM server answers in 20 ms without a limit. `dCnCap` caps the .CN gate (0:
// it finds the rate itself).
CMixedFigures RunMixed(int nCnLimit, double dCnCap) {
  const std::vector<std::string> lines{"QA[1][1].CN", "QB[1][1].CN", "Q[1][1][1].COM"};
  CLoopbackWhoisServer cn;
  cn.SetRecordRequests(false);
  cn.ServeAvailability(IsAvailable, 20);
  cn.ThrottleAbove(nCnLimit, "Queried interval is too short.\n");
  CLoopbackWhoisServer com;
  com.SetRecordRequests(false);
  com.ServeAvailability(IsAvailable, 20);
  CScratchFolder folder;
  const auto start = std::chrono::steady_clock::now();
  CSuffixClocks surface(start);
  CQueryEngine engine(&surface);
  const WhoisServer cnServer{CLoopbackWhoisServer::Host(), cn.Port()};
  engine.SetSuffixServer(u".CN", cnServer);
  engine.SetSuffixServer(u".COM", WhoisServer{CLoopbackWhoisServer::Host(), com.Port()});
  engine.SetResultFolder(folder.Path());
  engine.SetCodeset("UTF-8");
  engine.Confirm(20);
  if (dCnCap > 0) engine.CapRate(&cnServer, dCnCap);
  engine.StartRun(LinesSource(lines));
  CMixedFigures figures;
  figures.bCompleted = engine.WaitForRun() == RunResult::kCompleted;
  figures.dSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  engine.Shutdown();
  figures.dComSeconds = surface.Latest(u".COM");
  figures.nComVerdicts = surface.Verdicts(u".COM");
  figures.nCnRequests = cn.RequestCount();
  figures.nCnThrottled = cn.Throttled();
  figures.bSavedOnce = SavedNames(folder.Path()) == AvailableNamesOf(lines);
  return figures;
}

// The mixed run: 220 .CN names at 10 a second, then 1110 .COM names unthrottled, 20 workers.
// Goals: the .COM names' last verdict within 4.5 s of the start (they alone take about
// 1.2 s); the whole list within 1.2 x the .CN names' ideal of 22 s. Beside it the same list
// with the .CN gate capped just under the known rate.
void BM_MixedRunThrottledFirst(benchmark::State& state) {
  constexpr int kCnLimit = 10;
  for (auto _ : state) {
    const CMixedFigures learned = RunMixed(kCnLimit, 0);
    const CMixedFigures known = RunMixed(kCnLimit, 0.97 * kCnLimit);
    state.SetIterationTime(learned.dSeconds);
    state.counters["seconds"] = learned.dSeconds;
    state.counters["com_last_s"] = learned.dComSeconds;
    state.counters["known_rate_s"] = known.dSeconds;
    state.counters["known_com_last_s"] = known.dComSeconds;
    state.counters["cn_ideal_s"] = 220.0 / kCnLimit;
    state.counters["of_cn_ideal"] = learned.dSeconds / (220.0 / kCnLimit);
    state.counters["cn_throttled_pct"] =
        100.0 * learned.nCnThrottled / std::max(1, learned.nCnRequests);
    state.counters["ok"] = learned.bCompleted && learned.bSavedOnce && known.bCompleted &&
                                   learned.nComVerdicts == 1110 && known.nComVerdicts == 1110
                               ? 1
                               : 0;
  }
}

// A server that reads every request and closes without a reply: goal at most 100 connections
// in the first 5 s of a 10-name run at limit 20.
void BM_RunAgainstCloseWithoutReplyServer(benchmark::State& state) {
  for (auto _ : state) {
    CLoopbackWhoisServer server(CReplyScript::CloseWithoutReply());
    server.SetRecordRequests(false);
    CScratchFolder folder;
    CBlindSurface surface;
    CQueryEngine engine(&surface);
    engine.SetWhoisServer(WhoisServer{CLoopbackWhoisServer::Host(), server.Port()});
    engine.SetResultFolder(folder.Path());
    engine.Confirm(20);
    engine.StartRun(u"QARN[1].COM");
    const RunResult nResult = engine.WaitForRun(5000);
    const int nConnections = server.Connections();
    engine.Shutdown();
    state.SetIterationTime(5.0);
    state.counters["ended"] = nResult == RunResult::kGoing ? 0 : 1;
    state.counters["connections_in_5s"] = nConnections;
    state.counters["no_verdict"] = static_cast<double>(engine.Snapshot().m_nNoVerdict);
  }
}

BENCHMARK(BM_RunAgainstThrottlingServer)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_PacedAtTheRegistrysRate)
    ->Arg(10)
    ->Arg(40)
    ->Arg(200)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_PacedUnderALimitThatHalves)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_RandomErrorsWithoutALimit)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_MixedRunThrottledFirst)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_RunAgainstCloseWithoutReplyServer)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
