// One run across twelve registries, each its own loopback WHOIS server, RDAP server or both,
// with rate limits of their own (counting every request of a sliding second, throttled ones too,
// for WHOIS; a bucket refilled at the rate, 429 with Retry-After beyond it, for RDAP). The four
// registries of the table are asked of WHOIS servers given in place of theirs; the other eight
// get their rows at run time, from loopback stand-ins for IANA: a referral server naming their
// WHOIS hosts (standing for loopback servers of addresses of their own, CResolveCache's loopback
// hosts, at the rows' port 43) and a bootstrap file naming
// their RDAP bases (https, served under the base's host name with a certificate of the
// benchmark's own). Every gate starts at the start rate of a registry whose row gives none and
// finds its limit, while the others go on; the learned run then starts each gate at the rate the
// first run learned, as a second run of the day does.
//
// Per registry: the rate it allows (WHOIS + RDAP), the rate its names were answered at, the
// share of its requests throttled and the requests that reached its RDAP server during a
// Retry-After it had sent. For the whole run its time against the slowest registry's ideal (its
// names / its allowed rate). Goals: every verdict right, at most 1 % of each registry's requests
// throttled, none sent during a hold, the whole run within 1.1 x the slowest registry's ideal.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_util.h"
#include "engine/query_engine.h"
#include "net/rdap_transfers.h"
#include "net/registry_table.h"
#include "net/resolve_cache.h"
#include "platform/codepage.h"
#include "tests/support/rdap_server.h"
#include "tests/support/referral_server.h"
#include "tests/support/whois_server.h"

namespace {

using lirabo::bench::AvailableNamesOf;
using lirabo::bench::CScratchFolder;
using lirabo::bench::CScratchHome;
using lirabo::bench::CSuffixClocks;
using lirabo::bench::IsAvailable;
using lirabo::bench::LinesSource;
using lirabo::bench::RequestsDuringHolds;
using lirabo::bench::SavedNames;
using lirabo::test::CLoopbackRdapServer;
using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::CRdapExchange;
using lirabo::test::CRdapScript;
using lirabo::test::CRdapServerOptions;
using lirabo::test::CReplyScript;
using lirabo::test::RdapReplyKind;

// Each registry's names take this long at its allowed rate: the ideal of every one of them.
constexpr int kIdealSeconds = 55;
constexpr int kNamesPerLine = 110;  // "QAB[1][1].TLD"
constexpr int kRetryAfterSeconds = 2;
constexpr int kWhoisLatencyMs = 20;
constexpr int kWorkers = 20;

// One registry of the run: its top-level domain, where its servers come from, the queries a
// second each of its services allows (0: it has none).
struct CRegistry {
  const char* pTld;        // "ORG"
  bool bTable;             // a row of the table: its WHOIS server given in place of the registry's
  const char* pWhoisHost;  // a row made at run time: the host the referral names (null: none)
  int nWhoisLimit;
  int nRdapLimit;
  int Allowed() const { return nWhoisLimit + nRdapLimit; }
  int Lines() const { return Allowed() * kIdealSeconds / kNamesPerLine; }
  std::u16string Suffix() const { return u"." + lirabo::Utf16(pTld); }
  std::string Lower() const {
    std::string lower = pTld;
    for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
    return lower;
  }
  std::string RdapHost() const { return "rdap.nic." + Lower(); }
};

// WHOIS alone (the table's four and two more), RDAP alone, and both, at different rates (even, so
// each registry's names fill whole lines).
std::vector<CRegistry> Registries() {
  return {
      {"CN", true, nullptr, 10, 0},           {"NET", true, nullptr, 20, 0},
      {"CC", true, nullptr, 30, 0},           {"COM", true, nullptr, 40, 0},
      {"TOP", false, "whois.nic.top", 16, 0}, {"ME", false, "whois.nic.me", 24, 0},
      {"AI", false, nullptr, 0, 10},          {"CO", false, nullptr, 0, 20},
      {"BIZ", false, nullptr, 0, 30},         {"ORG", false, "whois.pir.org", 10, 20},
      {"IO", false, "whois.nic.io", 20, 10},  {"XYZ", false, "whois.nic.xyz", 16, 14},
  };
}

// The loopback address of the WHOIS stand-in of registry `nIndex`, one of its own (as the
// registries' hosts have): 127.0.0.20 and on.
std::string WhoisAddress(std::size_t nIndex) { return "127.0.0." + std::to_string(20 + nIndex); }

// The lines of the run, each registry's spread evenly over the whole list, so the names the
// dispatcher's window holds keep every registry's gates busy: "QAA[1][1].CN" and on.
std::vector<std::string> MixedLines(const std::vector<CRegistry>& registries) {
  std::vector<std::pair<double, std::string>> keyed;
  for (const CRegistry& registry : registries) {
    const int nLines = registry.Lines();
    for (int k = 0; k < nLines; ++k) {
      std::string line = "Q";
      line += static_cast<char>('A' + k / 26);
      line += static_cast<char>('A' + k % 26);
      keyed.emplace_back((k + 0.5) / nLines, line + "[1][1]." + registry.pTld);
    }
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> lines;
  for (auto& [dKey, line] : keyed) lines.push_back(std::move(line));
  return lines;
}

// A reply in the form of ICANN's registration data services, as the rows of the registries
// outside the table read them.
CReplyScript RegistryDataReply(const std::string& name) {
  const char* pEnd = ">>> Last update of WHOIS database: 2024-01-01T00:00:00Z <<<\r\n";
  return CReplyScript::Text(
      IsAvailable(name) ? std::string("Domain not found.\r\n") + pEnd
                        : "Domain Name: " + name + "\r\nRegistrar: Loopback Registrar\r\n" + pEnd,
      kWhoisLatencyMs);
}

// The verdicts of each registry per 5 s of the run besides, told under LIRABO_BENCH_VERBOSE: where
// a registry fell behind its rate (the start, the middle, the end).
class CTimeline : public CSuffixClocks {
 public:
  explicit CTimeline(std::chrono::steady_clock::time_point start)
      : CSuffixClocks(start), m_start(start) {}
  bool OnVerdict(const CNameVerdict& verdict, const std::u16string& text) override {
    const std::u16string& name = verdict.m_strName;
    const auto nSlot = static_cast<std::size_t>(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count() / 5);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      std::vector<int>& slots = m_slots[name.substr(name.rfind(u'.'))];
      if (slots.size() <= nSlot) slots.resize(nSlot + 1);
      ++slots[nSlot];
    }
    return CSuffixClocks::OnVerdict(verdict, text);
  }
  void Print(const std::vector<CRegistry>& registries) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const CRegistry& registry : registries) {
      std::printf("  .%-4s per 5 s:", registry.pTld);
      const auto it = m_slots.find(registry.Suffix());
      if (it != m_slots.end()) {
        for (int n : it->second) std::printf(" %3d", n);
      }
      std::printf("\n");
    }
  }

 private:
  const std::chrono::steady_clock::time_point m_start;
  mutable std::mutex m_mutex;
  std::map<std::u16string, std::vector<int>> m_slots;  // guarded by m_mutex
};

