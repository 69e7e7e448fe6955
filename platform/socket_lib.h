#pragma once
// Reference-counted start and stop of the socket library.
//
// POSIX sockets need no start-up; the count is kept so that callers keep the same discipline
// on every platform. A start always grants version 2.2.

namespace lirabo {

// Takes one reference. `nRequested` is the version word asked for (0x0202 for 2.2); the
// granted version word is written to `*pGranted` (0x0202). Returns 0, or -1 when pGranted is null.
int SocketLibStartup(unsigned short nRequested, unsigned short* pGranted);

// Gives one reference back. Returns 0, or -1 when no reference is held.
int SocketLibCleanup();

// References currently held (for tests).
int SocketLibReferences();

}  // namespace lirabo
