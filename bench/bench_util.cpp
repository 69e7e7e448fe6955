// What the whole-run benchmarks share.

#include "bench/bench_util.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine/query_engine.h"
#include "engine/result_files.h"
#include "pattern/domain_pattern.h"
#include "platform/codepage.h"
#ifdef LIRABO_RDAP
#include "tests/support/rdap_server.h"
#endif

namespace lirabo::bench {

// Files the verdict under the tail from the last dot, dot included, so QARN1.CN counts under
// ".CN". The name must hold a dot: without one, rfind gives npos and substr throws.
bool CSuffixClocks::OnVerdict(const CNameVerdict& verdict, const std::u16string&) {
  const std::u16string& name = verdict.m_strName;
  const std::u16string suffix = name.substr(name.rfind(u'.'));
  // Read before the lock, so a wait for the mutex does not add to the time.
  const double dNow =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  std::lock_guard<std::mutex> lock(m_mutex);
  CSeen& seen = m_seen[suffix];
  ++seen.nVerdicts;
  seen.dLatest = dNow;
  return false;
}

// The suffix is matched as stored, with its dot and in the same case; one not seen yet gives 0.
double CSuffixClocks::Latest(const std::u16string& suffix) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_seen.find(suffix);
  return it == m_seen.end() ? 0 : it->second.dLatest;
}

int CSuffixClocks::Verdicts(const std::u16string& suffix) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_seen.find(suffix);
  return it == m_seen.end() ? 0 : it->second.nVerdicts;
}

