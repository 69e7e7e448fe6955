#pragma once
// The run state that the dialog, the dispatcher, the workers and the output routine share: the
// hand-off slot, the worker limit, the results file, the output counters and the three locks.

#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>

#include "net/whois_check.h"

class CStatusSurface;

// Takes a single-count lock for one scope and gives it back at the end of the scope, on every
// path. Used wherever the taker gives the lock back itself: g_hCountLock, g_hOutputLock, and
// g_hNameLock while the query command writes the pattern.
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
  static constexpr int kResultCompleted = 0;  // completion line shown
  static constexpr int kResultRejected = -1;  // the pattern was refused
  static constexpr int kResultStopped = -2;   // stopped from outside (restart, exit)

  // Workers counted in and not yet counted out. Every change under g_hCountLock; the
  // dispatcher's throttle and completion wait poll it without the lock.
  std::atomic<int> m_nActive{0};
  // Raised by the controlling thread (restart, exit); the dispatcher polls it where it holds
  // no lock and then ends without starting a worker, a completion line or a reopen.
  std::atomic<bool> m_bStop{false};
  // A worker could not copy its name: raised (while it still holds the g_hNameLock token)
  // before it gives the token back; m_strCurrent then still holds the name, and the
  // dispatcher hands the same name to a new worker. Cleared by the dispatcher under the token.
  std::atomic<bool> m_bRedo{false};
  // The dispatcher's result (kResult...), written before m_bEnded is raised.
  std::atomic<int> m_nResult{kResultStopped};
  std::atomic<bool> m_bEnded{false};  // raised by the dispatcher as its last act

  // Fixed before the dispatcher starts; read-only afterwards.
  std::u16string m_strPattern;  // the pattern, for the dispatcher's one read at its start
  bool m_bFixedServer = false;  // every name to m_server rather than to its suffix's server
  WhoisServer m_server;
  std::string m_strCodeset;  // code page of pattern and names; empty: the locale's
};

// Test aid: makes the next N worker starts, or name copies, fail as the system would when it
// has no thread or no memory left, so the retry paths can be exercised. Zero in the program.
struct CFaultInjection {
  std::atomic<int> m_nFailStarts{0};  // worker starts that throw std::system_error
  std::atomic<int> m_nFailCopies{0};  // workers whose copy of the name throws std::bad_alloc
};

// The run state. One per engine (the program has one engine, held by its dialog). The engine,
// its dispatcher and every worker each hold a shared_ptr to it, so nothing that a thread
// still uses is destroyed under it.
//
// Locks: three single-count semaphores (any thread may give one back), taken without a time
// limit; no thread waits for one while it holds another. g_hCountLock and g_hOutputLock are
// taken through CLockGuard. g_hNameLock is a token: the dispatcher takes it with acquire()
// before it writes a name into m_strCurrent, and the worker started for that name gives it
// back with release() after copying the name (or the dispatcher does, when no worker could be
// started), so the thread that takes it is not the thread that gives it back and no scope
// guard can hold it. The query command holds it through CLockGuard while it writes the pattern.
struct CRunState {
  static constexpr int kDefaultMaxThreads = 20;

  CRunState() = default;
  ~CRunState();  // closes a results file still open
  CRunState(const CRunState&) = delete;
  CRunState& operator=(const CRunState&) = delete;

  // Workers of the current run still counted (0 before the first run). Controlling thread.
  int ActiveWorkers() const;

  // --- Fields of the dialog record ---
  std::u16string m_strDomain;  // the pattern box's text; the dialog's thread only
  // Hand-off slot: the pattern from the query command to the dispatcher, then each name from
  // the dispatcher to its worker. Guarded by the g_hNameLock token.
  std::u16string m_strCurrent;
  std::thread m_hDispatcher;          // dispatcher of the latest run; controlling thread only
  bool m_bDispatcherStarted = false;  // a dispatcher has been started; controlling thread only
  std::shared_ptr<CRun> m_pRun;       // the latest run; controlling thread only
  FILE* m_pResultFile = nullptr;      // the open results file, or null; guarded by g_hOutputLock
  int m_nFileNumber = 0;  // number of the current results file; guarded by g_hOutputLock
  std::atomic<int> m_nMaxThreads{kDefaultMaxThreads};  // limit in force; read without a lock
  int m_nRequestedThreads = kDefaultMaxThreads;        // limit last typed; the dialog's thread only

  // --- The three locks ---
  std::binary_semaphore g_hCountLock{1};   // every change of a run's m_nActive
  std::binary_semaphore g_hNameLock{1};    // the hand-off token of m_strCurrent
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
  std::deque<std::string> m_lstPending;  // saved lines not yet written (no file could be opened)
  bool m_bClosed = false;                // after Shutdown: nothing is drawn or saved any more

  // --- Run settings: controlling thread only, copied into each run at its start ---
  bool m_bFixedServer = false;  // every name to m_server rather than to its suffix's server
  WhoisServer m_server;

  // --- Shutdown ---
  // Raised once by Shutdown: every running check gives up (kCheckGaveUp) at its next poll.
  std::atomic<bool> m_bGiveUp{false};
  // Workers checking a name or reporting its verdict; Shutdown waits (bounded) for them to
  // give up or finish before it closes the output, so a name found just before exit is still
  // saved. A check blocked in connecting to an unreachable server holds Shutdown for the bound.
  std::atomic<int> m_nReporting{0};
  bool m_bShutDown = false;  // controlling thread only

  CFaultInjection m_faults;  // test aid; zero in the program
};
