// The socket request client against a loopback server: chunks, time-out polls, stop, failures.

#include "net/socket_client.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "net/resolve_cache.h"
#include "platform/socket.h"
#include "platform/socket_lib.h"
#include "tests/net/net_test_util.h"
#include "tests/support/wait_until.h"
#include "tests/support/whois_server.h"

namespace {

using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::CRecordingReceiver;
using lirabo::test::CReplyScript;
using lirabo::test::CTestReplyWait;
using lirabo::test::GatedChunks;
using lirabo::test::WaitUntil;

constexpr char kHost[] = "127.0.0.1";
constexpr char kRequest[] = "QARN0.COM\r\n";

// A test program connects to loopback addresses alone: any other connection fails at once,
// before a packet leaves, so a test that forgot to point a service at a loopback server fails.
TEST(SocketClient, ATestProgramConnectsToLoopbackAlone) {
  ASSERT_TRUE(lirabo::LoopbackOnly());
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  server.ServeAvailableNames({"QARN0.COM"});
  struct {
    const char* host;
    QueryFailure nFailure;
  } const cases[] = {
      {"127.0.0.1", QueryFailure::kNone},
      {"127.0.0.2", QueryFailure::kRefused},  // loopback: tried, and nothing listens there
      {"192.0.2.1", QueryFailure::kNoConnection},
      {"10.0.0.1", QueryFailure::kNoConnection},
      {"2001:db8::1", QueryFailure::kNoConnection},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    CRecordingReceiver receiver;
    CSocketClient client;
    client.SetCallBack(&receiver);
    EXPECT_EQ(client.Query(c.host, kRequest, server.Port()),
              c.nFailure == QueryFailure::kNone ? 0 : -1);
    EXPECT_EQ(client.LastFailure(), c.nFailure);
  }
  EXPECT_EQ(server.Connections(), 1);
}

TEST(SocketClient, HandsEachReceiveToTheReceiverAsOneTerminatedChunkWithItsLength) {
  const std::string k10240(CSocketClient::kReceiveBufferSize, 'A');
  struct {
    const char* label;
    bool bCloseWithoutReply;
    std::vector<std::string> pieces;  // each sent only after the one before was received
    int nReceiverResult;
    std::vector<std::string> expected;
  } cases[] = {
      {"peer closes without reply", true, {}, 0, {}},
      {"one chunk", false, {"Domain Name: QARN0.COM\r\n"}, 0, {"Domain Name: QARN0.COM\r\n"}},
      {"zero byte hides the rest", false, {std::string("abc\0def", 7)}, 0, {"abc"}},
      {"leading zero byte still a chunk", false, {std::string("\0xyz", 4)}, 0, {""}},
      {"exactly the buffer size", false, {k10240}, 0, {k10240}},
      {"buffer cleared before each receive",
       false,
       {"LONGLONGLONG", "ab"},
       0,
       {"LONGLONGLONG", "ab"}},
      {"three chunks until close", false, {"No ma", "tch", "!"}, 0, {"No ma", "tch", "!"}},
      {"receiver ends the reply", false, {"one", "two"}, 1, {"one"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CLoopbackWhoisServer server;
    ASSERT_TRUE(server.IsRunning());
    CRecordingReceiver receiver(c.nReceiverResult);
    std::vector<int> gates;
    server.SetDefaultScript(c.bCloseWithoutReply ? CReplyScript::CloseWithoutReply()
                                                 : GatedChunks(server, c.pieces, &gates));
    receiver.OpenGatesOn(&server, gates);
    CSocketClient client;
    ASSERT_EQ(client.SetCallBack(&receiver), 0);
    EXPECT_EQ(client.Query(kHost, kRequest, server.Port()), 0);
    EXPECT_EQ(receiver.Chunks(), c.expected);
    // With its length every byte of a chunk is data, a zero byte too.
    const std::vector<std::string> expectedBytes =
        c.nReceiverResult != 0 ? std::vector<std::string>{c.pieces.front()} : c.pieces;
    EXPECT_EQ(receiver.ByteChunks(), expectedBytes);
    EXPECT_EQ(server.Requests(), std::vector<std::string>{kRequest});
  }
}

TEST(SocketClient, ReplyLargerThanTheBufferArrivesInSeveralChunks) {
  std::string reply;
  for (int i = 0; reply.size() < 3 * CSocketClient::kReceiveBufferSize; ++i) {
    reply += "line " + std::to_string(i) + "\r\n";
  }
  CLoopbackWhoisServer server(CReplyScript::Text(reply));
  CRecordingReceiver receiver;
  CSocketClient client;
  client.SetCallBack(&receiver);
  ASSERT_EQ(client.Query(kHost, kRequest, server.Port()), 0);
  std::string joined;
  for (const std::string& chunk : receiver.Chunks()) {
    EXPECT_LE(chunk.size(), static_cast<std::size_t>(CSocketClient::kReceiveBufferSize));
    joined += chunk;
  }
  EXPECT_GE(receiver.Chunks().size(), 3u);
  EXPECT_EQ(joined, reply);
}

TEST(SocketClient, TimeoutIsCountedInPolls) {
  struct {
    int nTimeout;  // milliseconds
    bool bRealSleep;
    int nExpectedPolls;  // the first n with n * 10 > timeout
  } cases[] = {
      {0, true, 1},   {15, true, 2},  {0, false, 1},  {9, false, 1},
      {10, false, 2}, {15, false, 2}, {20, false, 3}, {10000, false, 1001},
  };
  CLoopbackWhoisServer server(CReplyScript::NeverReply());
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "timeout " << c.nTimeout << " ms, real sleep " << c.bRealSleep);
    CRecordingReceiver receiver;
    CTestReplyWait wait;
    CSocketClient client;
    client.SetReplyWait(&wait);
    client.SetCallBack(&receiver);
    ASSERT_EQ(client.SetTimeout(c.nTimeout), 0);
    std::vector<int> sleeps;
    if (!c.bRealSleep) {
      wait.fnPoll = [&](int n, CReplyEnd&) {
        sleeps.push_back(n);
        return false;
      };
    }
    EXPECT_EQ(client.Query(kHost, kRequest, server.Port()), -1);
    EXPECT_EQ(wait.Polls(), c.nExpectedPolls);
    if (!c.bRealSleep) {
      ASSERT_EQ(sleeps.size(), static_cast<std::size_t>(c.nExpectedPolls));
      EXPECT_EQ(sleeps.back(), c.nExpectedPolls);
    }
    EXPECT_TRUE(receiver.Chunks().empty());
  }
}

TEST(SocketClient, NoReceiverCallOnceATimedOutQueryHasReturned) {
  CLoopbackWhoisServer server;
  const int nGate = server.NewGate();
  CReplyScript late;
  late.chunks.push_back({"No match for \"QARN0.COM\".\r\n", 0, nGate});
  server.SetDefaultScript(late);
  CRecordingReceiver receiver;
  CTestReplyWait wait;  // real waits, counted
  CSocketClient client;
  client.SetReplyWait(&wait);
  client.SetCallBack(&receiver);
  client.SetTimeout(20);
  EXPECT_EQ(client.Query(kHost, kRequest, server.Port()), -1);
  EXPECT_EQ(wait.Polls(), 3);
  server.OpenGate(nGate);  // the chunk goes out only now, after the time-out
  ASSERT_TRUE(server.WaitForIdle());
  EXPECT_TRUE(receiver.Chunks().empty());
}

// The end of a reply cuts the poll it falls in short and ends the query at once, except in
// the last poll before the time-out, where it fails the query all the same.
TEST(SocketClient, ReplyEndingInAPollEndsItEarlyButNotInTheLastPoll) {
  struct {
    int nTimeout;    // milliseconds
    int nReplyPoll;  // the poll in which the reply is let out
    int nExpected;   // Query's result
  } cases[] = {
      {10000, 1, 0},  // an early poll: woken by the reply, which is taken
      {20, 3, -1},    // 20 ms allows three polls: the third is the last
      {0, 1, -1},     // 0 ms allows one poll, the last
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "timeout " << c.nTimeout << " ms, reply in poll " << c.nReplyPoll);
    CLoopbackWhoisServer server;
    const int nGate = server.NewGate();
    CReplyScript gated;
    gated.chunks.push_back({"No match for \"QARN0.COM\".\r\n", 0, nGate});
    server.SetDefaultScript(gated);
    CRecordingReceiver receiver;
    CTestReplyWait wait;
    CSocketClient client;
    client.SetReplyWait(&wait);
    client.SetCallBack(&receiver);
    ASSERT_EQ(client.SetTimeout(c.nTimeout), 0);
    wait.fnBegin = [&](int n) {
      if (n == c.nReplyPoll) server.OpenGate(nGate);
    };
    EXPECT_EQ(client.Query(kHost, kRequest, server.Port()), c.nExpected);
    if (c.nExpected == 0) {
      EXPECT_EQ(receiver.Chunks().size(), 1u);
      EXPECT_LT(wait.Polls(), c.nTimeout / CSocketClient::kPollMs);
    }
  }
}

