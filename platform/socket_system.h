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
#include <sys/socket.h>
#endif

#include <cstdint>

namespace lirabo::socket_system {

// A blocking TCP socket of `nFamily` (AF_INET, AF_INET6) that child processes do not inherit;
// -1 when none could be made.
std::intptr_t OpenStream(int nFamily);

// Connects `fd` to the socket address pAddress[0..nLength); `*pRefused` tells whether the
// peer refused it (nothing listens there). 0 or -1.
int ConnectStream(std::intptr_t fd, const sockaddr* pAddress, int nLength, bool* pRefused);

}  // namespace lirabo::socket_system
