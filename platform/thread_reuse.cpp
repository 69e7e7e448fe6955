// Threads of the core, the same on every system: a system thread whose body has ended parks
// and takes the next body started, so a thread per task does not cost a system thread's
// creation and exit per task. Each system's part only makes threads (thread_system.h).

#include <atomic>
#include <new>
#include <utility>

#include "platform/mutex.h"
#include "platform/thread.h"
#include "platform/thread_system.h"

namespace lirabo {
namespace {

// The pool's lock: made before any static constructor runs (constinit), and never destroyed,
// as parked threads may still wait under it while the process ends.
union CPoolLock {
  LIRABO_MUTEX_CONSTEXPR CPoolLock() : mutex() {}
  ~CPoolLock() {}
  CMutex mutex;
};
LIRABO_MUTEX_CONSTINIT CPoolLock g_pool;
constinit CMutex& g_poolLock = g_pool.mutex;

// The place of one system thread in the pool: the body it is given and the count of bodies
// it has run. Places are never freed (a place whose thread has ended waits for the next new
// thread), so a late wake-up or a join never meets freed memory; there are never more places
// than the most threads that ran at once.
struct CSlot {
  CCondVar wake;   // a body or the order to end has come
  CCondVar ended;  // a body has ended
  std::function<void()> fnBody GUARDED_BY(g_poolLock);
  bool bHasBody GUARDED_BY(g_poolLock) = false;
  bool bEnd GUARDED_BY(g_poolLock) = false;           // parked, and told to end now
  std::uint64_t nStarted GUARDED_BY(g_poolLock) = 0;  // bodies given to this place
  std::uint64_t nEnded GUARDED_BY(g_poolLock) = 0;    // bodies that have ended
  int nJoiners GUARDED_BY(g_poolLock) = 0;  // threads waiting in Join for a body of this place
  CSlot* pPrevParked GUARDED_BY(g_poolLock) = nullptr;
  CSlot* pNextParked GUARDED_BY(g_poolLock) = nullptr;
  CSlot* pNextFree GUARDED_BY(g_poolLock) = nullptr;  // a place with no thread
};

class CThreadPool {
 public:
  // Gives `fnBody` to a parked thread, or to a new one when none is parked; the place and the
  // body's number in it go to `*ppSlot`, `*pnRun`. 0, or -1.
  int Start(std::function<void()>&& fnBody, CSlot** ppSlot, std::uint64_t* pnRun)
      EXCLUDES(g_poolLock);
  void Join(CSlot* pSlot, std::uint64_t nRun) EXCLUDES(g_poolLock);
  void Serve(CSlot* pSlot) EXCLUDES(g_poolLock);  // the life of a system thread

  std::uint64_t Made() const { return m_nMade.load(std::memory_order_relaxed); }
  int Parked() EXCLUDES(g_poolLock);
  void SetParkTime(std::chrono::milliseconds parkTime) EXCLUDES(g_poolLock);
  void EndParked() EXCLUDES(g_poolLock);
  void BeforeFork() ACQUIRE(g_poolLock) { g_poolLock.Lock(); }
  void AfterForkInParent() RELEASE(g_poolLock) { g_poolLock.Unlock(); }
  void AfterForkInChild() RELEASE(g_poolLock);

 private:
  CSlot* TakePlace(bool* pbNew) REQUIRES(g_poolLock);
  bool Park(CSlot* pSlot) REQUIRES(g_poolLock);
  void PushParked(CSlot* pSlot) REQUIRES(g_poolLock);
  void RemoveParked(CSlot* pSlot) REQUIRES(g_poolLock);