// The servers of one run: every registry's, the referral server and the bootstrap file's.
class CStandIns {
 public:
  CStandIns(const std::vector<CRegistry>& registries, const std::string& certFolder) {
    std::string services;
    std::vector<std::string> connectTo;
    std::map<std::string, std::string> referrals;
    std::string loopbackHosts;  // the referral's hosts, each standing for its loopback server
    for (std::size_t i = 0; i < registries.size(); ++i) {
      const CRegistry& registry = registries[i];
      std::unique_ptr<CLoopbackWhoisServer> pWhois;
      if (registry.bTable) {
        pWhois = std::make_unique<CLoopbackWhoisServer>();
        pWhois->ServeAvailability(IsAvailable, kWhoisLatencyMs);
        pWhois->ThrottleAbove(registry.nWhoisLimit, "Queried interval is too short.\n");
      } else if (registry.nWhoisLimit > 0) {
        pWhois = std::make_unique<CLoopbackWhoisServer>(WhoisAddress(i), 0);
        pWhois->SetScriptFor([](const std::string& name, int) { return RegistryDataReply(name); });
        pWhois->ThrottleAbove(registry.nWhoisLimit, "WHOIS LIMIT EXCEEDED\r\n");
      }
      if (pWhois) {
        pWhois->SetRecordRequests(false);
        m_bListening = m_bListening && pWhois->IsRunning();
      }
      if (pWhois && !registry.bTable) {
        loopbackHosts += std::string(loopbackHosts.empty() ? "" : ",") + registry.pWhoisHost +
                         ":43=" + pWhois->Address() + ":" + std::to_string(pWhois->Port());
      }
      m_whois.push_back(std::move(pWhois));
      std::unique_ptr<CLoopbackRdapServer> pRdap;
      if (registry.nRdapLimit > 0) {
        CRdapServerOptions options;
        options.m_strCertFile = certFolder + "/cert.pem";
        options.m_strKeyFile = certFolder + "/key.pem";
        options.m_strPath = "/";
        options.m_nPerSecond = registry.nRdapLimit;
        options.m_nRetryAfterSeconds = kRetryAfterSeconds;
        pRdap = std::make_unique<CLoopbackRdapServer>(options);
        pRdap->SetScript("NIC." + std::string(registry.pTld), CRdapScript{RdapReplyKind::kFound});
        pRdap->SetAvailability(IsAvailable);
        m_bListening = m_bListening && pRdap->IsRunning();
        connectTo.push_back(registry.RdapHost() +
                            ":443:127.0.0.1:" + std::to_string(pRdap->Port()));
        services += std::string(services.empty() ? "" : ", ") + "[[\"" + registry.Lower() +
                    "\"], [\"https://" + registry.RdapHost() + "/\"]]";
      }
      m_rdap.push_back(std::move(pRdap));
      if (!registry.bTable) {
        referrals[registry.Lower()] = registry.pWhoisHost ? registry.pWhoisHost : "";
      }
    }
    lirabo::test::ServeReferrals(m_referral, std::move(referrals));
    CRdapScript file(RdapReplyKind::kFile);
    file.m_strType = "application/json";
    file.m_strBody = "{\"version\": \"1.0\", \"services\": [" + services + "]}";
    m_bootstrap.SetFile("/dns.json", file);
    m_bListening = m_bListening && m_referral.IsRunning() && m_bootstrap.IsRunning();
    TEST_SetRdapConnectTo(connectTo);
    m_bListening = m_bListening && CResolveCache::Process().SetLoopbackHosts(loopbackHosts) == 0;
  }
  ~CStandIns() {
    TEST_SetRdapConnectTo({});
    CResolveCache::Process().SetLoopbackHosts("");
  }
  CStandIns(const CStandIns&) = delete;
  CStandIns& operator=(const CStandIns&) = delete;

