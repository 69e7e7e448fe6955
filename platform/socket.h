#pragma once
// Blocking TCP over IPv4 (and to IPv6 literals): a socket in an RAII handle, and thread-safe
// name resolution.

#include <cstddef>
#include <cstdint>

namespace lirabo {

// Resolves `host` (a name or dotted quad) to its first IPv4 address, in network byte order.
// Safe to call from many threads at once. Returns 0, or -1 when it does not resolve.
int ResolveIPv4(const char* host, std::uint32_t* pAddress);

// An IPv6 address, 16 bytes in network order.
struct CIPv6Address {
  unsigned char m_bytes[16] = {};
};

// From now on, for the whole process, connections are made to loopback addresses alone
// (127.0.0.0/8, ::1, ::ffff:127.0.0.0/104); any other Connect fails at once. What a test
// build sets (and a build with LIRABO_LOOPBACK_ONLY), so that a test that forgot to point a
// service at a loopback server fails instead of reaching out. Never turned off again.
void AllowLoopbackOnly();
bool LoopbackOnly();
// Reads an IPv6 literal such as "::1" or "2001:db8::43" (no brackets, no name lookup).
// Returns 0, or -1 when `text` is none.
int ParseIPv6(const char* text, CIPv6Address* pAddress);

class CSocketHandle {
 public:
  CSocketHandle() = default;
  ~CSocketHandle() { Close(); }
  CSocketHandle(const CSocketHandle&) = delete;
  CSocketHandle& operator=(const CSocketHandle&) = delete;

  // Creates a TCP socket (AF_INET, SOCK_STREAM). Returns 0 or -1.
  int Create();
  // Puts the socket into blocking (true) or non-blocking mode. Returns 0 or -1.
  int SetBlocking(bool bBlocking);
  // Connects to `nAddress` (network order) and `nPort` (host order). Returns 0 or -1.
  int Connect(std::uint32_t nAddress, unsigned short nPort);
  // Makes the socket an IPv6 TCP socket (AF_INET6, blocking) and connects it to `address`.
  // Returns 0 or -1.
  int ConnectIPv6(const CIPv6Address& address, unsigned short nPort);
  // The latest Connect or ConnectIPv6 failed because the peer refused it (nothing listens on
  // that port), as told apart from a connection that could not be made otherwise.
  bool Refused() const { return m_bRefused; }
  // One send of up to `nLength` bytes; never raises SIGPIPE. Returns bytes sent, or -1.
  long Send(const char* pData, std::size_t nLength);
  // One receive of up to `nLength` bytes. Returns bytes received, 0 at the peer's close, or -1.
  // May run on another thread than the owner's while the owner waits.
  long Recv(char* pData, std::size_t nLength);
  // Shuts both directions down and wakes a Recv blocked on another thread.
  void Shutdown();
  // Closes the socket if open. Safe to call twice.
  void Close();
  // The descriptor (POSIX) or SOCKET (Windows), -1 when none: for a library that reads and
  // writes the socket itself (TLS).
  std::intptr_t Native() const { return m_fd; }

 private:
  friend class CListenSocket;  // hands an accepted connection over

  std::intptr_t m_fd = -1;  // the descriptor (POSIX) or SOCKET (Windows); -1: none
  bool m_bRefused = false;  // see Refused
};

}  // namespace lirabo
