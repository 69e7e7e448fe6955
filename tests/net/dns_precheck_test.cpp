// The DNS pre-check through c-ares against the loopback DNS server: the reply rule, the turn
// of servers, TCP after a truncated reply, DNS found not working, the bound on waiting names.

#include "net/dns_precheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "net/dns_pace.h"
#include "net/dns_zone_servers.h"
#include "tests/support/dns_server.h"

namespace {

using lirabo::test::CLoopbackDnsServer;
using lirabo::test::DnsAnswer;

class CRecorder : public CDnsListener {
 public:
  void OnDnsResult(const CDnsResult& result) override { m_results[result.m_nTag] = result; }
  void OnDnsNotWorking() override { ++m_nNotWorking; }

  std::map<std::uint64_t, CDnsResult> m_results;
  int m_nNotWorking = 0;
};

DnsServer ServerOf(const CLoopbackDnsServer& server) { return {server.Host(), server.Port()}; }

// Drives the pre-check until `n` results are in; false after a long guard (a hanging test,
// not a measure: the wait ends on the results).
bool DriveUntil(CDnsPrecheck& dns, const CRecorder& recorder, std::size_t n) {
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (recorder.m_results.size() < n) {
    if (dns.Process(100) != 0 || std::chrono::steady_clock::now() > guard) return false;
  }
  return true;
}

TEST(DnsPrecheck, OnlyAReferralOfTheNameAskedIsRegistered) {
  struct {
    const char* pName;
    DnsAnswer answer;
    Verdict nVerdict;
    bool bReplied;    // a reply reached the rule (the library drops wrong IDs and questions)
    DnsReply nReply;  // how it was read, when it was
    int nQueries;
    int nTcpQueries;
  } cases[] = {
      {"referral.com", DnsAnswer::kReferral, Verdict::kRegistered, true, DnsReply::kReferral, 1, 0},
      {"nxdomain.com", DnsAnswer::kNameError, Verdict::kNoVerdict, true, DnsReply::kNameError, 1,
       0},
      {"servfail.com", DnsAnswer::kServerFailure, Verdict::kNoVerdict, true,
       DnsReply::kServerFailure, 1, 0},
      {"refused.com", DnsAnswer::kRefused, Verdict::kNoVerdict, true, DnsReply::kRefused, 1, 0},
      {"owner.com", DnsAnswer::kOtherOwner, Verdict::kNoVerdict, true, DnsReply::kOtherOwner, 1, 0},
      {"cache.com", DnsAnswer::kAnswerNs, Verdict::kNoVerdict, true, DnsReply::kAnswer, 1, 0},
      {"aa.com", DnsAnswer::kAuthoritative, Verdict::kNoVerdict, true, DnsReply::kAuthoritative, 1,
       0},
      {"cut.com", DnsAnswer::kMalformed, Verdict::kNoVerdict, true, DnsReply::kMalformed, 1, 0},
      {"tc.com", DnsAnswer::kTruncated, Verdict::kRegistered, true, DnsReply::kReferral, 2, 1},
      {"drop.com", DnsAnswer::kDrop, Verdict::kNoVerdict, false, DnsReply::kMalformed, 3, 0},
      {"id.com", DnsAnswer::kWrongId, Verdict::kNoVerdict, false, DnsReply::kMalformed, 3, 0},
      {"question.com", DnsAnswer::kWrongQuestion, Verdict::kNoVerdict, false, DnsReply::kMalformed,
       3, 0},
  };
  CLoopbackDnsServer server;
  ASSERT_TRUE(server.IsRunning());
  CRecorder recorder;
  CDnsPrecheck dns(CDnsSettings{}, &recorder);
  const int nZone = dns.AddZone({ServerOf(server)});
  ASSERT_EQ(nZone, 0);
  std::uint64_t nTag = 0;
  for (const auto& c : cases) {
    server.SetAnswer(c.pName, c.answer);
    ASSERT_TRUE(dns.Submit(c.pName, nZone, nTag++));
  }
  ASSERT_TRUE(DriveUntil(dns, recorder, std::size(cases)));
  nTag = 0;
  for (const auto& c : cases) {
    const CDnsResult& result = recorder.m_results.at(nTag++);
    EXPECT_EQ(result.m_nVerdict, c.nVerdict) << c.pName;
    EXPECT_EQ(result.m_bReplied, c.bReplied) << c.pName;
    if (c.bReplied) {
      EXPECT_EQ(result.m_nReply, c.nReply) << c.pName << ": " << DnsReplyText(result.m_nReply);
    }
    EXPECT_EQ(result.m_nQueries, c.nQueries) << c.pName;
    EXPECT_EQ(result.m_server.port, server.Port()) << c.pName;
    EXPECT_GE(result.m_end, result.m_firstQuery) << c.pName;
  }
  std::map<std::string, int> tcpQueries;
  for (const auto& query : server.Queries()) {
    EXPECT_FALSE(query.m_bRecursion) << query.m_strName;  // RD never set
    EXPECT_EQ(query.m_nType, 2) << query.m_strName;       // NS
    if (query.m_bTcp) ++tcpQueries[query.m_strName];
  }
  for (const auto& c : cases) EXPECT_EQ(tcpQueries[c.pName], c.nTcpQueries) << c.pName;
  EXPECT_EQ(recorder.m_nNotWorking, 0);
  EXPECT_TRUE(dns.Working());
  EXPECT_EQ(dns.Waiting(), 0u);
}

TEST(DnsPrecheck, ASilentServerPassesTheNameToTheNextAtMostThreeServersAName) {
  struct {
    std::vector<DnsAnswer> answers;  // of the zone's servers, in turn
    Verdict nVerdict;
    int nQueries;
    int nGiver;  // the server of the last query
  } cases[] = {
      {{DnsAnswer::kReferral, DnsAnswer::kReferral}, Verdict::kRegistered, 1, 0},
      {{DnsAnswer::kDrop, DnsAnswer::kReferral}, Verdict::kRegistered, 2, 1},
      {{DnsAnswer::kDrop, DnsAnswer::kDrop, DnsAnswer::kReferral}, Verdict::kRegistered, 3, 2},
      {{DnsAnswer::kDrop, DnsAnswer::kDrop, DnsAnswer::kDrop, DnsAnswer::kReferral},
       Verdict::kNoVerdict,
       3,
       2},
      {{DnsAnswer::kDrop}, Verdict::kNoVerdict, 3, 0},  // one server: asked again, three times
      {{DnsAnswer::kNameError, DnsAnswer::kReferral},
       Verdict::kNoVerdict,
       1,
       0},  // a reply ends it
  };
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<CLoopbackDnsServer>> servers;
    std::vector<DnsServer> zone;
    for (DnsAnswer answer : c.answers) {
      servers.push_back(std::make_unique<CLoopbackDnsServer>(answer));
      ASSERT_TRUE(servers.back()->IsRunning());
      zone.push_back(ServerOf(*servers.back()));
    }
    // One reply of another zone first, so that the silent servers do not make DNS count as
    // not working.
    CLoopbackDnsServer other(DnsAnswer::kNameError);
    CRecorder recorder;
    CDnsPrecheck dns(CDnsSettings{}, &recorder);
    const int nOther = dns.AddZone({ServerOf(other)});
    const int nZone = dns.AddZone(zone);
    ASSERT_TRUE(dns.Submit("first.net", nOther, 1));
    ASSERT_TRUE(DriveUntil(dns, recorder, 1));
    ASSERT_TRUE(dns.Submit("name.com", nZone, 2));
    ASSERT_TRUE(DriveUntil(dns, recorder, 2));
    const CDnsResult& result = recorder.m_results.at(2);
    EXPECT_EQ(result.m_nVerdict, c.nVerdict) << c.answers.size() << " servers";
    EXPECT_EQ(result.m_nQueries, c.nQueries) << c.answers.size() << " servers";
    EXPECT_EQ(result.m_server.port, zone[static_cast<std::size_t>(c.nGiver)].port);
    int nAsked = 0;
    for (const auto& pServer : servers) nAsked += pServer->QueryCount();
    EXPECT_EQ(nAsked, c.nQueries);
  }
}

