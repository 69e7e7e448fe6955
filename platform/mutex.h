#pragma once
// A mutex and a condition variable that clang's thread-safety analysis knows (as leveldb's
// port::Mutex and port::CondVar): members name the lock that guards them, functions the locks
// they need, and a clang build with -Wthread-safety checks every access.
//
// A wait takes no predicate: a lambda is a function of its own to the analysis, which cannot
// see that it runs under the lock. The caller loops, testing its condition under the lock:
//
//   lirabo::CMutexLock lock(m_mutex);
//   while (!m_bReady) m_change.Wait(m_mutex);

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/thread_annotations.h"

namespace lirabo {

// constexpr where the system's mutex has a constant initialiser: not with mingw-w64's threads
// (winpthreads' initialiser is a cast of -1 to a pointer), where a static CMutex is made before
// main instead.
#ifdef _WIN32
#define LIRABO_MUTEX_CONSTEXPR
#define LIRABO_MUTEX_CONSTINIT
#else
#define LIRABO_MUTEX_CONSTEXPR constexpr
#define LIRABO_MUTEX_CONSTINIT constinit
#endif

class CAPABILITY("mutex") CMutex {
 public:
  LIRABO_MUTEX_CONSTEXPR CMutex() = default;  // constant-initialised where it is a static
  CMutex(const CMutex&) = delete;
  CMutex& operator=(const CMutex&) = delete;

  void Lock() ACQUIRE() { m_mutex.lock(); }
  void Unlock() RELEASE() { m_mutex.unlock(); }
  // Takes the lock only when it is free: true when it did.
  bool TryLock() TRY_ACQUIRE(true) { return m_mutex.try_lock(); }
  // Tells the analysis that the caller holds this lock where it cannot see it.
  void AssertHeld() ASSERT_CAPABILITY(this) {}

 private:
  friend class CCondVar;
  std::mutex m_mutex;
};

// Holds a CMutex for one scope, on every path out of it. Unlock gives it back early (around
// a slow call, or before a Signal) and Lock takes it again; the end of the scope gives it
// back only when it is held then.
class SCOPED_CAPABILITY CMutexLock {
 public:
  explicit CMutexLock(CMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.Lock(); }
  ~CMutexLock() RELEASE() {
    if (m_bHeld) m_mutex.Unlock();
  }
  CMutexLock(const CMutexLock&) = delete;
  CMutexLock& operator=(const CMutexLock&) = delete;

  void Unlock() RELEASE() {
    m_bHeld = false;
    m_mutex.Unlock();
  }
  void Lock() ACQUIRE() {
    m_mutex.Lock();
    m_bHeld = true;
  }

 private:
  CMutex& m_mutex;
  bool m_bHeld = true;
};

// Waits for a change that another thread makes under a CMutex and announces with Signal or
// SignalAll. Every wait on one condition variable names the same mutex.
class CCondVar {
 public:
  CCondVar() = default;
  CCondVar(const CCondVar&) = delete;
  CCondVar& operator=(const CCondVar&) = delete;

  // Gives `mutex` back while it waits and holds it again on return. May return without a
  // signal: the caller tests its condition again.
  void Wait(CMutex& mutex) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.m_mutex, std::adopt_lock);
    m_cond.wait(lock);
    lock.release();  // still held: the caller gives it back
  }
  // As Wait, but returns by `deadline` at the latest: false when it came without a signal.
  bool WaitUntil(CMutex& mutex, std::chrono::steady_clock::time_point deadline) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.m_mutex, std::adopt_lock);
    const bool bSignalled = m_cond.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();  // still held: the caller gives it back
    return bSignalled;
  }
  // As WaitUntil, for at most `timeout` from now.
  template <class Rep, class Period>
  bool WaitFor(CMutex& mutex, std::chrono::duration<Rep, Period> timeout) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.m_mutex, std::adopt_lock);
    const bool bSignalled = m_cond.wait_for(lock, timeout) == std::cv_status::no_timeout;
    lock.release();  // still held: the caller gives it back
    return bSignalled;
  }
  void Signal() { m_cond.notify_one(); }
  void SignalAll() { m_cond.notify_all(); }

 private:
  std::condition_variable m_cond;
};

}  // namespace lirabo
