// Speed and memory of whole query runs against the loopback WHOIS server of the tests.
//
// The server runs in child processes forked before any thread exists, so the CPU time and
// the peak memory measured here are the engine's own (its dispatcher, workers and their
// WHOIS clients), not the server's.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "engine/name_source.h"
#include "engine/query_engine.h"
#include "pattern/domain_pattern.h"
#include "platform/codepage.h"
#include "tests/support/whois_server.h"

using lirabo::test::CLoopbackWhoisServer;

namespace {

using lirabo::bench::CpuSeconds;
using lirabo::bench::CServerProcess;
using lirabo::bench::ResetPeakMemory;
using lirabo::bench::StatusKb;

// A loopback WHOIS server for a child process: serves IsAvailable with a fixed latency until
// the child ends.
unsigned short ServeAvailability(int nLatencyMs) {
  auto* pServer = new CLoopbackWhoisServer();  // lives as long as the child
  pServer->SetRecordRequests(false);
  pServer->ServeAvailability(lirabo::bench::IsAvailable, nLatencyMs);
  return pServer->Port();
}

CServerProcess* g_pServer50ms = nullptr;  // started by main before any thread
CServerProcess* g_pServer0ms = nullptr;

using lirabo::bench::CRunFigures;

// One whole run of `pattern` with `nLimit` as the limit in force.
CRunFigures RunOnce(unsigned short nPort, const char* pattern, int nLimit) {
  return lirabo::bench::RunEngine(nPort, pattern, nLimit);
}

// Runs `pattern` once per benchmark iteration, timing each run by its own wall clock, and
// adds the figures up in `*pTotal`. False (the benchmark skipped) when a run did not complete.
bool RunIterations(benchmark::State& state, unsigned short nPort, const char* pattern, int nLimit,
                   CRunFigures* pTotal) {
  for (auto _ : state) {
    const CRunFigures figures = RunOnce(nPort, pattern, nLimit);
    if (figures.nNames < 0) {
      state.SkipWithError("run did not complete");
      return false;
    }
    state.SetIterationTime(figures.dWallSeconds);
    pTotal->nNames += figures.nNames;
    pTotal->dWallSeconds += figures.dWallSeconds;
    pTotal->dCpuSeconds += figures.dCpuSeconds;
  }
  return true;
}

// Throughput at 50 ms per answer and the default limit of 20: at most 21 checks at once, so
// the ideal is 21 names per 50 ms (420 per second).
void BM_RunAt50ms(benchmark::State& state, const char* pattern) {
  constexpr int kLatencyMs = 50;
  constexpr int kLimit = 20;
  if (g_pServer50ms->Port() == 0) {
    state.SkipWithError("no server");
    return;
  }
  const bool bReset = ResetPeakMemory();
  CRunFigures total;
  if (!RunIterations(state, g_pServer50ms->Port(), pattern, kLimit, &total)) return;
  const double dRate = static_cast<double>(total.nNames) / total.dWallSeconds;
  const double dIdeal = (kLimit + 1) * 1000.0 / kLatencyMs;
  state.counters["names"] = static_cast<double>(total.nNames) / state.iterations();
  state.counters["names_per_s"] = dRate;
  state.counters["fraction_of_ideal"] = dRate / dIdeal;
  state.counters["cpu_ms_per_1000_names"] = 1e6 * total.dCpuSeconds / total.nNames;
  state.counters["peak_rss_kB"] = static_cast<double>(StatusKb("VmHWM"));
  state.counters["peak_reset"] = bReset ? 1 : 0;
}

// The same server with no engine at all: 21 threads, each checking names one after another
// with CheckDomain. The rate the checks themselves allow at this latency (each check ends at
// the first 10 ms poll of its client after the reply), against which the run above compares.
void BM_BareChecksAt50ms(benchmark::State& state) {
  constexpr int kThreads = 21;
  constexpr int kChecksPerThread = 40;
  if (g_pServer50ms->Port() == 0) {
    state.SkipWithError("no server");
    return;
  }
  const WhoisServer server{CLoopbackWhoisServer::Host(), g_pServer50ms->Port()};
  const std::atomic<bool> bStop{false};
  double dSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        for (int k = 0; k < kChecksPerThread; ++k) {
          CheckName(u"QARN0.COM", server, CCheckControl{&bStop, nullptr});
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    const double dIteration =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(dIteration);
    dSeconds += dIteration;
  }
  const double dRate = kThreads * kChecksPerThread * state.iterations() / dSeconds;
  state.counters["names_per_s"] = dRate;
  state.counters["fraction_of_ideal"] = dRate / (kThreads * 1000.0 / 50);
  state.counters["ms_per_check"] = 1000.0 * kThreads / dRate;
}

// Memory at zero latency: the peak resident set over one run must not grow with the number
// of names (the enumerator makes names one at a time, and workers end as they report).
void BM_RunMemory(benchmark::State& state, const char* pattern) {
  if (g_pServer0ms->Port() == 0) {
    state.SkipWithError("no server");
    return;
  }
  const long nStartKb = StatusKb("VmRSS");
  const bool bReset = ResetPeakMemory();
  CRunFigures total;
  if (!RunIterations(state, g_pServer0ms->Port(), pattern, 20, &total)) return;
  state.counters["names"] = static_cast<double>(total.nNames) / state.iterations();
  state.counters["names_per_s"] = static_cast<double>(total.nNames) / total.dWallSeconds;
  state.counters["cpu_ms_per_1000_names"] = 1e6 * total.dCpuSeconds / total.nNames;
  state.counters["start_rss_kB"] = static_cast<double>(nStartKb);
  state.counters["peak_rss_kB"] = static_cast<double>(StatusKb("VmHWM"));
  state.counters["peak_reset"] = bReset ? 1 : 0;
}

// A list of plain names read from a file as the run goes, against the same names as one
// pattern, at zero latency: names per second and the peak resident set. The file holds every
// name of kListPattern, one per line (10 + 100 + ... + 100000 = 111110 names).
constexpr char kListPattern[] = "Q[1][1][1][1][1].COM";

// The names file, written once.
const std::string& ListFile() {
  static lirabo::bench::CScratchFolder folder;
  static const std::string path = [] {
    const std::string name = folder.Path() + "/names.txt";
    std::string text;
    CDomainPattern domains;
    std::string pattern = kListPattern;
    domains.Parse(pattern.data());
    for (const char* p = domains.Next(); p; p = domains.Next()) text.append(p).push_back('\n');
    std::ofstream(name, std::ios::binary) << text;
    return name;
  }();
  return path;
}

void BM_ListOrPattern(benchmark::State& state, bool bFile) {
  if (g_pServer0ms->Port() == 0) {
    state.SkipWithError("no server");
    return;
  }
  const std::string& path = ListFile();
  const std::u16string pattern = lirabo::Utf16(kListPattern);
  const long nStartKb = StatusKb("VmRSS");
  const bool bReset = ResetPeakMemory();
  CRunFigures total;
  for (auto _ : state) {
    const CRunFigures figures = lirabo::bench::RunEngine(
        g_pServer0ms->Port(),
        [&]() -> std::unique_ptr<CNameSource> {
          if (!bFile) return std::make_unique<CPatternNames>(pattern);
          return std::make_unique<CPatternLines>(std::make_unique<CFileLines>(path, nullptr),
                                                 nullptr);
        },
        20);
    if (figures.nNames < 0) {
      state.SkipWithError("run did not complete");
      return;
    }
    state.SetIterationTime(figures.dWallSeconds);
    total.nNames += figures.nNames;
    total.dWallSeconds += figures.dWallSeconds;
  }
  state.counters["names"] = static_cast<double>(total.nNames) / state.iterations();
  state.counters["names_per_s"] = static_cast<double>(total.nNames) / total.dWallSeconds;
  state.counters["start_rss_kB"] = static_cast<double>(nStartKb);
  state.counters["peak_rss_kB"] = static_cast<double>(StatusKb("VmHWM"));
  state.counters["peak_reset"] = bReset ? 1 : 0;
}

// [1][1][2]: 10 + 100 + 2600 = 2710 names; [2][2][2][1]: 26 + 676 + 17576 + 175760 = 194038.
BENCHMARK_CAPTURE(BM_RunAt50ms, names_2710, "Q[1][1][2].COM")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareChecksAt50ms)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunMemory, names_2710, "Q[1][1][2].COM")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunMemory, names_194038, "Q[2][2][2][1].COM")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_ListOrPattern, file_111110_names, true)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListOrPattern, pattern_111110_names, false)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The servers first, while this process has no other thread.
  CServerProcess server50ms([] { return ServeAvailability(50); });
  CServerProcess server0ms([] { return ServeAvailability(0); });
  g_pServer50ms = &server50ms;
  g_pServer0ms = &server0ms;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
