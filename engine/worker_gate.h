#pragma once
// The worker gate: how many workers are in flight, the limit in force, and the events that
// the dispatcher waits on (a worker's end, a new limit, a name come in, a stop).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "net/run_defaults.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

class CWorkerGate {
 public:
  CWorkerGate() = default;
  CWorkerGate(const CWorkerGate&) = delete;
  CWorkerGate& operator=(const CWorkerGate&) = delete;

  // Counts a worker in, in the gate and in the count of its own run (`nRunActive`, which
  // readers take without the lock). Never waits for room: the dispatcher asks HasRoom
  // first.
  void CountIn(std::atomic<int>& nRunActive) EXCLUDES(g_hCountLock);
  // Counts a worker out of both, and wakes the waits: a slot is free, or the run may be done.
  void CountOut(std::atomic<int>& nRunActive) EXCLUDES(g_hCountLock);

  // The limit in force; a value of 0 or below is ignored. Wakes the waits: a higher limit may
  // make room at once.
  void SetLimit(int nLimit) EXCLUDES(g_hCountLock);
  int Limit() const EXCLUDES(g_hCountLock);
  // Workers counted in and not yet out, of every run: those of an ended run still count.
  int InFlight() const EXCLUDES(g_hCountLock);

  // Room for one more worker now: no more in flight than the limit (so up to the limit + 1
  // run at once). Only a dispatcher counts in, one at a time, so the room lasts until it does.
  bool HasRoom() const EXCLUDES(g_hCountLock);

  // Events: every count out, new limit and wake, and every Notify, is one more. A dispatcher
  // takes Events() before it looks at what it waits for, then waits with AwaitChange.
  std::uint64_t Events() const EXCLUDES(g_hCountLock);
  // Something else changed (a name came into a dispatcher's window): one more event.
  void Notify() EXCLUDES(g_hCountLock);
  // Waits until an event after `*pnSeen` (which it moves on to the latest), until `deadline`
  // (max(): none) or until `fnStopped()` holds, whichever comes first.
  void AwaitChange(std::uint64_t* pnSeen, std::chrono::steady_clock::time_point deadline,
                   const std::function<bool()>& fnStopped) EXCLUDES(g_hCountLock);

  // One more event, so that waits test their stop again: called after a stop request.
  void Wake() EXCLUDES(g_hCountLock);

 private:
  // Every change of the counts and the limit is made under g_hCountLock and announced on
  // m_change; a wait tests its condition under the lock, so it cannot miss the announcement.
  mutable lirabo::CMutex g_hCountLock;
  lirabo::CCondVar m_change;
  int m_nInFlight GUARDED_BY(g_hCountLock) = 0;                 // workers
  int m_nLimit GUARDED_BY(g_hCountLock) = kDefaultWorkerLimit;  // workers; always 1 or more
  std::uint64_t m_nEvents GUARDED_BY(g_hCountLock) = 0;
};
