// Threads of the core on POSIX: pthreads with attributes made once.

#include "platform/thread.h"

#include <pthread.h>
#include <signal.h>

#include <memory>
#include <new>

namespace lirabo {
namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "a thread handle must fit a number");

// The attributes of every thread started here, made once and only read afterwards (which
// pthread_create allows from many threads at once): the small stack, joinable or detached,
// and the signal mask the thread begins with, the stop signals blocked so that they always
// reach the thread that installed their handlers.
class CThreadAttributes {
 public:
  explicit CThreadAttributes(bool bDetached) {
    m_bValid = pthread_attr_init(&m_attr) == 0;
    if (!m_bValid) return;
    pthread_attr_setstacksize(&m_attr, kThreadStackBytes);
    pthread_attr_setdetachstate(&m_attr,
                                bDetached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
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

const pthread_attr_t* Attributes(bool bDetached) {
  static const CThreadAttributes s_joinable(false);
  static const CThreadAttributes s_detached(true);
  return bDetached ? s_detached.Get() : s_joinable.Get();
}

extern "C" void* ThreadMain(void* pArg) {
  std::unique_ptr<std::function<void()>> pBody(static_cast<std::function<void()>*>(pArg));
  try {
    (*pBody)();
  } catch (...) {
    // The body's own boundary should have caught it; the thread ends, the process goes on.
  }
  return nullptr;
}

// 0 and the new thread in `*pThread`, or -1.
int Create(std::function<void()>&& fnBody, bool bDetached, pthread_t* pThread) {
  std::unique_ptr<std::function<void()>> pBody;
  try {
    pBody = std::make_unique<std::function<void()>>(std::move(fnBody));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const pthread_attr_t* pAttr = Attributes(bDetached);
  if (!pAttr) return -1;
  if (pthread_create(pThread, pAttr, ThreadMain, pBody.get()) != 0) return -1;
  pBody.release();  // the thread owns it now
  return 0;
}

}  // namespace

CThread::~CThread() { Join(); }

int CThread::Start(std::function<void()> fnBody) {
  if (m_bJoinable) return -1;
  pthread_t thread;
  if (Create(std::move(fnBody), false, &thread) != 0) return -1;
  m_hThread = static_cast<std::uintptr_t>(thread);
  m_bJoinable = true;
  return 0;
}

void CThread::Join() {
  if (!m_bJoinable) return;
  pthread_join(static_cast<pthread_t>(m_hThread), nullptr);
  m_bJoinable = false;
}

void CThread::Detach() {
  if (!m_bJoinable) return;
  pthread_detach(static_cast<pthread_t>(m_hThread));
  m_bJoinable = false;
}

int StartDetachedThread(std::function<void()> fnBody) {
  pthread_t thread;
  return Create(std::move(fnBody), true, &thread);
}

}  // namespace lirabo
