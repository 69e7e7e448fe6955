// What the journal of a lirabo-cli run costs: whole runs of the real program against a loopback
// WHOIS server that answers at once, with the journal kept and with --no-journal, side by side.
//
// The server runs in a child process forked before any thread exists; each run is a child of
// its own writing its verdicts (tsv) to /dev/null and its results files to a scratch folder.
// At zero latency the run is bound by the program itself, so a cost of the journal's one
// write per verdict (and its compaction once a second) would show in names per second.
//
// The journal's memory: a run of 1,111,110 names whose first name never gets its verdict (the
// server closes on it without a reply, every time) beside a run of as many names that all get
// theirs; the peak resident size of each. The journal keeps the names done after the stuck one
// as a range, so the two peaks stay close however many names come after it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "tests/support/whois_server.h"

extern char** environ;

namespace {

using lirabo::bench::CScratchFolder;
using lirabo::bench::CServerProcess;
using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::CReplyScript;

constexpr char kPattern[] = "J[1][1][1][1].COM";  // 11110 names
constexpr long kNames = 11110;
// 1,111,110 names each; the first of the stuck pattern's, K0.COM, is never answered.
constexpr char kLongPattern[] = "L[1][1][1][1][1][1].COM";
constexpr char kStuckPattern[] = "K[1][1][1][1][1][1].COM";
constexpr char kStuckName[] = "K0.COM";
constexpr long kLongNames = 1111110;

CServerProcess* g_pServer = nullptr;  // started by main before any thread

unsigned short ServeAtOnce() {
  auto* pServer = new CLoopbackWhoisServer();  // lives as long as the child
  pServer->SetRecordRequests(false);
  pServer->SetScriptFor([](const std::string& name, int) {
    if (name == kStuckName) return CReplyScript::CloseWithoutReply();
    return CReplyScript::Text(lirabo::bench::IsAvailable(name)
                                  ? CLoopbackWhoisServer::NoMatchReply(name)
                                  : CLoopbackWhoisServer::RegisteredReply(name));
  });
  return pServer->Port();
}

// Runs lirabo-cli with `extra` in `folder`, its standard output to /dev/null. Its exit status,
// or -1; `*pCpuSeconds` the CPU time the program took (user and system, all its threads).
int RunCli(const std::string& folder, const std::vector<std::string>& extra, double* pCpuSeconds,
           const char* pattern = kPattern, long* pPeakKiB = nullptr) {
  std::vector<std::string> args = {LIRABO_CLI_PATH,
                                   "-t",
                                   "20",
                                   "--format",
                                   "tsv",
                                   "-s",
                                   "127.0.0.1:" + std::to_string(g_pServer->Port()),
                                   "--output-dir",
                                   folder};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(pattern);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The run keeps its learned rates and whatever else in the scratch folder, not in the
  // user's folders, so every run starts as the first.
  std::vector<std::string> env;
  for (char** p = environ; *p != nullptr; ++p) {
    const std::string entry = *p;
    if (entry.rfind("XDG_CACHE_HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0 &&
        entry.rfind("XDG_STATE_HOME=", 0) != 0) {
      env.push_back(entry);
    }
  }
  for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
    env.push_back(std::string(name) + "=" + folder + "/" + name);
  }
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int nSpawn = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (nSpawn != 0) return -1;
  int nStatus = 0;
  rusage usage = {};
  if (wait4(pid, &nStatus, 0, &usage) != pid || !WIFEXITED(nStatus)) return -1;
  *pCpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (pPeakKiB) *pPeakKiB = usage.ru_maxrss;  // kibibytes on Linux
  return WEXITSTATUS(nStatus);
}

void BM_WholeRun(benchmark::State& state, bool bJournal) {
  double dSeconds = 0;
  double dCpuSeconds = 0;
  for (auto _ : state) {
    CScratchFolder folder;
    const std::vector<std::string> extra =
        bJournal ? std::vector<std::string>{"--journal", folder.Path() + "/run.journal"}
                 : std::vector<std::string>{"--no-journal"};
    const auto start = std::chrono::steady_clock::now();
    double dCpu = 0;
    const int nStatus = RunCli(folder.Path(), extra, &dCpu);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (nStatus != 0) {
      state.SkipWithError("run did not complete");
      return;
    }
    state.SetIterationTime(elapsed.count());
    dSeconds += elapsed.count();
    dCpuSeconds += dCpu;
  }
  state.counters["names_per_s"] =
      benchmark::Counter(double(kNames) * double(state.iterations()) / dSeconds);
  state.counters["cpu_ms_per_1000_names"] =
      benchmark::Counter(dCpuSeconds * 1e6 / (double(kNames) * double(state.iterations())));
}

BENCHMARK_CAPTURE(BM_WholeRun, journal, true)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WholeRun, no_journal, false)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One run of 1,111,110 names with its journal; with `bStuck` its first name is never answered
// and the run gives up 3 s after the last other verdict (status 3).
void BM_JournalMemory(benchmark::State& state, bool bStuck) {
  long nPeakKiB = 0;
  for (auto _ : state) {
    CScratchFolder folder;
    const std::vector<std::string> extra = {"--journal", folder.Path() + "/run.journal",
                                            "--give-up-after", "3"};
    double dCpu = 0;
    const auto start = std::chrono::steady_clock::now();
    const int nStatus =
        RunCli(folder.Path(), extra, &dCpu, bStuck ? kStuckPattern : kLongPattern, &nPeakKiB);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (nStatus != (bStuck ? 3 : 0)) {
      state.SkipWithError("run did not end as expected");
      return;
    }
    state.SetIterationTime(elapsed.count());
  }
  state.counters["names"] = benchmark::Counter(double(kLongNames));
  state.counters["peak_rss_MiB"] = benchmark::Counter(double(nPeakKiB) / 1024.0);
}

BENCHMARK_CAPTURE(BM_JournalMemory, all_answered, false)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JournalMemory, first_name_stuck, true)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The server first, while this process has no other thread.
  CServerProcess server([] { return ServeAtOnce(); });
  g_pServer = &server;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