TEST(SocketClient, StopFlagEndsTheWaitAtTheNextPoll) {
  struct {
    const char* label;
    int nRaiseAtPoll;  // 0: raised before the query
    int nExpectedPolls;
  } cases[] = {
      {"raised before the query", 0, 0},
      {"raised during poll 3", 3, 3},
  };
  CLoopbackWhoisServer server(CReplyScript::NeverReply());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::atomic<bool> stop{c.nRaiseAtPoll == 0};
    CRecordingReceiver receiver;
    CTestReplyWait wait;
    CSocketClient client;
    client.SetReplyWait(&wait);
    client.SetCallBack(&receiver);
    client.SetStopFlag(&stop);
    wait.fnPoll = [&](int n, CReplyEnd&) {
      if (n == c.nRaiseAtPoll) stop = true;
      return false;
    };
    EXPECT_EQ(client.Query(kHost, kRequest, server.Port()), -1);
    EXPECT_EQ(wait.Polls(), c.nExpectedPolls);
  }
}

TEST(SocketClient, RefusedSettingsLeaveTheEarlierOnes) {
  CLoopbackWhoisServer server(CReplyScript::Text("reply"));
  CRecordingReceiver receiver;
  CTestReplyWait wait;
  CSocketClient client;
  client.SetReplyWait(&wait);
  EXPECT_EQ(client.SetCallBack(&receiver), 0);
  EXPECT_EQ(client.SetCallBack(nullptr), -1);
  EXPECT_EQ(client.SetTimeout(15), 0);
  EXPECT_EQ(client.SetTimeout(-1), -1);
  // The polls of the wait last until the reply is done, not 10 ms, so the 15 ms are enough
  // however late the reply comes; then they last no time at all, and are only counted.
  wait.fnPoll = [](int, CReplyEnd& end) {
    EXPECT_TRUE(end.WaitFor(10000));  // a guard against a hanging test, not a measure
    return false;
  };
  EXPECT_EQ(client.Query(kHost, kRequest, server.Port()), 0);
  EXPECT_EQ(receiver.Chunks(), std::vector<std::string>{"reply"});
  wait.fnPoll = [](int, CReplyEnd&) { return false; };

  server.SetDefaultScript(CReplyScript::NeverReply());
  EXPECT_EQ(client.Query(kHost, kRequest, server.Port()), -1);
  EXPECT_EQ(wait.Polls(), 2);  // still 15 ms
  EXPECT_EQ(client.SetTimeout(0), 0);
  EXPECT_EQ(client.Query(kHost, kRequest, server.Port()), -1);
  EXPECT_EQ(wait.Polls(), 1);
}

