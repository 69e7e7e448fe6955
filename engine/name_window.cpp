// The dispatcher's window: its inbox under a lock, its queues the dispatcher's own.

#include "engine/name_window.h"

#include <utility>

// Carries names from the source's feed and the workers to the dispatcher, which drains the locked
// list with Take and then holds each name by its order, either ready in its servers' queues or
// waiting in the back-off map. The waiting count rises in Feed and HandBack and falls only in
// Left, so draining the list does not change it. The feed sleeps in AwaitRoom until Left, ReadOn
// or WakeFeed signals.
bool CNameInbox::Feed(WaitingName pName) {
  lirabo::CMutexLock lock(m_mutex);
  const bool bWasEmpty = m_lstNames.empty();
  m_lstNames.push_back(std::move(pName));
  m_nWaiting.fetch_add(1);
  return bWasEmpty;
}

void CNameInbox::EndFeed(NameStep nEnd) {
  lirabo::CMutexLock lock(m_mutex);
  m_bFeedEnded = true;
  m_nEnd = nEnd;
}

bool CNameInbox::HandBack(WaitingName& pName) {
  lirabo::CMutexLock lock(m_mutex);
  if (m_bClosed) return false;
  m_lstNames.push_back(std::move(pName));
  m_nWaiting.fetch_add(1);
  return true;
}

bool CNameInbox::Take(std::vector<WaitingName>* pNames, NameStep* pEnd) {
  lirabo::CMutexLock lock(m_mutex);
  for (WaitingName& pName : m_lstNames) pNames->push_back(std::move(pName));
  m_lstNames.clear();
  *pEnd = m_nEnd;
  return m_bFeedEnded;
}

bool CNameInbox::HasRoom() const {
  const std::size_t nWaiting = m_nWaiting.load();
  return nWaiting < kWindowNames + kWindowRefill ||
         (m_bReadOn.load() && nWaiting < kMostWindowNames);
}

void CNameInbox::ReadOn(bool bOn) {
  // The exchange yields the old value, so repeated calls with true signal once. Turning it off
  // only lowers the bound, so no sleeper gains room.
  if (m_bReadOn.exchange(bOn) != bOn && bOn) WakeFeed();
}

void CNameInbox::Left() {
  // Names come and go one at a time, so exactly one Left passes below each bound.
  const std::size_t nBefore = m_nWaiting.fetch_sub(1);
  // fetch_sub returns the count before the decrement: 1000 here means 999 now wait, the first
  // count below the bound.
  if (nBefore == kWindowNames || (nBefore == kMostWindowNames && m_bReadOn.load())) WakeFeed();
}

// `fnStopped` runs with m_mutex held, so it must not call back into the inbox's locking methods.
void CNameInbox::AwaitRoom(const std::function<bool()>& fnStopped) {
  lirabo::CMutexLock lock(m_mutex);
  const auto full = [this] {
    const std::size_t nWaiting = m_nWaiting.load();
    return m_bReadOn.load() ? nWaiting >= kMostWindowNames : nWaiting >= kWindowNames;
  };
  while (full() && !fnStopped()) m_room.Wait(m_mutex);
}

void CNameInbox::WakeFeed() {
  // Taken and given back: a feed that has just found no room is in Wait before the signal.
  { lirabo::CMutexLock lock(m_mutex); }
  m_room.SignalAll();
}

void CNameInbox::Close() {
  // Declared before the lock, so the names are destroyed after the mutex is released.
  std::vector<WaitingName> dropped;
  lirabo::CMutexLock lock(m_mutex);
  m_bClosed = true;
  dropped.swap(m_lstNames);
}

CWaitingNames::CQueue& CWaitingNames::QueueOf(const ServiceId& server, const RdapBase* pBase,
                                              CServerPace& pace) {
  const std::string key = server.Key();
  auto it = m_mapQueues.find(key);
  if (it != m_mapQueues.end()) return it->second;
  // Map elements keep their address when others are added, so held names can keep pointers to
  // their queues.
  CQueue& queue = m_mapQueues[key];
  queue.m_server = server;
  queue.m_bRdap = pBase != nullptr;
  if (pBase) queue.m_base = *pBase;
  queue.m_pPace = &pace;
  return queue;
}

void CWaitingNames::Add(WaitingName pName, std::vector<CQueue*> queues,
                        CCheckClock::TimePoint now) {
  // Both values are read before the move below empties pName.
  const std::uint64_t nOrder = pName->m_nOrder;
  const CCheckClock::TimePoint retryAt = pName->m_retryAt;
  m_mapNames[nOrder] = CHeld{std::move(pName), std::move(queues)};
  if (retryAt <= now) {
    MakeReady(nOrder);
  } else {
    m_mapBackoffs.emplace(retryAt, nOrder);
  }
}

void CWaitingNames::MakeReady(std::uint64_t nOrder) {
  for (CQueue* pQueue : m_mapNames[nOrder].m_lstQueues) pQueue->m_setReady.insert(nOrder);
}

void CWaitingNames::Release(CCheckClock::TimePoint now) {
  // Sorted by end time: with ends 5, 5 and 9 at now = 5, both fives go and 9 stays.
  while (!m_mapBackoffs.empty() && m_mapBackoffs.begin()->first <= now) {
    MakeReady(m_mapBackoffs.begin()->second);
    m_mapBackoffs.erase(m_mapBackoffs.begin());
  }
}

WaitingName CWaitingNames::Take(std::uint64_t nOrder) {
  auto it = m_mapNames.find(nOrder);
  if (it == m_mapNames.end()) return nullptr;
  // A name may be ready in two queues; leaving it in one would let First offer an order no longer
  // held.
  for (CQueue* pQueue : it->second.m_lstQueues) pQueue->m_setReady.erase(nOrder);
  WaitingName pName = std::move(it->second.m_pName);
  m_mapNames.erase(it);
  return pName;
}

CCheckClock::TimePoint CWaitingNames::NextRelease() const {
  return m_mapBackoffs.empty() ? CCheckClock::TimePoint::max() : m_mapBackoffs.begin()->first;
}