  bool IsListening() const { return m_bListening; }
  CLoopbackWhoisServer* Whois(std::size_t i) const { return m_whois[i].get(); }
  CLoopbackRdapServer* Rdap(std::size_t i) const { return m_rdap[i].get(); }
  WhoisServer Referral() const {
    return WhoisServer{CLoopbackWhoisServer::Host(), m_referral.Port()};
  }
  std::string BootstrapUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_bootstrap.Port()) + "/dns.json";
  }

 private:
  std::vector<std::unique_ptr<CLoopbackWhoisServer>> m_whois;  // null: no WHOIS service
  std::vector<std::unique_ptr<CLoopbackRdapServer>> m_rdap;    // null: no RDAP service
  CLoopbackWhoisServer m_referral;
  CLoopbackRdapServer m_bootstrap;
  bool m_bListening = true;
};

// What one registry saw of a run.
struct CRegistryFigures {
  int nWhoisRequests = 0;
  int nWhoisThrottled = 0;
  int nRdapRequests = 0;
  int nRdapThrottled = 0;  // answered 429
  int nDuringHolds = 0;    // reached the RDAP server while its Retry-After ran
  int nInFlight = 0;       // of the 429s' time, on their way before the client could read them
  int nVerdicts = 0;
  double dLatest = 0;        // seconds from the start to its latest verdict
  double dLearnedWhois = 0;  // the rates its gates learned, per second (0: none)
  double dLearnedRdap = 0;
  double Reached() const { return nVerdicts / std::max(1e-9, dLatest); }
  double ThrottledPercent() const {
    return 100.0 * (nWhoisThrottled + nRdapThrottled) / std::max(1, nWhoisRequests + nRdapRequests);
  }
};

struct CMultiRun {
  bool bRight = false;  // completed, every name answered, every available one saved once
  double dSeconds = 0;
  std::vector<CRegistryFigures> registries;
};

// The services of registry `i` in a run against `standIns`: its WHOIS server (as the run asks it:
// the one given in place of the table's, or the referral's host) and its RDAP base.
ServiceId WhoisOf(const CRegistry& registry, const CStandIns& standIns, std::size_t i) {
  if (registry.bTable) return WhoisServer{CLoopbackWhoisServer::Host(), standIns.Whois(i)->Port()};
  return WhoisServer{registry.pWhoisHost ? registry.pWhoisHost : "", kWhoisPort};
}
ServiceId RdapOf(const CRegistry& registry) {
  RdapBase base;
  base.m_strUrl = "https://" + registry.RdapHost() + "/";
  return base;
}

