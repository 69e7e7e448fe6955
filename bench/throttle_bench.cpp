// Whole runs against registry-like loopback WHOIS servers: one that throttles above a rate,
// one that closes every connection without a reply. The figures are the goals of polite
// querying: finished in time, few requests throttled, every available name saved once, few
// connections to a server that never answers.

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>

#include "bench/bench_util.h"
#include "engine/query_engine.h"
#include "engine/result_files.h"
#include "pattern/domain_pattern.h"
#include "platform/codepage.h"
#include "tests/support/whois_server.h"

namespace {

using lirabo::bench::CBlindSurface;
using lirabo::bench::CScratchFolder;
using lirabo::bench::IsAvailable;
using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::CReplyScript;

// The names of `pattern` that IsAvailable marks available.
std::multiset<std::string> AvailableNamesOf(const char* pattern) {
  std::string buffer = pattern;
  CDomainPattern domains;
  std::multiset<std::string> names;
  if (domains.Parse(buffer.data()) != 0) return names;
  while (const char* pName = domains.Next()) {
    if (IsAvailable(pName)) names.insert(pName);
  }
  return names;
}

// The names saved in the results files of `folder` (each line: the name, ten spaces, ...).
std::multiset<std::string> SavedNames(const std::string& folder) {
  std::multiset<std::string> names;
  for (int nNumber = 0; nNumber < 100; ++nNumber) {
    std::ifstream in(ResultFileName(folder, "UTF-8", nNumber), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) names.insert(line.substr(0, line.find(' ')));
  }
  return names;
}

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
BENCHMARK(BM_RunAgainstCloseWithoutReplyServer)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
