// The socket-library reference count, the recursive mutex and the named semaphore.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/named_semaphore.h"
#include "platform/recursive_mutex.h"
#include "platform/socket.h"
#include "platform/socket_lib.h"

#ifdef _WIN32
#include <process.h>
// The Windows runtime spells it with an underscore; the macro lets the semaphore test call
// ::getpid() on both systems.
#define getpid _getpid
#else
#include <semaphore.h>
#include <unistd.h>
#endif

namespace {

TEST(SocketLib, AlwaysGrantsTwoPointTwoAndCountsReferences) {
  // The count may already be above zero when this test starts, so the checks compare with this
  // value and not with zero.
  int before = lirabo::SocketLibReferences();
  unsigned short granted = 0;
  // A request for 1.1 is still granted 2.2, and each successful startup needs its own cleanup.
  ASSERT_EQ(lirabo::SocketLibStartup(0x0101, &granted), 0);
  EXPECT_EQ(granted, 0x0202);
  ASSERT_EQ(lirabo::SocketLibStartup(0x0202, &granted), 0);
  EXPECT_EQ(lirabo::SocketLibReferences(), before + 2);
  EXPECT_EQ(lirabo::SocketLibCleanup(), 0);
  EXPECT_EQ(lirabo::SocketLibCleanup(), 0);
  EXPECT_EQ(lirabo::SocketLibReferences(), before);
  EXPECT_EQ(lirabo::SocketLibStartup(0x0202, nullptr), -1);
}

TEST(RecursiveMutex, OwnerRetakesOthersAreBusyForeignUnlockFails) {
  lirabo::CRecursiveMutex m;
  EXPECT_EQ(m.TryLock(), lirabo::CRecursiveMutex::kTaken);
  EXPECT_EQ(m.TryLock(), lirabo::CRecursiveMutex::kTaken);  // recursive
  // Ownership belongs to a thread, so only a second thread can see the mutex busy or try a foreign
  // unlock.
  std::thread([&] {
    EXPECT_EQ(m.TryLock(), lirabo::CRecursiveMutex::kBusy);
    EXPECT_EQ(m.Unlock(), -1);  // not the owner
  }).join();
  // Two locks need two unlocks; the third one below finds no owner and fails.
  EXPECT_EQ(m.Unlock(), 0);
  EXPECT_EQ(m.Unlock(), 0);
  EXPECT_EQ(m.Unlock(), -1);  // no longer held
}

TEST(RecursiveMutex, OwnerEndingWithoutReleaseLeavesItAbandoned) {
  lirabo::CRecursiveMutex m;
  std::thread([&] { EXPECT_EQ(m.TryLock(), lirabo::CRecursiveMutex::kTaken); }).join();
  // The join guarantees that the owner has ended. Abandoned still means taken: one unlock frees
  // the mutex, and the next lock is an ordinary one.
  EXPECT_EQ(m.TryLock(), lirabo::CRecursiveMutex::kAbandoned);
  EXPECT_EQ(m.Unlock(), 0);
  EXPECT_EQ(m.TryLock(), lirabo::CRecursiveMutex::kTaken);
  EXPECT_EQ(m.Unlock(), 0);
}

TEST(NamedSemaphore, SecondOpenSharesTheCount) {
  // The process id keeps test runs going on at the same time from sharing one semaphore.
  const std::string name = "/lirabo_test_sem_" + std::to_string(::getpid());
  {
    lirabo::CNamedSemaphore a(name, 1);
    lirabo::CNamedSemaphore b(name, 1);  // opens the existing one
    ASSERT_TRUE(a.IsValid());
    // The count goes from 1 to 0 through a, so b times out; b's release brings it back to 1
    // although a took it.
    EXPECT_EQ(a.Wait(10), lirabo::CNamedSemaphore::kTaken);
    EXPECT_EQ(b.Wait(10), lirabo::CNamedSemaphore::kTimeout);
    EXPECT_EQ(b.Release(), 0);
    EXPECT_EQ(b.Wait(1), lirabo::CNamedSemaphore::kTaken);
  }
#ifndef _WIN32
  ::sem_unlink(name.c_str());  // a Windows semaphore goes with its last handle
#endif
}

TEST(Resolve, DottedQuadAndUnknownHost) {
  std::uint32_t addr = 0;
  ASSERT_EQ(lirabo::ResolveIPv4("127.0.0.1", &addr), 0);
  unsigned char bytes[4];
  // Copying the bytes out checks their order in memory, whatever the byte order of the machine.
  std::memcpy(bytes, &addr, sizeof bytes);  // network order
  EXPECT_EQ(bytes[0], 127);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[3], 1);
  // The .invalid domain is reserved and never resolves.
  EXPECT_EQ(lirabo::ResolveIPv4("no-such-host.invalid", &addr), -1);
  EXPECT_EQ(lirabo::ResolveIPv4(nullptr, &addr), -1);
}

}  // namespace
