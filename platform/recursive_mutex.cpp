// A thread-owned recursive mutex with an abandoned state (robust pthread mutex).

#include "platform/recursive_mutex.h"

#include <pthread.h>

#include <cerrno>

namespace lirabo {
namespace {

// Builds a recursive, robust pthread mutex inside the object's own byte storage, which this cast
// lets the methods pass to pthread calls. TryLock maps the pthread result to a TryResult and
// repairs the mutex when its owner died; each successful take, abandoned or not, needs one Unlock.
pthread_mutex_t* Native(unsigned char* pStorage) {
  return reinterpret_cast<pthread_mutex_t*>(pStorage);
}

}  // namespace

CRecursiveMutex::CRecursiveMutex() {
  static_assert(sizeof(pthread_mutex_t) <= sizeof m_storage, "the storage must hold the mutex");
  static_assert(alignof(pthread_mutex_t) <= 8, "the storage must be aligned for the mutex");
  for (;;) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) continue;
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    int rc = pthread_mutex_init(Native(m_storage), &attr);
    // Freed before rc is tested, so a failed attempt leaks nothing; the initialised mutex no
    // longer needs it.
    pthread_mutexattr_destroy(&attr);
    if (rc == 0) break;
  }
}

CRecursiveMutex::~CRecursiveMutex() { pthread_mutex_destroy(Native(m_storage)); }

CRecursiveMutex::TryResult CRecursiveMutex::TryLock() {
  int rc = pthread_mutex_trylock(Native(m_storage));
  switch (rc) {
    case 0:
      return kTaken;
    case EBUSY:
      return kBusy;
    case EOWNERDEAD:
      // Without this call, the next unlock would leave the mutex permanently unusable.
      pthread_mutex_consistent(Native(m_storage));
      return kAbandoned;
    default:
      return kFailed;
  }
}

int CRecursiveMutex::Unlock() { return pthread_mutex_unlock(Native(m_storage)) == 0 ? 0 : -1; }

}  // namespace lirabo
