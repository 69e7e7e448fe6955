// The worker gate: counts under one lock, and waits that the changes wake.

#include "engine/worker_gate.h"

void CWorkerGate::CountIn(std::atomic<int>& nRunActive) {
  lirabo::CMutexLock lock(g_hCountLock);
  nRunActive.fetch_add(1);
  ++m_nInFlight;
}

void CWorkerGate::CountOut(std::atomic<int>& nRunActive) {
  {
    lirabo::CMutexLock lock(g_hCountLock);
    nRunActive.fetch_sub(1);
    --m_nInFlight;
    ++m_nEvents;
  }
  m_change.SignalAll();
}

void CWorkerGate::SetLimit(int nLimit) {
  if (nLimit <= 0) return;
  {
    lirabo::CMutexLock lock(g_hCountLock);
    m_nLimit = nLimit;
    ++m_nEvents;
  }
  m_change.SignalAll();
}

int CWorkerGate::Limit() const {
  lirabo::CMutexLock lock(g_hCountLock);
  return m_nLimit;
}

int CWorkerGate::InFlight() const {
  lirabo::CMutexLock lock(g_hCountLock);
  return m_nInFlight;
}

void CWorkerGate::Wake() {
  // Taken and given back: a wait that has just found no stop request is in Wait before the
  // signal, so it cannot miss it.
  {
    lirabo::CMutexLock lock(g_hCountLock);
    ++m_nEvents;
  }
  m_change.SignalAll();
}

bool CWorkerGate::HasRoom() const {
  lirabo::CMutexLock lock(g_hCountLock);
  return m_nInFlight <= m_nLimit;
}

std::uint64_t CWorkerGate::Events() const {
  lirabo::CMutexLock lock(g_hCountLock);
  return m_nEvents;
}

void CWorkerGate::Notify() {
  {
    lirabo::CMutexLock lock(g_hCountLock);
    ++m_nEvents;
  }
  m_change.SignalAll();
}

void CWorkerGate::AwaitChange(std::uint64_t* pnSeen, std::chrono::steady_clock::time_point deadline,
                              const std::function<bool()>& fnStopped) {
  lirabo::CMutexLock lock(g_hCountLock);
  while (m_nEvents == *pnSeen && !fnStopped()) {
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      m_change.Wait(g_hCountLock);
    } else if (!m_change.WaitUntil(g_hCountLock, deadline) &&
               std::chrono::steady_clock::now() >= deadline) {
      break;
    }
  }
  *pnSeen = m_nEvents;
}
