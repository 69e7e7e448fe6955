// The RDAP check through the real client against the loopback RDAP server: verdicts, the
// base's probe, Retry-After holds, keep-alive, stop, time-out and TLS.

#include "net/rdap_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "net/name_check.h"
#include "net/server_pacing.h"
#include "tests/net/net_test_util.h"
#include "tests/support/rdap_server.h"
#include "tests/support/test_files.h"

namespace {

using lirabo::test::CFakeClock;
using lirabo::test::CLoopbackRdapServer;
using lirabo::test::CRdapScript;
using lirabo::test::CRdapServerOptions;
using lirabo::test::CTempFolder;
using lirabo::test::RdapReplyKind;

constexpr char kProbe[] = "VERISIGN.COM";

RdapBase BaseOf(const std::string& url, bool bExplicit = true) {
  RdapBase base;
  EXPECT_EQ(MakeRdapBase(url, kProbe, bExplicit, &base), 0) << url;
  return base;
}

// The services of a name asked of `base` alone; its WHOIS server is never asked.
CNameServices RdapOnly(const RdapBase& base) {
  CNameServices services;
  services.m_whois = WhoisServer{"127.0.0.1", 9};
  services.m_bRdap = true;
  services.m_rdap = base;
  services.m_nProtocol = CheckProtocol::kRdap;
  return services;
}

class RdapClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.IsRunning());
    m_server.SetScript(kProbe, CRdapScript{RdapReplyKind::kFound});
    ASSERT_TRUE(m_client.IsReady());
  }
  RdapOutcome Ask(const std::string& name) {
    return m_client.Check(BaseOf(m_server.BaseUrl()), name, nullptr).m_nOutcome;
  }

  CLoopbackRdapServer m_server;
  CFakeClock m_clock;  // holds are waited out on it: no test here sleeps for one
  CRdapClient m_client{CRdapOptions{}, &m_clock};
};

TEST_F(RdapClientTest, EachReplyGivesItsOutcome) {
  struct {
    const char* pName;
    CRdapScript script;
    RdapOutcome nExpected;
    long nRetryAfter;
  } cases[] = {
      {"FREE.COM", {RdapReplyKind::kNotFound}, RdapOutcome::kAvailable, 0},
      {"TAKEN.COM", {RdapReplyKind::kFound}, RdapOutcome::kRegistered, 0},
      {"taken2.com", {RdapReplyKind::kFound}, RdapOutcome::kRegistered, 0},
      {"BUSY.COM", {RdapReplyKind::kTooManyRequests, "7"}, RdapOutcome::kThrottled, 7},
      {"BUSY2.COM", {RdapReplyKind::kTooManyRequests}, RdapOutcome::kThrottled, 0},
      {"DOWN.COM", {RdapReplyKind::kUnavailable}, RdapOutcome::kServerError, 0},
      {"DOWN2.COM", {RdapReplyKind::kUnavailable, "3"}, RdapOutcome::kServerError, 3},
      {"FORBIDDEN.COM", {RdapReplyKind::kForbiddenPage}, RdapOutcome::kNotUnderstood, 0},
      {"LIMITED.COM", {RdapReplyKind::kForbiddenRateLimit}, RdapOutcome::kThrottled, 0},
      {"OTHER.COM", {RdapReplyKind::kFoundOtherName}, RdapOutcome::kNotUnderstood, 0},
      {"PAGE.COM", {RdapReplyKind::kFoundNotJson}, RdapOutcome::kNotUnderstood, 0},
      {"NOPAGE.COM", {RdapReplyKind::kNotFoundPage}, RdapOutcome::kNotUnderstood, 0},
      // Redirects go only to https: a plain http Location is not followed.
      {"MOVED.COM",
       {RdapReplyKind::kRedirect, "", m_server.BaseUrl() + "domain/FREE.COM"},
       RdapOutcome::kNotUnderstood,
       0},
  };
  for (const auto& c : cases) m_server.SetScript(c.pName, c.script);
  const RdapBase base = BaseOf(m_server.BaseUrl());
  for (const auto& c : cases) {
    m_clock.AdvanceTo(m_client.HeldUntil(base));  // as a check's caller waits a hold out
    const CRdapAnswer answer = m_client.Check(base, c.pName, nullptr);
    EXPECT_EQ(answer.m_nOutcome, c.nExpected)
        << c.pName << ": " << RdapOutcomeName(answer.m_nOutcome);
    EXPECT_EQ(answer.m_retryAfter.count(), c.nRetryAfter) << c.pName;
    EXPECT_EQ(m_server.RequestsFor(c.pName), 1) << c.pName;
  }
  EXPECT_EQ(m_server.RequestsFor(kProbe), 1);  // the base was probed once, before all of them
}

