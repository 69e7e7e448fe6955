// Reference-counted start and stop of Windows Sockets (WSAStartup, WSACleanup).

#include <winsock2.h>

#include "platform/mutex.h"
#include "platform/socket_lib.h"

namespace lirabo {
namespace {

// The library is started when the first reference is taken and stopped when the last is
// given back, never in between: a stop of the library closes every socket of the process,
// and its own count is not to be relied on when many threads start and stop it at once.
CMutex g_socketLibLock;
int g_nSocketLibRefs GUARDED_BY(g_socketLibLock) = 0;
unsigned short g_nGranted GUARDED_BY(g_socketLibLock) = 0;  // the version of the start

}  // namespace

// The start asks the library for 2.2, the version the callers need, and reports the version
// it granted.
int SocketLibStartup(unsigned short /*nRequested*/, unsigned short* pGranted) {
  if (!pGranted) return -1;
  CMutexLock lock(g_socketLibLock);
  if (g_nSocketLibRefs == 0) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return -1;
    g_nGranted = data.wVersion;
  }
  ++g_nSocketLibRefs;
  *pGranted = g_nGranted;
  return 0;
}

int SocketLibCleanup() {
  CMutexLock lock(g_socketLibLock);
  if (g_nSocketLibRefs == 0) return -1;
  if (--g_nSocketLibRefs == 0) WSACleanup();
  return 0;
}

int SocketLibReferences() {
  CMutexLock lock(g_socketLibLock);
  return g_nSocketLibRefs;
}

}  // namespace lirabo
