// The annotated mutex: TryLock takes only a free lock, a CMutexLock given back early lets
// another thread in and holds the lock again after Lock, and a condition variable's timed wait
// tells a signal from a time-out.

#include "platform/mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Whether a thread other than the caller finds `mutex` free (it gives it back at once).
bool FreeToAnotherThread(lirabo::CMutex& mutex) {
  bool bTaken = false;
  std::thread other([&] {
    if (mutex.TryLock()) {
      bTaken = true;
      mutex.Unlock();
    }
  });
  other.join();
  return bTaken;
}

TEST(Mutex, TryLockTakesOnlyAFreeLock) {
  lirabo::CMutex mutex;
  EXPECT_TRUE(FreeToAnotherThread(mutex));
  mutex.Lock();
  EXPECT_FALSE(FreeToAnotherThread(mutex));
  mutex.Unlock();
  if (mutex.TryLock()) {
    EXPECT_FALSE(FreeToAnotherThread(mutex));
    mutex.Unlock();
  } else {
    ADD_FAILURE() << "a free lock was not taken";
  }
}

TEST(Mutex, ScopedLockGivenBackEarlyAndTakenAgain) {
  lirabo::CMutex mutex;
  {
    lirabo::CMutexLock lock(mutex);
    EXPECT_FALSE(FreeToAnotherThread(mutex));
    lock.Unlock();
    EXPECT_TRUE(FreeToAnotherThread(mutex));
    lock.Lock();
    EXPECT_FALSE(FreeToAnotherThread(mutex));
  }
  EXPECT_TRUE(FreeToAnotherThread(mutex));
  {
    lirabo::CMutexLock lock(mutex);
    lock.Unlock();
  }  // given back once, by Unlock alone
  EXPECT_TRUE(FreeToAnotherThread(mutex));
}

TEST(Mutex, TimedWaitTellsASignalFromATimeOut) {
  lirabo::CMutex mutex;
  lirabo::CCondVar change;
  bool bSet = false;
  {
    lirabo::CMutexLock lock(mutex);
    EXPECT_FALSE(change.WaitFor(mutex, std::chrono::milliseconds(0)));
  }
  bool bSignalled = false;
  {
    lirabo::CMutexLock lock(mutex);
    // The setter takes the lock only once the wait below has given it back.
    std::thread setter([&] {
      lirabo::CMutexLock setterLock(mutex);
      bSet = true;
      change.SignalAll();
    });
    // Not a timing: the wait ends at the signal; the hour only bounds a broken build.
    while (!bSet) bSignalled = change.WaitFor(mutex, std::chrono::hours(1));
    lock.Unlock();
    setter.join();
  }
  EXPECT_TRUE(bSignalled);
}

}  // namespace
