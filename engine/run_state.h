#pragma once
// The run state that the dialog, the dispatcher, the workers and the output routine share: the
// hand-off slot, the worker limit, the results file, the output counters and the three locks.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>

#include "engine/name_source.h"
#include "engine/query_engine.h"
#include "engine/worker_gate.h"
#include "net/name_check.h"
#include "net/rdap_bases.h"
#include "net/server_pacing.h"
#include "net/whois_check.h"
#include "platform/append_file.h"
#include "platform/thread.h"

class CStatusSurface;

// Takes a single-count lock for one scope and gives it back at the end of the scope, on every
// path. Used for g_hOutputLock.
class CLockGuard {
 public:
  explicit CLockGuard(std::binary_semaphore& lock) : m_lock(lock) { m_lock.acquire(); }
  ~CLockGuard() { m_lock.release(); }
  CLockGuard(const CLockGuard&) = delete;
  CLockGuard& operator=(const CLockGuard&) = delete;

 private:
  std::binary_semaphore& m_lock;
};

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

  // Wakes whoever waits for the run's end (WaitForRun): End notifies it.
  std::mutex m_endMutex;
  std::condition_variable m_endWake;

  // --- Progress, read lock-free by Snapshot ---
  std::atomic<std::uint64_t> m_nChecked{0};    // verdicts reported; under g_hOutputLock
  std::atomic<std::uint64_t> m_nAvailable{0};  // of them available; under g_hOutputLock
  std::atomic<std::uint64_t> m_nNoVerdict{0};  // attempts of the run's checks without a verdict
  const std::chrono::steady_clock::time_point m_start;  // made
  std::atomic<long long> m_nEndedAfterMs{-1};  // milliseconds from m_start to End; -1 going
  std::atomic<long long> m_nLastVerdictAfterMs{
      0};                                  // milliseconds from m_start to the latest verdict
  std::atomic<int> m_nFirstFileNumber{0};  // results file of the first name saved; 0: none yet
  // Milliseconds since m_start, now.
  long long ElapsedMs() const;

  // Fixed before the run is published to Snapshot and its dispatcher starts; read-only
  // afterwards.
  std::string m_strTotal;       // names of the pattern, decimal; empty when it cannot be parsed
  bool m_bFixedServer = false;  // every name to m_server rather than to its suffix's server
  WhoisServer m_server;
  CheckProtocol m_nProtocol = CheckProtocol::kWhois;
  CRdapBaseChoice m_rdapChoice;    // which base each name is asked of over RDAP
  CRdapClient* m_pRdap = nullptr;  // the engine's (it outlives every worker); null: no RDAP
  std::string m_strCodeset;        // code page of pattern and names; empty: the locale's
  // Where the names come from; used by the dispatcher alone once it runs.
  std::unique_ptr<CNameSource> m_pSource;
};

// Starts a worker's body on a thread nobody joins: 0, or -1 when the system has no thread
// for it. May throw std::system_error or std::bad_alloc as well.
using WorkerStarter = std::function<int(std::function<void()>)>;

// What a run is given from outside: set before a run starts, read-only during it.
struct CRunHooks {
  // A detached thread of the platform's in the program; a test's own starter in the tests.
  WorkerStarter fnStartWorker = lirabo::StartDetachedThread;
  // Called with the name of a results file just before it is created (under g_hOutputLock),
  // so a test can hold one process there while another takes the number.
  std::function<void(const std::string& name)> fnBeforeCreate;
};

// The run state. One per engine (the program has one engine, held by its dialog). The engine,
// its dispatcher and every worker each hold a shared_ptr to it, so nothing that a thread
// still uses is destroyed under it.
//
// Locks: g_hOutputLock, a single-count semaphore taken without a time limit through
// CLockGuard, and the worker gate's g_hCountLock; no thread waits for one while it holds the
// other. A name reaches its worker as a value moved into the worker's start argument, so no
// slot or token is shared between the dispatcher and its workers.
//
// Waits: the dispatcher's wait for room and for its workers' end, and WaitForRun, block on a
// condition variable that the event they wait for announces (a worker counting out, a new
// limit, a stop request, the run's end); none of them polls.
struct CRunState {
  CRunState() = default;
  ~CRunState();
  CRunState(const CRunState&) = delete;
  CRunState& operator=(const CRunState&) = delete;