TEST(DnsPrecheck, RepliesHeldBackByTheServersLatencyAreReadAsSent) {
  // Replies that wait in the server while others arrive (a server 30 ms away) keep their bytes.
  CLoopbackDnsServer server(DnsAnswer::kReferral);
  server.SetLatencyMs(30);
  server.SetAnswer("n3.com", DnsAnswer::kNameError);
  CRecorder recorder;
  CDnsPrecheck dns(CDnsSettings{}, &recorder);
  const int nZone = dns.AddZone({ServerOf(server)});
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(dns.Submit("n" + std::to_string(i) + ".com", nZone, i));
  ASSERT_TRUE(DriveUntil(dns, recorder, 50));
  for (const auto& [nTag, result] : recorder.m_results) {
    EXPECT_EQ(result.m_nVerdict, nTag == 3 ? Verdict::kNoVerdict : Verdict::kRegistered) << nTag;
    EXPECT_EQ(result.m_nQueries, 1) << nTag;
  }
}

TEST(DnsPrecheck, NamesGoRoundTheZonesServers) {
  CLoopbackDnsServer a(DnsAnswer::kReferral), b(DnsAnswer::kReferral), c(DnsAnswer::kReferral);
  CRecorder recorder;
  CDnsPrecheck dns(CDnsSettings{}, &recorder);
  const int nZone = dns.AddZone({ServerOf(a), ServerOf(b), ServerOf(c)});
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(dns.Submit("n" + std::to_string(i) + ".com", nZone, i));
  ASSERT_TRUE(DriveUntil(dns, recorder, 30));
  EXPECT_EQ(a.QueryCount(), 10);
  EXPECT_EQ(b.QueryCount(), 10);
  EXPECT_EQ(c.QueryCount(), 10);
}

