// The system threads of the core on POSIX: detached pthreads with attributes made once. The
// reuse of parked threads is in thread_reuse.cpp.

#include "platform/thread.h"

#include <pthread.h>
#include <signal.h>

#include "platform/thread_system.h"

namespace lirabo::detail {
namespace {

// The attributes of every thread started here, made once and only read afterwards (which
// pthread_create allows from many threads at once): the small stack, detached, and the signal
// mask the thread begins with, the stop signals blocked so that they always reach the thread
// that installed their handlers.
class CThreadAttributes {
 public:
  CThreadAttributes() {
    m_bValid = pthread_attr_init(&m_attr) == 0;
    if (!m_bValid) return;
    pthread_attr_setstacksize(&m_attr, kThreadStackBytes);
    pthread_attr_setdetachstate(&m_attr, PTHREAD_CREATE_DETACHED);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    pthread_attr_setsigmask_np(&m_attr, &mask);
  }
  ~CThreadAttributes() {
    if (m_bValid) pthread_attr_destroy(&m_attr);
  }
  CThreadAttributes(const CThreadAttributes&) = delete;
  CThreadAttributes& operator=(const CThreadAttributes&) = delete;
  const pthread_attr_t* Get() const { return m_bValid ? &m_attr : nullptr; }

 private:
  pthread_attr_t m_attr;
  bool m_bValid = false;
};

extern "C" void* ThreadEntry(void* pArg) {
  SystemThreadMain(pArg);
  return nullptr;
}

}  // namespace

int StartSystemThread(void* pArg) {
  static const CThreadAttributes s_attributes;
  // Before the first thread exists: a child forked from here on knows its parked threads are
  // not there.
  static const int s_nForkHandlers =
      pthread_atfork(ThreadsBeforeFork, ThreadsAfterForkInParent, ThreadsAfterForkInChild);
  static_cast<void>(s_nForkHandlers);
  const pthread_attr_t* pAttr = s_attributes.Get();
  if (!pAttr) return -1;
  pthread_t thread;
  return pthread_create(&thread, pAttr, ThreadEntry, pArg) == 0 ? 0 : -1;
}

}  // namespace lirabo::detail