  // --- Fields of the run record (the pattern box's text and the typed limit are the
  // dialog's own) ---
  std::thread m_hDispatcher;          // dispatcher of the latest run; controlling thread only
  bool m_bDispatcherStarted = false;  // a dispatcher has been started; controlling thread only
  // The latest run; replaced by the controlling thread under m_runMutex, which Snapshot takes
  // to copy it from any other thread. m_runMutex is never held while another lock is taken.
  std::shared_ptr<CRun> m_pRun;
  mutable std::mutex m_runMutex;
  // The open results file, or null; guarded by g_hOutputLock.
  std::unique_ptr<lirabo::CAppendFile> m_pResultFile;
  // Number of the current results file; written under g_hOutputLock, read by Snapshot.
  std::atomic<int> m_nFileNumber{0};
  // Workers in flight (of every run: workers of an ended or stopped run still count against
  // the limit of the next) and the limit in force, under the gate's own g_hCountLock.
  CWorkerGate m_gate;

  std::binary_semaphore g_hOutputLock{1};  // the whole of every ShowResult, every file reopen

  // --- The output routine's counters ---
  int g_nLineOffset = 0;  // pixels below y = 200 of the next status line; guarded by g_hOutputLock
  int g_nFileLines = 0;   // lines in the current results file, 0: begin a new one; guarded by
                          // g_hOutputLock

  // --- Output settings and state; all guarded by g_hOutputLock ---
  CStatusSurface* m_pSurface = nullptr;  // not owned; null: nothing is drawn
  std::string m_strFolder = ".";         // folder of the results files, bytes as given
  std::string m_strCodeset;  // code page of results files, patterns and names (copied into each
                             // run at its start); empty: the locale's
  std::deque<std::string> m_lstPending;  // saved lines not yet written, oldest first
  // The current file was begun for the oldest waiting line and has not taken it yet: it stays
  // the current file (no other number is used up) until it does, and is removed at exit if it
  // never takes a line.
  bool m_bFreshFile = false;
  std::string m_strSaveError;    // why the waiting lines could not be written; empty: saving works
  std::string m_strUnsavedFile;  // the results file they were meant for (bytes, as opened)
  // After Shutdown: nothing is drawn or saved any more. Written under g_hOutputLock, read by
  // Snapshot.
  std::atomic<bool> m_bClosed{false};

  // --- Run settings: controlling thread only, copied into each run at its start ---
  bool m_bFixedServer = false;  // every name to m_server rather than to its suffix's server
  WhoisServer m_server;
  CheckProtocol m_nProtocol = CheckProtocol::kBoth;
  CRdapBaseChoice m_rdapChoice = BuildRdapBaseChoice();
  bool m_bRdapChoiceGiven = false;  // SetRdapBases was called: kept with a fixed WHOIS server
  CRdapOptions m_rdapOptions;
  // Made at the first run that asks RDAP; shared by every later run and its workers.
  std::unique_ptr<CRdapClient> m_pRdap;

  // --- Shutdown ---
  // Raised once, as Shutdown begins: every running check gives up (Verdict::kNoVerdict) at
  // its next poll, and no run starts any more.
  std::atomic<bool> m_bGiveUp{false};
  // Workers checking a name or reporting its verdict; Shutdown waits (bounded) for them to
  // give up or finish before it closes the output, so a name found just before exit is still
  // saved. A check blocked in connecting to an unreachable server holds Shutdown for the bound.
  std::atomic<int> m_nReporting{0};

  // Tells the user when a server starts or stops throttling or answering (ShowNotice).
  class CServerNotices : public CServerStateListener {
   public:
    explicit CServerNotices(CRunState& state) : m_state(state) {}
    void OnServerState(const WhoisServer& server, ServerState nState) override;

   private:
    CRunState& m_state;
  };
  CServerNotices m_notices{*this};
  // The pacing gate of every server the engine's checks talk to; kept across runs, so a new
  // run does not hammer a server that the last one had to slow down for.
  CServerPacing m_pacing{&m_notices};

  CRunHooks m_hooks;  // empty in the program
};
