// The rows of the top-level domains outside the registry table, made from the referral.

#include "engine/tld_rows.h"

#include <gtest/gtest.h>

#include "engine/engine_pacing.h"
#include "net/rdap_bases.h"
#include "net/registry_table.h"
#include "net/whois_servers.h"
#include "platform/codepage.h"
#include "tests/support/rdap_server.h"
#include "tests/support/referral_server.h"
#include "tests/support/test_files.h"

namespace {

using lirabo::test::CLoopbackWhoisServer;

constexpr std::int64_t kNow = 1800000000;  // seconds since 1970, the test's own

// One row per TLD, made at its first name, with the referred server (read by the generic
// rule), or with none; a second-level name's row is its TLD's; the table's TLDs are never
// referred, and a TLD whose referral went unanswered is asked once by the rows' object.
TEST(TldRows, ATopLevelDomainOutsideTheTableGetsARowFromTheReferral) {
  lirabo::test::CTempFolder folder;
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  lirabo::test::ServeReferrals(server, {{"shop", "whois.nic.shop"}, {"museum", ""}});
  CTldRows rows(std::make_shared<CIanaReferral>(
                    WhoisServer{CLoopbackWhoisServer::Host(), server.Port()}, folder.Path() + "/r"),
                [] { return kNow; });
  for (const char* name : {"QARN1.SHOP", "QARN2.shop", "A.B.SHOP", "QARN1.MUSEUM", "QARN.COM"}) {
    rows.MakeRowFor(name);
  }
  EXPECT_EQ(server.Requests(), (std::vector<std::string>{"shop\r\n", "museum\r\n"}));
  const CRegistryRow* pShop = RegistryRowFor(u"X.Y.SHOP");
  ASSERT_NE(pShop, nullptr);
  EXPECT_STREQ(pShop->m_pWhoisHost, "whois.nic.shop");
  EXPECT_EQ(pShop->m_nWhoisPort, 43);
  EXPECT_EQ(pShop->m_pWhoisReplyRule, &kOtherReplyRule);
  const CRegistryRow* pMuseum = RegistryRowFor(u"X.MUSEUM");
  ASSERT_NE(pMuseum, nullptr);
  EXPECT_EQ(pMuseum->m_pWhoisHost, nullptr);  // no WHOIS server: asked over RDAP alone
  EXPECT_EQ(RegistryRowFor(u"X.COM"), &kRegistryTable[0]);

  CLoopbackWhoisServer silent;  // closes without a reply
  ASSERT_TRUE(silent.IsRunning());
  CTldRows unanswered(
      std::make_shared<CIanaReferral>(WhoisServer{CLoopbackWhoisServer::Host(), silent.Port()}, ""),
      [] { return kNow; });
  unanswered.MakeRowFor("QARN1.BOATS");
  unanswered.MakeRowFor("QARN2.BOATS");
  EXPECT_EQ(silent.RequestCount(), 1);
  EXPECT_EQ(RegistryRowFor(u"X.BOATS"), nullptr);
}

#ifdef LIRABO_RDAP
// The bootstrap file gives the row its RDAP base, probed with NIC.<TLD>, beside the referral's
// server; a TLD whose referral went unanswered still gets a row of its base alone.
TEST(TldRows, TheBootstrapFileGivesTheRowItsRdapBase) {
  lirabo::test::CTempFolder folder;
  lirabo::test::CLoopbackRdapServer boot;
  ASSERT_TRUE(boot.IsRunning());
  lirabo::test::CRdapScript file(lirabo::test::RdapReplyKind::kFile);
  file.m_strType = "application/json";
  file.m_strBody = R"({"services": [[["quest", "yachts"], ["https://rdap.quest.example/"]]]})";
  boot.SetFile("/dns.json", file);
  CRdapBootstrapOptions options;
  options.m_strUrl = "http://127.0.0.1:" + std::to_string(boot.Port()) + "/dns.json";
  options.m_bExplicit = true;
  options.m_strCacheFolder = folder.Path();
  options.m_fnNow = [] { return kNow; };
  auto pBootstrap = std::make_shared<CRdapBootstrap>(options);
  CLoopbackWhoisServer referral;
  ASSERT_TRUE(referral.IsRunning());
  lirabo::test::ServeReferrals(referral, {{"quest", "whois.nic.quest"}});
  CTldRows rows(
      std::make_shared<CIanaReferral>(WhoisServer{CLoopbackWhoisServer::Host(), referral.Port()},
                                      ""),
      [] { return kNow; }, pBootstrap);
  rows.MakeRowFor("QARN1.QUEST");
  const CRegistryRow* pQuest = RegistryRowFor(u"X.QUEST");
  ASSERT_NE(pQuest, nullptr);
  EXPECT_STREQ(pQuest->m_pWhoisHost, "whois.nic.quest");
  EXPECT_STREQ(pQuest->m_pRdapBase, "https://rdap.quest.example/");
  EXPECT_STREQ(pQuest->m_pRdapProbe, "NIC.QUEST");
  CLoopbackWhoisServer silent;  // closes without a reply
  ASSERT_TRUE(silent.IsRunning());
  CTldRows unanswered(
      std::make_shared<CIanaReferral>(WhoisServer{CLoopbackWhoisServer::Host(), silent.Port()}, ""),
      [] { return kNow; }, pBootstrap);
  unanswered.MakeRowFor("QARN1.YACHTS");
  const CRegistryRow* pYachts = RegistryRowFor(u"X.YACHTS");
  ASSERT_NE(pYachts, nullptr);
  EXPECT_EQ(pYachts->m_pWhoisHost, nullptr);
  EXPECT_STREQ(pYachts->m_pRdapBase, "https://rdap.quest.example/");
  EXPECT_EQ(boot.RequestsForPath("/dns.json"), 1);  // one bootstrap object, one fetch
}

// Where a name's gates start while no rate is learned: a base found in the bootstrap file starts
// at its row's conservative start whether its registry has a WHOIS server or not (a registry
// without one has the override row as its WHOIS service's, which starts wide open); the table's
// base too when a WHOIS server is given in place of the registry's, which itself starts wide
// open; a base the user gave starts wide open.
TEST(TldRows, AFoundBaseStartsAtItsRowsStartWithOrWithoutAWhoisServer) {
  for (const char* pSuffix : {".STARTRDAP", ".STARTBOTH"}) {
    CRegistryRowText row;
    row.m_strSuffix = lirabo::Utf16(pSuffix);
    row.m_strRdapBase = "https://rdap.start.example/";
    row.m_strRdapProbe = std::string("NIC") + pSuffix;
    if (std::string(pSuffix) == ".STARTBOTH") row.m_strWhoisHost = "whois.start.example";
    CRegistry::Get().Add(row);
  }
  CWhoisServerChoice comGiven;
  comGiven.m_perSuffix.emplace_back(u".COM", WhoisServer{"127.0.0.1", 4343});
  CRdapBaseChoice userBase;
  ASSERT_EQ(AddRdapBaseOverride("http://127.0.0.1:9/rdap/", &userBase), 0);
  struct {
    const char16_t* name;
    CWhoisServerChoice whois;
    CRdapBaseChoice rdap;
    double dWhoisStart;  // -1: asked over RDAP alone
    double dRdapStart;
  } const cases[] = {
      {u"QARN1.STARTRDAP", {}, {}, -1, kStartPerSecond},
      {u"QARN1.STARTBOTH", {}, {}, kStartPerSecond, kStartPerSecond},
      {u"QARN1.COM", comGiven, {}, 0, kRegistryTable[0].m_dStartPerSecond},
      {u"QARN1.STARTBOTH", {}, userBase, kStartPerSecond, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(lirabo::Utf8(c.name) + (c.rdap.m_strAll.empty() ? "" : ", the user's base"));
    const CNameServices services =
        NameServicesFor(c.name, c.whois, c.rdap, CheckProtocol::kBoth, true);
    ASSERT_TRUE(services.m_bRdap);
    EXPECT_EQ(services.m_nProtocol,
              c.dWhoisStart < 0 ? CheckProtocol::kRdap : CheckProtocol::kBoth);
    if (c.dWhoisStart >= 0) {
      EXPECT_DOUBLE_EQ(WhoisStartOf(services), c.dWhoisStart);
    }
    EXPECT_DOUBLE_EQ(RdapStartOf(services, RegistryRowFor(c.name)), c.dRdapStart);
  }
}
#endif

}  // namespace
