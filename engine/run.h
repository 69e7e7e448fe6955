#pragma once
// One run of one pattern (or list): its phase, its own count of workers, its progress and
// what it was started with.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/dns_options.h"
#include "engine/name_source.h"
#include "engine/name_window.h"
#include "engine/run_phase.h"
#include "engine/tld_rows.h"
#include "net/name_check.h"
#include "net/rdap_bases.h"
#include "net/rdap_client.h"
#include "net/whois_check.h"
#include "platform/mutex.h"
#include "platform/thread.h"

// Starts a worker's body on a thread nobody joins: 0, or -1 when the system has no thread
// for it. May throw std::system_error or std::bad_alloc as well.
using WorkerStarter = std::function<int(std::function<void()>)>;

// The counts of a run, as one snapshot reads them.
struct CRunCounts {
  std::uint64_t m_nChecked = 0;          // verdicts reported
  std::uint64_t m_nAvailable = 0;        // of them available
  std::uint64_t m_nRegisteredByDns = 0;  // of them from DNS
  int m_nFirstFileNumber = 0;            // results file of the first name saved; 0: none yet
  long long m_nLastVerdictAfterMs = 0;   // milliseconds from the run's start to its latest verdict
  long long m_nEndedAfterMs = -1;        // milliseconds from the run's start to its end; -1 going
};

// A run's counts under one lock: the output routine counts each verdict, the dispatcher notes
// when it came, the run's end is told once; a snapshot reads them all at one moment.
class CRunTally {
 public:
  CRunTally() = default;
  CRunTally(const CRunTally&) = delete;
  CRunTally& operator=(const CRunTally&) = delete;

  // A verdict reported, before it is shown.
  void CountVerdict(bool bAvailable, bool bByDns) EXCLUDES(m_mutex);
  // An available name saved to results file `nFileNumber`: the run's first file, if none yet.
  void NoteSaved(int nFileNumber) EXCLUDES(m_mutex);
  void NoteVerdictTime(long long nAfterMs) EXCLUDES(m_mutex);
  // The run has ended `nAfterMs` after its start: notes it, stores `nEnd` into `*pPhase` and
  // wakes every AwaitEnd.
  void End(long long nAfterMs, std::atomic<RunPhase>* pPhase, RunPhase nEnd) EXCLUDES(m_mutex);
  // Waits for End until `deadline`: true when it came.
  bool AwaitEnd(std::chrono::steady_clock::time_point deadline) EXCLUDES(m_mutex);
  CRunCounts Counts() const EXCLUDES(m_mutex);

  // Attempts of the run's checks without a verdict. An atomic beside the lock: net/'s attempt
  // step counts into it (CCheckControl) and knows no lock of the engine.
  std::atomic<std::uint64_t> m_nNoVerdict{0};

 private:
  mutable lirabo::CMutex m_mutex;
  lirabo::CCondVar m_ended;  // End
  CRunCounts m_counts GUARDED_BY(m_mutex);
};

// The services a run's names are asked of: their WHOIS servers, the protocol, the RDAP bases
// and client, and the DNS pre-check before them. Made before the run is published; read-only
// afterwards.
class CRunServices {
 public:
  CRunServices() = default;
  // `pRdap`: the engine's client (it outlives every worker); null: no RDAP.
  CRunServices(CWhoisServerChoice whois, CheckProtocol nProtocol, CRdapBaseChoice rdapChoice,
               CRdapClient* pRdap, CDnsOptions dns)
      : m_whois(std::move(whois)),
        m_nProtocol(nProtocol),
        m_rdapChoice(std::move(rdapChoice)),
        m_pRdap(pRdap),
        m_dns(std::move(dns)) {}

  // The services that may answer for the name asked as `asked`: its WHOIS server with the row
  // its replies are read by, and its RDAP base where the run asks RDAP.
  CNameServices Of(const std::u16string& asked) const {
    return NameServicesFor(asked, m_whois, m_rdapChoice, m_nProtocol, m_pRdap != nullptr);
  }
  WhoisServer WhoisServerOf(const std::u16string& name) const {
    return WhoisServerFor(name, m_whois);
  }
  CRdapClient* Rdap() const { return m_pRdap; }
  const CDnsOptions& Dns() const { return m_dns; }

 private:
  CWhoisServerChoice m_whois;  // the run's WHOIS servers beside the registry table
  CheckProtocol m_nProtocol = CheckProtocol::kWhois;
  CRdapBaseChoice m_rdapChoice;  // which base each name is asked of over RDAP
  CRdapClient* m_pRdap = nullptr;
  CDnsOptions m_dns;
};

// One run of one pattern: what its dispatcher and its workers share among themselves. The
// controlling thread, the dispatcher and every worker each hold a shared_ptr to it, so it
// lives as long as the last of them. A restart makes a new record, so workers of an ended run
// count themselves out of their own run and never of the new one.
struct CRun {
  CRun() : m_start(std::chrono::steady_clock::now()), m_nSerial(NextRunSerial()) {}

