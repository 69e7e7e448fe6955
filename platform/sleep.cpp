// Pausing the calling thread.

#include "platform/sleep.h"

#include <chrono>
#include <thread>

namespace lirabo {

void SleepMs(int nMilliseconds) {
  if (nMilliseconds <= 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
}

}  // namespace lirabo
