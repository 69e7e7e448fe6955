#pragma once
// A system-wide named semaphore (POSIX sem_open), shared by every copy of the program.

#include <string>

namespace lirabo {

class CNamedSemaphore {
 public:
  // Creates the semaphore `name` with count `nInitial`, or opens it when it already exists.
  // A semaphore that cannot be created leaves the object invalid; its operations then fail.
  CNamedSemaphore(const std::string& name, unsigned nInitial);
  ~CNamedSemaphore();  // closes this process's handle; the semaphore itself stays
  CNamedSemaphore(const CNamedSemaphore&) = delete;
  CNamedSemaphore& operator=(const CNamedSemaphore&) = delete;

  bool IsValid() const { return m_pSem != nullptr; }
  enum WaitResult { kTaken, kTimeout, kFailed };
  // Waits up to `nMilliseconds` to take one count.
  WaitResult Wait(int nMilliseconds);
  // Gives one count back. Returns 0 or -1.
  int Release();

 private:
  void* m_pSem = nullptr;  // sem_t*
};

}  // namespace lirabo
