// A thread-owned recursive mutex with an abandoned state (CreateMutexW: WAIT_ABANDONED is the
// abandoned state).

#include <windows.h>

#include <cstring>

#include "platform/recursive_mutex.h"

namespace lirabo {
namespace {

HANDLE Native(const unsigned char* pStorage) {
  HANDLE h;
  std::memcpy(&h, pStorage, sizeof h);
  return h;
}

}  // namespace

CRecursiveMutex::CRecursiveMutex() {
  static_assert(sizeof(HANDLE) <= sizeof m_storage, "the storage must hold the handle");
  HANDLE h = nullptr;
  while (!h) h = CreateMutexW(nullptr, FALSE, nullptr);  // no attributes, not owned, no name
  std::memcpy(m_storage, &h, sizeof h);
}

CRecursiveMutex::~CRecursiveMutex() { CloseHandle(Native(m_storage)); }

CRecursiveMutex::TryResult CRecursiveMutex::TryLock() {
  switch (WaitForSingleObject(Native(m_storage), 0)) {
    case WAIT_OBJECT_0:
      return kTaken;
    case WAIT_TIMEOUT:
      return kBusy;
    case WAIT_ABANDONED:
      return kAbandoned;
    default:
      return kFailed;
  }
}

int CRecursiveMutex::Unlock() { return ReleaseMutex(Native(m_storage)) ? 0 : -1; }

}  // namespace lirabo