TEST(DnsPrecheck, NoReplyAtAllTurnsItOffOnceAndEndsEveryName) {
  struct {
    const char* pWhat;
    int nNames;
    CDnsSettings settings;
  } cases[] = {
      // 20 queries timed out, none answered.
      {"twenty queries", 60, {}},
      // No reply within the time allowed, though no query has timed out yet.
      {"the time", 5, {60000, 3, 1000, 20, 300, 4096}},
  };
  for (const auto& c : cases) {
    CLoopbackDnsServer server(DnsAnswer::kDrop);
    CRecorder recorder;
    CDnsPrecheck dns(c.settings, &recorder);
    const int nZone = dns.AddZone({ServerOf(server)});
    for (int i = 0; i < c.nNames; ++i)
      ASSERT_TRUE(dns.Submit("d" + std::to_string(i) + ".com", nZone, i));
    ASSERT_TRUE(DriveUntil(dns, recorder, static_cast<std::size_t>(c.nNames))) << c.pWhat;
    EXPECT_EQ(recorder.m_nNotWorking, 1) << c.pWhat;
    EXPECT_FALSE(dns.Working()) << c.pWhat;
    for (const auto& [nTag, result] : recorder.m_results) {
      EXPECT_EQ(result.m_nVerdict, Verdict::kNoVerdict) << c.pWhat << " " << nTag;
    }
    // Names whose first query had not timed out yet are not sent again.
    EXPECT_LE(server.QueryCount(), c.nNames + 20) << c.pWhat;
    EXPECT_FALSE(dns.Submit("late.com", nZone, 999)) << c.pWhat;
    EXPECT_EQ(dns.Waiting(), 0u) << c.pWhat;
  }
}

