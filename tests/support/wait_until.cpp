// A bounded wait of the tests.

#include "tests/support/wait_until.h"

#include <chrono>
#include <thread>

namespace lirabo::test {

// Checks the condition before the clock, so one that already holds succeeds even with a limit of
// zero, and sleeps a millisecond between checks.
bool WaitUntil(const std::function<bool()>& fnDone, int nLimitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nLimitMs);
  while (!fnDone()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace lirabo::test