  // The run's life, in one word. kDispatching and kDraining are the dispatcher's own; the
  // controlling thread turns either into kStopping (RequestStop); the dispatcher stores the
  // end (kCompleted, kRejected, kStopped) as its last act. An atomic: the dispatcher and every
  // worker look at it between steps, without a lock.
  std::atomic<RunPhase> m_nPhase{RunPhase::kDispatching};

  // Asks the dispatcher to stop at its next point that holds no lock. False when the run
  // has ended already or was asked before.
  bool RequestStop();
  bool StopRequested() const { return m_nPhase.load() == RunPhase::kStopping; }
  bool Ended() const;
  // The dispatcher's last act: the run's end, and when it came; wakes AwaitEnd.
  void End(RunPhase nEnd);
  // Waits for End until `deadline`: true when the run has ended.
  bool AwaitEnd(std::chrono::steady_clock::time_point deadline);

  // Workers counted in and not yet counted out. Every change through the engine's worker
  // gate, under its g_hCountLock; Snapshot reads it without the lock.
  std::atomic<int> m_nActive{0};

  // The results folder refused a found name (no right, read-only): the dispatcher starts no
  // more names and ends the run once those in flight have reported. An atomic: set by the
  // output routine under its own lock, read by the dispatcher between steps.
  std::atomic<bool> m_bResultsRefused{false};

  // The names on their way into the dispatcher's window: from the source's feed, and handed
  // back by workers between attempts. Its own lock inside.
  CNameInbox m_inbox;

  // The run's progress and its end; Snapshot reads them.
  CRunTally m_tally;
  const std::chrono::steady_clock::time_point m_start;  // made
  // The run's number in the process, from 1, each run's above every earlier one's: what its
  // verdicts carry (CNameVerdict::m_nRun), so a surface tells them from a stopped run's.
  const std::uint64_t m_nSerial;
  static std::uint64_t NextRunSerial();
  // Milliseconds since m_start, now.
  long long ElapsedMs() const;

  // Fixed before the run is published to Snapshot and its dispatcher starts; read-only
  // afterwards.
  std::string m_strTotal;  // names of the pattern, decimal; empty when it cannot be parsed
  CRunServices m_services;
  CAttemptLog* m_pAttemptLog = nullptr;  // told of every attempt; null: nobody
  std::string m_strCodeset;              // code page of pattern and names; empty: the locale's
  WorkerStarter m_fnStartWorker;         // starts each of the run's workers
  // Makes the rows of the top-level domains outside the table as the run meets them; null:
  // none made (every name goes to a server given for it, or to the table's).
  std::shared_ptr<CTldRows> m_pTldRows;
  // The caps of top-level domains (u".ORG", per second) that the run puts on the WHOIS server
  // of each row it makes (CQueryEngine::CapSuffixRate).
  std::vector<std::pair<std::u16string, double>> m_suffixRates;
  // Where the names come from; used by the dispatcher alone once it runs.
  std::unique_ptr<CNameSource> m_pSource;
};

// What each run of an engine is started with: set by the front end before a run, copied into
// the run at its start.
struct CRunSettings;
// A WHOIS server was set for every name or for a suffix.
bool HasOwnWhoisServers(const CRunSettings& settings);

struct CRunSettings {
  // Every name to this server rather than to its suffix's.
  std::optional<WhoisServer> m_fixedServer;
  // The names of a suffix (as the registry table writes it, u".CN") to a server of their own.
  std::vector<std::pair<std::u16string, WhoisServer>> m_suffixServers;
  CheckProtocol m_nProtocol = CheckProtocol::kBoth;
#ifdef LIRABO_RDAP
  CRdapBaseChoice m_rdapChoice = BuildRdapBaseChoice();
#else
  CRdapBaseChoice m_rdapChoice;  // a build without RDAP asks none
#endif
  bool m_bRdapChoiceGiven = false;       // SetRdapBases was called: kept with a fixed WHOIS server
  CRdapOptions m_rdapOptions;            // the CA file and the time-out of RDAP
  CAttemptLog* m_pAttemptLog = nullptr;  // SetAttemptLog
  // Starts each worker: a detached platform thread, or a test's own starter.
  WorkerStarter m_fnStartWorker = lirabo::StartDetachedThread;
  CDnsOptions m_dns;  // the DNS pre-check; off unless a front end turns it on
  // The referral of the TLDs outside the table: IANA's unless SetIanaWhois gave another; made
  // at the first run that may use it. A run with a WHOIS server for every name (SetWhoisServer,
  // the build's) asks no referral unless one was given.
  std::shared_ptr<CTldRows> m_pTldRows;
  std::shared_ptr<CIanaReferral> m_pReferral;  // SetIanaWhois's, or IANA's once made
  bool m_bIanaWhoisGiven = false;
  // The RDAP bootstrap file of the TLDs outside the table: IANA's unless SetRdapBootstrap gave
  // another; made at the first run that may use it, off as the referral is (and in a run that
  // asks WHOIS alone) unless one was given.
  std::shared_ptr<CRdapBootstrap> m_pBootstrap;
  bool m_bRdapBootstrapGiven = false;
  // CapSuffixRate's caps, per top-level domain (u".ORG"), per second.
  std::vector<std::pair<std::u16string, double>> m_suffixRates;
};
