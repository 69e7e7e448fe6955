// Speed and memory of whole query runs against the loopback WHOIS server of the tests.
//
// The server runs in child processes forked before any thread exists, so the CPU time and
// the peak memory measured here are the engine's own (its dispatcher, workers and their
// WHOIS clients), not the server's.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/query_engine.h"
#include "engine/status_surface.h"
#include "platform/codepage.h"
#include "tests/support/whois_server.h"

using lirabo::test::CLoopbackWhoisServer;

namespace {

bool IsAvailable(const std::string& name) { return std::hash<std::string>()(name) % 3 == 0; }

// A loopback WHOIS server in a child process: serves IsAvailable with a fixed latency until
// the parent closes the pipe (or ends).
class CServerProcess {
 public:
  explicit CServerProcess(int nLatencyMs) {
    int toChild[2];
    int toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      close(toChild[1]);
      close(toParent[0]);
      {
        CLoopbackWhoisServer server;
        server.SetRecordRequests(false);
        server.ServeAvailability(IsAvailable, nLatencyMs);
        const unsigned short nPort = server.Port();
        if (write(toParent[1], &nPort, sizeof nPort) != sizeof nPort) _exit(1);
        char c;
        while (read(toChild[0], &c, 1) > 0) {
        }
        server.Stop();
      }
      _exit(0);
    }
    close(toChild[0]);
    close(toParent[1]);
    m_fdControl = toChild[1];
    if (m_pid < 0 || read(toParent[0], &m_nPort, sizeof m_nPort) != sizeof m_nPort) m_nPort = 0;
    close(toParent[0]);
  }
  ~CServerProcess() {
    if (m_fdControl >= 0) close(m_fdControl);
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
  }
  CServerProcess(const CServerProcess&) = delete;
  CServerProcess& operator=(const CServerProcess&) = delete;
  unsigned short Port() const { return m_nPort; }

 private:
  pid_t m_pid = -1;
  int m_fdControl = -1;
  unsigned short m_nPort = 0;
};

CServerProcess* g_pServer50ms = nullptr;  // started by main before any thread
CServerProcess* g_pServer0ms = nullptr;

// Draws nothing: the run is counted by its snapshot.
class CBlindSurface : public CStatusSurface {
 public:
  void BlankLine(int) override {}
  void DrawStatus(int, int, const std::u16string&, int) override {}
};

// A fresh folder for the results files of one run, removed afterwards.
class CScratchFolder {
 public:
  CScratchFolder() {
    std::random_device random;
    m_path = std::filesystem::temp_directory_path() / ("lirabo-bench-" + std::to_string(random()));
    std::filesystem::create_directories(m_path);
  }
  ~CScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  std::string Path() const { return m_path.string(); }

 private:
  std::filesystem::path m_path;
};

// Process CPU time (user + system, all threads of this process), seconds.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status in kB (VmHWM: peak resident set; VmRSS: current), or -1.
long StatusKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Resets the peak resident set to the current one (Linux 4.0 and later), so each benchmark
// sees its own peak. False when the system does not allow it.
bool ResetPeakMemory() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

struct CRunFigures {
  long nNames = 0;
  double dWallSeconds = 0;
  double dCpuSeconds = 0;
};

// One whole run of `pattern` with `nLimit` as the limit in force.
CRunFigures RunOnce(unsigned short nPort, const char* pattern, int nLimit) {
  CScratchFolder folder;
  CBlindSurface surface;
  CQueryEngine engine(&surface);
  engine.SetWhoisServer(WhoisServer{CLoopbackWhoisServer::Host(), nPort});
  engine.SetResultFolder(folder.Path());
  engine.Confirm(nLimit);
  const double dCpu0 = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  engine.StartRun(lirabo::Utf16(pattern));
  const RunResult nResult = engine.WaitForRun();
  const auto end = std::chrono::steady_clock::now();
  CRunFigures figures;
  figures.dWallSeconds = std::chrono::duration<double>(end - start).count();
  figures.dCpuSeconds = CpuSeconds() - dCpu0;
  figures.nNames =
      nResult == RunResult::kCompleted ? static_cast<int>(engine.Snapshot().m_nChecked) : -1;
  engine.Shutdown();
  return figures;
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

}  // namespace

int main(int argc, char** argv) {
  // The servers first, while this process has no other thread.
  CServerProcess server50ms(50);
  CServerProcess server0ms(0);
  g_pServer50ms = &server50ms;
  g_pServer0ms = &server0ms;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