TEST(SocketClient, FailuresBeforeTheWaitEndAtOnceAndFreeTheClient) {
  CLoopbackWhoisServer server(CReplyScript::Text("reply"));
  unsigned short nClosedPort = 0;
  {
    CLoopbackWhoisServer closed;
    nClosedPort = closed.Port();
    ASSERT_EQ(closed.StopListening(), 0);
    struct {
      const char* label;
      const char* host;
      const char* request;
      unsigned short port;
    } cases[] = {
        {"null host", nullptr, kRequest, server.Port()},
        {"null request", kHost, nullptr, server.Port()},
        {"empty request", kHost, "", server.Port()},
        {"unresolvable host", "no-such-host.invalid", kRequest, server.Port()},
        {"connection refused", kHost, kRequest, nClosedPort},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      CRecordingReceiver receiver;
      CTestReplyWait wait;
      CSocketClient client;
      client.SetReplyWait(&wait);
      client.SetCallBack(&receiver);
      EXPECT_EQ(client.Query(c.host, c.request, c.port), -1);
      EXPECT_EQ(wait.Starts(), 0);  // no wait for a reply began
      EXPECT_EQ(wait.Polls(), 0);
      // The mutex is free for another thread, and the next query on this client works.
      lirabo::CRecursiveMutex& mutex = client.TEST_Mutex();
      std::thread([&] {
        EXPECT_EQ(mutex.TryLock(), lirabo::CRecursiveMutex::kTaken);
        EXPECT_EQ(mutex.Unlock(), 0);
      }).join();
      EXPECT_EQ(client.Query(kHost, kRequest, server.Port()), 0);
      EXPECT_EQ(receiver.Chunks(), std::vector<std::string>{"reply"});
    }
  }
  // Of all those failures only the empty request reached the server, with no byte; the server
  // may take that connection up after the client has gone, so it is waited for.
  ASSERT_TRUE(server.WaitForConnections(6));
  ASSERT_TRUE(server.WaitForIdle());
  std::vector<std::string> requests = server.Requests();
  std::sort(requests.begin(), requests.end());
  EXPECT_EQ(requests,
            (std::vector<std::string>{"", kRequest, kRequest, kRequest, kRequest, kRequest}));
}

