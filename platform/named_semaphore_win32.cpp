// A system-wide named semaphore (CreateSemaphoreW).

#include <windows.h>

#include "platform/codepage.h"
#include "platform/named_semaphore.h"

namespace lirabo {

CNamedSemaphore::CNamedSemaphore(const std::string& name, unsigned nInitial) {
  // POSIX names begin with '/'; the Windows object takes the name without it.
  const std::string bare = !name.empty() && name[0] == '/' ? name.substr(1) : name;
  const std::u16string wide = Utf16(bare);
  const LONG nCount = nInitial > 0 ? static_cast<LONG>(nInitial) : 0;
  // Maximum count 1 for a single-count semaphore, as the program takes it.
  HANDLE h = CreateSemaphoreW(nullptr, nCount, nCount > 1 ? nCount : 1,
                              reinterpret_cast<const wchar_t*>(wide.c_str()));
  m_pSem = h;  // opens the existing semaphore of that name; null on failure
}

CNamedSemaphore::~CNamedSemaphore() {
  if (m_pSem) CloseHandle(static_cast<HANDLE>(m_pSem));
}

CNamedSemaphore::WaitResult CNamedSemaphore::Wait(int nMilliseconds) {
  if (!m_pSem) return kFailed;
  DWORD nWait = nMilliseconds > 0 ? static_cast<DWORD>(nMilliseconds) : 0;
  switch (WaitForSingleObject(static_cast<HANDLE>(m_pSem), nWait)) {
    case WAIT_OBJECT_0:
      return kTaken;
    case WAIT_TIMEOUT:
      return kTimeout;
    default:
      return kFailed;
  }
}

int CNamedSemaphore::Release() {
  if (!m_pSem) return -1;
  return ReleaseSemaphore(static_cast<HANDLE>(m_pSem), 1, nullptr) ? 0 : -1;
}

}  // namespace lirabo
