#pragma once
// What the whole-run benchmarks share: a surface that draws nothing, a scratch folder for the
// results files, a loopback server in a child process, and the process's CPU time and memory.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/name_source.h"
#include "engine/status_surface.h"

namespace lirabo::bench {

// Draws nothing: a run is counted by its snapshot.
class CBlindSurface : public CStatusSurface {
 public:
  void BlankLine(int) override {}
  void DrawStatus(int, const std::u16string&, int, StatusKind) override {}
};

// Counts the verdicts of each top-level domain (".COM") and when the latest came, seconds
// after `start`: the rate a registry's names were answered at.
class CSuffixClocks : public CBlindSurface {
 public:
  explicit CSuffixClocks(std::chrono::steady_clock::time_point start) : m_start(start) {}
  bool OnVerdict(const CNameVerdict& verdict, const std::u16string&) override;
  double Latest(const std::u16string& suffix) const;
  int Verdicts(const std::u16string& suffix) const;

 private:
  struct CSeen {
    int nVerdicts = 0;
    double dLatest = 0;
  };
  const std::chrono::steady_clock::time_point m_start;
  mutable std::mutex m_mutex;
  std::map<std::u16string, CSeen> m_seen;  // guarded by m_mutex
};

// A fresh folder for the results files of one run, removed afterwards.
class CScratchFolder {
 public:
  CScratchFolder();
  ~CScratchFolder();
  CScratchFolder(const CScratchFolder&) = delete;
  CScratchFolder& operator=(const CScratchFolder&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// A server in a child process forked while the caller has no other thread, so the CPU time
// and memory measured in the parent are the client's own. `fnServe` runs in the child: it
// starts the server and returns its port (0: none); the child then serves until the parent
// closes the pipe (or ends).
class CServerProcess {
 public:
  explicit CServerProcess(const std::function<unsigned short()>& fnServe);
  ~CServerProcess();
  CServerProcess(const CServerProcess&) = delete;
  CServerProcess& operator=(const CServerProcess&) = delete;
  unsigned short Port() const { return m_nPort; }

 private:
  pid_t m_pid = -1;
  int m_fdControl = -1;
  unsigned short m_nPort = 0;
};

// The figures of one whole run of the engine.
struct CRunFigures {
  long nNames = 0;  // names checked; -1 when the run did not complete
  double dWallSeconds = 0;
  double dCpuSeconds = 0;  // of the whole process
};

// One whole run of `pattern` against 127.0.0.1:`nPort` with `nLimit` as the limit in force,
// results files in a scratch folder, nothing drawn.
CRunFigures RunEngine(unsigned short nPort, const char* pattern, int nLimit);
// As above, with the names of the source `fnSource` makes (a list, several patterns).
CRunFigures RunEngine(unsigned short nPort,
                      const std::function<std::unique_ptr<CNameSource>()>& fnSource, int nLimit);

// Whether a name is available on the benchmark servers: one name in three.
bool IsAvailable(const std::string& name);
// The names of `pattern` that IsAvailable marks available: what a right run saves.
std::multiset<std::string> AvailableNamesOf(const char* pattern);
// The names of every pattern of `lines` that IsAvailable marks available.
std::multiset<std::string> AvailableNamesOf(const std::vector<std::string>& lines);
// The patterns of `lines` as one source, a faulty line skipped.
std::unique_ptr<CNameSource> LinesSource(const std::vector<std::string>& lines);
// The names saved in the UTF-8 results files of `folder` (each line: the name, spaces, ...),
// once per line, so a name saved twice shows twice.
std::multiset<std::string> SavedNames(const std::string& folder);

// Process CPU time (user + system, all threads of this process), seconds.
double CpuSeconds();
// A field of /proc/self/status in kB (VmHWM: peak resident set; VmRSS: current), or -1.
long StatusKb(const std::string& field);
// Resets the peak resident set to the current one (Linux 4.0 and later), so each benchmark
// sees its own peak. False when the system does not allow it.
bool ResetPeakMemory();

// For the time it lives, the process's cache, settings and state folders (XDG_CACHE_HOME,
// XDG_CONFIG_HOME, XDG_STATE_HOME) are fresh folders of its own, so a run keeps its referrals,
// bootstrap file and learned rates there, never in the user's; the earlier ones come back after.
class CScratchHome {
 public:
  CScratchHome();
  ~CScratchHome();
  CScratchHome(const CScratchHome&) = delete;
  CScratchHome& operator=(const CScratchHome&) = delete;

 private:
  struct CEarlier {
    const char* pName;
    bool bSet;
    std::string value;
  };
  CScratchFolder m_folder;
  std::vector<CEarlier> m_lstEarlier;
};

}  // namespace lirabo::bench

#ifdef LIRABO_RDAP
namespace lirabo::test {
struct CRdapExchange;
}

namespace lirabo::bench {

// A request that reaches an RDAP server this soon after a 429 was sent was on its way before
// the client could read the 429 (loopback: well under a millisecond); counted apart.
constexpr auto kInFlight = std::chrono::milliseconds(2);

// Requests that reached an RDAP server while a Retry-After of `nHoldSeconds` it had sent was
// running, each counted once: `pInFlight` of them within kInFlight of the latest 429 before them
// (sent before the client could have read it). Under LIRABO_BENCH_VERBOSE each is told on stderr.
int RequestsDuringHolds(const std::vector<lirabo::test::CRdapExchange>& exchanges, int nHoldSeconds,
                        int* pInFlight);

}  // namespace lirabo::bench
#endif
