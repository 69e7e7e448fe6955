// The loopback listening socket, the same on every system over the socket calls of each.

#include "platform/socket_listen.h"

#include "platform/socket_lib.h"
#include "platform/socket_system.h"

namespace lirabo {

// Opens a loopback listener and hands its connections to CSocketHandle objects. OpenLoopback first
// closes any earlier listener, then takes a library reference, which Close gives back after
// closing the socket.
int CListenSocket::OpenLoopback(int nBacklog) {
  Close();
  unsigned short nGranted = 0;
  if (SocketLibStartup(0x0202, &nGranted) != 0) return -1;
  m_bLibrary = true;
  m_fd = socket_system::OpenStream(AF_INET);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t nLength = sizeof address;
  auto* pAddress = reinterpret_cast<sockaddr*>(&address);
  // Binding with port 0 lets the system choose one; getsockname then overwrites address with the
  // real port, read below.
  if (m_fd < 0 || bind(socket_system::Native(m_fd), pAddress, nLength) != 0 ||
      listen(socket_system::Native(m_fd), nBacklog) != 0 ||
      getsockname(socket_system::Native(m_fd), pAddress, &nLength) != 0) {
    // Also gives the library reference back, because m_bLibrary was set before the socket was
    // made.
    Close();
    return -1;
  }
  m_nPort = ntohs(address.sin_port);
  return 0;
}

int CListenSocket::Accept(CSocketHandle* pConnection) {
  if (m_fd < 0 || !pConnection) return -1;
  const std::intptr_t fd = socket_system::AcceptStream(m_fd);
  if (fd < 0) return -1;
  const int nOne = 1;
  setsockopt(socket_system::Native(fd), IPPROTO_TCP, TCP_NODELAY,
             reinterpret_cast<const char*>(&nOne), sizeof nOne);
  // Releases any socket the handle still owns before its descriptor is overwritten; a failed
  // accept leaves the handle untouched.
  pConnection->Close();
  pConnection->m_fd = fd;
  return 0;
}

void CListenSocket::Close() {
  if (m_fd >= 0) socket_system::CloseStream(m_fd);
  m_fd = -1;
  m_nPort = 0;
  if (m_bLibrary) SocketLibCleanup();
  m_bLibrary = false;
}

}  // namespace lirabo
