// The DNS pre-check in whole runs, each beside the same run with WHOIS alone: names that the
// TLD's DNS delegates cost no WHOIS query, a DNS server that never answers costs at most a
// couple of seconds, and a run whose names are all delegated goes at DNS speed, not at the
// WHOIS worker limit's, in the memory of a WHOIS-only run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "engine/dns_options.h"
#include "engine/query_engine.h"
#include "pattern/domain_pattern.h"
#include "platform/codepage.h"
#include "tests/support/dns_server.h"
#include "tests/support/epoll_whois_server.h"
#include "tests/support/whois_server.h"

namespace {

using lirabo::bench::CBlindSurface;
using lirabo::bench::CScratchFolder;
using lirabo::bench::CServerProcess;
using lirabo::bench::ResetPeakMemory;
using lirabo::bench::SavedNames;
using lirabo::bench::StatusKb;
using lirabo::test::CEpollWhoisServer;
using lirabo::test::CLoopbackDnsServer;
using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::DnsAnswer;

std::vector<std::string> NamesOf(const char* pattern) {
  std::string buffer = pattern;
  CDomainPattern domains;
  std::vector<std::string> names;
  if (domains.Parse(buffer.data()) != 0) return names;
  while (const char* pName = domains.Next()) names.emplace_back(pName);
  return names;
}

std::string Lower(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

struct CRun {
  double dSeconds = 0;
  bool bCompleted = false;
  std::uint64_t nChecked = 0;
  std::uint64_t nByDns = 0;
  std::multiset<std::string> saved;  // a name saved twice shows twice
};

// One run of `pattern` against the WHOIS server at `nWhoisPort` and, when `nDnsPort` is not 0,
// the DNS pre-check against the DNS server there.
CRun RunOnce(const char* pattern, unsigned short nWhoisPort, unsigned short nDnsPort,
             int nLimit = 20, double dDnsRate = 1000) {
  CScratchFolder folder;
  CBlindSurface surface;
  CQueryEngine engine(&surface);
  engine.SetWhoisServer(WhoisServer{"127.0.0.1", nWhoisPort});
  if (nDnsPort != 0) {
    CDnsOptions dns;
    dns.m_bOn = true;
    dns.m_servers = {{"127.0.0.1", nDnsPort}};
    dns.m_dRatePerServer = dDnsRate;
    engine.SetDnsPrecheck(dns);
  }
  engine.SetResultFolder(folder.Path());
  engine.SetCodeset("UTF-8");
  engine.Confirm(nLimit);
  const auto start = std::chrono::steady_clock::now();
  engine.StartRun(lirabo::Utf16(pattern));
  const RunResult nResult = engine.WaitForRun();
  CRun run;
  run.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const CRunSnapshot snapshot = engine.Snapshot();
  engine.Shutdown();
  run.bCompleted = nResult == RunResult::kCompleted;
  run.nChecked = snapshot.m_nChecked;
  run.nByDns = snapshot.m_nRegisteredByDns;
  run.saved = SavedNames(folder.Path());
  return run;
}

// 1110 names, a registry that allows 40 WHOIS queries a second (throttling the rest), 819 of
// the names delegated in DNS and the other 291 available. Goals: at most 10 s (WHOIS alone
// cannot go under 27.75 s), the same 291 names saved as by WHOIS alone, no delegated name asked
// of WHOIS, no DNS query with recursion asked.
void BM_DelegatedNamesSkipWhois(benchmark::State& state) {
  constexpr char kPattern[] = "Q[1][1][1].CN";  // 10 + 100 + 1000 names
  const std::vector<std::string> names = NamesOf(kPattern);
  std::set<std::string> available;  // 291 names spread evenly over the order
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i * 291 / names.size() != (i + 1) * 291 / names.size()) available.insert(names[i]);
  }
  for (auto _ : state) {
    // A registry of its own for each run, so that the second does not begin in the throttle
    // window of the first.
    CLoopbackWhoisServer whoisAlone;
    whoisAlone.ServeAvailableNames(available, 20);
    whoisAlone.ThrottleAbove(40, "Queried interval is too short.\n");
    const CRun whoisOnly = RunOnce(kPattern, whoisAlone.Port(), 0);
    CLoopbackWhoisServer whois;
    whois.ServeAvailableNames(available, 20);
    whois.ThrottleAbove(40, "Queried interval is too short.\n");
    CLoopbackDnsServer dns(DnsAnswer::kReferral);
    for (const std::string& name : available) dns.SetAnswer(Lower(name), DnsAnswer::kNameError);
    const CRun withDns = RunOnce(kPattern, whois.Port(), dns.Port());
    int nDelegatedAsked = 0;
    for (const std::string& request : whois.Requests()) {
      if (!available.count(request.substr(0, request.size() - 2))) ++nDelegatedAsked;
    }
    state.SetIterationTime(withDns.dSeconds);
    state.counters["whois_only_s"] = whoisOnly.dSeconds;
    state.counters["with_dns_s"] = withDns.dSeconds;
    state.counters["completed"] = whoisOnly.bCompleted && withDns.bCompleted ? 1 : 0;
    state.counters["registered_by_dns"] = static_cast<double>(withDns.nByDns);
    state.counters["saved"] = static_cast<double>(withDns.saved.size());
    state.counters["same_saved"] =
        withDns.saved == whoisOnly.saved &&
        withDns.saved == std::multiset<std::string>(available.begin(), available.end());
    state.counters["delegated_asked_of_whois"] = nDelegatedAsked;
    state.counters["dns_queries_with_rd"] = dns.RecursionQueries();
  }
}

