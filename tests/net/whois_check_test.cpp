// The WHOIS check against a loopback server: real replies, phrases, retries, stop, threads.

#include "net/whois_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "net/registry_table.h"
#include "net/server_pacing.h"
#include "net/whois_attempts.h"
#include "platform/codepage.h"
#include "tests/net/net_test_util.h"
#include "tests/support/whois_server.h"

namespace {

using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::CRecordingReceiver;
using lirabo::test::CReplyScript;
using lirabo::test::CTestReplyWait;
using lirabo::test::GatedChunks;

WhoisServer Loopback(const CLoopbackWhoisServer& server) {
  return WhoisServer{CLoopbackWhoisServer::Host(), server.Port()};
}

// The int results of CheckDomain and the typed ones of the attempt loop, by name.
const char* VerdictName(int nResult) {
  return nResult == kDomainAvailable    ? "available"
         : nResult == kDomainRegistered ? "registered"
                                        : "?";
}

const char* VerdictName(Verdict nVerdict) {
  return nVerdict == Verdict::kAvailable    ? "available"
         : nVerdict == Verdict::kRegistered ? "registered"
                                            : "no verdict";
}

TEST(WhoisCheck, RealRepliesOfEachRegistryGiveTheirVerdict) {
  struct {
    const char* fixture;
    const char16_t* name;
    int expected;
  } cases[] = {
      {"whois.verisign-grs.com/com-available-2022.likexian.crlf.txt",
       u"LIKEXIAN-HAVE-NO-MONEY-TO-REGISTER.COM", kDomainAvailable},
      {"whois.verisign-grs.com/com-registered-2017-google.whois-parser.crlf.txt", u"GOOGLE.COM",
       kDomainRegistered},
      {"whois.verisign-grs.com/net-available-2022.likexian.crlf.txt",
       u"LIKEXIAN-HAVE-NO-MONEY-TO-REGISTER.NET", kDomainAvailable},
      {"whois.verisign-grs.com/net-registered-2017-google.whois-parser.crlf.txt", u"GOOGLE.NET",
       kDomainRegistered},
      {"whois.cnnic.cn/available-2022.likexian.txt", u"LIKEXIAN-HAVE-NO-MONEY-TO-REGISTER.CN",
       kDomainAvailable},
      {"whois.cnnic.cn/registered-2021-google.cn.likexian.txt", u"GOOGLE.CN", kDomainRegistered},
      {"ccwhois.verisign-grs.com/available-2022.likexian.crlf.txt",
       u"LIKEXIAN-HAVE-NO-MONEY-TO-REGISTER.CC", kDomainAvailable},
      {"ccwhois.verisign-grs.com/registered-2017-google.cc.whois-parser.crlf.txt", u"GOOGLE.CC",
       kDomainRegistered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    CLoopbackWhoisServer server;
    ASSERT_EQ(server.ServeFixture(c.fixture), 0) << "in " << CLoopbackWhoisServer::FixtureDir();
    EXPECT_STREQ(VerdictName(CheckDomain(c.name, Loopback(server))), VerdictName(c.expected));
    EXPECT_EQ(server.Connections(), 1);
  }
}

TEST(WhoisCheck, RequestIsTheNameAndCrLfWhole) {
  const std::u16string k98(98, u'Q');  // with CR LF exactly 100 bytes
  const std::u16string k300 = std::u16string(296, u'q') + u".COM";
  struct {
    const char* label;
    std::u16string name;
    std::string expected;
  } cases[] = {
      {"upper case", u"QARN0.COM", "QARN0.COM\r\n"},
      {"lower case from placeholders kept", u"qarn0a.CN", "qarn0a.CN\r\n"},
      {"mixed case kept", u"QaRn.Cc", "QaRn.Cc\r\n"},
      {"98-byte name", k98, std::string(98, 'Q') + "\r\n"},
      {"longer than 100 bytes", k300, std::string(296, 'q') + ".COM\r\n"},
      {"non-ASCII in the locale's set", u"\u4E2D\u6587.CN",
       lirabo::ToCodePage(u"\u4E2D\u6587.CN") + "\r\n"},
  };
  CLoopbackWhoisServer server(CReplyScript::Text(CLoopbackWhoisServer::RegisteredReply("X")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server.ResetCounts();
    EXPECT_EQ(CheckDomain(c.name, Loopback(server)), kDomainRegistered);
    EXPECT_EQ(server.Requests(), std::vector<std::string>{c.expected});
  }
}

TEST(WhoisCheck, ReceiverLooksForBothPhrasesCaseAsWritten) {
  struct {
    const char* chunk;
    int nExpectedResult;
    int nExpectedNoMatch;
  } cases[] = {
      {"No match for \"QARN0.COM\".\r\n", -1, 1},
      {">>> Last update of whois database: 2024 <<<\r\n", -1, 0},
      {"No match\r\n>>> Last update of whois database\r\n", -1, 1},
      {">>> Last update <<< No match", -1, 1},
      {"No matching record.\n", -1, 1},
      {"no match for \"QARN0.COM\".", 0, 0},
      {"NO MATCH / LAST UPDATE", 0, 0},
      {"No ma", 0, 0},
      {"tch for \"QARN0.COM\"", 0, 0},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chunk);
    CMyCallBack callBack;
    EXPECT_EQ(callBack.OnReceive(c.chunk), c.nExpectedResult);
    EXPECT_EQ(callBack.m_bNoMatch, c.nExpectedNoMatch);
    EXPECT_EQ(callBack.ChunksReceived(), 1);
  }
}

// What the reader makes of `reply` from `host` when the network cuts it into pieces of
// `nPiece` bytes (0: one chunk).
Verdict ReadReply(const std::string& reply, const std::string& host, std::size_t nPiece) {
  CMyCallBack callBack;
  callBack.SetServerHost(host);
  callBack.BeginReply();
  const std::size_t nStep = nPiece == 0 ? reply.size() : nPiece;
  for (std::size_t i = 0; i < reply.size(); i += nStep) {
    if (callBack.OnReceive(reply.substr(i, nStep).c_str()) != 0) break;
  }
  if (callBack.NoAnswer()) return Verdict::kNoVerdict;
  return callBack.m_bNoMatch ? Verdict::kAvailable : Verdict::kRegistered;
}

TEST(WhoisReply, EveryCapturedReplyKeepsItsVerdictHoweverItIsCut) {
  // Every reply of the fixture folder: its server is its folder, its verdict in its name. A
  // phrase of the no-answer table that a real record holds would fail here.
  namespace fs = std::filesystem;
  int nReplies = 0;
  for (const auto& entry : fs::recursive_directory_iterator(CLoopbackWhoisServer::FixtureDir())) {
    const std::string file = entry.path().filename().string();
    if (!entry.is_regular_file() || entry.path().extension() != ".txt") continue;
    const bool bAvailable = file.find("available") != std::string::npos;
    ASSERT_TRUE(bAvailable || file.find("registered") != std::string::npos) << file;
    std::string reply;
    ASSERT_EQ(CLoopbackWhoisServer::ReadFixture(
                  fs::relative(entry.path(), CLoopbackWhoisServer::FixtureDir()).string(), &reply),
              0);
    const std::string host = entry.path().parent_path().filename().string();
    for (const std::string& asHost : {host, std::string("127.0.0.1")}) {
      for (std::size_t nPiece : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
        SCOPED_TRACE(file + " from " + asHost + " in pieces of " + std::to_string(nPiece));
        EXPECT_STREQ(VerdictName(ReadReply(reply, asHost, nPiece)),
                     VerdictName(bAvailable ? Verdict::kAvailable : Verdict::kRegistered));
      }
    }
    ++nReplies;
  }
  EXPECT_EQ(nReplies, 8);
}

TEST(WhoisReply, ThrottleAndErrorTextsAreNoVerdict) {
  struct {
    const char* reply;
    const char* host;
    Verdict expected;
  } cases[] = {
      {"Queried interval is too short.\n", "whois.cnnic.cn", Verdict::kNoVerdict},
      {"queried INTERVAL is too short.\n", "whois.cnnic.cn", Verdict::kNoVerdict},
      {"Your access is too fast,please try again later.\n", "whois.cnnic.cn", Verdict::kNoVerdict},
      {"Sorry, the Whois database is currently down.\r\n", "whois.internic.net",
       Verdict::kNoVerdict},
      {"Sorry, the Whois database is currently down.\r\n", "ccwhois.verisign-grs.com",
       Verdict::kNoVerdict},
      // Another registry's own wording is not looked for.
      {"Sorry, the Whois database is currently down.\r\n", "whois.cnnic.cn", Verdict::kRegistered},
      // A server outside the table may stand in for any registry: every phrase.
      {"Queried interval is too short.\n", "127.0.0.1", Verdict::kNoVerdict},
      {"Sorry, the Whois database is currently down.\r\n", "127.0.0.1", Verdict::kNoVerdict},
      {"%% Rate limit exceeded\r\n", "whois.internic.net", Verdict::kNoVerdict},
      {"Query quota exceeded\r\n", "whois.cnnic.cn", Verdict::kNoVerdict},
      {"Please TRY AGAIN LATER.\r\n", "whois.internic.net", Verdict::kNoVerdict},
      {"You have exceeded the maximum allowable number of queries\r\n", "127.0.0.1",
       Verdict::kNoVerdict},
      {"Your query can temporarily not be answered.\r\n", "127.0.0.1", Verdict::kNoVerdict},
      {"Number of allowed queries exceeded.\r\n", "127.0.0.1", Verdict::kNoVerdict},
      // "No match" is looked at first.
      {"No match for \"X.COM\". Try again later.\r\n", "127.0.0.1", Verdict::kAvailable},
      {"Domain Name: X.COM\r\n>>> Last update of whois database <<<\r\n", "127.0.0.1",
       Verdict::kRegistered},
      {"Domain Name: X.COM\r\n", "127.0.0.1", Verdict::kRegistered},
  };
  for (const auto& c : cases) {
    for (std::size_t nPiece : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
      SCOPED_TRACE(std::string(c.reply) + " from " + c.host + " in pieces of " +
                   std::to_string(nPiece));
      EXPECT_STREQ(VerdictName(ReadReply(c.reply, c.host, nPiece)), VerdictName(c.expected));
    }
  }
}

TEST(WhoisReply, NoMatchCutAtTheReceiveBufferEdgeIsFound) {
  // A reply that fills the receive buffer just short of the phrase: the client hands it over
  // in two chunks, the first ending in "No ma".
  const std::string reply =
      std::string(CSocketClient::kReceiveBufferSize - 5, '%') + "No match for \"X.COM\".\r\n";
  EXPECT_STREQ(
      VerdictName(ReadReply(reply, "whois.internic.net", CSocketClient::kReceiveBufferSize)),
      VerdictName(Verdict::kAvailable));
  CLoopbackWhoisServer server(CReplyScript::Text(reply));
  EXPECT_EQ(CheckDomain(u"X.COM", Loopback(server)), kDomainAvailable);
}

TEST(WhoisCheck, ThrottledAttemptsAreAskedAgainAndNeverRegistered) {
  // The first two replies are CNNIC's throttle text, then the record.
  for (bool bAvailable : {true, false}) {
    SCOPED_TRACE(bAvailable ? "available" : "registered");
    CLoopbackWhoisServer server;
    server.SetScriptFor([&](const std::string& name, int nConnection) {
      if (nConnection <= 2) return CReplyScript::Text("Queried interval is too short.\n");
      return CReplyScript::Text(bAvailable ? CLoopbackWhoisServer::NoMatchReply(name)
                                           : CLoopbackWhoisServer::RegisteredReply(name));
    });
    std::atomic<std::uint64_t> nNoVerdict{0};
    CServerPacing pacing;
    CCheckControl control;
    control.m_pNoVerdict = &nNoVerdict;
    control.m_pPacing = &pacing;
    EXPECT_STREQ(VerdictName(CheckName(u"QARN0.CN", Loopback(server), control)),
                 VerdictName(bAvailable ? Verdict::kAvailable : Verdict::kRegistered));
    EXPECT_EQ(server.Connections(), 3);
    EXPECT_EQ(nNoVerdict.load(), 2u);
  }
}

// The receiver over a real connection, with each chunk sent only after the one before arrived.
class CGatedCallBack : public CSocketCallBack {
 public:
  int OnReceive(const char* chunk) override {
    int nResult = m_check.OnReceive(chunk);
    m_recorder.OnReceive(chunk);
    return nResult;
  }
  CMyCallBack m_check;
  CRecordingReceiver m_recorder;
};

TEST(WhoisCheck, PhrasesAreFoundWhereverTheNetworkCutsTheReply) {
  struct {
    const char* label;
    std::vector<std::string> pieces;
    int nExpectedNoMatch;
    std::size_t nExpectedChunks;  // received before the reply ended
  } cases[] = {
      {"no match split across chunks",
       {"No ma", "tch for \"X.COM\".\r\n", ">>> Last update <<<\r\n"},
       1,
       2},
      {"no match dripped a byte at a time", {"N", "o", " ", "m", "a", "t", "c", "h", "!"}, 1, 8},
      {"last update split across chunks", {"Domain: X.COM\r\n>>> Last up", "date <<<", "x"}, 0, 2},
      {"lower-case phrase until close", {"no match for \"X.COM\".\r\n", "end\r\n"}, 0, 2},
      {"both phrases in one chunk",
       {"No match for \"X.COM\".\r\n>>> Last update <<<\r\n", "x"},
       1,
       1},
      {"no match in a later chunk", {"Searching...\r\n", "No match for \"X.COM\".\r\n"}, 1, 2},
      {"last update ends before a no match", {">>> Last update <<<\r\n", "No match"}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CLoopbackWhoisServer server;
    std::vector<int> gates;
    server.SetDefaultScript(GatedChunks(server, c.pieces, &gates));
    CGatedCallBack callBack;
    callBack.m_recorder.OpenGatesOn(&server, gates);
    CSocketClient client;
    client.SetCallBack(&callBack);
    EXPECT_EQ(client.Query(CLoopbackWhoisServer::Host(), "X.COM\r\n", server.Port()), 0);
    EXPECT_EQ(callBack.m_check.m_bNoMatch, c.nExpectedNoMatch);
    EXPECT_EQ(callBack.m_recorder.Chunks().size(), c.nExpectedChunks);
  }
}

TEST(WhoisCheck, AttemptsWithoutAnswerAreRepeated) {
  const std::string kNoMatch = CLoopbackWhoisServer::NoMatchReply("QARN0.COM");
  struct {
    const char* label;
    int nFailingConnections;  // the first ones, closed by the server
    bool bBeforeReading;      // closed before the request was read
    std::string reply;        // of the connection after them
    int nExpected;
  } cases[] = {
      {"closed without reply, then no match", 1, false, kNoMatch, kDomainAvailable},
      {"closed three times, then registered", 3, false,
       CLoopbackWhoisServer::RegisteredReply("QARN0.COM"), kDomainRegistered},
      {"closed at once twice, then no match", 2, true, kNoMatch, kDomainAvailable},
      {"a reply of only a zero byte is an answer", 0, false, std::string("\0No match", 9),
       kDomainRegistered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CLoopbackWhoisServer server;
    if (c.bBeforeReading) {
      server.CloseNextConnections(c.nFailingConnections);
      server.SetDefaultScript(CReplyScript::Text(c.reply));
    } else {
      server.SetScriptFor([&](const std::string&, int nConnection) {
        return nConnection <= c.nFailingConnections ? CReplyScript::CloseWithoutReply()
                                                    : CReplyScript::Text(c.reply);
      });
    }
    EXPECT_STREQ(VerdictName(CheckDomain(u"QARN0.COM", Loopback(server))),
                 VerdictName(c.nExpected));
    EXPECT_EQ(server.Connections(), c.nFailingConnections + 1);
  }
}

TEST(WhoisCheck, RefusedConnectionsAreRetriedUntilTheServerListens) {
  CLoopbackWhoisServer server(CReplyScript::Text(CLoopbackWhoisServer::NoMatchReply("QARN0.COM")));
  ASSERT_EQ(server.StopListening(), 0);
  int nPauses = 0;
  CSocketClient client;
  CMyCallBack callBack;
  const Verdict nResult =
      RunWhoisAttempts(client, callBack, "QARN0.COM\r\n", Loopback(server), {}, [&] {
        if (++nPauses == 3) {
          EXPECT_EQ(server.ResumeListening(), 0);
        }
      });
  EXPECT_STREQ(VerdictName(nResult), VerdictName(kDomainAvailable));
  EXPECT_EQ(nPauses, 3);  // three refused attempts, the fourth answered
  EXPECT_EQ(server.Connections(), 1);
}

TEST(WhoisCheck, NoMatchInTheLastPollBeforeTheTimeoutCarriesOver) {
  struct {
    const char* label;
    std::string late;  // arrives during the last poll of the first attempt
    int nExpected;
  } cases[] = {
      {"no match carries over", "No match for \"QARN0.COM\".\r\n", kDomainAvailable},
      {"a late registered reply does not", ">>> Last update of whois database <<<\r\n",
       kDomainRegistered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CLoopbackWhoisServer server;
    const int nGate = server.NewGate();
    server.SetScriptFor([&](const std::string&, int nConnection) {
      if (nConnection > 1) return CReplyScript::Text(CLoopbackWhoisServer::RegisteredReply("Q"));
      CReplyScript script;
      script.chunks.push_back({c.late, 0, nGate});
      script.bHoldOpen = true;
      return script;
    });
    CSocketClient client;
    CTestReplyWait wait;
    client.SetReplyWait(&wait);
    client.SetTimeout(20);  // three polls
    int nQueries = 0;
    // Each poll waits until the reply has ended (or 5 s have passed, a guard), so no attempt
    // but the first can time out; the first one's reply is let out only during its last poll.
    wait.fnPoll = [&](int n, CReplyEnd& end) {
      if (n == 1) ++nQueries;
      if (nQueries > 1) {
        EXPECT_TRUE(end.WaitFor(5000));
      } else if (n == 3) {
        server.OpenGate(nGate);
        EXPECT_TRUE(end.WaitFor(5000));
      }
      return false;
    };
    CMyCallBack callBack;
    const Verdict nResult =
        RunWhoisAttempts(client, callBack, "QARN0.COM\r\n", Loopback(server), {});
    EXPECT_STREQ(VerdictName(nResult), VerdictName(c.nExpected));
    EXPECT_EQ(server.Connections(), 2);
  }
}

TEST(WhoisCheck, ManyChecksAtOnceAgainstOneServer) {
  constexpr int kThreads = 64;
  constexpr int kNamesPerThread = 4;
  CLoopbackWhoisServer server;
  // Names with an odd number are available.
  server.ServeAvailability(
      [](const std::string& name) { return (std::stoi(name.substr(1)) % 2) == 1; });
  std::vector<int> results(kThreads * kNamesPerThread, -2);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kNamesPerThread; ++i) {
        const int n = t * kNamesPerThread + i;
        results[n] = CheckDomain(lirabo::Utf16("N" + std::to_string(n) + ".COM"), Loopback(server));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int n = 0; n < kThreads * kNamesPerThread; ++n) {
    EXPECT_STREQ(VerdictName(results[n]), VerdictName(n % 2 ? kDomainAvailable : kDomainRegistered))
        << "N" << n << ".COM";
  }
  EXPECT_EQ(server.Connections(), kThreads * kNamesPerThread);
}

TEST(WhoisCheck, StopFlagGivesUpWithoutAnotherAttempt) {
  struct {
    const char* label;
    bool bRaiseFirst;  // raised before the check starts
    bool bRefusing;    // the server refuses instead of staying silent
    int nExpectedConnections;
  } cases[] = {
      {"silent server", false, false, 1},
      {"refusing server", false, true, 0},
      {"raised before the check", true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CLoopbackWhoisServer server(CReplyScript::NeverReply());
    if (c.bRefusing) {
      ASSERT_EQ(server.StopListening(), 0);
    }
    std::atomic<bool> stop{c.bRaiseFirst};
    std::atomic<Verdict> nResult{Verdict::kAvailable};
    std::thread check([&] {
      nResult = CheckName(u"QARN0.COM", Loopback(server), CCheckControl{&stop, nullptr});
    });
    if (!c.bRaiseFirst && !c.bRefusing) {
      ASSERT_TRUE(server.WaitForConnections(1));
    }
    stop = true;  // a refusing server: whenever it comes, a pause or an attempt sees it
    check.join();
    EXPECT_EQ(nResult.load(), Verdict::kNoVerdict);
    EXPECT_EQ(server.Connections(), c.nExpectedConnections);
  }
}

TEST(WhoisServerTable, ChoosesTheServerByTheLastLabel) {
  struct {
    const char16_t* name;
    const char* host;
  } cases[] = {
      {u"QARN0.COM", "whois.internic.net"},
      {u"QARN0.NET", "whois.internic.net"},
      {u"QARN0.CN", "whois.cnnic.cn"},
      {u"QARN0.CC", "ccwhois.verisign-grs.com"},
      {u"qarn0.cn", "whois.cnnic.cn"},
      {u"QARN0.Cc", "ccwhois.verisign-grs.com"},
      {u"QARN.CN.COM", "whois.internic.net"},
      {u"QARN.COM.CN", "whois.cnnic.cn"},
      {u"QARN.ORG", "whois.internic.net"},
      {u"QARNCN", "whois.internic.net"},
      {u"", "whois.internic.net"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(lirabo::Utf8(c.name));
    const WhoisServer server = SuffixServerFor(c.name);
    EXPECT_EQ(server.host, c.host);
    EXPECT_EQ(server.port, 43);
  }
}

// A server's replies are read by the row of its host, whatever suffix the names have: the first
// row that names it, byte for byte; a host of no row has none.
TEST(WhoisServerTable, FindsTheRowOfAWhoisHost) {
  struct {
    const char* host;
    const char16_t* suffix;  // of the row found; nullptr: none
  } cases[] = {
      {"whois.cnnic.cn", u".CN"},
      {"whois.internic.net", u".COM"},
      {"ccwhois.verisign-grs.com", u".CC"},
      {"127.0.0.1", nullptr},
      {"whois.cnnic.cn.", nullptr},
      {"cnnic.cn", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const CRegistryRow* pRow = RegistryRowForWhoisHost(c.host);
    if (c.suffix == nullptr) {
      EXPECT_EQ(pRow, nullptr);
    } else {
      ASSERT_NE(pRow, nullptr);
      EXPECT_EQ(std::u16string(pRow->m_pSuffix), c.suffix);
    }
  }
  // Every row's own host finds a row with that host (the first of the rows that share it).
  for (const CRegistryRow& row : kRegistryTable) {
    const CRegistryRow* pRow = RegistryRowForWhoisHost(row.m_pWhoisHost);
    ASSERT_NE(pRow, nullptr) << row.m_pWhoisHost;
    EXPECT_LE(pRow, &row);
    EXPECT_STREQ(pRow->m_pWhoisHost, row.m_pWhoisHost);
  }
}

TEST(RegistryTable, EachRowsDnsZoneIsItsSuffix) {
  // The pre-check asks the zone of the row's own suffix: "com" for .COM (and so for .COM.CN
  // names the .CN row's "cn").
  for (const CRegistryRow& row : kRegistryTable) {
    ASSERT_NE(row.m_pDnsZone, nullptr);
    std::string suffix;
    for (const char16_t* p = row.m_pSuffix + 1; *p; ++p) {
      suffix.push_back(static_cast<char>(*p - u'A' + u'a'));
    }
    EXPECT_EQ(suffix, row.m_pDnsZone);
  }
  EXPECT_EQ(kOtherSuffixes.m_pDnsZone, nullptr);  // no zone servers known: WHOIS alone
}

TEST(WhoisServerTable, ListsTheSuffixesInTheTablesOrder) {
  EXPECT_EQ(RegistrySuffixList(", ", " or "), ".COM, .CN, .NET or .CC");
  EXPECT_EQ(RegistrySuffixList("、", " 或 "), ".COM、.CN、.NET 或 .CC");
}

TEST(WhoisServerTable, NamesGoToTheBuildsServerOrElseToTheTables) {
  const std::string buildServer = LIRABO_TEST_BUILD_WHOIS_SERVER;  // this build's setting
  for (const char16_t* name : {u"QARN0.COM", u"QARN0.CN", u"qarn0.cc", u"X.ORG"}) {
    SCOPED_TRACE(lirabo::Utf8(name));
    WhoisServer expected = SuffixServerFor(name);
    if (!buildServer.empty()) {
      ASSERT_EQ(ParseWhoisServer(buildServer, &expected), 0);
    }
    const WhoisServer server = WhoisServerFor(name);
    EXPECT_EQ(server.host, expected.host);
    EXPECT_EQ(server.port, expected.port);
  }
}

TEST(WhoisServerTable, ParsesHostAndPort) {
  struct {
    const char* text;
    int nExpected;
    const char* host;
    unsigned short port;
  } cases[] = {
      {"127.0.0.1", 0, "127.0.0.1", 43},
      {"127.0.0.1:4343", 0, "127.0.0.1", 4343},
      {"whois.example:1", 0, "whois.example", 1},
      {"localhost:65535", 0, "localhost", 65535},
      {"host:000043", 0, "host", 43},
      {"", -1, "", 0},
      {":43", -1, "", 0},
      {"host:", -1, "", 0},
      {"host:0", -1, "", 0},
      {"host:65536", -1, "", 0},
      {"host:99999999999999999999", -1, "", 0},
      {"host:4x", -1, "", 0},
      {"host:-1", -1, "", 0},
      {"a:1:2", -1, "", 0},
      {"::1", -1, "", 0},  // an IPv6 address takes brackets
      {"[::1]:4343", 0, "::1", 4343},
      {"[::1]", 0, "::1", 43},
      {"[2001:DB8::43]:43", 0, "2001:DB8::43", 43},
      {"[]:43", -1, "", 0},
      {"[::1", -1, "", 0},
      {"[::1]4343", -1, "", 0},
      {"[::1]:", -1, "", 0},
      {"[host]:43", -1, "", 0},
      {"host]:43", -1, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WhoisServer server{"unchanged", 7};
    EXPECT_EQ(ParseWhoisServer(c.text, &server), c.nExpected);
    if (c.nExpected == 0) {
      EXPECT_EQ(server.host, c.host);
      EXPECT_EQ(server.port, c.port);
    } else {
      EXPECT_EQ(server.host, "unchanged");
      EXPECT_EQ(server.port, 7);
    }
  }
  EXPECT_EQ(ParseWhoisServer("host", nullptr), -1);
}

}  // namespace
