#pragma once
// One run of one pattern (or list): its phase, its own count of workers, its progress and
// what it was started with.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/dns_options.h"
#include "engine/name_source.h"
#include "engine/name_window.h"
#include "engine/run_phase.h"
#include "net/name_check.h"
#include "net/rdap_bases.h"
#include "net/rdap_client.h"
#include "net/whois_check.h"
#include "platform/thread.h"

// Starts a worker's body on a thread nobody joins: 0, or -1 when the system has no thread
// for it. May throw std::system_error or std::bad_alloc as well.
using WorkerStarter = std::function<int(std::function<void()>)>;

// One run of one pattern: what its dispatcher and its workers share among themselves. The
// controlling thread, the dispatcher and every worker each hold a shared_ptr to it, so it
// lives as long as the last of them. A restart makes a new record, so workers of an ended run
// count themselves out of their own run and never of the new one.
struct CRun {
  CRun() : m_start(std::chrono::steady_clock::now()) {}

  // The run's life, in one word. kDispatching and kDraining are the dispatcher's own; the
  // controlling thread turns either into kStopping (RequestStop); the dispatcher stores the
  // end (kCompleted, kRejected, kStopped) as its last act.
  std::atomic<RunPhase> m_nPhase{RunPhase::kDispatching};

  // Asks the dispatcher to stop at its next point that holds no lock. False when the run
  // has ended already or was asked before.
  bool RequestStop();
  bool StopRequested() const { return m_nPhase.load() == RunPhase::kStopping; }
  bool Ended() const;
  // The dispatcher's last act: the run's end, and when it came; wakes WaitForRun.
  void End(RunPhase nEnd);

  // Workers counted in and not yet counted out. Every change through the engine's worker
  // gate, under its g_hCountLock; Snapshot reads it without the lock.
  std::atomic<int> m_nActive{0};

  // The names on their way into the dispatcher's window: from the source's feed, and handed
  // back by workers between attempts. Its own lock inside.
  CNameInbox m_inbox;

  // Wakes whoever waits for the run's end (WaitForRun): End notifies it.
  std::mutex m_endMutex;
  std::condition_variable m_endWake;

  // --- Progress, read lock-free by Snapshot ---
  std::atomic<std::uint64_t> m_nChecked{0};          // verdicts reported; under the output lock
  std::atomic<std::uint64_t> m_nAvailable{0};        // of them available; under the output lock
  std::atomic<std::uint64_t> m_nRegisteredByDns{0};  // of them from DNS; under the output lock
  std::atomic<std::uint64_t> m_nNoVerdict{0};  // attempts of the run's checks without a verdict
  const std::chrono::steady_clock::time_point m_start;  // made
  std::atomic<long long> m_nEndedAfterMs{-1};  // milliseconds from m_start to End; -1 going
  std::atomic<long long> m_nLastVerdictAfterMs{
      0};  // milliseconds from m_start to the latest verdict
  // Results file of the first name saved; 0: none yet. Under the output lock.
  std::atomic<int> m_nFirstFileNumber{0};
  // Milliseconds since m_start, now.
  long long ElapsedMs() const;

  // Fixed before the run is published to Snapshot and its dispatcher starts; read-only
  // afterwards.
  std::string m_strTotal;      // names of the pattern, decimal; empty when it cannot be parsed
  CWhoisServerChoice m_whois;  // the run's WHOIS servers beside the registry table
  CheckProtocol m_nProtocol = CheckProtocol::kWhois;
  CRdapBaseChoice m_rdapChoice;          // which base each name is asked of over RDAP
  CRdapClient* m_pRdap = nullptr;        // the engine's (it outlives every worker); null: no RDAP
  CAttemptLog* m_pAttemptLog = nullptr;  // told of every WHOIS attempt; null: nobody
  std::string m_strCodeset;              // code page of pattern and names; empty: the locale's
  WorkerStarter m_fnStartWorker;         // starts each of the run's workers
  CDnsOptions m_dns;                     // the DNS pre-check before WHOIS
  // Where the names come from; used by the dispatcher alone once it runs.
  std::unique_ptr<CNameSource> m_pSource;
};

// What each run of an engine is started with: set by the front end before a run, copied into
// the run at its start.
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
};
