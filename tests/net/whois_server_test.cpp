// The loopback WHOIS server's own counts, which the engine tests rely on.

#include "tests/support/whois_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "net/server_pacing.h"
#include "net/socket_client.h"
#include "net/whois_check.h"
#include "tests/net/net_test_util.h"
#include "tests/support/wait_until.h"

namespace {

using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::CRecordingReceiver;
using lirabo::test::CReplyScript;
using lirabo::test::WaitUntil;

// Every reply is held behind one gate, so no client can finish before the test has seen all of
// them connected. That makes the peak exactly the number of clients rather than a matter of thread
// timing.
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
    // Atomic because the client threads raise it concurrently.
    std::atomic<int> nRegistered{0};
    for (int i = 0; i < nClients; ++i) {
      clients.emplace_back([&] {
        if (CheckDomain(u"N.COM", loopback) == kDomainRegistered) ++nRegistered;
      });
    }
    // The connections open on other threads, so the count below is only settled once all of them
    // have arrived.
    ASSERT_TRUE(server.WaitForConnections(nClients));
    EXPECT_EQ(server.CurrentConnections(), nClients);
    server.OpenGate(nGate);
    for (std::thread& client : clients) client.join();
    // A client can return before the server has finished with its connection, so joining the
    // clients alone does not guarantee a current count of zero.
    ASSERT_TRUE(server.WaitForIdle());
    EXPECT_EQ(nRegistered, nClients);
    EXPECT_EQ(server.CurrentConnections(), 0);
    EXPECT_EQ(server.PeakConnections(), nClients);
    EXPECT_EQ(server.RequestCount(), nClients);
    // Every client sends the same name, so the order in which the requests arrive cannot affect
    // this comparison.
    EXPECT_EQ(server.Requests(), std::vector<std::string>(nClients, "N.COM\r\n"));
  }
}

// This gate opens by itself once the given number of connections is open; the test never calls
// OpenGate.
TEST(LoopbackWhoisServer, GateOpenAtHoldsRepliesUntilThatManyConnectionsAreOpen) {
  for (int nOpen : {1, 3, 12}) {
    SCOPED_TRACE(testing::Message() << nOpen << " connections");
    CLoopbackWhoisServer server;
    // The callback answers false for every name, which the clients see as registered.
    server.ServeAvailability([](const std::string&) { return false; }, 0,
                             server.NewGateOpenAt(nOpen));
    const WhoisServer loopback{CLoopbackWhoisServer::Host(), server.Port()};
    std::atomic<int> nRegistered{0};
    auto check = [&] {
      if (CheckDomain(u"N.COM", loopback) == kDomainRegistered) ++nRegistered;
    };
    std::vector<std::thread> clients;
    // Starts nOpen - 1 clients: 11 for 12, and none for 1, where the wait below is met at once
    // with zero requests.
    for (int i = 0; i + 1 < nOpen; ++i) clients.emplace_back(check);
    // One connection short: every request is in, and no reply has gone out.
    ASSERT_TRUE(WaitUntil([&] { return server.RequestCount() == nOpen - 1; }));
    EXPECT_EQ(nRegistered, 0);
    EXPECT_EQ(server.CurrentConnections(), nOpen - 1);
    // This client brings the open connections up to nOpen, which releases the waiting replies
    // along with its own; until then the joins below could not finish.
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
  // Starts at a value that is neither 0 nor -1, so a result that was never stored cannot pass for
  // either outcome.
  std::atomic<int> nResult{-2};
  std::thread client([&] {
    CSocketClient socketClient;  // default time-out: 10 s
    nResult = socketClient.Query(CLoopbackWhoisServer::Host(), "N.COM\r\n", server.Port());
  });
  // Without this wait, Stop could run before the client has connected, and no open connection
  // would be tested.
  ASSERT_TRUE(server.WaitForConnections(1));
  // Must come before the join, since the client is still blocked waiting for its reply.
  server.Stop();
  client.join();
  EXPECT_EQ(nResult, 0);  // the server's close ended the reply; a time-out would give -1
  EXPECT_EQ(server.CurrentConnections(), 0);
}

}  // namespace

