#pragma once
// A mutex and a condition variable that clang's thread-safety analysis knows (as leveldb's
// port::Mutex and port::CondVar): members name the lock that guards them, functions the locks
// they need, and a clang build with -Wthread-safety checks every access.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/thread_annotations.h"

namespace lirabo {

class CAPABILITY("mutex") CMutex {
 public:
  CMutex() = default;
  CMutex(const CMutex&) = delete;
  CMutex& operator=(const CMutex&) = delete;

  void Lock() ACQUIRE() { m_mutex.lock(); }
  void Unlock() RELEASE() { m_mutex.unlock(); }
  // Tells the analysis that the caller holds this lock where it cannot see it.
  void AssertHeld() ASSERT_CAPABILITY(this) {}

 private:
  friend class CCondVar;
  std::mutex m_mutex;
};

// Holds a CMutex for one scope, on every path out of it.
class SCOPED_CAPABILITY CMutexLock {
 public:
  explicit CMutexLock(CMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.Lock(); }
  ~CMutexLock() RELEASE() { m_mutex.Unlock(); }
  CMutexLock(const CMutexLock&) = delete;
  CMutexLock& operator=(const CMutexLock&) = delete;

 private:
  CMutex& m_mutex;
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
  void Signal() { m_cond.notify_one(); }
  void SignalAll() { m_cond.notify_all(); }

 private:
  std::condition_variable m_cond;
};

}  // namespace lirabo
