// Threads of the core: a small stack that still holds the deepest work a thread does, the stop
// signals blocked from the start, join and detach, and a parked thread taking the next body.

#include "platform/thread.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

#include <atomic>
#include <cstring>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/codepage.h"
#include "platform/socket.h"

namespace {

#ifndef _WIN32  // the stack size and signal mask of a pthread: POSIX only

// The stack size the running thread was given, bytes; 0 when the system does not say.
std::size_t OwnStackBytes() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  std::size_t nBytes = 0;
  pthread_attr_getstacksize(&attr, &nBytes);
  pthread_attr_destroy(&attr);
  return nBytes;
}

TEST(Thread, RunsOnTheSmallStackWithTheStopSignalsBlocked) {
  std::size_t nStack = 0;
  bool bIntBlocked = false;
  bool bTermBlocked = false;
  lirabo::CThread thread;
  ASSERT_EQ(thread.Start([&] {
    nStack = OwnStackBytes();
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    bIntBlocked = sigismember(&mask, SIGINT) == 1;
    bTermBlocked = sigismember(&mask, SIGTERM) == 1;
  }),
            0);
  EXPECT_TRUE(thread.Joinable());
  EXPECT_EQ(thread.Start([] {}), -1);  // still holds its thread
  thread.Join();
  EXPECT_FALSE(thread.Joinable());
  EXPECT_EQ(nStack, lirabo::kThreadStackBytes);
  EXPECT_TRUE(bIntBlocked);
  EXPECT_TRUE(bTermBlocked);
  // Once joined, the object takes a new thread.
  std::atomic<bool> bRan{false};
  ASSERT_EQ(thread.Start([&] { bRan = true; }), 0);
  thread.Join();
  EXPECT_TRUE(bRan.load());
}
#endif

// The deepest a thread of the system goes on its stack: a receive buffer of 10 KiB with a call
// below it, name resolution through the system's resolver, a code-page conversion. Under the
// address sanitizer an overflow of the small stack fails this test.
TEST(Thread, SmallStackHoldsAReceiveBufferNameResolutionAndAConversion) {
  int nResolved = -1;
  std::string gbk;
  std::size_t nMarked = 0;
  lirabo::CThread thread;
  ASSERT_EQ(thread.Start([&] {
    char buffer[10240 + 1];
    std::memset(buffer, 'x', sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
    std::uint32_t nAddress = 0;
    nResolved = lirabo::ResolveIPv4("localhost", &nAddress);
    lirabo::ResolveIPv4("no-such-host.invalid", &nAddress);
    gbk = lirabo::ToCodePage(lirabo::Utf16("QARN0.COM          未注册域名"), "GBK");
    nMarked = std::strlen(buffer);
  }),
            0);
  thread.Join();
  EXPECT_EQ(nResolved, 0);
  EXPECT_EQ(gbk, "QARN0.COM          \xCE\xB4\xD7\xA2\xB2\xE1\xD3\xF2\xC3\xFB");
  EXPECT_EQ(nMarked, 10240u);
}

TEST(Thread, DetachedThreadRunsAndAThrowingBodyEndsOnlyItself) {
  std::binary_semaphore ran{0};
  ASSERT_EQ(lirabo::StartDetachedThread([&ran] { ran.release(); }), 0);
  ran.acquire();
  std::binary_semaphore threw{0};
  ASSERT_EQ(lirabo::StartDetachedThread([&threw] {
              threw.release();
              throw std::runtime_error("ends the thread");
            }),
            0);
  threw.acquire();
  lirabo::CThread detached;
  ASSERT_EQ(detached.Start([] {}), 0);
  detached.Detach();
  EXPECT_FALSE(detached.Joinable());
}

// A body that ends leaves its thread parked: two starts one after the other take the parked
// thread and make none, while a body started when every thread is busy gets a new one. Each
// body runs on a thread of its own, and a join waits for its own body even when its thread has
// taken another since.
TEST(Thread, ParkedThreadTakesTheNextBodyAndABusyPoolMakesANewThread) {
  lirabo::TEST_SetParkTime(std::chrono::hours(1));  // no thread ends on its own in this test
  lirabo::TEST_EndParkedThreads();
  ASSERT_EQ(lirabo::TEST_ParkedThreads(), 0);
  const std::uint64_t nMade0 = lirabo::TEST_SystemThreadsMade();

  std::binary_semaphore releaseFirst{0};
  std::binary_semaphore firstRunning{0};
  std::thread::id first;
  std::thread::id second;
  lirabo::CThread a;
  lirabo::CThread b;
  ASSERT_EQ(a.Start([&] {
    first = std::this_thread::get_id();
    firstRunning.release();
    releaseFirst.acquire();
  }),
            0);
  firstRunning.acquire();  // the only thread is busy now
  ASSERT_EQ(b.Start([&] { second = std::this_thread::get_id(); }), 0);
  b.Join();
  EXPECT_EQ(lirabo::TEST_SystemThreadsMade(), nMade0 + 2);
  EXPECT_NE(first, second);
  EXPECT_EQ(lirabo::TEST_ParkedThreads(), 1);  // b's thread; a's is still busy

  // b's parked thread takes the next two bodies in turn: no thread is made.
  std::thread::id third;
  lirabo::CThread c;
  ASSERT_EQ(c.Start([&] { third = std::this_thread::get_id(); }), 0);
  c.Join();
  std::binary_semaphore ranDetached{0};
  ASSERT_EQ(lirabo::StartDetachedThread([&] { ranDetached.release(); }), 0);
  ranDetached.acquire();
  EXPECT_EQ(third, second);
  EXPECT_EQ(lirabo::TEST_SystemThreadsMade(), nMade0 + 2);

  releaseFirst.release();
  a.Join();
  EXPECT_EQ(lirabo::TEST_SystemThreadsMade(), nMade0 + 2);
  lirabo::TEST_SetParkTime(lirabo::kThreadParkTime);
  lirabo::TEST_EndParkedThreads();
}

}  // namespace
