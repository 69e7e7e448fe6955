#pragma once
// What a check of a name may be told from outside, and where it reports what happened.

#include <atomic>
#include <cstdint>

class CAttemptLog;
class CCheckClock;
class CServerPacing;

// What a check may be told from outside, and where it reports what happened. No pointer is
// owned; each may be null, and each must outlive the check.
struct CCheckControl {
  const std::atomic<bool>* m_pStop = nullptr;          // once true: the check gives up (kNoVerdict)
  std::atomic<std::uint64_t>* m_pNoVerdict = nullptr;  // +1 for every attempt without a verdict
  CServerPacing* m_pPacing = nullptr;  // the servers' pacing gates; null: the check's own
  CCheckClock* m_pClock = nullptr;     // time, sleeps and jitter; null: the system's
  int* m_pAttempts = nullptr;          // +1 for every attempt made
  CAttemptLog* m_pLog = nullptr;       // told of every attempt; null: nobody
};