TEST_F(RdapClientTest, AskedPathAndHeaders) {
  // The name goes into the path as it is; the probe came first.
  EXPECT_EQ(Ask("xn--fiq228c.com"), RdapOutcome::kAvailable);
  const auto exchanges = m_server.Exchanges();
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(exchanges[0].m_strName, kProbe);
  EXPECT_EQ(exchanges[1].m_strName, "XN--FIQ228C.COM");
}

TEST(RdapBaseProbe, ABaseThatDoesNotGiveItsOwnNameMakesNoNameAvailable) {
  // Every reply the probe might get instead of the probe name's domain object.
  const RdapReplyKind kinds[] = {RdapReplyKind::kNotFound, RdapReplyKind::kNotFoundPage,
                                 RdapReplyKind::kFoundOtherName, RdapReplyKind::kFoundNotJson,
                                 RdapReplyKind::kForbiddenPage};
  for (RdapReplyKind nKind : kinds) {
    CLoopbackRdapServer server;
    server.SetDefault(CRdapScript{RdapReplyKind::kNotFound});  // "not found" to every name
    server.SetScript(kProbe, CRdapScript{nKind});
    CFakeClock clock;
    CRdapClient client(CRdapOptions{}, &clock);
    const RdapBase base = BaseOf(server.BaseUrl());
    for (const char* pName : {"FREE1.COM", "FREE2.COM", "FREE3.COM"}) {
      EXPECT_EQ(client.Check(base, pName, nullptr).m_nOutcome, RdapOutcome::kBaseRefused)
          << static_cast<int>(nKind);
    }
    EXPECT_EQ(client.BaseState(base), RdapBaseState::kRefused);
    EXPECT_EQ(server.Requests(), 1) << "only the probe is sent to a refused base";
    // After a while the base is probed again; now it gives its name.
    server.SetScript(kProbe, CRdapScript{RdapReplyKind::kFound});
    clock.Advance(std::chrono::milliseconds(CRdapClient::kReprobeAfterMs));
    EXPECT_EQ(client.Check(base, "FREE1.COM", nullptr).m_nOutcome, RdapOutcome::kAvailable);
    EXPECT_EQ(client.BaseState(base), RdapBaseState::kBelieved);
  }
}

TEST(RdapBaseProbe, ABaseOfTheBootstrapFileIsAskedBeforeItsProbeIsBelievedAndItsNotFoundsWait) {
  // NIC.TEST is not found at first: the probe is not believed.
  CLoopbackRdapServer server;
  server.SetDefault(CRdapScript{RdapReplyKind::kNotFound});
  server.SetScript("TAKEN.TEST", CRdapScript{RdapReplyKind::kFound});
  CFakeClock clock;
  CRdapClient client(CRdapOptions{}, &clock);
  RdapBase found;
  ASSERT_EQ(MakeRdapBase(server.BaseUrl(), "NIC.TEST", true, &found), 0);
  found.m_bFound = true;
  struct {
    const char* pName;
    RdapOutcome nExpected;
  } const cases[] = {
      {"TAKEN.TEST", RdapOutcome::kRegistered},  // a domain object of the name asked counts
      {"FREE.TEST", RdapOutcome::kNotUnderstood},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client.Check(found, c.pName, nullptr).m_nOutcome, c.nExpected) << c.pName;
  }
  EXPECT_EQ(client.BaseState(found), RdapBaseState::kRefused);
  // Once its probe gives the probe name's domain object, its 404s are "not found".
  server.SetScript("NIC.TEST", CRdapScript{RdapReplyKind::kFound});
  clock.Advance(std::chrono::milliseconds(CRdapClient::kReprobeAfterMs));
  EXPECT_EQ(client.Check(found, "FREE.TEST", nullptr).m_nOutcome, RdapOutcome::kAvailable);
  // A base of the table (or the user's) is not asked at all until it is believed.
  CLoopbackRdapServer other;
  other.SetDefault(CRdapScript{RdapReplyKind::kNotFound});
  other.SetScript("TAKEN.TEST", CRdapScript{RdapReplyKind::kFound});
  RdapBase table;
  ASSERT_EQ(MakeRdapBase(other.BaseUrl(), "NIC.TEST", true, &table), 0);
  EXPECT_EQ(client.Check(table, "TAKEN.TEST", nullptr).m_nOutcome, RdapOutcome::kBaseRefused);
  EXPECT_EQ(other.RequestsFor("TAKEN.TEST"), 0);
}

