// Throughput, CPU and memory of whole runs side by side with a reference client, both against
// an epoll loopback WHOIS server fast enough not to be the limit.
//
// The reference is a plain pool of persistent threads (bench/reference_pool.cpp) making the
// same exchanges: what the machine allows when nothing but the exchange is paid for. Each
// benchmark runs the engine and then the pool on the same names and the same server, and
// reports both and their ratio. The servers run in child processes forked before any thread
// exists, so the CPU time and memory measured here are the clients' own.

#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <new>
#include <string>

#include "bench/bench_util.h"
#include "bench/reference_pool.h"
#include "tests/support/epoll_whois_server.h"

namespace {

using lirabo::bench::CpuSeconds;
using lirabo::bench::CRunFigures;
using lirabo::bench::CServerProcess;
using lirabo::bench::ResetPeakMemory;
using lirabo::bench::StatusKb;
using lirabo::test::CEpollServerCounters;
using lirabo::test::CEpollWhoisServer;

constexpr int kServerThreads = 4;

// A server in a child process, with its counters in memory shared with this process.
struct CCountedServer {
  CEpollServerCounters* pCounters = nullptr;
  CServerProcess* pProcess = nullptr;
};
CCountedServer g_server50ms;  // started by main before any thread
CCountedServer g_server0ms;

CCountedServer StartServer(int nLatencyMs) {
  void* pShared = mmap(nullptr, sizeof(CEpollServerCounters), PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  CCountedServer server;
  if (pShared == MAP_FAILED) return server;
  server.pCounters = new (pShared) CEpollServerCounters();
  CEpollServerCounters* pCounters = server.pCounters;
  server.pProcess = new CServerProcess([nLatencyMs, pCounters] {
    auto* pServer = new CEpollWhoisServer(kServerThreads, nLatencyMs, lirabo::bench::IsAvailable,
                                          pCounters);  // lives as long as the child
    return pServer->Port();
  });
  return server;
}

struct CSideBySide {
  CRunFigures engine;
  CRunFigures pool;
  long nEnginePeakConnections = 0;  // most connections the server saw open at once
  long nPoolPeakConnections = 0;
  long nEnginePeakKb = 0;  // peak resident set over the run
  long nPoolPeakKb = 0;
};

CRunFigures RunPool(unsigned short nPort, const char* pattern, int nThreads) {
  const double dCpu0 = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const CPoolFigures pool = RunReferencePool(pattern, nThreads, nPort);
  CRunFigures figures;
  figures.dWallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.dCpuSeconds = CpuSeconds() - dCpu0;
  figures.nNames = pool.nNames;
  return figures;
}

// The engine with `nLimit` (limit + 1 checks at once), then the pool with as many threads.
CSideBySide RunSideBySide(const CCountedServer& server, const char* pattern, int nLimit) {
  CSideBySide figures;
  const unsigned short nPort = server.pProcess->Port();
  server.pCounters->ResetPeak();
  ResetPeakMemory();
  figures.engine = lirabo::bench::RunEngine(nPort, pattern, nLimit);
  figures.nEnginePeakKb = StatusKb("VmHWM");
  figures.nEnginePeakConnections = server.pCounters->nPeak.load();
  server.pCounters->ResetPeak();
  ResetPeakMemory();
  figures.pool = RunPool(nPort, pattern, nLimit + 1);
  figures.nPoolPeakKb = StatusKb("VmHWM");
  figures.nPoolPeakConnections = server.pCounters->nPeak.load();
  return figures;
}

double Rate(const CRunFigures& figures) {
  return static_cast<double>(figures.nNames) / figures.dWallSeconds;
}

double CpuMsPerName(const CRunFigures& figures) {
  return 1000.0 * figures.dCpuSeconds / static_cast<double>(figures.nNames);
}

void Report(benchmark::State& state, const CSideBySide& figures, double dIdealRate) {
  const double dEngineRate = Rate(figures.engine);
  const double dPoolRate = Rate(figures.pool);
  state.counters["names"] = static_cast<double>(figures.engine.nNames);
  state.counters["engine_names_per_s"] = dEngineRate;
  state.counters["pool_names_per_s"] = dPoolRate;
  state.counters["engine_vs_pool"] = dEngineRate / dPoolRate;
  if (dIdealRate > 0) {
    state.counters["engine_of_ideal"] = dEngineRate / dIdealRate;
    state.counters["pool_of_ideal"] = dPoolRate / dIdealRate;
  }
  state.counters["engine_cpu_ms_per_name"] = CpuMsPerName(figures.engine);
  state.counters["pool_cpu_ms_per_name"] = CpuMsPerName(figures.pool);
  state.counters["engine_peak_conns"] = static_cast<double>(figures.nEnginePeakConnections);
  state.counters["pool_peak_conns"] = static_cast<double>(figures.nPoolPeakConnections);
  state.counters["engine_peak_rss_kB"] = static_cast<double>(figures.nEnginePeakKb);
  state.counters["pool_peak_rss_kB"] = static_cast<double>(figures.nPoolPeakKb);
}

// One iteration: the engine and the pool side by side; the iteration's time is the engine's.
void SideBySide(benchmark::State& state, const CCountedServer& server, const char* pattern,
                int nLimit, double dIdealRate) {
  if (!server.pProcess || server.pProcess->Port() == 0) {
    state.SkipWithError("no server");
    return;
  }
  for (auto _ : state) {
    const CSideBySide figures = RunSideBySide(server, pattern, nLimit);
    if (figures.engine.nNames <= 0 || figures.pool.nNames != figures.engine.nNames) {
      state.SkipWithError("a run did not complete");
      return;
    }
    state.SetIterationTime(figures.engine.dWallSeconds);
    Report(state, figures, dIdealRate);
  }
}

// Limit 500 at 50 ms per answer: the ideal is 501 names per 50 ms (10,020 per second).
void BM_Limit500At50ms(benchmark::State& state, const char* pattern) {
  constexpr int kLimit = 500;
  SideBySide(state, g_server50ms, pattern, kLimit, (kLimit + 1) * 1000.0 / 50);
}

// Limit 200 with no latency at all: what a name costs the client.
void BM_Limit200At0ms(benchmark::State& state, const char* pattern) {
  SideBySide(state, g_server0ms, pattern, 200, 0);
}

// Memory over a long run at no latency: the peak resident set must not grow with the names.
void BM_LongRunMemory(benchmark::State& state, const char* pattern) {
  if (!g_server0ms.pProcess || g_server0ms.pProcess->Port() == 0) {
    state.SkipWithError("no server");
    return;
  }
  for (auto _ : state) {
    const long nStartKb = StatusKb("VmRSS");
    ResetPeakMemory();
    const CRunFigures figures =
        lirabo::bench::RunEngine(g_server0ms.pProcess->Port(), pattern, 200);
    if (figures.nNames <= 0) {
      state.SkipWithError("the run did not complete");
      return;
    }
    state.SetIterationTime(figures.dWallSeconds);
    state.counters["names"] = static_cast<double>(figures.nNames);
    state.counters["engine_names_per_s"] = Rate(figures);
    state.counters["engine_cpu_ms_per_name"] = CpuMsPerName(figures);
    state.counters["start_rss_kB"] = static_cast<double>(nStartKb);
    state.counters["peak_rss_kB"] = static_cast<double>(StatusKb("VmHWM"));
  }
}

// [2][2][2]: 26 + 676 + 17576 = 18278 names; [3][3][3]: 36 + 1296 + 46656 = 47988;
// [3][3][3][3]: 47988 + 1679616 = 1727604.
BENCHMARK_CAPTURE(BM_Limit500At50ms, names_18278, "Q[2][2][2].COM")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Limit200At0ms, names_47988, "Q[3][3][3].COM")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LongRunMemory, names_1727604, "Q[3][3][3][3].COM")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The servers first, while this process has no other thread.
  g_server50ms = StartServer(50);
  g_server0ms = StartServer(0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Each child ends when its control pipe closes. The later child holds a copy of the earlier
  // one's pipe (it was forked after it), so it goes first.
  delete g_server0ms.pProcess;
  delete g_server50ms.pProcess;
  return 0;
}
