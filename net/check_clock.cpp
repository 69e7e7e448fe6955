// The system's clock for the WHOIS check: the steady clock, real sleeps, a seeded generator.

#include "net/check_clock.h"

#include <algorithm>
#include <random>
#include <thread>

#include "net/no_destructor.h"
#include "platform/mutex.h"

namespace {

// How often a sleep looks at its stop flag, milliseconds.
constexpr int kStopPollMs = 10;

class CSystemClock : public CCheckClock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }

  bool SleepUntil(TimePoint until, const std::atomic<bool>* pStop) override {
    for (;;) {
      if (pStop && pStop->load(std::memory_order_acquire)) return true;
      const TimePoint now = Now();
      if (now >= until) return false;
      const TimePoint step =
          pStop ? std::min(until, now + std::chrono::milliseconds(kStopPollMs)) : until;
      std::this_thread::sleep_until(step);
    }
  }

  std::uint32_t Random() override EXCLUDES(m_mutex) {
    lirabo::CMutexLock lock(m_mutex);
    return static_cast<std::uint32_t>(m_random());
  }

 private:
  lirabo::CMutex m_mutex;
  std::mt19937 m_random GUARDED_BY(m_mutex){std::random_device{}()};
};

}  // namespace

CCheckClock& CCheckClock::System() {
  static CNoDestructor<CSystemClock> clock;
  return clock.Get();
}
