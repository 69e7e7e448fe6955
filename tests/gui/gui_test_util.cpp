// Helpers of the GUI tests: a refusing loopback port, waits that keep the event loop going.

#include "tests/gui/gui_test_util.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace lirabo::test {
namespace {

#ifdef _WIN32
using socklen_t = int;
// Windows Sockets need a start before the first call; a socket handle fits in 32 bits.
int NewSocket() {
  static const bool s_bStarted = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!s_bStarted) return -1;
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
void CloseSocket(int fd) { closesocket(static_cast<SOCKET>(fd)); }
#else
int NewSocket() { return socket(AF_INET, SOCK_STREAM, 0); }
void CloseSocket(int fd) { close(fd); }
#endif

}  // namespace

CRefusingPort::CRefusingPort() {
  m_fd = NewSocket();
  if (m_fd < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t nLength = sizeof address;
  if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
    return;
  }
  m_nPort = ntohs(address.sin_port);
}

CRefusingPort::~CRefusingPort() {
  if (m_fd >= 0) CloseSocket(m_fd);
}

std::string CRefusingPort::StartPage() const {
  return "127.0.0.1:" + std::to_string(m_nPort) + "/lirabo/start.html";
}

bool WaitUntil(const std::function<bool()>& fnDone, const std::function<void()>& fnBetween,
               int nLimitMs) {
  return WaitUntil(
      [&] {
        if (fnDone()) return true;
        fnBetween();
        return false;
      },
      nLimitMs);
}

}  // namespace lirabo::test
