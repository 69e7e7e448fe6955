#pragma once
// One round of an event loop over c-ares channels: waits on their sockets (and their own
// time-outs), then lets the library read, write and time out what became ready. Inside net/
// only: it names the library's types.

#include <ares.h>

#include <vector>

#include "platform/socket_wait.h"

// Waits at most `nWaitMs` milliseconds (less when a channel's query times out sooner, or
// `waiter` is woken), then processes every channel. -1 when the sockets cannot be waited on.
int RunAresRound(lirabo::CSocketWaiter& waiter, const std::vector<ares_channel>& channels,
                 int nWaitMs);

// c-ares keeps process-wide state that must be set up once before any channel: true once it
// is.
bool AresReady();