// A DNS server that never answers, beside WHOIS alone (110 names at 40 queries a second).
// Goal: at most 2 s more, the same names saved.
void BM_SilentDnsServer(benchmark::State& state) {
  constexpr char kPattern[] = "QARN[1][1].CN";
  for (auto _ : state) {
    // A registry of its own for each run, as above.
    CLoopbackWhoisServer whoisAlone;
    whoisAlone.ServeAvailability(lirabo::bench::IsAvailable, 20);
    whoisAlone.ThrottleAbove(40, "Queried interval is too short.\n");
    const CRun whoisOnly = RunOnce(kPattern, whoisAlone.Port(), 0);
    CLoopbackWhoisServer whois;
    whois.ServeAvailability(lirabo::bench::IsAvailable, 20);
    whois.ThrottleAbove(40, "Queried interval is too short.\n");
    CLoopbackDnsServer dns(DnsAnswer::kDrop);
    const CRun withDns = RunOnce(kPattern, whois.Port(), dns.Port());
    state.SetIterationTime(withDns.dSeconds);
    state.counters["whois_only_s"] = whoisOnly.dSeconds;
    state.counters["with_dns_s"] = withDns.dSeconds;
    state.counters["extra_s"] = withDns.dSeconds - whoisOnly.dSeconds;
    state.counters["completed"] = whoisOnly.bCompleted && withDns.bCompleted ? 1 : 0;
    state.counters["same_saved"] = withDns.saved == whoisOnly.saved ? 1 : 0;
    state.counters["dns_queries"] = dns.QueryCount();
  }
}

// Servers in child processes, so that this process's memory is the client's own; started by
// main before any thread.
CServerProcess* g_pDnsServer = nullptr;    // every name delegated, 20 ms away
CServerProcess* g_pWhoisServer = nullptr;  // every name registered, at once

// 111110 names, all delegated, the DNS server 20 ms away, 10000 DNS queries a second, worker
// limit 20, beside WHOIS alone. Goals: at least 5000 names a second (a DNS query inside each
// of 21 workers would give about 1000), peak memory within 2 MB of the WHOIS-only run.
void BM_AllDelegatedThroughput(benchmark::State& state) {
  constexpr char kPattern[] = "Q[1][1][1][1][1].COM";  // 111110 names
  for (auto _ : state) {
    ResetPeakMemory();
    const CRun whoisOnly = RunOnce(kPattern, g_pWhoisServer->Port(), 0);
    const long nWhoisPeakKb = StatusKb("VmHWM");
    ResetPeakMemory();
    const CRun withDns = RunOnce(kPattern, g_pWhoisServer->Port(), g_pDnsServer->Port(), 20, 10000);
    const long nDnsPeakKb = StatusKb("VmHWM");
    state.SetIterationTime(withDns.dSeconds);
    state.counters["names"] = static_cast<double>(withDns.nChecked);
    state.counters["registered_by_dns"] = static_cast<double>(withDns.nByDns);
    state.counters["names_per_s"] = static_cast<double>(withDns.nChecked) / withDns.dSeconds;
    state.counters["whois_only_names_per_s"] =
        static_cast<double>(whoisOnly.nChecked) / whoisOnly.dSeconds;
    state.counters["peak_kB"] = static_cast<double>(nDnsPeakKb);
    state.counters["whois_only_peak_kB"] = static_cast<double>(nWhoisPeakKb);
    state.counters["peak_over_whois_only_kB"] = static_cast<double>(nDnsPeakKb - nWhoisPeakKb);
  }
}

BENCHMARK(BM_DelegatedNamesSkipWhois)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SilentDnsServer)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_AllDelegatedThroughput)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  g_pDnsServer = new CServerProcess([] {
    auto* pServer = new CLoopbackDnsServer(DnsAnswer::kReferral);  // lives as long as the child
    pServer->SetLatencyMs(20);
    pServer->SetRecordQueries(false);
    return pServer->Port();
  });
  g_pWhoisServer = new CServerProcess([] {
    auto* pServer = new CEpollWhoisServer(4, 0, [](const std::string&) { return false; });
    return pServer->Port();
  });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete g_pWhoisServer;
  delete g_pDnsServer;
  return 0;
}