TEST(DnsPrecheck, AReplyOfAnyKindKeepsItOn) {
  // REFUSED is a reply: the server is there, only this name got no verdict.
  CLoopbackDnsServer server(DnsAnswer::kDrop);
  server.SetAnswer("refused.com", DnsAnswer::kRefused);
  CRecorder recorder;
  CDnsSettings settings;
  settings.m_nTimeoutMs = 100;
  CDnsPrecheck dns(settings, &recorder);
  const int nZone = dns.AddZone({ServerOf(server)});
  ASSERT_TRUE(dns.Submit("refused.com", nZone, 0));
  ASSERT_TRUE(DriveUntil(dns, recorder, 1));
  for (int i = 1; i <= 30; ++i) ASSERT_TRUE(dns.Submit("d" + std::to_string(i) + ".com", nZone, i));
  ASSERT_TRUE(DriveUntil(dns, recorder, 31));
  EXPECT_EQ(recorder.m_nNotWorking, 0);
  EXPECT_TRUE(dns.Working());
  EXPECT_EQ(server.QueryCount(), 1 + 30 * 3);
}

TEST(DnsPrecheck, NamesWaitingAreBoundedAndRoomComesBackAsTheyEnd) {
  CLoopbackDnsServer server(DnsAnswer::kReferral);
  CRecorder recorder;
  CDnsSettings settings;
  settings.m_nMaxWaiting = 3;
  CDnsPrecheck dns(settings, &recorder);
  const int nZone = dns.AddZone({ServerOf(server)});
  EXPECT_TRUE(dns.Submit("a.com", nZone, 1));
  EXPECT_TRUE(dns.Submit("b.com", nZone, 2));
  EXPECT_TRUE(dns.Submit("c.com", nZone, 3));
  EXPECT_FALSE(dns.Submit("d.com", nZone, 4));
  EXPECT_FALSE(dns.Submit("e.com", 7, 5));  // no such zone
  EXPECT_EQ(dns.Waiting(), 3u);
  ASSERT_TRUE(DriveUntil(dns, recorder, 3));
  EXPECT_EQ(dns.Waiting(), 0u);
  EXPECT_TRUE(dns.Submit("d.com", nZone, 4));
  ASSERT_TRUE(DriveUntil(dns, recorder, 4));
  EXPECT_EQ(recorder.m_results.at(4).m_nVerdict, Verdict::kRegistered);
}

TEST(DnsPrecheck, CancelEndsEveryWaitingNameWithoutAVerdict) {
  CLoopbackDnsServer server(DnsAnswer::kDrop);
  CRecorder recorder;
  CDnsPrecheck dns(CDnsSettings{}, &recorder);
  const int nZone = dns.AddZone({ServerOf(server)});
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(dns.Submit("c" + std::to_string(i) + ".com", nZone, i));
  ASSERT_EQ(dns.Process(0), 0);
  ASSERT_TRUE(server.WaitForQueries(5));
  dns.Cancel();
  ASSERT_EQ(recorder.m_results.size(), 5u);
  for (const auto& [nTag, result] : recorder.m_results) {
    EXPECT_EQ(result.m_nVerdict, Verdict::kNoVerdict) << nTag;
    EXPECT_EQ(result.m_nQueries, 1) << nTag;
  }
  EXPECT_EQ(recorder.m_nNotWorking, 0);
  EXPECT_EQ(dns.Waiting(), 0u);
}

TEST(DnsPrecheck, AnUnusableZoneIsRefused) {
  CRecorder recorder;
  CDnsPrecheck dns(CDnsSettings{}, &recorder);
  EXPECT_EQ(dns.AddZone({}), -1);
  EXPECT_EQ(dns.AddZone({{"not an address", kDnsPort}}), -1);
}

