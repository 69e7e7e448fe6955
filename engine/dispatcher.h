#pragma once
// The two thread procedures of a run: the dispatcher, one per run, and a worker per name.

#include <memory>
#include <string>

struct CRunState;
struct CRun;

// Poll intervals, milliseconds: the longest the waits go without looking again; a worker
// counting out wakes them sooner.
constexpr int kThrottlePollMs = 1;      // while the count is above the limit
constexpr int kCompletionPollMs = 100;  // while workers of the run are still counted
constexpr int kStartRetryPauseMs = 10;  // after a worker could not be started

// Expands the pattern in state.m_strCurrent, hands each name to a worker of its own while
// at most m_nMaxThreads + 1 are in flight (workers of earlier runs included), waits for the
// run's own workers, shows the completion line and reopens the results file. Stores the run's
// end in its phase as its last act; returns 0 after the completion line, -1 otherwise.
int DispatchThread(std::shared_ptr<CRunState> pState, std::shared_ptr<CRun> pRun);

// Checks `strName` (the copy of state.m_strCurrent that the dispatcher made under the
// g_hNameLock token), reports the verdict and counts itself out of its own run.
int QueryThread(std::shared_ptr<CRunState> pState, std::shared_ptr<CRun> pRun,
                std::u16string strName);
