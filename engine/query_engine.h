#pragma once
// The query engine: the run state with its locks, the query command, the output routine, the
// dispatcher and workers of a run, and the orderly shutdown. Knows nothing of any GUI.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/dns_options.h"
#include "engine/explain.h"
#include "engine/result_files.h"
#include "engine/run_phase.h"
#include "engine/status_surface.h"
#include "engine/status_texts.h"
#include "engine/suffix_test.h"
#include "net/name_check.h"
#include "net/rdap_bases.h"
#include "net/server_state.h"
#include "net/whois_check.h"

struct CRunState;
class CNameSource;

// The progress of the latest run, as a value. Cheap: a handful of atomic reads, one short
// string copy and a lock of its own held for a pointer copy, never a lock that the output
// routine holds, so a surface may take it from inside its callbacks.
struct CRunSnapshot {
  RunPhase m_nPhase = RunPhase::kIdle;
  std::string m_strTotal;                // names of the pattern, decimal; empty when it is refused
  std::uint64_t m_nChecked = 0;          // verdicts reported (status lines of names)
  std::uint64_t m_nAvailable = 0;        // of them available (saved)
  std::uint64_t m_nRegisteredByDns = 0;  // of them registered by the DNS pre-check
  bool m_bDnsOn = false;                 // the run puts names to the DNS pre-check first
  int m_nInFlight = 0;                   // workers of the run counted in and not yet counted out
  // Names of the run waiting in the dispatcher's window (for their server's gate or their
  // back-off), in no worker.
  std::size_t m_nWaiting = 0;
  // Workers of every run in flight: those of an earlier, stopped run still count against the
  // limit until they have reported.
  int m_nAllInFlight = 0;
  std::uint64_t m_nNoVerdict = 0;  // attempts that brought no verdict (failed, timed out, ...)
  int m_nFileNumber = 0;           // the results file being written; 0 before the first one
  std::chrono::milliseconds m_elapsed{0};  // since the run began; frozen at its end
  bool m_bShutDown = false;  // the orderly shutdown has closed the output: nothing more comes
  std::uint64_t m_nRun = 0;  // the latest run's CRun::m_nSerial; 0: none yet
  // Since the latest verdict of the run (or since it began, before the first one); frozen at
  // its end. A run whose server answers nothing grows this without end.
  std::chrono::milliseconds m_sinceVerdict{0};
  int m_nFirstFileNumber = 0;  // the results file of the run's first saved name; 0: none saved
  // How long, since the run began, there has been nothing to talk to: every attempt was
  // refused, found no address or route, or timed out connecting, and nothing answered
  // (CServerStates::NothingToTalkToFor); 0 once anything answered.
  std::chrono::milliseconds m_nothingToTalkTo{0};
  // The results folder refused a found name: the run took no new names after it.
  bool m_bResultsRefused = false;
  // A server paced for its throttles (of several, the one whose pace changed last) and its
  // rate, queries a second; m_bPaced false when none is.
  bool m_bPaced = false;
  ServiceId m_pacedServer;
  double m_dPacedRate = 0;
};

// The dispatcher's checks of a pattern before its placeholders are read: its code-page form
// must fit the 100-byte conversion buffer with its NUL (99 bytes at most), the code page must
// write every character of it, and it must hold no control character (below U+0020). Writes
// the code-page bytes to `*pBytes`. 0, or -1 when refused (engine/pattern_check.h says why).
int EncodePattern(const std::u16string& pattern, std::string* pBytes);
// As above, into `codeset` (nullptr: the locale's).
int EncodePattern(const std::u16string& pattern, std::string* pBytes, const char* codeset);

class CQueryEngine {
 public:
  enum QueryResult {
    kQueryIgnored,  // empty pattern: nothing done, nothing shown
    kQueryRefused,  // no accepted suffix: the input-error line shown, nothing else changed
    kQueryStarted,  // a run was started (an earlier one ended first)
  };

  // `pSurface` (may be null: nothing is drawn) must stay valid until Shutdown has returned.
  explicit CQueryEngine(CStatusSurface* pSurface = nullptr);
  ~CQueryEngine();  // Shutdown()
  CQueryEngine(const CQueryEngine&) = delete;
  CQueryEngine& operator=(const CQueryEngine&) = delete;

