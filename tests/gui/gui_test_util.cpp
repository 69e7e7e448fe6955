// Helpers of the GUI tests: a refusing loopback port, waits that keep the event loop going.

#include "tests/gui/gui_test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lirabo::test {

CRefusingPort::CRefusingPort() {
  m_fd = socket(AF_INET, SOCK_STREAM, 0);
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
  if (m_fd >= 0) close(m_fd);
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