TEST(DnsZoneServers, TheResolversNameServersOfEachZoneThenTheirAddresses) {
  // The loopback server plays the resolver: a cache's answer for each zone's NS set, then the
  // address of each name server. A zone the resolver does not know gets no servers.
  CLoopbackDnsServer resolver(DnsAnswer::kAnswerNs);
  resolver.SetAnswer("cc", DnsAnswer::kNameError);
  const DnsServer where = ServerOf(resolver);
  const auto servers = LookUpZoneServers({"com", "cn", "cc"}, 3000, &where);
  ASSERT_EQ(servers.size(), 3u);
  for (std::size_t i : {0u, 1u}) {
    ASSERT_EQ(servers[i].size(), 2u) << i;  // ns1.ZONE and ns2.ZONE
    for (const DnsServer& server : servers[i]) {
      EXPECT_EQ(server.host, "127.0.0.1");
      EXPECT_EQ(server.port, kDnsPort);
    }
  }
  EXPECT_TRUE(servers[2].empty());
  std::multiset<std::pair<std::string, int>> asked;
  for (const auto& query : resolver.Queries()) {
    EXPECT_TRUE(query.m_bRecursion) << query.m_strName;  // a resolver is asked to recurse
    asked.insert({query.m_strName, query.m_nType});
  }
  for (const char* pZone : {"com", "cn"}) {
    EXPECT_EQ(asked.count({pZone, 2}), 1u) << pZone;
    EXPECT_EQ(asked.count({std::string("ns1.") + pZone, 1}), 1u) << pZone;
    EXPECT_EQ(asked.count({std::string("ns2.") + pZone, 1}), 1u) << pZone;
  }
}

// The pacing gate on time points that the test sets: nothing here sleeps.
TEST(DnsPace, LetsTheCeilingThroughAndCutsAfterShedsInARow) {
  using namespace std::chrono_literals;
  const CDnsPace::TimePoint t0{};
  CDnsPace pace(1000, t0);
  int nAtOnce = 0;
  while (pace.NextSlot(t0) <= t0) {
    pace.Take(t0);
    ++nAtOnce;
  }
  EXPECT_EQ(nAtOnce, 10);  // a hundredth of a second of queries
  EXPECT_EQ(pace.NextSlot(t0), t0 + 1ms);
  // Over a second at most the ceiling (and the burst) go.
  int nSent = 0;
  for (auto t = t0; t < t0 + 1s; t += 100us) {
    while (pace.NextSlot(t) <= t) {
      pace.Take(t);
      ++nSent;
    }
  }
  EXPECT_GE(nSent, 990);
  EXPECT_LE(nSent, 1000);
  pace.OnShed(t0 + 1s);
  pace.OnShed(t0 + 1s);
  EXPECT_DOUBLE_EQ(pace.Rate(), 1000);  // two in a row: no cut yet
  pace.OnGoodReply();
  pace.OnShed(t0 + 1s);
  pace.OnShed(t0 + 1s);
  EXPECT_DOUBLE_EQ(pace.Rate(), 1000);  // a good reply between: the row starts again
  pace.OnShed(t0 + 1s);
  EXPECT_DOUBLE_EQ(pace.Rate(), 700);
  for (int i = 0; i < 3; ++i) pace.OnShed(t0 + 1500ms);
  EXPECT_DOUBLE_EQ(pace.Rate(), 700);  // one cut a second at most
  for (int i = 0; i < 3; ++i) pace.OnShed(t0 + 2s);
  EXPECT_DOUBLE_EQ(pace.Rate(), 490);
  for (int n = 0; n < 200; ++n) {
    for (int i = 0; i < 3; ++i) pace.OnShed(t0 + 3s + n * 1s);
  }
  EXPECT_DOUBLE_EQ(pace.Rate(), CDnsPace::kFloorPerSecond);
  for (int i = 0; i < 100000 && pace.Rate() < 1000; ++i) pace.OnGoodReply();
  EXPECT_DOUBLE_EQ(pace.Rate(), 1000);  // good replies raise it back, never above the ceiling
}

}  // namespace
