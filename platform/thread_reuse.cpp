// Threads of the core, the same on every system: a system thread whose body has ended parks
// and takes the next body started, so a thread per task does not cost a system thread's
// creation and exit per task. Each system's part only makes threads (thread_system.h).

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>

#include "platform/thread.h"
#include "platform/thread_system.h"

namespace lirabo {
namespace {

// The place of one system thread in the pool: the body it is given and the count of bodies
// it has run. Places are never freed (a place whose thread has ended waits for the next new
// thread), so a late wake-up or a join never meets freed memory; there are never more places
// than the most threads that ran at once. Every field is guarded by the pool's lock.
struct CSlot {
  std::condition_variable wake;   // a body or the order to end has come
  std::condition_variable ended;  // a body has ended
  std::function<void()> fnBody;
  bool bHasBody = false;
  bool bEnd = false;           // parked, and told to end now
  std::uint64_t nStarted = 0;  // bodies given to this place
  std::uint64_t nEnded = 0;    // bodies that have ended
  int nJoiners = 0;            // threads waiting in Join for a body of this place
  CSlot* pPrevParked = nullptr;
  CSlot* pNextParked = nullptr;
  CSlot* pNextFree = nullptr;  // a place with no thread
};

class CThreadPool {
 public:
  // Gives `fnBody` to a parked thread, or to a new one when none is parked; the place and the
  // body's number in it go to `*ppSlot`, `*pnRun`. 0, or -1.
  int Start(std::function<void()>&& fnBody, CSlot** ppSlot, std::uint64_t* pnRun);
  void Join(CSlot* pSlot, std::uint64_t nRun);
  void Serve(CSlot* pSlot);  // the life of a system thread

  std::uint64_t Made() const { return m_nMade.load(std::memory_order_relaxed); }
  int Parked();
  void SetParkTime(std::chrono::milliseconds parkTime);
  void EndParked();
  void BeforeFork() { m_lock.lock(); }
  void AfterForkInParent() { m_lock.unlock(); }
  void AfterForkInChild();

 private:
  CSlot* TakePlace(bool* pbNew);  // under the lock
  bool Park(CSlot* pSlot, std::unique_lock<std::mutex>& lock);
  void PushParked(CSlot* pSlot);
  void RemoveParked(CSlot* pSlot);

  std::mutex m_lock;
  std::condition_variable m_noneBusy;  // for EndParked, told when m_nBusy falls to 0
  int m_nBusy = 0;                     // bodies given and not yet ended
  bool m_bAwaitingNoneBusy = false;
  CSlot* m_pParked = nullptr;  // the last parked first, so the rest time out and end
  CSlot* m_pFree = nullptr;
  int m_nParked = 0;
  std::chrono::milliseconds m_parkTime = kThreadParkTime;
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
    std::lock_guard<std::mutex> lock(m_lock);
    pSlot = TakePlace(&bNew);
    if (!pSlot) return -1;
    pSlot->fnBody = std::move(fnBody);
    pSlot->bHasBody = true;
    *pnRun = ++pSlot->nStarted;
    ++m_nBusy;
  }
  *ppSlot = pSlot;
  if (!bNew) {
    pSlot->wake.notify_one();  // a wake-up that comes late finds the body taken: no harm
    return 0;
  }
  if (detail::StartSystemThread(pSlot) == 0) {
    m_nMade.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  std::function<void()> fnUnrun;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    fnUnrun = std::move(pSlot->fnBody);
    pSlot->fnBody = nullptr;
    pSlot->bHasBody = false;
    pSlot->nEnded = pSlot->nStarted;
    if (--m_nBusy == 0 && m_bAwaitingNoneBusy) m_noneBusy.notify_all();
    pSlot->pNextFree = m_pFree;
    m_pFree = pSlot;
  }
  return -1;
}

void CThreadPool::Join(CSlot* pSlot, std::uint64_t nRun) {
  std::unique_lock<std::mutex> lock(m_lock);
  ++pSlot->nJoiners;
  pSlot->ended.wait(lock, [pSlot, nRun] { return pSlot->nEnded >= nRun; });
  --pSlot->nJoiners;
}

void CThreadPool::Serve(CSlot* pSlot) {
  std::unique_lock<std::mutex> lock(m_lock);
  do {
    std::function<void()> fnBody = std::move(pSlot->fnBody);
    pSlot->fnBody = nullptr;
    pSlot->bHasBody = false;
    lock.unlock();
    RunBody(fnBody);
    lock.lock();
    ++pSlot->nEnded;
    if (pSlot->nJoiners > 0) pSlot->ended.notify_all();
    if (--m_nBusy == 0 && m_bAwaitingNoneBusy) m_noneBusy.notify_all();
  } while (Park(pSlot, lock));
}

// Waits, under the lock, for the next body: true when one has come, false when the park time
// is over or the thread was told to end (the place is then free, and the thread ends).
bool CThreadPool::Park(CSlot* pSlot, std::unique_lock<std::mutex>& lock) {
  PushParked(pSlot);
  const auto deadline = std::chrono::steady_clock::now() + m_parkTime;
  while (!pSlot->bHasBody && !pSlot->bEnd) {
    if (pSlot->wake.wait_until(lock, deadline) == std::cv_status::timeout) break;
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
  std::lock_guard<std::mutex> lock(m_lock);
  return m_nParked;
}

void CThreadPool::SetParkTime(std::chrono::milliseconds parkTime) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_parkTime = parkTime;
}

void CThreadPool::EndParked() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_bAwaitingNoneBusy = true;
  m_noneBusy.wait(lock, [this] { return m_nBusy == 0; });
  m_bAwaitingNoneBusy = false;
  while (CSlot* pSlot = m_pParked) {
    RemoveParked(pSlot);
    pSlot->bEnd = true;
    pSlot->wake.notify_one();
  }
}

// In a forked child, under the lock the forking thread took: the parked threads and those
// running bodies stayed in the parent. Their places (and the condition variables their
// threads waited on) are left as they are, never used again; free places have no waiters.
void CThreadPool::AfterForkInChild() {
  m_pParked = nullptr;
  m_nParked = 0;
  m_lock.unlock();
}

}  // namespace

namespace detail {

void SystemThreadMain(void* pArg) { Pool().Serve(static_cast<CSlot*>(pArg)); }
void ThreadsBeforeFork() { Pool().BeforeFork(); }
void ThreadsAfterForkInParent() { Pool().AfterForkInParent(); }
void ThreadsAfterForkInChild() { Pool().AfterForkInChild(); }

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
