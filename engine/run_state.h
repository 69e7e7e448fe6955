#pragma once
// The run state of one engine: its dispatcher, its latest run, the worker gate, the output
// routine and the pacing of its servers, each under the lock named beside it.

#include <atomic>
#include <memory>
#include <thread>

#include "engine/engine_pacing.h"
#include "engine/output_routine.h"
#include "engine/run.h"
#include "engine/worker_gate.h"
#include "net/rdap_client.h"
#include "net/whois_check.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

// The run state. One per engine (the program has one engine, held by its dialog). The engine,
// its dispatcher and every worker each hold a shared_ptr to it, so nothing that a thread
// still uses is destroyed under it.
//
// Locks: m_controlMutex is the controlling thread's (the dialog's commands, the front end's
// calls); the dispatcher and the workers never take it. m_runMutex is held only to replace or
// copy the pointer to the latest run. The worker gate has its g_hCountLock and the output
// routine its g_hOutputLock inside; no thread waits for one of these locks while it holds
// another, except the controlling thread, which holds m_controlMutex while it takes the rest.
// A name reaches its worker as a value moved into the worker's start, and comes back (after an
// attempt without a verdict) through the run's inbox, so no slot or token is shared between the
// dispatcher and its workers. Between attempts a name waits in the dispatcher's window, in no
// worker and not counted against the limit.
//
// Waits: the dispatcher's wait for its next event (a worker counting out or handing a name
// back, a name from the source, a new limit, a stop request) or for the earliest room at a
// gate or end of a back-off, the feed's wait for room in the window, and WaitForRun, block on a
// condition variable that the event they wait for announces; none of them polls.
struct CRunState {
  CRunState() = default;
  ~CRunState();
  CRunState(const CRunState&) = delete;
  CRunState& operator=(const CRunState&) = delete;

  // The latest run. Replaced by the controlling thread, copied by Snapshot from any thread.
  std::shared_ptr<CRun> LatestRun() const EXCLUDES(m_runMutex);

  mutable lirabo::CMutex m_controlMutex;
  std::thread m_hDispatcher GUARDED_BY(m_controlMutex);  // dispatcher of the latest run
  // A dispatcher has been started (and may have ended): the next run reopens the results file.
  bool m_bDispatcherStarted GUARDED_BY(m_controlMutex) = false;
  CRunSettings m_settings GUARDED_BY(m_controlMutex);  // copied into each run at its start
#ifdef LIRABO_RDAP
  // Made at the first run that asks RDAP; shared by every later run and its workers.
  std::unique_ptr<CRdapClient> m_pRdap GUARDED_BY(m_controlMutex);
#endif

  // Held for nothing but the pointer below; StartRun takes it under the control lock.
  mutable lirabo::CMutex m_runMutex ACQUIRED_AFTER(m_controlMutex);
  std::shared_ptr<CRun> m_pRun GUARDED_BY(m_runMutex);

  // Workers in flight (of every run: workers of an ended or stopped run still count against
  // the limit of the next) and the limit in force; its own g_hCountLock inside.
  CWorkerGate m_gate;
  // Status lines and results files; its own g_hOutputLock inside.
  COutputRoutine m_output;
  // The gates of the engine's servers, kept across its runs; their own locks inside.
  CEnginePacing m_pacing{m_output};

  // Raised once, as Shutdown begins (atomic, no lock): every running check gives up
  // (Verdict::kNoVerdict) at its next poll, and no run starts any more.
  std::atomic<bool> m_bGiveUp{false};
  // Workers checking a name or reporting its verdict (atomic, no lock); Shutdown waits
  // (bounded) for them to give up or finish before it closes the output, so a name found just
  // before exit is still saved. A check blocked in connecting to an unreachable server holds
  // Shutdown for the bound.
  std::atomic<int> m_nReporting{0};
};