TEST(RdapBaseProbe, AnEmptyUntypedNotFoundCountsOnlyWhenANameNoRegistryHasGetsTheSame) {
  // FREE1.COM and FREE2.COM get an empty 404 with no Content-Type; every other name (the
  // second probe's random label among them) gets the default script.
  const CRdapScript bare = CRdapScript::Raw(404, "", "");
  struct {
    const char* pWhat;
    CRdapScript unknownName;
    RdapOutcome nFirst;
    RdapOutcome nSecond;
    int nSecondProbes;  // requests of a random label
  } cases[] = {
      {"the same empty 404", bare, RdapOutcome::kAvailable, RdapOutcome::kAvailable, 1},
      {"an RDAP 404 error object", CRdapScript{RdapReplyKind::kNotFound},
       RdapOutcome::kNotUnderstood, RdapOutcome::kNotUnderstood, 1},
      {"a web page", CRdapScript{RdapReplyKind::kNotFoundPage}, RdapOutcome::kNotUnderstood,
       RdapOutcome::kNotUnderstood, 1},
      {"the empty 404 typed RDAP", CRdapScript::Raw(404, "application/rdap+json", ""),
       RdapOutcome::kNotUnderstood, RdapOutcome::kNotUnderstood, 1},
      // No answer about the base: the name has no verdict, and the next such 404 asks again.
      {"a 503", CRdapScript{RdapReplyKind::kUnavailable}, RdapOutcome::kServerError,
       RdapOutcome::kServerError, 2},
  };
  for (const auto& c : cases) {
    CLoopbackRdapServer server;
    server.SetDefault(c.unknownName);
    server.SetScript(kProbe, CRdapScript{RdapReplyKind::kFound});
    server.SetScript("FREE1.COM", bare);
    server.SetScript("FREE2.COM", bare);
    CFakeClock clock;
    CRdapClient client(CRdapOptions{}, &clock);
    const RdapBase base = BaseOf(server.BaseUrl());
    const CRdapAnswer first = client.Check(base, "FREE1.COM", nullptr);
    EXPECT_EQ(first.m_nOutcome, c.nFirst) << c.pWhat << ": " << RdapOutcomeName(first.m_nOutcome);
    EXPECT_EQ(first.m_nProbes, 2) << c.pWhat;  // the base's probe and the second probe
    const CRdapAnswer second = client.Check(base, "FREE2.COM", nullptr);
    EXPECT_EQ(second.m_nOutcome, c.nSecond) << c.pWhat;
    int nLabels = 0;
    for (const auto& exchange : server.Exchanges()) {
      const std::string& name = exchange.m_strName;
      if (name == kProbe || name == "FREE1.COM" || name == "FREE2.COM") continue;
      ++nLabels;
      EXPECT_EQ(name.size(), 40u + 4u) << name;
      EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 40u) << name;
      EXPECT_EQ(name.substr(40), ".COM") << name;
    }
    EXPECT_EQ(nLabels, c.nSecondProbes) << c.pWhat;
    EXPECT_EQ(server.RequestsFor(kProbe), 1) << c.pWhat;
  }
}

TEST(RdapBaseProbe, AProbeWithoutAnAnswerIsMadeAgainAtTheNextCheck) {
  CLoopbackRdapServer server;
  server.SetScript(kProbe, CRdapScript{RdapReplyKind::kUnavailable});
  CFakeClock clock;
  CRdapClient client(CRdapOptions{}, &clock);
  const RdapBase base = BaseOf(server.BaseUrl());
  EXPECT_EQ(client.Check(base, "FREE.COM", nullptr).m_nOutcome, RdapOutcome::kServerError);
  EXPECT_EQ(client.BaseState(base), RdapBaseState::kUnknown);
  server.SetScript(kProbe, CRdapScript{RdapReplyKind::kFound});
  EXPECT_EQ(client.Check(base, "FREE.COM", nullptr).m_nOutcome, RdapOutcome::kAvailable);
  EXPECT_EQ(server.RequestsFor(kProbe), 2);
  EXPECT_EQ(server.RequestsFor("FREE.COM"), 1);
}

