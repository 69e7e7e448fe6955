#pragma once
// The run state of one engine: its control (the settings, the dispatcher and the latest run),
// the worker gate, the output routine, the pacing of its servers and its shutdown, each under
// the lock named beside it.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engine_pacing.h"
#include "engine/output_routine.h"
#include "engine/run.h"
#include "engine/worker_gate.h"
#include "net/rdap_client.h"
#include "net/whois_check.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

// What the controlling thread (the dialog's commands, the front end's calls) drives: the
// settings the next run starts with, the dispatcher of the latest run, the RDAP client and the
// latest run itself. The dispatcher and the workers never take its control lock.
class CRunControl {
 public:
  CRunControl() = default;
  ~CRunControl();
  CRunControl(const CRunControl&) = delete;
  CRunControl& operator=(const CRunControl&) = delete;

  // The control lock, held by the controlling thread while it takes the rest.
  lirabo::CMutex& Mutex() const RETURN_CAPABILITY(m_controlMutex) { return m_controlMutex; }

  // Copied into each run at its start.
  CRunSettings& Settings() REQUIRES(m_controlMutex) { return m_settings; }
  const CRunSettings& Settings() const REQUIRES(m_controlMutex) { return m_settings; }

  // A dispatcher has been started (and may have ended): the next run reopens the results file.
  bool DispatcherStarted() const REQUIRES(m_controlMutex) { return m_bDispatcherStarted; }
  // Runs `fnDispatch` as the dispatcher of the latest run, on a thread of its own. False when
  // the system has no thread for it: it counts as no dispatcher later.
  bool StartDispatcher(std::function<void()> fnDispatch) REQUIRES(m_controlMutex);
  // Waits for the dispatcher of the latest run to end (at once when there is none).
  void JoinDispatcher() REQUIRES(m_controlMutex);

#ifdef LIRABO_RDAP
  // Made at the first run that asks RDAP, with the settings' RDAP options then; shared by every
  // later run and its workers, until a run starts with other RDAP options (another CA file):
  // that run and the later ones share one made with them, and the earlier one is kept, for the
  // workers of an earlier run that may still be using it.
  CRdapClient& Rdap() REQUIRES(m_controlMutex);
#endif

  // The latest run. Replaced by the controlling thread, copied by Snapshot from any thread.
  std::shared_ptr<CRun> LatestRun() const EXCLUDES(m_runMutex);
  void SetLatestRun(std::shared_ptr<CRun> pRun) REQUIRES(m_controlMutex) EXCLUDES(m_runMutex);

 private:
  mutable lirabo::CMutex m_controlMutex;
  std::thread m_hDispatcher GUARDED_BY(m_controlMutex);  // dispatcher of the latest run
  bool m_bDispatcherStarted GUARDED_BY(m_controlMutex) = false;
  CRunSettings m_settings GUARDED_BY(m_controlMutex);
#ifdef LIRABO_RDAP
  // Each client with the options it was made with; the last is the one in use.
  std::vector<std::pair<CRdapOptions, std::unique_ptr<CRdapClient>>> m_lstRdap
      GUARDED_BY(m_controlMutex);
#endif

  // Held for nothing but the pointer below; SetLatestRun takes it under the control lock.
  mutable lirabo::CMutex m_runMutex ACQUIRED_AFTER(m_controlMutex);
  std::shared_ptr<CRun> m_pRun GUARDED_BY(m_runMutex);
};

// The engine's shutdown, seen by every thread without a lock.
class CEngineShutdown {
 public:
  // Raises the give-up, once; false when it was raised before.
  bool GiveUp() { return !m_bGiveUp.exchange(true); }
  bool GivenUp() const { return m_bGiveUp.load(); }
  // The give-up itself, for the checks and waits that look at it.
  const std::atomic<bool>* GiveUpFlag() const { return &m_bGiveUp; }

  // A worker begins and ends checking a name or reporting its verdict.
  void ReportBegins() { m_nReporting.fetch_add(1); }
  void ReportEnds() { m_nReporting.fetch_sub(1); }
  int Reporting() const { return m_nReporting.load(); }

 private:
  // Raised once, as Shutdown begins (atomic, no lock): every running check gives up
  // (Verdict::kNoVerdict) at its next poll, and no run starts any more.
  std::atomic<bool> m_bGiveUp{false};
  // Workers checking a name or reporting its verdict (atomic, no lock); Shutdown waits
  // (bounded) for them to give up or finish before it closes the output, so a name found just
  // before exit is still saved. A check blocked in connecting to an unreachable server holds
  // Shutdown for the bound.
  std::atomic<int> m_nReporting{0};
};

// The run state. One per engine (the program has one engine, held by its dialog). The engine,
// its dispatcher and every worker each hold a shared_ptr to it, so nothing that a thread
// still uses is destroyed under it.
//
// Locks: the control's lock is the controlling thread's; the dispatcher and the workers never
// take it. The control's run lock is held only to replace or copy the pointer to the latest
// run. The worker gate has its g_hCountLock and the output routine its g_hOutputLock inside; no
// thread waits for one of these locks while it holds another, except the controlling thread,
// which holds the control lock while it takes the rest.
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
  CRunState(const CRunState&) = delete;
  CRunState& operator=(const CRunState&) = delete;

  // The settings, the dispatcher and the latest run; its own two locks inside.
  CRunControl m_control;
  // Workers in flight (of every run: workers of an ended or stopped run still count against
  // the limit of the next) and the limit in force; its own g_hCountLock inside.
  CWorkerGate m_gate;
  // Status lines and results files; its own g_hOutputLock inside.
  COutputRoutine m_output;
  // The gates of the engine's servers, kept across its runs; their own locks inside.
  CEnginePacing m_pacing{m_output};
  // The give-up and the workers still reporting; atomics, no lock.
  CEngineShutdown m_shutdown;
};
