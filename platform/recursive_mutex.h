#pragma once
// A thread-owned recursive mutex with an abandoned state (a robust pthread mutex on POSIX,
// a mutex object on Windows).

namespace lirabo {

class CRecursiveMutex {
 public:
  enum TryResult {
    kTaken,      // now held by the caller (it was free, or the caller already held it)
    kBusy,       // another thread holds it
    kAbandoned,  // its last owner ended without releasing it; the caller now holds it
    kFailed,     // the wait itself failed
  };

  CRecursiveMutex();  // retries creation until it succeeds
  ~CRecursiveMutex();
  CRecursiveMutex(const CRecursiveMutex&) = delete;
  CRecursiveMutex& operator=(const CRecursiveMutex&) = delete;

  // Takes the mutex without waiting.
  TryResult TryLock();
  // Releases one level of ownership; returns -1 (and changes nothing) when the caller does not
  // hold the mutex, 0 otherwise.
  int Unlock();

 private:
  // The system's mutex, kept opaque so that no operating-system header reaches the callers.
  alignas(8) unsigned char m_storage[64];
};

}  // namespace lirabo