// One whole run of `lines` against fresh stand-ins; `pSeeds`: an earlier run whose learned rates
// each gate starts at (null: none).
CMultiRun RunOnce(const std::vector<CRegistry>& registries, const std::vector<std::string>& lines,
                  const std::string& certFolder, const CMultiRun* pSeeds) {
  CMultiRun run;
  CScratchHome home;  // the referrals and the bootstrap file kept there, asked afresh
  CStandIns standIns(registries, certFolder);
  if (!standIns.IsListening()) return run;
  CScratchFolder folder;
  const auto start = std::chrono::steady_clock::now();
  CTimeline surface(start);
  CQueryEngine engine(&surface);
  for (std::size_t i = 0; i < registries.size(); ++i) {
    if (!registries[i].bTable) continue;
    const WhoisServer server{CLoopbackWhoisServer::Host(), standIns.Whois(i)->Port()};
    engine.SetSuffixServer(registries[i].Suffix(), server);
    // A server given in place of the registry's starts wide open; these stand in for
    // registries whose rows give no start rate.
    engine.StartRate(server, kStartPerSecond);
  }
  engine.SetIanaWhois(standIns.Referral());
  CRdapOptions rdapOptions;
  rdapOptions.m_strCaFile = certFolder + "/cert.pem";
  engine.SetRdapOptions(rdapOptions);
  engine.SetRdapBootstrap(standIns.BootstrapUrl());
  for (std::size_t i = 0; pSeeds && i < registries.size(); ++i) {
    const CRegistryFigures& seed = pSeeds->registries[i];
    if (seed.dLearnedWhois > 0)
      engine.SeedRate(WhoisOf(registries[i], standIns, i), seed.dLearnedWhois);
    if (seed.dLearnedRdap > 0) engine.SeedRate(RdapOf(registries[i]), seed.dLearnedRdap);
  }
  engine.SetResultFolder(folder.Path());
  engine.SetCodeset("UTF-8");
  engine.Confirm(kWorkers);
  engine.StartRun(LinesSource(lines));
  const bool bCompleted = engine.WaitForRun() == RunResult::kCompleted;
  run.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::uint64_t nChecked = engine.Snapshot().m_nChecked;
  const std::vector<std::pair<ServiceId, double>> learned = engine.LearnedRates();
  engine.Shutdown();
  if (std::getenv("LIRABO_BENCH_VERBOSE")) surface.Print(registries);
  std::uint64_t nNames = 0;
  for (std::size_t i = 0; i < registries.size(); ++i) {
    CRegistryFigures figures;
    if (const CLoopbackWhoisServer* pWhois = standIns.Whois(i)) {
      figures.nWhoisRequests = pWhois->RequestCount();
      figures.nWhoisThrottled = pWhois->Throttled();
    }
    if (const CLoopbackRdapServer* pRdap = standIns.Rdap(i)) {
      const std::vector<CRdapExchange> exchanges = pRdap->Exchanges();
      figures.nRdapRequests = static_cast<int>(exchanges.size());
      figures.nRdapThrottled = static_cast<int>(
          std::count_if(exchanges.begin(), exchanges.end(),
                        [](const CRdapExchange& e) { return e.m_nStatus == 429; }));
      figures.nDuringHolds = RequestsDuringHolds(exchanges, kRetryAfterSeconds, &figures.nInFlight);
      if (std::getenv("LIRABO_BENCH_VERBOSE") && !exchanges.empty()) {
        std::printf("  .%-4s RDAP 429s at:", registries[i].pTld);
        for (const CRdapExchange& e : exchanges) {
          if (e.m_nStatus == 429) {
            std::printf(" %.2f", std::chrono::duration<double>(e.m_arrived - start).count());
          }
        }
        std::printf("\n  .%-4s RDAP per s:", registries[i].pTld);
        std::vector<int> perSecond;
        for (const CRdapExchange& e : exchanges) {
          const auto n =
              static_cast<std::size_t>(std::chrono::duration<double>(e.m_arrived - start).count());
          if (perSecond.size() <= n) perSecond.resize(n + 1);
          ++perSecond[n];
        }
        for (int n : perSecond) std::printf(" %d", n);
        std::printf("\n");
      }
    }
    for (const auto& [server, dRate] : learned) {
      if (server == WhoisOf(registries[i], standIns, i)) figures.dLearnedWhois = dRate;
      if (server == RdapOf(registries[i])) figures.dLearnedRdap = dRate;
    }
    figures.nVerdicts = surface.Verdicts(registries[i].Suffix());
    figures.dLatest = surface.Latest(registries[i].Suffix());
    nNames += static_cast<std::uint64_t>(registries[i].Lines()) * kNamesPerLine;
    run.registries.push_back(figures);
  }
  run.bRight =
      bCompleted && nChecked == nNames && SavedNames(folder.Path()) == AvailableNamesOf(lines);
  return run;
}