TEST_F(RdapClientTest, OneProbeForManyChecksAtOnce) {
  const int kThreads = 16;
  std::vector<std::thread> threads;
  std::atomic<int> nAvailable{0};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      if (Ask("N" + std::to_string(i) + ".COM") == RdapOutcome::kAvailable) ++nAvailable;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(nAvailable.load(), kThreads);
  EXPECT_EQ(m_server.RequestsFor(kProbe), 1);
}

TEST_F(RdapClientTest, RetryAfterHoldsTheWholeServer) {
  m_server.SetScript("BUSY.COM", CRdapScript{RdapReplyKind::kTooManyRequests, "2"});
  const RdapBase base = BaseOf(m_server.BaseUrl());
  EXPECT_EQ(m_client.Check(base, "BUSY.COM", nullptr).m_nOutcome, RdapOutcome::kThrottled);
  const auto held = m_client.HeldUntil(base);
  EXPECT_EQ(held, m_clock.Now() + std::chrono::seconds(2));
  // Another name, and another base on the same server (not probed yet): nothing is sent to
  // the server until the hold has passed. The check comes back held, and its caller waits.
  const RdapBase other = BaseOf(m_server.BaseUrl() + "net/");
  const int nBefore = m_server.Requests();
  for (const RdapBase* pBase : {&base, &other}) {
    EXPECT_EQ(m_client.Check(*pBase, "FREE.COM", nullptr).m_nOutcome, RdapOutcome::kHeld);
    EXPECT_EQ(m_client.HeldUntil(*pBase), held);
    EXPECT_EQ(m_client.ReadyAt(*pBase), held);
  }
  m_clock.AdvanceTo(held - std::chrono::milliseconds(1));
  EXPECT_EQ(m_client.Check(other, "FREE.COM", nullptr).m_nOutcome, RdapOutcome::kHeld);
  EXPECT_EQ(m_server.Requests(), nBefore);
  EXPECT_EQ(m_client.BaseState(other), RdapBaseState::kUnknown);  // a held probe is no answer
  m_clock.AdvanceTo(held);
  EXPECT_EQ(m_client.Check(base, "FREE.COM", nullptr).m_nOutcome, RdapOutcome::kAvailable);
  EXPECT_EQ(m_server.Requests(), nBefore + 1);
  m_client.Check(other, "FREE.COM", nullptr);  // its probe goes out (the server has no such path)
  EXPECT_EQ(m_server.Requests(), nBefore + 2);
  EXPECT_TRUE(m_clock.Sleeps().empty());  // the client itself never waits a hold out
}

TEST_F(RdapClientTest, ANameCheckWaitsAHoldOutBeforeItsGate) {
  // The server holds requests for 2 s; the gate lets one through a second. The name's place at
  // the gate is given when the hold has passed, not before it (where the requests held would
  // all go out together at its end): the next place is a second after the hold.
  m_server.SetScript("BUSY.COM", CRdapScript{RdapReplyKind::kTooManyRequests, "2"});
  const RdapBase base = BaseOf(m_server.BaseUrl());
  ASSERT_EQ(m_client.Check(base, "BUSY.COM", nullptr).m_nOutcome, RdapOutcome::kThrottled);
  const auto held = m_client.HeldUntil(base);
  CServerPacing pacing;
  pacing.SeedRate(ServiceId(base), 1.0);
  CCheckControl control;
  control.m_pClock = &m_clock;
  control.m_pPacing = &pacing;
  const CNameServices services = RdapOnly(base);
  VerdictSource nSource = VerdictSource::kWhois;
  EXPECT_EQ(CheckNameOver(u"FREE.COM", services, &m_client, control, &nSource, nullptr),
            Verdict::kAvailable);
  EXPECT_EQ(nSource, VerdictSource::kRdap);
  ASSERT_FALSE(m_clock.Sleeps().empty());
  EXPECT_EQ(m_clock.Sleeps().front(), std::chrono::seconds(2));
  EXPECT_EQ(pacing.For(ServiceId(base), m_clock).NextRoom(m_clock.Now()),
            held + std::chrono::seconds(1));
  EXPECT_EQ(m_server.RequestsFor("FREE.COM"), 1);
}

