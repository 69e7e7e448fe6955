// Reference-counted start and stop of Windows Sockets (WSAStartup, WSACleanup).

#include <winsock2.h>

#include <atomic>

#include "platform/socket_lib.h"

namespace lirabo {
namespace {
std::atomic<int> g_nSocketLibRefs{0};
}

// Every start asks the library for 2.2, the version the callers need, and reports the version
// it granted.
int SocketLibStartup(unsigned short /*nRequested*/, unsigned short* pGranted) {
  if (!pGranted) return -1;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return -1;
  *pGranted = data.wVersion;
  g_nSocketLibRefs.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

int SocketLibCleanup() {
  int n = g_nSocketLibRefs.load(std::memory_order_relaxed);
  while (n > 0) {
    if (g_nSocketLibRefs.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
      WSACleanup();
      return 0;
    }
  }
  return -1;
}

int SocketLibReferences() { return g_nSocketLibRefs.load(std::memory_order_relaxed); }

}  // namespace lirabo
