#pragma once
// The two thread procedures of a run: the dispatcher, one per run, and a worker per name.

#include <memory>

#include "engine/name_window.h"
#include "net/check_clock.h"

struct CRunState;
struct CRun;

constexpr int kStartRetryPauseMs = 10;  // a name whose worker could not be started waits, ms

// Takes the names of the run's source into its window (a feed on a thread of its own, while
// fewer than kWindowNames wait, or kMostWindowNames while the gates alone hold the waiting names
// back and the limit has room) and starts a worker for one attempt of a name whenever the
// limit + 1 has room (workers of earlier runs included), the name's server's gate lets it
// through without waiting and its back-off has run out; the names of each server in the run's
// order, a name handed back keeping its place. Meanwhile it waits on events (a worker's end, a
// name come in, a stop, a new limit) or until the earliest gate room or back-off end. Once every
// name has its verdict, shows the completion line and reopens the results file. Stores the
// run's end in its phase as its last act; returns 0 after the completion line, -1 otherwise.
int DispatchThread(std::shared_ptr<CRunState> pState, std::shared_ptr<CRun> pRun);

// Makes one attempt of `pName` (moved to it by the dispatcher) over its RDAP base (`bRdap`) or
// its WHOIS server, which the server's gate let through at `start`. Reports a verdict; hands
// a name without one back to the dispatcher's window, with the end of its back-off; counts
// itself out of its own run.
int QueryThread(std::shared_ptr<CRunState> pState, std::shared_ptr<CRun> pRun, WaitingName pName,
                bool bRdap, CCheckClock::TimePoint start);