namespace {

// Error mode: a share of the requests, drawn at random, gets the error text in place of its
// reply; the known no-answer phrase of a registry is asked again until the name's own reply
// comes, so every verdict still holds, and an unknown text is sent as it is.
TEST(LoopbackWhoisServer, AnswersAShareOfRequestsWithAnErrorAtRandom) {
  struct {
    double dShare;
    const char* pText;
  } const cases[] = {
      {0.0, "Sorry, the Whois database is currently down.\n"},
      {0.3, "Sorry, the Whois database is currently down.\n"},
      {1.0, "Internal error 0x5e, nothing to see here.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dShare << " " << c.pText);
    CLoopbackWhoisServer server;
    server.ServeAvailableNames({"Q0.COM", "Q2.COM"});
    server.AnswerErrorsAtRandom(c.dShare, c.pText, 7);
    const WhoisServer loopback{CLoopbackWhoisServer::Host(), server.Port()};
    constexpr int kRequests = 200;
    int nErrors = 0;
    for (int i = 0; i < kRequests; ++i) {
      // A fresh client and receiver for each request keep the chunks of one reply from mixing with
      // those of another.
      CSocketClient client;
      CRecordingReceiver receiver;
      client.SetCallBack(&receiver);
      // Query is used directly because it hands over the raw text and returns 0 even for an error
      // reply. CheckName would ask again after a known phrase, hiding the error from this count.
      ASSERT_EQ(client.Query(loopback.host.c_str(), "Q0.COM\r\n", loopback.port), 0);
      std::string reply;
      // A reply may arrive in several pieces, so it is joined before being compared.
      for (const std::string& chunk : receiver.Chunks()) reply += chunk;
      if (reply == c.pText) {
        ++nErrors;
      } else {
        EXPECT_EQ(reply, CLoopbackWhoisServer::NoMatchReply("Q0.COM"));
      }
    }
    EXPECT_EQ(server.Errors(), nErrors);
    // The draw is random, so a margin is left below the expected number: a share of 0.3 expects 60
    // errors in 200 requests and needs at least 36.
    EXPECT_GE(nErrors, c.dShare * kRequests * 0.6);
    EXPECT_LE(nErrors, std::max(1.0, c.dShare * 1.4) * kRequests);
    if (c.dShare == 0.0 || c.dShare == 1.0) {
      EXPECT_EQ(nErrors, static_cast<int>(c.dShare * kRequests));  // none, or every one
    }
  }
}

// Unlike the raw queries above, these go through CheckName, which must hide the errors from its
// caller while the server still counts them.
TEST(LoopbackWhoisServer, AKnownErrorPhraseAtRandomIsAskedAgainUntilTheVerdict) {
  CLoopbackWhoisServer server;
  server.ServeAvailableNames({"Q0.COM", "Q2.COM"});
  server.AnswerErrorsAtRandom(0.3, "Sorry, the Whois database is currently down.\n", 11);
  const WhoisServer loopback{CLoopbackWhoisServer::Host(), server.Port()};
  lirabo::test::CFakeClock clock;  // the back-off's pauses pass at once
  CServerPacing pacing;
  CCheckControl control;
  control.m_pClock = &clock;
  // One pacing object serves all the checks, so its state carries over from name to name and round
  // to round.
  control.m_pPacing = &pacing;
  const std::u16string names[] = {u"Q0.COM", u"Q1.COM", u"Q2.COM", u"Q3.COM"};
  for (int nRound = 0; nRound < 10; ++nRound) {
    for (const std::u16string& name : names) {
      // Must match the names given to ServeAvailableNames above.
      const bool bAvailable = name == u"Q0.COM" || name == u"Q2.COM";
      EXPECT_EQ(CheckName(name, loopback, control),
                bAvailable ? Verdict::kAvailable : Verdict::kRegistered);
    }
  }
  // Without at least one error, the test would pass with no repeated request ever tried.
  EXPECT_GT(server.Errors(), 0);
  // Ten rounds of four names need 40 proper replies, and each error costs exactly one more
  // request: 12 errors would make 52.
  EXPECT_EQ(server.RequestCount(), 40 + server.Errors());
}

}  // namespace
