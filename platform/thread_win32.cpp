// Threads of the core on Windows: _beginthreadex with a small reserved stack. Console control
// events arrive on a thread of their own, so no mask is needed.

#include <process.h>
#include <windows.h>

#include <memory>
#include <new>

#include "platform/thread.h"

namespace lirabo {
namespace {

unsigned __stdcall ThreadMain(void* pArg) {
  std::unique_ptr<std::function<void()>> pBody(static_cast<std::function<void()>*>(pArg));
  try {
    (*pBody)();
  } catch (...) {
    // The body's own boundary should have caught it; the thread ends, the process goes on.
  }
  return 0;
}

// The new thread's handle, or null.
HANDLE Create(std::function<void()>&& fnBody) {
  std::unique_ptr<std::function<void()>> pBody;
  try {
    pBody = std::make_unique<std::function<void()>>(std::move(fnBody));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  const std::uintptr_t h =
      _beginthreadex(nullptr, static_cast<unsigned>(kThreadStackBytes), ThreadMain, pBody.get(),
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (h == 0) return nullptr;
  pBody.release();  // the thread owns it now
  return reinterpret_cast<HANDLE>(h);
}

}  // namespace

CThread::~CThread() { Join(); }

int CThread::Start(std::function<void()> fnBody) {
  if (m_bJoinable) return -1;
  HANDLE h = Create(std::move(fnBody));
  if (!h) return -1;
  m_hThread = reinterpret_cast<std::uintptr_t>(h);
  m_bJoinable = true;
  return 0;
}

void CThread::Join() {
  if (!m_bJoinable) return;
  HANDLE h = reinterpret_cast<HANDLE>(m_hThread);
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
  m_bJoinable = false;
}

void CThread::Detach() {
  if (!m_bJoinable) return;
  CloseHandle(reinterpret_cast<HANDLE>(m_hThread));
  m_bJoinable = false;
}

int StartDetachedThread(std::function<void()> fnBody) {
  HANDLE h = Create(std::move(fnBody));
  if (!h) return -1;
  CloseHandle(h);
  return 0;
}

}  // namespace lirabo
