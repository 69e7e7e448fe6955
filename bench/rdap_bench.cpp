// Whole runs over RDAP beside WHOIS, side by side in one program: a rate-limited RDAP server
// that answers 429 with Retry-After, WHOIS and RDAP each limited with --protocol both against
// WHOIS alone, and zero-latency keep-alive throughput against the WHOIS path's.
//
// Goals: every available name saved exactly once and no registered one; no request reaching
// the RDAP server between a 429 and the end of its Retry-After; at least 0.90 of the ideal
// time at 40 a second; both services in at most 0.6 of WHOIS alone with at most 5 % of the
// requests refused; at least 5,000 names a second over plain http, CPU per name no more than
// the WHOIS path's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "bench/bench_util.h"
#include "engine/query_engine.h"
#include "platform/codepage.h"
#include "tests/support/epoll_whois_server.h"
#include "tests/support/rdap_server.h"
#include "tests/support/whois_server.h"

namespace {

using lirabo::bench::AvailableNamesOf;
using lirabo::bench::CBlindSurface;
using lirabo::bench::CpuSeconds;
using lirabo::bench::CScratchFolder;
using lirabo::bench::CServerProcess;
using lirabo::bench::IsAvailable;
using lirabo::bench::RequestsDuringHolds;
using lirabo::bench::SavedNames;
using lirabo::test::CLoopbackRdapServer;
using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::CRdapExchange;
using lirabo::test::CRdapScript;
using lirabo::test::CRdapServerOptions;
using lirabo::test::RdapReplyKind;

constexpr char kPattern1110[] = "Q[1][1][1].COM";  // 10 + 100 + 1000 names
constexpr double kIdealSeconds = 1110 / 40.0;      // every name at exactly 40 a second
constexpr int kRetryAfterSeconds = 2;
// The RDAP server of a registry: its probe name found, IsAvailable's names not found.
void ServeRegistry(CLoopbackRdapServer& rdap) {
  rdap.SetScript("VERISIGN.COM", CRdapScript{RdapReplyKind::kFound});
  rdap.SetAvailability(IsAvailable);
}

struct CRun {
  double dSeconds = 0;
  double dCpuSeconds = 0;
  bool bCompleted = false;
  std::uint64_t nChecked = 0;
  bool bSavedRight = false;  // every available name once, no registered one
};

CRun RunOnce(const char* pattern, CheckProtocol nProtocol, unsigned short nWhoisPort,
             const std::string& rdapBase, int nLimit = 20) {
  CScratchFolder folder;
  CBlindSurface surface;
  CQueryEngine engine(&surface);
  engine.SetWhoisServer(WhoisServer{"127.0.0.1", nWhoisPort});
  CRdapBaseChoice choice;
  choice.m_strAll = rdapBase;
  engine.SetRdapBases(choice);
  engine.SetProtocol(nProtocol);
  engine.SetResultFolder(folder.Path());
  engine.SetCodeset("UTF-8");
  engine.Confirm(nLimit);
  const double dCpu0 = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  engine.StartRun(lirabo::Utf16(pattern));
  CRun run;
  run.bCompleted = engine.WaitForRun() == RunResult::kCompleted;
  run.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.dCpuSeconds = CpuSeconds() - dCpu0;
  run.nChecked = engine.Snapshot().m_nChecked;
  engine.Shutdown();
  run.bSavedRight = SavedNames(folder.Path()) == AvailableNamesOf(pattern);
  return run;
}

// The most requests that reached the server within any 100 ms once the first Retry-After
// had passed: 4 or 5 at the rate the server allows, all the requests held at once if the
// hold's end sent them together.
int MostIn100MsAfterTheFirstHold(const std::vector<CRdapExchange>& exchanges) {
  auto first = std::find_if(exchanges.begin(), exchanges.end(),
                            [](const CRdapExchange& e) { return e.m_nStatus == 429; });
  if (first == exchanges.end()) return 0;
  const auto holdEnd = first->m_answered + std::chrono::seconds(kRetryAfterSeconds);
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  for (const CRdapExchange& exchange : exchanges) {
    if (exchange.m_arrived >= holdEnd) arrivals.push_back(exchange.m_arrived);
  }
  std::sort(arrivals.begin(), arrivals.end());
  int nMost = 0;
  for (std::size_t i = 0, j = 0; j < arrivals.size(); ++j) {
    while (arrivals[j] - arrivals[i] >= std::chrono::milliseconds(100)) ++i;
    nMost = std::max(nMost, static_cast<int>(j - i + 1));
  }
  return nMost;
}

// 1110 names over RDAP alone against a server allowing 40 a second, the rest 429.
void BM_RdapAgainstRateLimitedServer(benchmark::State& state) {
  for (auto _ : state) {
    CLoopbackWhoisServer whois;  // never asked: every name has RDAP
    CRdapServerOptions options;
    options.m_nPerSecond = 40;
    options.m_nRetryAfterSeconds = kRetryAfterSeconds;
    CLoopbackRdapServer rdap(options);
    ServeRegistry(rdap);
    const CRun run = RunOnce(kPattern1110, CheckProtocol::kRdap, whois.Port(), rdap.BaseUrl());
    state.SetIterationTime(run.dSeconds);
    const std::vector<CRdapExchange> exchanges = rdap.Exchanges();
    int n429 = 0;
    for (const CRdapExchange& exchange : exchanges) n429 += exchange.m_nStatus == 429 ? 1 : 0;
    int nInFlight = 0;
    state.counters["completed"] = run.bCompleted ? 1 : 0;
    state.counters["names"] = static_cast<double>(run.nChecked);
    state.counters["seconds"] = run.dSeconds;
    state.counters["of_ideal"] = kIdealSeconds / run.dSeconds;
    state.counters["requests"] = static_cast<double>(exchanges.size());
    state.counters["answered_429"] = n429;
    state.counters["sent_during_hold"] =
        RequestsDuringHolds(exchanges, kRetryAfterSeconds, &nInFlight);
    state.counters["in_flight_at_429"] = nInFlight;
    state.counters["most_in_100ms_after_hold"] = MostIn100MsAfterTheFirstHold(exchanges);
    state.counters["saved_right"] = run.bSavedRight ? 1 : 0;
    state.counters["whois_requests"] = whois.RequestCount();
  }
}

// WHOIS alone, then WHOIS and RDAP (--protocol both), each server allowing 40 a second.
void BM_BothServicesAgainstWhoisAlone(benchmark::State& state) {
  for (auto _ : state) {
    CRun runs[2];
    int nRefused[2] = {};
    int nRequests[2] = {};
    for (int i = 0; i < 2; ++i) {
      CLoopbackWhoisServer whois;
      whois.SetRecordRequests(false);
      whois.ServeAvailability(IsAvailable, 20);
      whois.ThrottleAbove(40, "Queried interval is too short.\n");
      CRdapServerOptions options;
      options.m_nPerSecond = 40;
      options.m_nRetryAfterSeconds = kRetryAfterSeconds;
      CLoopbackRdapServer rdap(options);
      ServeRegistry(rdap);
      runs[i] = RunOnce(kPattern1110, i == 0 ? CheckProtocol::kWhois : CheckProtocol::kBoth,
                        whois.Port(), rdap.BaseUrl());
      int n429 = 0;
      for (const CRdapExchange& exchange : rdap.Exchanges()) n429 += exchange.m_nStatus == 429;
      nRefused[i] = whois.Throttled() + n429;
      nRequests[i] = whois.RequestCount() + rdap.Requests();
    }
    state.SetIterationTime(runs[1].dSeconds);
    state.counters["completed"] = runs[0].bCompleted && runs[1].bCompleted ? 1 : 0;
    state.counters["whois_seconds"] = runs[0].dSeconds;
    state.counters["both_seconds"] = runs[1].dSeconds;
    state.counters["both_of_whois"] = runs[1].dSeconds / runs[0].dSeconds;
    state.counters["whois_refused_percent"] = 100.0 * nRefused[0] / nRequests[0];
    state.counters["both_refused_percent"] = 100.0 * nRefused[1] / nRequests[1];
    state.counters["saved_right"] = runs[0].bSavedRight && runs[1].bSavedRight ? 1 : 0;
  }
}

// Servers in child processes, forked by main before any thread exists.
CServerProcess* g_pRdapServer = nullptr;
CServerProcess* g_pWhoisServer = nullptr;

// Zero latency: RDAP over plain http with keep-alive, then WHOIS against the epoll server.
void BM_ZeroLatencyRdapAgainstWhois(benchmark::State& state) {
  constexpr char kPattern[] = "Q[1][1][1][1].COM";  // 11110 names
  for (auto _ : state) {
    const std::string base = "http://127.0.0.1:" + std::to_string(g_pRdapServer->Port()) + "/rdap/";
    const CRun rdap = RunOnce(kPattern, CheckProtocol::kRdap, g_pWhoisServer->Port(), base);
    const CRun whois = RunOnce(kPattern, CheckProtocol::kWhois, g_pWhoisServer->Port(), base);
    state.SetIterationTime(rdap.dSeconds);
    state.counters["completed"] = rdap.bCompleted && whois.bCompleted ? 1 : 0;
    state.counters["rdap_names_per_s"] = static_cast<double>(rdap.nChecked) / rdap.dSeconds;
    state.counters["whois_names_per_s"] = static_cast<double>(whois.nChecked) / whois.dSeconds;
    state.counters["rdap_cpu_us_per_name"] = 1e6 * rdap.dCpuSeconds / rdap.nChecked;
    state.counters["whois_cpu_us_per_name"] = 1e6 * whois.dCpuSeconds / whois.nChecked;
    state.counters["saved_right"] = rdap.bSavedRight && whois.bSavedRight ? 1 : 0;
  }
}

BENCHMARK(BM_RdapAgainstRateLimitedServer)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_BothServicesAgainstWhoisAlone)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_ZeroLatencyRdapAgainstWhois)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  g_pRdapServer = new CServerProcess([] {
    auto* pServer = new CLoopbackRdapServer();  // lives as long as the child
    ServeRegistry(*pServer);
    return pServer->Port();
  });
  g_pWhoisServer = new CServerProcess([] {
    auto* pServer = new lirabo::test::CEpollWhoisServer(4, 0, IsAvailable, nullptr);
    return pServer->Port();
  });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete g_pWhoisServer;
  delete g_pRdapServer;
  return 0;
}