TEST(SocketClient, SendsALongRequestWhole) {
  for (std::size_t nLength : {std::size_t{100}, std::size_t{10241}, std::size_t{300000}}) {
    SCOPED_TRACE(testing::Message() << nLength << " bytes");
    CLoopbackWhoisServer server(CReplyScript::Text("ok"));
    std::string request(nLength - 2, 'N');
    request += "\r\n";
    CSocketClient client;
    EXPECT_EQ(client.Query(kHost, request.c_str(), server.Port()), 0);
    EXPECT_EQ(server.Requests(), std::vector<std::string>{request});
  }
}

TEST(SocketClient, GivesBackOnlySocketLibraryReferencesItTook) {
  CLoopbackWhoisServer server(CReplyScript::Text("ok"));
  struct {
    int nQueries;
    int nExpectedLeft;  // references left after the client is gone
  } cases[] = {{0, 0}, {1, 0}, {3, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nQueries << " queries");
    const int nBefore = lirabo::SocketLibReferences();
    {
      CSocketClient client;
      for (int i = 0; i < c.nQueries; ++i) {
        EXPECT_EQ(client.Query(kHost, kRequest, server.Port()), 0);
      }
      EXPECT_EQ(lirabo::SocketLibReferences(), nBefore + c.nQueries);
    }
    EXPECT_EQ(lirabo::SocketLibReferences(), nBefore + c.nExpectedLeft);
  }
}

TEST(SocketClient, AReceiveThreadThatCannotStartFailsTheQueryAtOnce) {
  CLoopbackWhoisServer server(CReplyScript::Text("reply"));
  CRecordingReceiver receiver;
  CTestReplyWait wait;
  wait.nFailStarts = 1;  // the system has no thread left for the first one
  CSocketClient client;
  client.SetReplyWait(&wait);
  client.SetCallBack(&receiver);
  EXPECT_EQ(client.Query(kHost, kRequest, server.Port()), -1);
  EXPECT_EQ(wait.Starts(), 1);
  EXPECT_EQ(wait.Polls(), 0);  // no wait for a reply that nothing receives
  EXPECT_EQ(client.LastFailure(), QueryFailure::kNoReply);
  EXPECT_TRUE(receiver.Chunks().empty());
  // The next query starts afresh and is answered.
  EXPECT_EQ(client.Query(kHost, kRequest, server.Port()), 0);
  EXPECT_EQ(wait.Starts(), 2);
  EXPECT_EQ(receiver.Chunks(), std::vector<std::string>{"reply"});
}

TEST(SocketClient, AServerIsResolvedOnceNotOncePerQuery) {
  CLoopbackWhoisServer server(CReplyScript::Text("reply"));
  std::atomic<int> nLookups{0};
  CResolveCache::Process().TEST_SetResolver([&](const char* host, std::uint32_t* pAddress) {
    ++nLookups;
    return lirabo::ResolveIPv4(host, pAddress);
  });
  CRecordingReceiver receiver;
  CSocketClient client;
  client.SetCallBack(&receiver);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(client.Query(kHost, kRequest, server.Port()), 0);
  CSocketClient other;
  other.SetCallBack(&receiver);
  EXPECT_EQ(other.Query(kHost, kRequest, server.Port()), 0);
  EXPECT_EQ(nLookups.load(), 1);

  // A failed lookup is not repeated at once: the queries after it fail without one.
  CResolveCache::Process().TEST_SetResolver([&](const char*, std::uint32_t*) {
    ++nLookups;
    return -1;
  });
  nLookups = 0;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(client.Query("no.such.host.test", kRequest, 43), -1);
  EXPECT_EQ(nLookups.load(), 1);
  CResolveCache::Process().TEST_SetResolver(nullptr);
}