// The table of one run, on stdout, and its figures as the benchmark's counters (`prefix`: the
// run's).
void Report(benchmark::State& state, const std::string& prefix,
            const std::vector<CRegistry>& registries, const CMultiRun& run) {
  std::printf("%s run: %.1f s, %.3f x the slowest registry's ideal of %d s, verdicts %s\n",
              prefix.c_str(), run.dSeconds, run.dSeconds / kIdealSeconds, kIdealSeconds,
              run.bRight ? "right" : "WRONG");
  std::printf("  %-5s %-13s %8s %8s %10s %10s %6s %13s\n", "TLD", "allowed", "reached", "of_allow",
              "throttled", "W/R thr", "holds", "learned W/R");
  double dWorst = 0;
  int nHolds = 0;
  for (std::size_t i = 0; i < registries.size(); ++i) {
    const CRegistry& registry = registries[i];
    const CRegistryFigures& figures = run.registries[i];
    char allowed[32];
    std::snprintf(allowed, sizeof allowed, "%d (W%d+R%d)", registry.Allowed(), registry.nWhoisLimit,
                  registry.nRdapLimit);
    char split[32];
    std::snprintf(split, sizeof split, "%d/%d", figures.nWhoisThrottled, figures.nRdapThrottled);
    std::printf("  .%-4s %-13s %8.1f %8.3f %9.2f%% %10s %6d %6.1f/%-6.1f\n", registry.pTld, allowed,
                figures.Reached(), figures.Reached() / registry.Allowed(),
                figures.ThrottledPercent(), split, figures.nDuringHolds, figures.dLearnedWhois,
                figures.dLearnedRdap);
    dWorst = std::max(dWorst, figures.ThrottledPercent());
    nHolds += figures.nDuringHolds;
    state.counters[prefix + registry.pTld + "_reached"] = figures.Reached();
    state.counters[prefix + registry.pTld + "_thr_pct"] = figures.ThrottledPercent();
  }
  std::fflush(stdout);
  state.counters[prefix + "seconds"] = run.dSeconds;
  state.counters[prefix + "of_slowest_ideal"] = run.dSeconds / kIdealSeconds;
  state.counters[prefix + "worst_thr_pct"] = dWorst;
  state.counters[prefix + "sent_during_hold"] = nHolds;
  state.counters[prefix + "verdicts_right"] = run.bRight ? 1 : 0;
}

// The first run of the day (each gate from the start rate) and the second, seeded with the rates
// the first learned.
void BM_TwelveRegistriesAtTheirOwnRates(benchmark::State& state) {
  const std::vector<CRegistry> registries = Registries();
  const std::vector<std::string> lines = MixedLines(registries);
  CScratchFolder certFolder;
  std::string names;
  for (const CRegistry& registry : registries) {
    if (registry.nRdapLimit > 0) names += (names.empty() ? "DNS:" : ",DNS:") + registry.RdapHost();
  }
  if (lirabo::test::MakeTestCertificate(certFolder.Path(), names) != 0) {
    state.SkipWithError("no test certificate (openssl)");
    return;
  }
  for (auto _ : state) {
    const CMultiRun open = RunOnce(registries, lines, certFolder.Path(), nullptr);
    if (open.registries.empty()) {
      state.SkipWithError("a stand-in could not listen");
      break;
    }
    const CMultiRun learned = RunOnce(registries, lines, certFolder.Path(), &open);
    state.SetIterationTime(open.dSeconds);
    Report(state, "open_", registries, open);
    Report(state, "learned_", registries, learned);
  }
}

BENCHMARK(BM_TwelveRegistriesAtTheirOwnRates)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
