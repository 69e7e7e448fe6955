#pragma once
// Inside platform/ only: the system's socket headers, and the few calls that each form of the
// socket handle makes its own way (socket.cpp, socket_win32.cpp) beneath the code they share
// (socket_address.cpp).

#ifdef _WIN32
#include <winsock2.h>  // with windows.h
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <cstdint>

namespace lirabo::socket_system {

// The system's own type of a socket held in a std::intptr_t, for the calls that take it.
#ifdef _WIN32
inline SOCKET Native(std::intptr_t fd) { return static_cast<SOCKET>(fd); }
#else
inline int Native(std::intptr_t fd) { return static_cast<int>(fd); }
#endif

// A blocking TCP socket of `nFamily` (AF_INET, AF_INET6) that child processes do not inherit;
// -1 when none could be made.
std::intptr_t OpenStream(int nFamily);

// Connects `fd` to the socket address pAddress[0..nLength); `*pRefused` tells whether the
// peer refused it (nothing listens there). 0 or -1.
int ConnectStream(std::intptr_t fd, const sockaddr* pAddress, int nLength, bool* pRefused);

// The next connection to the listening socket `fd`, made as OpenStream makes its sockets; -1
// when none could be taken.
std::intptr_t AcceptStream(std::intptr_t fd);

// Closes `fd`.
void CloseStream(std::intptr_t fd);

}  // namespace lirabo::socket_system
