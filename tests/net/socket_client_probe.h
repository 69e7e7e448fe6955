#pragma once
// Test access to a socket client's reply wait: its poll count, its sleep, its flag and mutex.

#include <functional>
#include <utility>

#include "net/socket_client.h"

class CSocketClientProbe {
 public:
  // Sleeps of the reply wait in the client's latest Query.
  static int Polls(const CSocketClient& client) { return client.m_nPolls; }
  // Runs `fnSleep(n)` in place of the 10 ms sleep of poll n; null restores the sleep.
  static void SetPollSleep(CSocketClient& client, std::function<void(int)> fnSleep) {
    client.m_fnPollSleep = std::move(fnSleep);
  }
  // Runs `fnBegin(n)` as poll n begins its real wait (which the end of a reply cuts short).
  static void SetPollBegin(CSocketClient& client, std::function<void(int)> fnBegin) {
    client.m_fnPollBegin = std::move(fnBegin);
  }
  // True once the receive thread of the running Query has finished the reply.
  static bool ReplyDone(const CSocketClient& client) {
    return client.m_bDone.load(std::memory_order_acquire) != 0;
  }
  static lirabo::CRecursiveMutex& Mutex(CSocketClient& client) { return client.m_hMutex; }
};