  CCondVar m_noneBusy;                     // for EndParked, told when m_nBusy falls to 0
  int m_nBusy GUARDED_BY(g_poolLock) = 0;  // bodies given and not yet ended
  bool m_bAwaitingNoneBusy GUARDED_BY(g_poolLock) = false;
  // The last parked first, so the rest time out and end.
  CSlot* m_pParked GUARDED_BY(g_poolLock) = nullptr;
  CSlot* m_pFree GUARDED_BY(g_poolLock) = nullptr;
  int m_nParked GUARDED_BY(g_poolLock) = 0;
  std::chrono::milliseconds m_parkTime GUARDED_BY(g_poolLock) = kThreadParkTime;
  // An atomic: counted when a system thread has started, outside the lock; read by a test.
  std::atomic<std::uint64_t> m_nMade{0};
};

// Never destroyed: parked threads may still wait on it while the process ends.
CThreadPool& Pool() {
  static CThreadPool* const s_pPool = new CThreadPool();
  return *s_pPool;
}

void RunBody(std::function<void()>& fnBody) {
  try {
    fnBody();
  } catch (...) {
    // The body's own boundary should have caught it; the body ends, the thread goes on.
  }
  fnBody = nullptr;  // what the body holds goes before its end is told
}

CSlot* CThreadPool::TakePlace(bool* pbNew) {
  *pbNew = false;
  if (CSlot* pSlot = m_pParked) {
    RemoveParked(pSlot);
    return pSlot;
  }
  *pbNew = true;
  if (CSlot* pSlot = m_pFree) {
    m_pFree = pSlot->pNextFree;
    return pSlot;
  }
  return new (std::nothrow) CSlot();
}

int CThreadPool::Start(std::function<void()>&& fnBody, CSlot** ppSlot, std::uint64_t* pnRun) {
  bool bNew = false;
  CSlot* pSlot = nullptr;
  {
    CMutexLock lock(g_poolLock);
    pSlot = TakePlace(&bNew);
    if (!pSlot) return -1;
    pSlot->fnBody = std::move(fnBody);
    pSlot->bHasBody = true;
    *pnRun = ++pSlot->nStarted;
    ++m_nBusy;
  }
  *ppSlot = pSlot;
  if (!bNew) {
    pSlot->wake.Signal();  // a wake-up that comes late finds the body taken: no harm
    return 0;
  }
  if (detail::StartSystemThread(pSlot) == 0) {
    m_nMade.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  std::function<void()> fnUnrun;
  {
    CMutexLock lock(g_poolLock);
    fnUnrun = std::move(pSlot->fnBody);
    pSlot->fnBody = nullptr;
    pSlot->bHasBody = false;
    pSlot->nEnded = pSlot->nStarted;
    if (--m_nBusy == 0 && m_bAwaitingNoneBusy) m_noneBusy.SignalAll();
    pSlot->pNextFree = m_pFree;
    m_pFree = pSlot;
  }
  return -1;
}

void CThreadPool::Join(CSlot* pSlot, std::uint64_t nRun) {
  CMutexLock lock(g_poolLock);
  ++pSlot->nJoiners;
  while (pSlot->nEnded < nRun) pSlot->ended.Wait(g_poolLock);
  --pSlot->nJoiners;
}

void CThreadPool::Serve(CSlot* pSlot) {
  CMutexLock lock(g_poolLock);
  do {
    std::function<void()> fnBody = std::move(pSlot->fnBody);
    pSlot->fnBody = nullptr;
    pSlot->bHasBody = false;
    lock.Unlock();
    RunBody(fnBody);
    lock.Lock();
    ++pSlot->nEnded;
    if (pSlot->nJoiners > 0) pSlot->ended.SignalAll();
    if (--m_nBusy == 0 && m_bAwaitingNoneBusy) m_noneBusy.SignalAll();
  } while (Park(pSlot));
}

// Waits, under the lock, for the next body: true when one has come, false when the park time
// is over or the thread was told to end (the place is then free, and the thread ends).
bool CThreadPool::Park(CSlot* pSlot) {
  PushParked(pSlot);
  const auto deadline = std::chrono::steady_clock::now() + m_parkTime;
  while (!pSlot->bHasBody && !pSlot->bEnd) {
    if (!pSlot->wake.WaitUntil(g_poolLock, deadline)) break;
  }
  if (pSlot->bHasBody) return true;  // taken off the parked list by Start
  if (!pSlot->bEnd) RemoveParked(pSlot);
  pSlot->bEnd = false;
  pSlot->pNextFree = m_pFree;
  m_pFree = pSlot;
  return false;
}

void CThreadPool::PushParked(CSlot* pSlot) {
  pSlot->pPrevParked = nullptr;
  pSlot->pNextParked = m_pParked;
  if (m_pParked) m_pParked->pPrevParked = pSlot;
  m_pParked = pSlot;
  ++m_nParked;
}

void CThreadPool::RemoveParked(CSlot* pSlot) {
  if (pSlot->pPrevParked)
    pSlot->pPrevParked->pNextParked = pSlot->pNextParked;
  else
    m_pParked = pSlot->pNextParked;
  if (pSlot->pNextParked) pSlot->pNextParked->pPrevParked = pSlot->pPrevParked;
  pSlot->pPrevParked = pSlot->pNextParked = nullptr;
  --m_nParked;
}

int CThreadPool::Parked() {
  CMutexLock lock(g_poolLock);
  return m_nParked;
}

void CThreadPool::SetParkTime(std::chrono::milliseconds parkTime) {
  CMutexLock lock(g_poolLock);
  m_parkTime = parkTime;
}

void CThreadPool::EndParked() {
  CMutexLock lock(g_poolLock);
  m_bAwaitingNoneBusy = true;
  while (m_nBusy != 0) m_noneBusy.Wait(g_poolLock);
  m_bAwaitingNoneBusy = false;
  while (CSlot* pSlot = m_pParked) {
    RemoveParked(pSlot);
    pSlot->bEnd = true;
    pSlot->wake.Signal();
  }
}

// In a forked child, under the lock the forking thread took: the parked threads and those
// running bodies stayed in the parent. Their places (and the condition variables their
// threads waited on) are left as they are, never used again; free places have no waiters.
void CThreadPool::AfterForkInChild() {
  m_pParked = nullptr;
  m_nParked = 0;
  g_poolLock.Unlock();
}

}  // namespace

namespace detail {

void SystemThreadMain(void* pArg) { Pool().Serve(static_cast<CSlot*>(pArg)); }
// The pool's lock is taken by the fork's prepare handler and given back by its parent or child
// handler: a hold across three functions that the analysis cannot follow.
void ThreadsBeforeFork() NO_THREAD_SAFETY_ANALYSIS { Pool().BeforeFork(); }
void ThreadsAfterForkInParent() NO_THREAD_SAFETY_ANALYSIS { Pool().AfterForkInParent(); }
void ThreadsAfterForkInChild() NO_THREAD_SAFETY_ANALYSIS { Pool().AfterForkInChild(); }

}  // namespace detail

CThread::~CThread() { Join(); }

int CThread::Start(std::function<void()> fnBody) {
  if (m_bJoinable) return -1;
  CSlot* pSlot = nullptr;
  if (Pool().Start(std::move(fnBody), &pSlot, &m_nRun) != 0) return -1;
  m_pSlot = pSlot;
  m_bJoinable = true;
  return 0;
}

void CThread::Join() {
  if (!m_bJoinable) return;
  Pool().Join(static_cast<CSlot*>(m_pSlot), m_nRun);
  m_bJoinable = false;
}

void CThread::Detach() { m_bJoinable = false; }

int StartDetachedThread(std::function<void()> fnBody) {
  CSlot* pSlot = nullptr;
  std::uint64_t nRun = 0;
  return Pool().Start(std::move(fnBody), &pSlot, &nRun);
}

std::uint64_t TEST_SystemThreadsMade() { return Pool().Made(); }
int TEST_ParkedThreads() { return Pool().Parked(); }
void TEST_SetParkTime(std::chrono::milliseconds parkTime) { Pool().SetParkTime(parkTime); }
void TEST_EndParkedThreads() { Pool().EndParked(); }

}  // namespace lirabo