  // Settings, made before the first run.
  void SetSurface(CStatusSurface* pSurface);
  // Every name to this one server. Without SetRdapBases this also turns RDAP off, so a run
  // pointed at a server of its own never reaches a registry's RDAP service.
  void SetWhoisServer(const WhoisServer& server);
  // The names of `suffix` (as the registry table writes it: u".CN") to `server`, whatever
  // SetWhoisServer says; without SetRdapBases this too turns RDAP off.
  void SetSuffixServer(const std::u16string& suffix, const WhoisServer& server);
  // A WHOIS server was set for every name or for a suffix: the run's own, which keeps the
  // registries' DNS and RDAP off unless servers of those are given too (ServicesBesideWhois).
  bool HasOwnWhoisServers() const;
  // The referral server asked where the WHOIS server of a top-level domain outside the table is
  // (IANA's by default), with a cache file of its own; given, it is asked also in runs that
  // send every name to one server.
  void SetIanaWhois(const WhoisServer& server);
  // The services a run would ask about `asked` (ASCII) and where each came from, asking no
  // registry (engine/explain.h).
  std::vector<CExplainedService> Explain(const std::u16string& asked) const;
  // The RDAP bootstrap file (RFC 9224) read for the RDAP bases of the top-level domains outside
  // the table, in place of IANA's (https://data.iana.org/rdap/dns.json): https, or http given
  // so; with a cache file of its own; given, it is read also in runs that send every name to one
  // WHOIS server. After SetRdapOptions, whose CA file it uses. Nothing in a build without RDAP.
  void SetRdapBootstrap(const std::string& url);
  WhoisServer WhoisServerOf(const std::u16string& name) const;  // as the runs will choose
  // The servers `name` is asked of, as the runs will choose: its WHOIS server, unless the
  // protocol asks RDAP alone and it has a base, and its RDAP base where the protocol asks RDAP
  // and the run may reach it.
  std::vector<ServiceId> ServersOf(const std::u16string& name) const;
  // Never more than `dPerSecond` queries a second to `*pServer` (null: to every server
  // without a cap of its own); 0: no cap.
  void CapRate(const WhoisServer* pServer, double dPerSecond);
  // Never more than `dPerSecond` queries a second to the WHOIS server of the names of `suffix`
  // (a top-level domain as the registry table writes it: u".ORG"), the one known now or, for a
  // top-level domain whose row a run makes later, the one that row names; 0: no cap. A cap of
  // a server known now is CapRate's (and among RateCaps).
  void CapSuffixRate(const std::u16string& suffix, double dPerSecond);
  // The caps CapRate put in force, in the order given: a server's own, or (no server) the cap
  // of every server without one.
  std::vector<std::pair<std::optional<WhoisServer>, double>> RateCaps() const;
  // The settings of the runs started afterwards back to a new engine's: no WHOIS server,
  // referral server, RDAP base or bootstrap file of one's own, both protocols, no CA file, the
  // DNS pre-check off, no rate cap. Before a front end sets the engine up anew for its next
  // run (a settings file changed, a stopped run's own settings). What the engine learned of
  // its servers stays, as do the limit, the results folder, the start and learned rates, the
  // attempt log and the worker starter.
  void ResetRunSettings();
  // A rate an earlier run learned for `server`: its gate starts paced at it.
  void SeedRate(const ServiceId& server, double dPerSecond);
  // The rate `server`'s gate starts at while no rate is learned for it, in place of its
  // row's (0: wide open); only for a gate not made yet.
  void StartRate(const ServiceId& server, double dPerSecond);
  // Every server whose gate learned a limit, with the rate it is paced at (per second).
  std::vector<std::pair<ServiceId, double>> LearnedRates() const;
  // Which services each name is asked of (default: both, where the registry has RDAP); a
  // build without RDAP asks WHOIS alone whatever is set.
  void SetProtocol(CheckProtocol nProtocol);
  // Tells `pLog` (null: nobody) of every WHOIS attempt of the runs started afterwards; it must
  // outlive Shutdown.
  void SetAttemptLog(CAttemptLog* pLog);
  // Which RDAP base each name is asked of (default: the registry table's, or the build's).
  void SetRdapBases(const CRdapBaseChoice& choice);
  void SetRdapOptions(const CRdapOptions& options);  // the CA file and the time-out of RDAP
  void SetResultFolder(const std::string& folder);   // where results files go; default "."
  std::string ResultFolder() const;
  // The DNS pre-check before WHOIS (engine/dns_options.h); off until set. Builds without the
  // pre-check take no notice of it.
  void SetDnsPrecheck(const CDnsOptions& options);
  // The code page of patterns, names and results files (e.g. "GBK"); empty: the locale's.
  void SetCodeset(const std::string& codeset);
  // The notices of server states and the line of a failed save in Chinese (the default, as the
  // dialog shows them) or, with false, in English; the status texts stay as they are.
  void SetNoticesInChinese(bool bChinese);

