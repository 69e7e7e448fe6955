// The loopback WHOIS server's own counts, which the engine tests rely on.

#include "tests/support/whois_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "net/socket_client.h"
#include "net/whois_check.h"
#include "tests/support/wait_until.h"

namespace {

using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::CReplyScript;
using lirabo::test::WaitUntil;

TEST(LoopbackWhoisServer, CountsOpenConnectionsAndTheirPeak) {
  for (int nClients : {1, 5, 16}) {
    SCOPED_TRACE(testing::Message() << nClients << " clients");
    CLoopbackWhoisServer server;
    const int nGate = server.NewGate();
    CReplyScript script;
    script.chunks.push_back({CLoopbackWhoisServer::RegisteredReply("N.COM"), 0, nGate});
    server.SetDefaultScript(script);
    const WhoisServer loopback{CLoopbackWhoisServer::Host(), server.Port()};
    std::vector<std::thread> clients;
    std::atomic<int> nRegistered{0};
    for (int i = 0; i < nClients; ++i) {
      clients.emplace_back([&] {
        if (CheckDomain(u"N.COM", loopback) == kDomainRegistered) ++nRegistered;
      });
    }
    ASSERT_TRUE(server.WaitForConnections(nClients));
    EXPECT_EQ(server.CurrentConnections(), nClients);
    server.OpenGate(nGate);
    for (std::thread& client : clients) client.join();
    ASSERT_TRUE(server.WaitForIdle());
    EXPECT_EQ(nRegistered, nClients);
    EXPECT_EQ(server.CurrentConnections(), 0);
    EXPECT_EQ(server.PeakConnections(), nClients);
    EXPECT_EQ(server.RequestCount(), nClients);
    EXPECT_EQ(server.Requests(), std::vector<std::string>(nClients, "N.COM\r\n"));
  }
}

TEST(LoopbackWhoisServer, GateOpenAtHoldsRepliesUntilThatManyConnectionsAreOpen) {
  for (int nOpen : {1, 3, 12}) {
    SCOPED_TRACE(testing::Message() << nOpen << " connections");
    CLoopbackWhoisServer server;
    server.ServeAvailability([](const std::string&) { return false; }, 0,
                             server.NewGateOpenAt(nOpen));
    const WhoisServer loopback{CLoopbackWhoisServer::Host(), server.Port()};
    std::atomic<int> nRegistered{0};
    auto check = [&] {
      if (CheckDomain(u"N.COM", loopback) == kDomainRegistered) ++nRegistered;
    };
    std::vector<std::thread> clients;
    for (int i = 0; i + 1 < nOpen; ++i) clients.emplace_back(check);
    // One connection short: every request is in, and no reply has gone out.
    ASSERT_TRUE(WaitUntil([&] { return server.RequestCount() == nOpen - 1; }));
    EXPECT_EQ(nRegistered, 0);
    EXPECT_EQ(server.CurrentConnections(), nOpen - 1);
    clients.emplace_back(check);
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(nRegistered, nOpen);
    EXPECT_EQ(server.PeakConnections(), nOpen);
    // Open for good: a later client is answered alone.
    check();
    EXPECT_EQ(nRegistered, nOpen + 1);
  }
}

TEST(LoopbackWhoisServer, StopEndsConnectionsThatNeverGetAReply) {
  CLoopbackWhoisServer server(CReplyScript::NeverReply());
  std::atomic<int> nResult{-2};
  std::thread client([&] {
    CSocketClient socketClient;  // default time-out: 10 s
    nResult = socketClient.Query(CLoopbackWhoisServer::Host(), "N.COM\r\n", server.Port());
  });
  ASSERT_TRUE(server.WaitForConnections(1));
  server.Stop();
  client.join();
  EXPECT_EQ(nResult, 0);  // the server's close ended the reply; a time-out would give -1
  EXPECT_EQ(server.CurrentConnections(), 0);
}

}  // namespace
