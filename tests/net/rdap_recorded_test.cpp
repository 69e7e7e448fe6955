// Recorded RDAP replies of other registries (tests/fixtures/rdap, sources in its README),
// served through the loopback RDAP server: each gives the verdict it proves, or none.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "net/rdap_client.h"
#include "tests/net/net_test_util.h"
#include "tests/support/rdap_server.h"

namespace {

using lirabo::test::CFakeClock;
using lirabo::test::CLoopbackRdapServer;
using lirabo::test::CRdapScript;
using lirabo::test::RdapReplyKind;

constexpr char kProbe[] = "NIC.TEST";
constexpr char kRdap[] = "application/rdap+json";

std::string Fixture(const std::string& file) {
  std::ifstream in(std::string(LIRABO_RDAP_FIXTURES) + "/" + file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RdapRecordedReplies, EachGivesTheVerdictItProvesAndNoOther) {
  struct {
    const char* pFile;
    int nStatus;
    const char* pType;
    const char* pName;  // the name asked, whose reply the file is served as
    RdapOutcome nExpected;
  } const cases[] = {
      {"domain-example.cz.json", 200, kRdap, "EXAMPLE.CZ", RdapOutcome::kRegistered},
      {"domain-example.cz.json", 200, "application/json", "example.cz", RdapOutcome::kRegistered},
      // The object of another name, or of the name's own name server: no verdict.
      {"domain-example.cz.json", 200, kRdap, "QARN0.CZ", RdapOutcome::kNotUnderstood},
      {"domain-example.cz.json", 200, kRdap, "NS2.PIPNI.CZ", RdapOutcome::kNotUnderstood},
      {"domain-nic.xyz.json", 200, kRdap, "NIC.XYZ", RdapOutcome::kRegistered},
      {"domain-nic.xyz.json", 200, kRdap, "X.NIC.XYZ", RdapOutcome::kNotUnderstood},
      {"domain-nic.xyz.json", 200, kRdap, "QARN0.XYZ", RdapOutcome::kNotUnderstood},
      // A domain object sent with a 404 is no "not found".
      {"domain-nic.xyz.json", 404, kRdap, "NIC.XYZ", RdapOutcome::kNotUnderstood},
      // An error object of code 501: no verdict, with the status it came with or with a 404.
      {"error-501-ripe.net.json", 501, kRdap, "QARN1.NET", RdapOutcome::kServerError},
      {"error-501-ripe.net.json", 404, kRdap, "QARN2.NET", RdapOutcome::kNotUnderstood},
      {"error-501-ripe.net.json", 404, "application/json", "QARN3.NET",
       RdapOutcome::kNotUnderstood},
  };
  CLoopbackRdapServer server;
  ASSERT_TRUE(server.IsRunning());
  server.SetScript(kProbe, CRdapScript{RdapReplyKind::kFound});
  CFakeClock clock;
  CRdapClient client(CRdapOptions{}, &clock);
  RdapBase base;
  ASSERT_EQ(MakeRdapBase(server.BaseUrl(), kProbe, true, &base), 0);
  int nWrong = 0;
  int nMissed = 0;
  for (const auto& c : cases) {
    const std::string body = Fixture(c.pFile);
    ASSERT_FALSE(body.empty()) << c.pFile;
    server.SetScript(c.pName, CRdapScript::Raw(c.nStatus, c.pType, body));
    const RdapOutcome nOutcome = client.Check(base, c.pName, nullptr).m_nOutcome;
    EXPECT_EQ(nOutcome, c.nExpected) << c.pFile << " as " << c.nStatus << " for " << c.pName << ": "
                                     << RdapOutcomeName(nOutcome);
    if (IsRdapVerdict(nOutcome) && nOutcome != c.nExpected) ++nWrong;
    if (IsRdapVerdict(c.nExpected) && !IsRdapVerdict(nOutcome)) ++nMissed;
  }
  EXPECT_EQ(nWrong, 0);
  EXPECT_LE(nMissed, 1);
}

}  // namespace