  // The query command: empty test, suffix test, then StartRun.
  QueryResult Query(const std::u16string& pattern);
  // Starts a run of `pattern` (no suffix test): ends the dispatcher of an earlier run, reopens
  // the results file after an earlier run, starts a new dispatcher from the first name.
  void StartRun(const std::u16string& pattern);
  // As above, with the names of `pSource` (engine/name_source.h): several patterns, a list.
  void StartRun(std::unique_ptr<CNameSource> pSource);
  // Asks the latest run to stop, as a new query ends it: its dispatcher starts no more names,
  // the workers in flight report; a later query starts a new run. Nothing when none goes.
  void StopRun();
  // The confirm command: a value above 0 becomes the limit in force; others are ignored.
  void Confirm(int nRequested);
  int MaxThreads() const;

  // The output routine: draws `text` as the next status line, short by its last two
  // characters, and when `save` is nonzero appends the whole text to the results file.
  void ShowResult(std::u16string text, int save, StatusKind nKind = StatusKind::kVerdict);

  // An available name that an earlier run found and could not save (its journal says so):
  // saved now, as a verdict of no run, and offered to the surface. Before the run it belongs
  // to is started.
  void SaveFound(const CNameVerdict& verdict);

  // Available names not saved (yet): after Shutdown, the ones that were lost, with the file
  // they were meant for and the system's reason.
  CUnsavedNames UnsavedNames();
  // The results files that took a saved line of this engine, in the order of their numbers
  // (bytes, as named to the system): files of other processes or of an earlier start are
  // never among them. A run's own are those from its snapshot's m_nFirstFileNumber on.
  std::vector<std::string> WrittenFiles() const;

  // Waits until the dispatcher of the latest run has ended; kStopped when no run was started.
  RunResult WaitForRun();
  // As above, but waits at most `nMilliseconds`: kGoing when the run has not ended by then
  // (a front end that must stay responsive to a signal polls with this).
  RunResult WaitForRun(int nMilliseconds);

  // The latest run's progress. Any thread.
  CRunSnapshot Snapshot() const;
  // Every server the engine's checks have asked, with its state (net/server_state.h). Any
  // thread but a surface's callback.
  std::vector<std::pair<ServiceId, ServerState>> ServerStates() const;

  // Ends the dispatcher, makes running checks give up, closes the results file; afterwards no
  // worker draws or saves anything. Idempotent; returns within a second even while checks hang.
  void Shutdown();

  // --- Test hooks: used only by the tests, never by the program ---
  // Starts each worker in place of a detached thread; `fnStart` may throw
  // std::system_error, as the system does when it has no thread left, or std::bad_alloc, as
  // it does when it has no memory for the worker's start. Before the first run.
  void TEST_SetWorkerStarter(std::function<void(std::function<void()>)> fnStart);

 private:
  std::shared_ptr<CRunState> m_pState;
  // The caps of CapRate, for RateCaps and ResetRunSettings; the controlling thread's.
  std::vector<std::pair<std::optional<WhoisServer>, double>> m_lstCaps;
  // The WHOIS servers of the top-level domains of CapSuffixRate, as the runs find them now.
  std::vector<WhoisServer> SuffixCapServers() const;
};
