// A system-wide named semaphore (POSIX sem_open).

#include "platform/named_semaphore.h"

#include <fcntl.h>
#include <semaphore.h>

#include <cerrno>
#include <ctime>

namespace lirabo {

// Opens or creates a named semaphore and keeps its sem_t* in m_pSem, which stays null on failure
// so that Wait and Release can fail early. A missing leading slash is added to the name first:
// "jobs" becomes "/jobs".
CNamedSemaphore::CNamedSemaphore(const std::string& name, unsigned nInitial) {
  std::string posixName = name.empty() || name[0] != '/' ? "/" + name : name;
  sem_t* p = sem_open(posixName.c_str(), O_CREAT, 0600, nInitial);
  m_pSem = p == SEM_FAILED ? nullptr : p;
}

CNamedSemaphore::~CNamedSemaphore() {
  if (m_pSem) sem_close(static_cast<sem_t*>(m_pSem));
}

CNamedSemaphore::WaitResult CNamedSemaphore::Wait(int nMilliseconds) {
  if (!m_pSem) return kFailed;
  timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  // Carries whole seconds out of the sum, since sem_timedwait needs tv_nsec below 1000000000:
  // 900000000 ns plus 250 ms leaves 150000000 ns and adds one second.
  long long ns = deadline.tv_nsec + static_cast<long long>(nMilliseconds) * 1000000LL;
  deadline.tv_sec += static_cast<time_t>(ns / 1000000000LL);
  deadline.tv_nsec = static_cast<long>(ns % 1000000000LL);
  for (;;) {
    if (sem_timedwait(static_cast<sem_t*>(m_pSem), &deadline) == 0) return kTaken;
    // The deadline is absolute, so retrying after a signal does not lengthen the wait.
    if (errno == EINTR) continue;
    return errno == ETIMEDOUT ? kTimeout : kFailed;
  }
}

int CNamedSemaphore::Release() {
  if (!m_pSem) return -1;
  return sem_post(static_cast<sem_t*>(m_pSem)) == 0 ? 0 : -1;
}

}  // namespace lirabo