TEST_F(RdapClientTest, AnRdapThrottleTeachesTheGateTheLimitAtOnce) {
  // One attempt, from wide open: the base's probe is answered, then the name gets a 429. The
  // server's own word is enough to pace the gate (a lone WHOIS throttle text would leave it
  // open), at the answers it allowed: the probe's, which the gate counts as the server does.
  m_server.SetScript("BUSY.COM", CRdapScript{RdapReplyKind::kTooManyRequests, "2"});
  const RdapBase base = BaseOf(m_server.BaseUrl());
  CServerPacing pacing;
  CCheckControl control;
  control.m_pClock = &m_clock;
  control.m_pPacing = &pacing;
  const CNameServices services = RdapOnly(base);
  CNameTries tries;
  CNameCheck check(u"BUSY.COM", services, &m_client, control, &tries);
  CServerPace& pace = pacing.For(ServiceId(base), m_clock);
  CCheckClock::TimePoint start;
  ASSERT_TRUE(pace.Pass(m_clock, nullptr, &start));
  Verdict nVerdict = Verdict::kNoVerdict;
  EXPECT_EQ(check.Attempt(true, start, &nVerdict), AttemptStep::kNoVerdict);
  EXPECT_EQ(m_server.Requests(), 2);  // the probe and the name
  EXPECT_TRUE(pace.PacedForThrottles(nullptr));
  EXPECT_DOUBLE_EQ(pace.Limit(), 1.0);
  EXPECT_EQ(pacing.States().StateOf(ServiceId(base)), ServerState::kThrottling);
  // An attempt let through its gate before the hold began is not sent: not counted, and the
  // name is asked again when the hold ends, no back-off on top.
  check.RetryAt();
  EXPECT_EQ(check.Attempt(true, m_clock.Now(), &nVerdict), AttemptStep::kNoVerdict);
  EXPECT_EQ(m_server.Requests(), 2);
  EXPECT_EQ(tries.m_nAttempts, 1);
  EXPECT_EQ(check.RetryAt(), m_client.HeldUntil(base));
}

TEST_F(RdapClientTest, RetryAfterAsAnHttpDate) {
  // A date 30 s ahead of the real clock: held for about that long.
  char date[64];
  const std::time_t when = std::time(nullptr) + 30;
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &when);
#else
  gmtime_r(&when, &parts);
#endif
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  m_server.SetScript("BUSY.COM", CRdapScript{RdapReplyKind::kTooManyRequests, date});
  const CRdapAnswer answer = m_client.Check(BaseOf(m_server.BaseUrl()), "BUSY.COM", nullptr);
  EXPECT_EQ(answer.m_nOutcome, RdapOutcome::kThrottled);
  EXPECT_GE(answer.m_retryAfter.count(), 27);
  EXPECT_LE(answer.m_retryAfter.count(), 30);
}

TEST_F(RdapClientTest, ConnectionsAreKeptAliveAndReused) {
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(Ask("FREE" + std::to_string(i) + ".COM"), RdapOutcome::kAvailable);
  }
  EXPECT_EQ(m_server.Requests(), 51);
  EXPECT_EQ(m_server.Connections(), 1);
  EXPECT_EQ(m_client.ConnectionsMade(), 1);
}

