// A thread-owned recursive mutex with an abandoned state (robust pthread mutex).

#include "platform/recursive_mutex.h"

#include <cerrno>

namespace lirabo {

CRecursiveMutex::CRecursiveMutex() {
  for (;;) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) continue;
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    int rc = pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc == 0) break;
  }
}

CRecursiveMutex::~CRecursiveMutex() { pthread_mutex_destroy(&m_mutex); }

CRecursiveMutex::TryResult CRecursiveMutex::TryLock() {
  int rc = pthread_mutex_trylock(&m_mutex);
  switch (rc) {
    case 0:
      return kTaken;
    case EBUSY:
      return kBusy;
    case EOWNERDEAD:
      pthread_mutex_consistent(&m_mutex);
      return kAbandoned;
    default:
      return kFailed;
  }
}

int CRecursiveMutex::Unlock() { return pthread_mutex_unlock(&m_mutex) == 0 ? 0 : -1; }

}  // namespace lirabo
