// Reference-counted start and stop of the socket library.

#include "platform/socket_lib.h"

#include <atomic>

namespace lirabo {
namespace {
// Counts startups in one process-wide atomic; there is no library to start, so the count guards no
// other data and relaxed ordering is enough.
std::atomic<int> g_nSocketLibRefs{0};
}

int SocketLibStartup(unsigned short /*nRequested*/, unsigned short* pGranted) {
  if (!pGranted) return -1;
  *pGranted = 0x0202;
  g_nSocketLibRefs.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

int SocketLibCleanup() {
  int n = g_nSocketLibRefs.load(std::memory_order_relaxed);
  while (n > 0) {
    // A failed exchange reloads n, so the loop retests it and the count never drops below zero.
    if (g_nSocketLibRefs.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return 0;
  }
  return -1;
}

int SocketLibReferences() { return g_nSocketLibRefs.load(std::memory_order_relaxed); }

}  // namespace lirabo