TEST_F(RdapClientTest, ManyThreadsShareTheConnectionsOfOneMultiHandle) {
  const int kThreads = 12;
  const int kEach = 40;
  m_server.SetDefault(CRdapScript{RdapReplyKind::kFound});
  std::vector<std::thread> threads;
  std::atomic<int> nWrong{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string name = "T" + std::to_string(t) + "N" + std::to_string(i) + ".NET";
        if (Ask(name) != RdapOutcome::kRegistered) ++nWrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(nWrong.load(), 0);
  EXPECT_EQ(m_server.Requests(), kThreads * kEach + 1);
  EXPECT_LE(m_server.Connections(), kThreads + 1);  // never a connection per name
}

TEST_F(RdapClientTest, AStopEndsAWaitingCheck) {
  const int nGate = m_server.NewGate();
  m_server.SetScript("SLOW.COM", CRdapScript{RdapReplyKind::kHeld, "", "", nGate});
  std::atomic<bool> bStop{false};
  RdapOutcome nOutcome = RdapOutcome::kAvailable;
  std::thread checker([&] {
    nOutcome = m_client.Check(BaseOf(m_server.BaseUrl()), "SLOW.COM", &bStop).m_nOutcome;
  });
  ASSERT_TRUE(m_server.WaitForRequests(2));  // the probe and SLOW.COM
  bStop = true;
  checker.join();
  EXPECT_EQ(nOutcome, RdapOutcome::kStopped);
  m_server.OpenGate(nGate);
  // The client goes on serving other checks.
  EXPECT_EQ(Ask("FREE.COM"), RdapOutcome::kAvailable);
}

TEST(RdapClient, NoReplyInTimeAndNoServerAreFailures) {
  CLoopbackRdapServer server;
  server.SetScript(kProbe, CRdapScript{RdapReplyKind::kFound});
  const int nGate = server.NewGate();
  server.SetScript("SLOW.COM", CRdapScript{RdapReplyKind::kHeld, "", "", nGate});
  CRdapOptions options;
  options.m_nTimeoutMs = 200;
  CRdapClient client(options);
  EXPECT_EQ(client.Check(BaseOf(server.BaseUrl()), "SLOW.COM", nullptr).m_nOutcome,
            RdapOutcome::kFailed);
  server.OpenGate(nGate);
  const std::string url = server.BaseUrl();
  server.Stop();  // its port now refuses
  EXPECT_EQ(client.Check(BaseOf(url), "FREE.COM", nullptr).m_nOutcome, RdapOutcome::kFailed);
}

TEST(RdapClient, PlainHttpOnlyForABaseGivenByTheUser) {
  CLoopbackRdapServer server;
  CRdapClient client;
  RdapBase base;
  base.m_strUrl = server.BaseUrl();
  base.m_strProbeName = kProbe;
  base.m_bExplicit = false;
  EXPECT_EQ(client.Check(base, "FREE.COM", nullptr).m_nOutcome, RdapOutcome::kBaseRefused);
  EXPECT_EQ(server.Requests(), 0);
}

// Over TLS with a certificate made for "localhost" by the test.
class RdapTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CLoopbackRdapServer::CanServeTls()) {
      GTEST_SKIP() << "the loopback server serves TLS through OpenSSL, which the Windows form "
                      "does not have; the Windows client's certificate check is run against "
                      "openssl s_server by wine_rdap_tls_test.sh";
    }
    ASSERT_EQ(lirabo::test::MakeTestCertificate(m_folder.Path(), "DNS:localhost"), 0);
    m_options.m_strCertFile = m_folder.Path() + "/cert.pem";
    m_options.m_strKeyFile = m_folder.Path() + "/key.pem";
    m_options.m_strOtherPath = "/other/";
    m_pServer = std::make_unique<CLoopbackRdapServer>(m_options);
    m_pOther = std::make_unique<CLoopbackRdapServer>(m_options);
    ASSERT_TRUE(m_pServer->IsRunning());
    ASSERT_TRUE(m_pOther->IsRunning());
    for (CLoopbackRdapServer* pServer : {m_pServer.get(), m_pOther.get()}) {
      pServer->SetScript(kProbe, CRdapScript{RdapReplyKind::kFound});
      pServer->SetScript("TAKEN.COM", CRdapScript{RdapReplyKind::kFound});
    }
    m_trusted.m_strCaFile = m_options.m_strCertFile;
  }

  CTempFolder m_folder;
  CRdapServerOptions m_options;
  std::unique_ptr<CLoopbackRdapServer> m_pServer;
  std::unique_ptr<CLoopbackRdapServer> m_pOther;
  CRdapOptions m_trusted;
};