// Loopback hosts: a host name (at one port, or at any) stands for a loopback address (and
// port); a connection to it reaches the loopback server there. A text with any pair not in the
// form, or naming an address beyond loopback, is refused whole.
TEST(SocketClient, ALoopbackHostStandsForItsLoopbackServer) {
  CLoopbackWhoisServer server(CReplyScript::Text("reply"));
  const std::string port = std::to_string(server.Port());
  struct {
    const char* host;
    unsigned short nPort;
    const char* address;  // in dotted form; nullptr: not resolved
    unsigned short nTo;
  } cases[] = {
      {"whois.a.test", 43, "127.0.0.2", 43},  // any port, kept
      {"WHOIS.A.Test", 4343, "127.0.0.2", 4343},
      {"whois.b.test", 43, "127.0.0.1", server.Port()},  // that port, to the server's
      {"whois.b.test", 44, nullptr, 0},                  // another port: the system's (none)
      {"whois.c.test", 43, nullptr, 0},
  };
  CResolveCache cache;
  cache.TEST_SetResolver([](const char*, std::uint32_t*) { return -1; });
  ASSERT_EQ(cache.SetLoopbackHosts("whois.a.test=127.0.0.2,whois.b.test:43=127.0.0.1:" + port), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + ":" + std::to_string(c.nPort));
    std::uint32_t nAddress = 0;
    unsigned short nTo = 0;
    const int nResult = cache.ResolveEndpoint(c.host, c.nPort, &nAddress, &nTo);
    if (!c.address) {
      EXPECT_EQ(nResult, -1);
      continue;
    }
    ASSERT_EQ(nResult, 0);
    std::uint32_t nExpected = 0;
    ASSERT_EQ(lirabo::ResolveIPv4(c.address, &nExpected), 0);
    EXPECT_EQ(nAddress, nExpected);
    EXPECT_EQ(nTo, c.nTo);
  }
  for (const char* refused :
       {"whois.a.test", "=127.0.0.1", "whois.a.test=10.0.0.1", "whois.a.test=127.0.0.256",
        "whois.a.test=127.0.0", "whois.a.test=127.0.0.1:0", "whois.a.test=127.0.0.1:65536",
        "whois.a.test:x=127.0.0.1", "whois.a.test=127.0.0.1,", "whois.a.test=127.0.0.1 "}) {
    SCOPED_TRACE(refused);
    CResolveCache other;
    other.TEST_SetResolver([](const char*, std::uint32_t*) { return -1; });
    EXPECT_EQ(other.SetLoopbackHosts(refused), -1);
    std::uint32_t nAddress = 0;
    unsigned short nTo = 0;
    EXPECT_EQ(other.ResolveEndpoint("whois.a.test", 43, &nAddress, &nTo), -1);
  }

  // The process's hosts are the socket client's.
  CResolveCache::Process().TEST_SetResolver([](const char*, std::uint32_t*) { return -1; });
  ASSERT_EQ(CResolveCache::Process().SetLoopbackHosts("whois.b.test:43=127.0.0.1:" + port), 0);
  CRecordingReceiver receiver;
  CSocketClient client;
  client.SetCallBack(&receiver);
  EXPECT_EQ(client.Query("whois.b.test", kRequest, 43), 0);
  EXPECT_EQ(server.RequestCount(), 1);
  EXPECT_EQ(CResolveCache::Process().SetLoopbackHosts(""), 0);
  EXPECT_EQ(client.Query("whois.b.test", kRequest, 43), -1);  // none from now on
  EXPECT_EQ(server.RequestCount(), 1);
  CResolveCache::Process().TEST_SetResolver(nullptr);
}

#ifndef _WIN32
// A server that a bracketed IPv6 address such as "[::1]:43" names: the client connects to the
// literal, no name lookup.
TEST(SocketClient, QueriesAnIPv6Literal) {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  socklen_t nLen = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &nLen) != 0) {
    ::close(fd);
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  std::string request;
  std::thread server([&] {
    const int conn = ::accept(fd, nullptr, nullptr);
    if (conn < 0) return;
    char buffer[256];
    const ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
    if (n > 0) request.assign(buffer, static_cast<std::size_t>(n));
    const char reply[] = "No match for \"X.COM\".\r\n";
    [[maybe_unused]] ssize_t sent = ::send(conn, reply, sizeof reply - 1, MSG_NOSIGNAL);
    ::close(conn);
  });
  CRecordingReceiver receiver;
  CSocketClient client;
  client.SetCallBack(&receiver);
  EXPECT_EQ(client.Query("::1", kRequest, ntohs(addr.sin6_port)), 0);
  server.join();
  ::close(fd);
  EXPECT_EQ(request, kRequest);
  EXPECT_EQ(receiver.Chunks(), std::vector<std::string>{"No match for \"X.COM\".\r\n"});
  // Not an IPv6 literal: refused at once, no lookup.
  EXPECT_EQ(client.Query("::zz", kRequest, 43), -1);
}
#endif

}  // namespace
