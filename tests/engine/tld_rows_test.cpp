// The rows of the top-level domains outside the registry table, made from the referral.

#include "engine/tld_rows.h"

#include <gtest/gtest.h>

#include "net/registry_table.h"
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

}  // namespace
