#pragma once
// The two thread procedures of a run: the dispatcher, one per run, and a worker per name.

#include <cstdint>
#include <memory>
#include <string>

struct CRunState;
struct CRun;

constexpr int kStartRetryPauseMs = 10;  // after a worker could not be started, milliseconds

// Takes the names of the run's source one by one and hands each to a worker of its own while
// at most the limit + 1 are in flight (workers of earlier runs included), waits for the run's
// own workers, shows the completion line and reopens the results file. Stores the run's end in
// its phase as its last act; returns 0 after the completion line, -1 otherwise.
int DispatchThread(std::shared_ptr<CRunState> pState, std::shared_ptr<CRun> pRun);

// Checks `strName` (moved to it by the dispatcher), reports the verdict with `nPosition`, the
// name's position in the run's order, and counts itself out of its own run.
int QueryThread(std::shared_ptr<CRunState> pState, std::shared_ptr<CRun> pRun,
                std::u16string strName, std::uint64_t nPosition = 0);
