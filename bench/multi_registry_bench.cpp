// One run across registries, each its own loopback WHOIS server with a rate limit of its
// own (counting every request of a sliding second, throttled ones too): each registry's gate
// starts at the start rate of a registry whose row gives none and finds its limit, while the
// others go on. Per registry: the rate it allows, the rate its names were asked at and the
// share of its requests throttled; for the whole run its time against the slowest registry's
// ideal (its names / its rate). Goals: every verdict right, at most 1 % of each registry's
// requests throttled, the whole run within 1.1 x the slowest registry's ideal.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "engine/name_source.h"
#include "engine/query_engine.h"
#include "net/registry_table.h"
#include "platform/codepage.h"
#include "tests/support/whois_server.h"

namespace {

using lirabo::bench::AvailableNamesOf;
using lirabo::bench::CBlindSurface;
using lirabo::bench::CScratchFolder;
using lirabo::bench::IsAvailable;
using lirabo::bench::SavedNames;
using lirabo::test::CLoopbackWhoisServer;

// One registry of the run: its suffix, the queries a second it allows, its lines of names.
struct CRegistry {
  const char16_t* pSuffix;
  const char* pSuffixText;
  int nLimit;
  int nLines = 0;  // of 110 names each
};

// Every suffix a run accepts, each with as many names as its rate asks in 110 s.
std::vector<CRegistry> Registries() {
  return {{u".CN", ".CN", 10, 10},
          {u".NET", ".NET", 20, 20},
          {u".CC", ".CC", 30, 30},
          {u".COM", ".COM", 40, 40}};
}

// The lines of the run, the registries' mixed in the share of their rates, so the names the
// dispatcher's window holds keep every registry's gate busy: "QAA[1][1].CN" and on, 110 names a
// line.
std::vector<std::string> MixedLines(const std::vector<CRegistry>& registries) {
  std::vector<std::string> lines;
  for (int nRound = 0; nRound < 10; ++nRound) {
    for (const CRegistry& registry : registries) {
      for (int k = 0; k < registry.nLines / 10; ++k) {
        lines.push_back(std::string("Q") + static_cast<char>('A' + nRound) +
                        static_cast<char>('A' + k) + "[1][1]" + registry.pSuffixText);
      }
    }
  }
  return lines;
}

// When the latest verdict of each suffix came, seconds after the start, and how many came.
class CSuffixClocks : public CBlindSurface {
 public:
  explicit CSuffixClocks(std::chrono::steady_clock::time_point start) : m_start(start) {}
  bool OnVerdict(const CNameVerdict& verdict, const std::u16string&) override {
    const std::u16string& name = verdict.m_strName;
    const std::u16string suffix = name.substr(name.rfind(u'.'));
    std::lock_guard<std::mutex> lock(m_mutex);
    CSeen& seen = m_seen[suffix];
    ++seen.nVerdicts;
    seen.dLatest =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    return false;
  }
  double Latest(const std::u16string& suffix) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen[suffix].dLatest;
  }
  int Verdicts(const std::u16string& suffix) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen[suffix].nVerdicts;
  }

 private:
  struct CSeen {
    int nVerdicts = 0;
    double dLatest = 0;
  };
  const std::chrono::steady_clock::time_point m_start;
  std::mutex m_mutex;
  std::map<std::u16string, CSeen> m_seen;  // guarded by m_mutex
};

void BM_RegistriesAtTheirOwnRates(benchmark::State& state) {
  for (auto _ : state) {
    const std::vector<CRegistry> registries = Registries();
    std::vector<std::unique_ptr<CLoopbackWhoisServer>> servers;
    const std::vector<std::string> lines = MixedLines(registries);
    std::multiset<std::string> expected;
    for (const std::string& line : lines) {
      const std::multiset<std::string> names = AvailableNamesOf(line.c_str());
      expected.insert(names.begin(), names.end());
    }
    double dSlowestIdeal = 0;
    for (const CRegistry& registry : registries) {
      auto pServer = std::make_unique<CLoopbackWhoisServer>();
      pServer->SetRecordRequests(false);
      pServer->ServeAvailability(IsAvailable, 20);
      pServer->ThrottleAbove(registry.nLimit, "Queried interval is too short.\n");
      servers.push_back(std::move(pServer));
      dSlowestIdeal = std::max(dSlowestIdeal, 110.0 * registry.nLines / registry.nLimit);
    }
    CScratchFolder folder;
    const auto start = std::chrono::steady_clock::now();
    CSuffixClocks surface(start);
    CQueryEngine engine(&surface);
    for (std::size_t i = 0; i < registries.size(); ++i) {
      const WhoisServer server{CLoopbackWhoisServer::Host(), servers[i]->Port()};
      engine.SetSuffixServer(registries[i].pSuffix, server);
      // A server given in place of the registry's starts wide open; these stand in for
      // registries whose rows give no start rate.
      engine.StartRate(server, kStartPerSecond);
    }
    engine.SetResultFolder(folder.Path());
    engine.SetCodeset("UTF-8");
    engine.Confirm(20);
    engine.StartRun(std::make_unique<CPatternLines>(
        std::make_unique<CKnownLines>(lines),
        [](std::uint64_t, const std::string&, const char*, const CPatternFault&) {}));
    const bool bCompleted = engine.WaitForRun() == RunResult::kCompleted;
    const double dSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    engine.Shutdown();
    state.SetIterationTime(dSeconds);
    double dWorstThrottled = 0;
    for (std::size_t i = 0; i < registries.size(); ++i) {
      const std::string label = lirabo::Utf8(registries[i].pSuffix + 1);
      const double dThrottled =
          100.0 * servers[i]->Throttled() / std::max(1, servers[i]->RequestCount());
      dWorstThrottled = std::max(dWorstThrottled, dThrottled);
      state.counters[label + "_allowed"] = registries[i].nLimit;
      state.counters[label + "_reached"] = surface.Verdicts(registries[i].pSuffix) /
                                           std::max(1e-9, surface.Latest(registries[i].pSuffix));
      state.counters[label + "_throttled_pct"] = dThrottled;
    }
    state.counters["seconds"] = dSeconds;
    state.counters["slowest_ideal_s"] = dSlowestIdeal;
    state.counters["of_slowest_ideal"] = dSeconds / dSlowestIdeal;
    state.counters["worst_throttled_pct"] = dWorstThrottled;
    state.counters["verdicts_right"] = bCompleted && SavedNames(folder.Path()) == expected ? 1 : 0;
  }
}

BENCHMARK(BM_RegistriesAtTheirOwnRates)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