TEST_F(RdapTlsTest, RefusedWithoutTheCaAcceptedWithItRefusedForAnotherHostName) {
  const RdapBase base = BaseOf(m_pServer->BaseUrl("localhost"), false);
  {
    CRdapClient client;  // the system's CAs only
    EXPECT_EQ(client.Check(base, "FREE.COM", nullptr).m_nOutcome, RdapOutcome::kTlsFailure);
  }
  {
    CRdapClient client(m_trusted);
    EXPECT_EQ(client.Check(base, "FREE.COM", nullptr).m_nOutcome, RdapOutcome::kAvailable);
    EXPECT_EQ(client.Check(base, "TAKEN.COM", nullptr).m_nOutcome, RdapOutcome::kRegistered);
  }
  {
    CRdapClient client(m_trusted);  // the certificate names localhost, not 127.0.0.1
    const RdapBase byAddress = BaseOf(m_pServer->BaseUrl("127.0.0.1"), false);
    EXPECT_EQ(client.Check(byAddress, "FREE.COM", nullptr).m_nOutcome, RdapOutcome::kTlsFailure);
  }
  EXPECT_EQ(m_pServer->RequestsFor("FREE.COM"), 1);  // only the trusting client was answered
}

TEST_F(RdapTlsTest, RedirectsOnlyToHttpsAtMostThreeAndNoVerdictFromOutsideTheBase) {
  const std::string here = m_pServer->BaseUrl("localhost");
  const std::string there = m_pOther->BaseUrl("localhost");
  const std::string elsewhere =
      "https://localhost:" + std::to_string(m_pServer->Port()) + m_options.m_strOtherPath;
  struct {
    const char* pName;
    std::string location;
    RdapOutcome nExpected;
  } cases[] = {
      {"MOVED1.COM", here + "domain/FREE.COM", RdapOutcome::kAvailable},  // same host
      {"MOVED2.COM", there + "domain/FREE.COM", RdapOutcome::kNotUnderstood},
      {"MOVED3.COM", there + "domain/MOVED3.COM", RdapOutcome::kNotUnderstood},  // nor its 200
      {"TAKEN.COM", "", RdapOutcome::kRegistered},
      {"MOVED4.COM", there + "domain/TAKEN.COM", RdapOutcome::kNotUnderstood},  // another name
      {"MOVED5.COM", "http://localhost:" + std::to_string(m_pOther->Port()) + "/rdap/domain/X.COM",
       RdapOutcome::kNotUnderstood},
      // Another path of the same host is not the base: its 404 and its 200 tell nothing.
      {"MOVED6.COM", elsewhere + "domain/FREE.COM", RdapOutcome::kNotUnderstood},
      {"MOVED7.COM", elsewhere + "domain/MOVED7.COM", RdapOutcome::kNotUnderstood},
      {"MOVED8.COM", here + "../other/domain/FREE.COM", RdapOutcome::kNotUnderstood},
      {"MOVED9.COM",
       "https://LOCALHOST:" + std::to_string(m_pServer->Port()) + "/rdap/domain/FREE.COM",
       RdapOutcome::kAvailable},
      {"HOP1.COM", here + "domain/HOP2.COM", RdapOutcome::kAvailable},          // three redirects
      {"CHAIN1.COM", here + "domain/CHAIN2.COM", RdapOutcome::kNotUnderstood},  // four
  };
  m_pOther->SetScript("MOVED3.COM", CRdapScript{RdapReplyKind::kFound});
  m_pServer->SetScript("MOVED7.COM", CRdapScript{RdapReplyKind::kFound});
  const std::pair<const char*, const char*> hops[] = {
      {"HOP2.COM", "HOP3.COM"},     {"HOP3.COM", "HOP4.COM"},     {"CHAIN2.COM", "CHAIN3.COM"},
      {"CHAIN3.COM", "CHAIN4.COM"}, {"CHAIN4.COM", "CHAIN5.COM"},
  };
  for (const auto& hop : hops) {
    m_pServer->SetScript(hop.first,
                         CRdapScript{RdapReplyKind::kRedirect, "", here + "domain/" + hop.second});
  }
  for (const auto& c : cases) {
    if (!c.location.empty()) {
      m_pServer->SetScript(c.pName, CRdapScript{RdapReplyKind::kRedirect, "", c.location});
    }
  }
  CRdapClient client(m_trusted);
  const RdapBase base = BaseOf(here, false);
  for (const auto& c : cases) {
    const RdapOutcome nOutcome = client.Check(base, c.pName, nullptr).m_nOutcome;
    EXPECT_EQ(nOutcome, c.nExpected) << c.pName << ": " << RdapOutcomeName(nOutcome);
  }
  EXPECT_EQ(m_pServer->RequestsFor("CHAIN5.COM"), 0);
}

}  // namespace