CScratchFolder::CScratchFolder() {
  std::random_device random;
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("lirabo-bench-" + std::to_string(random()));
  std::filesystem::create_directories(path);
  m_path = path.string();
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
CScratchFolder::~CScratchFolder() {
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

// Two pipes: toParent carries the port once, toChild never carries data, its closing being the
// child's signal to end.
CServerProcess::CServerProcess(const std::function<unsigned short()>& fnServe) {
  int toChild[2];
  int toParent[2];
  if (pipe(toChild) != 0 || pipe(toParent) != 0) return;
  m_pid = fork();
  if (m_pid == 0) {
    // The child must drop its own copy of the write end, or its read below would never see end of
    // file.
    close(toChild[1]);
    close(toParent[0]);
    const unsigned short nPort = fnServe();
    if (write(toParent[1], &nPort, sizeof nPort) != sizeof nPort) _exit(1);
    char c;
    while (read(toChild[0], &c, 1) > 0) {
    }
    _exit(0);  // the server's threads end with the child
  }
  close(toChild[0]);
  // With the parent's copy closed, a child that ends before writing its port makes the read return
  // 0 rather than block.
  close(toParent[1]);
  m_fdControl = toChild[1];
  if (m_pid < 0 || read(toParent[0], &m_nPort, sizeof m_nPort) != sizeof m_nPort) m_nPort = 0;
  close(toParent[0]);
}

// Closes before waiting, since the child ends only at end of file. A server forked later inherits
// a copy of this descriptor, so servers must be destroyed in reverse order of creation, or waitpid
// blocks until the later child ends.
CServerProcess::~CServerProcess() {
  if (m_fdControl >= 0) close(m_fdControl);
  if (m_pid > 0) waitpid(m_pid, nullptr, 0);
}

CRunFigures RunEngine(unsigned short nPort, const char* pattern, int nLimit) {
  const std::u16string text = lirabo::Utf16(pattern);
  return RunEngine(
      nPort, [&text] { return std::make_unique<CPatternNames>(text); }, nLimit);
}

// The folder is declared before the engine, so it is removed only after the engine is gone.
CRunFigures RunEngine(unsigned short nPort,
                      const std::function<std::unique_ptr<CNameSource>()>& fnSource, int nLimit) {
  CScratchFolder folder;
  CBlindSurface surface;
  CQueryEngine engine(&surface);
  engine.SetWhoisServer(WhoisServer{"127.0.0.1", nPort});
  engine.SetResultFolder(folder.Path());
  engine.Confirm(nLimit);
  const double dCpu0 = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  // The source is made inside the timed span, so building it counts in both wall and CPU time.
  engine.StartRun(fnSource());
  const RunResult nResult = engine.WaitForRun();
  const auto end = std::chrono::steady_clock::now();
  CRunFigures figures;
  figures.dWallSeconds = std::chrono::duration<double>(end - start).count();
  figures.dCpuSeconds = CpuSeconds() - dCpu0;
  figures.nNames =
      nResult == RunResult::kCompleted ? static_cast<long>(engine.Snapshot().m_nChecked) : -1;
  engine.Shutdown();
  return figures;
}

// The hash gives a server forked from this process and the expected-names functions the same
// answer without a shared list.
bool IsAvailable(const std::string& name) { return std::hash<std::string>()(name) % 3 == 0; }

// Parse takes a writable buffer, hence the copy. A pattern it refuses gives an empty set.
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

std::multiset<std::string> AvailableNamesOf(const std::vector<std::string>& lines) {
  std::multiset<std::string> names;
  for (const std::string& line : lines) {
    const std::multiset<std::string> ofLine = AvailableNamesOf(line.c_str());
    names.insert(ofLine.begin(), ofLine.end());
  }
  return names;
}

std::unique_ptr<CNameSource> LinesSource(const std::vector<std::string>& lines) {
  return std::make_unique<CPatternLines>(
      std::make_unique<CKnownLines>(lines),
      [](std::uint64_t, const std::string&, const char*, const CPatternFault&) {});
}

// A number without a file fails to open and adds nothing, so gaps do no harm. A line with no space
// is taken whole.
std::multiset<std::string> SavedNames(const std::string& folder) {
  std::multiset<std::string> names;
  for (int nNumber = 0; nNumber < 100; ++nNumber) {
    std::ifstream in(ResultFileName(folder, "UTF-8", nNumber), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) names.insert(line.substr(0, line.find(' ')));
  }
  return names;
}

// The microseconds need no carry: 1.7 s user and 0.6 s system give 1 + 1300000 / 1e6 = 2.3.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long StatusKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // The colon stops a field from matching a longer name it begins; stol skips the blanks and
    // stops before "kB".
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

bool ResetPeakMemory() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  // A refused write shows in the stream's state only once the buffer is flushed.
  out.flush();
  return static_cast<bool>(out);
}

CScratchHome::CScratchHome() {
  for (const char* pName : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
    const char* pValue = std::getenv(pName);
    // Copied before setenv, which may invalidate the pointer from getenv. bSet tells an unset
    // variable from an empty one.
    m_lstEarlier.push_back(CEarlier{pName, pValue != nullptr, pValue ? pValue : ""});
    const std::string folder = m_folder.Path() + "/" + pName;
    std::filesystem::create_directories(folder);
    setenv(pName, folder.c_str(), 1);
  }
}

// The variables are restored before m_folder, a member, removes the folders they pointed to.
CScratchHome::~CScratchHome() {
  for (const CEarlier& earlier : m_lstEarlier) {
    if (earlier.bSet) {
      setenv(earlier.pName, earlier.value.c_str(), 1);
    } else {
      unsetenv(earlier.pName);
    }
  }
}

#ifdef LIRABO_RDAP
int RequestsDuringHolds(const std::vector<lirabo::test::CRdapExchange>& exchanges, int nHoldSeconds,
                        int* pInFlight) {
  using lirabo::test::CRdapExchange;
  std::vector<const CRdapExchange*> holds;  // the 429s, by when they were sent
  for (const CRdapExchange& exchange : exchanges) {
    if (exchange.m_nStatus == 429) holds.push_back(&exchange);
  }
  // The binary search below needs the holds in order of sending.
  std::sort(holds.begin(), holds.end(), [](const CRdapExchange* pA, const CRdapExchange* pB) {
    return pA->m_answered < pB->m_answered;
  });
  int nDuring = 0;
  *pInFlight = 0;
  for (const CRdapExchange& other : exchanges) {
    // The latest 429 sent before it, when it is still holding.
    auto after =
        std::upper_bound(holds.begin(), holds.end(), other.m_arrived,
                         [](std::chrono::steady_clock::time_point at, const CRdapExchange* pHold) {
                           // Finds the first 429 sent at or after the arrival, so the one before
                           // it was sent strictly earlier and a request never counts against its
                           // own 429.
                           return at <= pHold->m_answered;
                         });
    if (after == holds.begin()) continue;
    const CRdapExchange* pLatest = *(after - 1);
    // With 429s sent at 100 and 500 ms and a hold of 1 s, an arrival at 501 ms is in flight, one
    // at 900 ms is during the hold, and one at 1500 ms is past it.
    if (other.m_arrived >= pLatest->m_answered + std::chrono::seconds(nHoldSeconds)) continue;
    const bool bInFlight = other.m_arrived - pLatest->m_answered < kInFlight;
    ++(bInFlight ? *pInFlight : nDuring);
    // Only requests in the returned count are printed, not those in flight.
    if (!bInFlight && std::getenv("LIRABO_BENCH_VERBOSE")) {
      std::fprintf(
          stderr, "request %s %.3f ms after a 429 (connection %d, 429 on %d)\n",
          other.m_strName.c_str(),
          std::chrono::duration<double, std::milli>(other.m_arrived - pLatest->m_answered).count(),
          other.m_nConnection, pLatest->m_nConnection);
    }
  }
  return nDuring;
}
#endif

}  // namespace lirabo::bench
