// The referral of a top-level domain's WHOIS server: the reply read, the cache kept a week per
// referral server, and the rows the engine makes from it.

#include "net/iana_referral.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "net/registry_table.h"
#include "tests/support/referral_server.h"
#include "tests/support/test_files.h"

namespace {

using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::ReferralRecord;
using lirabo::test::ServeReferrals;

constexpr std::int64_t kDay = 24 * 60 * 60;
constexpr std::int64_t kNow = 1800000000;  // seconds since 1970, the tests' own

WhoisServer ServerOf(const CLoopbackWhoisServer& server) {
  return WhoisServer{CLoopbackWhoisServer::Host(), server.Port()};
}

TEST(IanaReferral, TheReplyNamesAHostNameOrNothing) {
  struct {
    std::string reply;
    ReferralResult nResult;
    const char* host;
  } const cases[] = {
      {ReferralRecord("org", "whois.publicinterestregistry.org"), ReferralResult::kServer,
       "whois.publicinterestregistry.org"},
      {"domain: IO\nwhois: whois.nic.io\n", ReferralResult::kServer, "whois.nic.io"},
      // refer: wins over whois:, any case of key and host, blanks and CR LF around.
      {"WHOIS: whois.b.example\r\n  Refer:\tWHOIS.A.Example \r\n", ReferralResult::kServer,
       "whois.a.example"},
      {ReferralRecord("example", ""), ReferralResult::kNone, ""},
      {"", ReferralResult::kNone, ""},
      {"refer:\n", ReferralResult::kNone, ""},
      // A hostile or broken referral names no server that is taken.
      {"refer: 127.0.0.1\n", ReferralResult::kNone, ""},
      {"refer: 192.0.2.7\n", ReferralResult::kNone, ""},
      // The other forms of an IPv4 address that the system's resolver reads as one.
      {"refer: 127.0.0.0x1\n", ReferralResult::kNone, ""},
      {"refer: 10.0x0.0.1\n", ReferralResult::kNone, ""},
      {"refer: 127.1\n", ReferralResult::kNone, ""},
      {"refer: 0x7f.1\n", ReferralResult::kNone, ""},
      {"refer: whois.nic.0io\n", ReferralResult::kNone, ""},
      {"refer: whois.nic.xn--fiqs8s\n", ReferralResult::kServer, "whois.nic.xn--fiqs8s"},
      {"refer: ::1\n", ReferralResult::kNone, ""},
      {"refer: [::1]:43\n", ReferralResult::kNone, ""},
      {"refer: localhost\n", ReferralResult::kNone, ""},
      {"refer: whois.localhost\n", ReferralResult::kNone, ""},
      {"refer: whois\n", ReferralResult::kNone, ""},  // no dot
      {"refer: whois.nic.io:4343\n", ReferralResult::kNone, ""},
      {"refer: -whois.nic.io\n", ReferralResult::kNone, ""},
      {"refer: whois..io\n", ReferralResult::kNone, ""},
      {"refer: whois nic.io\n", ReferralResult::kNone, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    std::string host = "unchanged";
    EXPECT_EQ(ParseReferralReply(c.reply, &host), c.nResult);
    EXPECT_EQ(host, c.nResult == ReferralResult::kServer ? c.host : "unchanged");
  }
}

TEST(IanaReferral, EachServerHasACacheFileOfItsOwn) {
  // In the folder, by the system's own separator.
  const auto in = [](const char* name) {
    return (std::filesystem::path("/c/lirabo") / name).string();
  };
  EXPECT_EQ(ReferralCachePath(WhoisServer{"whois.iana.org", 43}, "/c/lirabo"), in("referrals"));
  EXPECT_EQ(ReferralCachePath(WhoisServer{"127.0.0.1", 4343}, "/c/lirabo"),
            in("referrals-127.0.0.1-4343"));
  EXPECT_EQ(ReferralCachePath(WhoisServer{"::1", 43}, "/c/lirabo"), in("referrals-__1-43"));
  EXPECT_EQ(ReferralCachePath(WhoisServer{"whois.iana.org", 43}, ""), "");
}

// A TLD is asked once: the answer is kept in the cache file, which a second lookup (another
// process's) reads, for a week; a TLD with no server is kept as such; an unanswered question
// is kept not.
TEST(IanaReferral, ATopLevelDomainIsAskedOnceAWeek) {
  lirabo::test::CTempFolder folder;
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  ServeReferrals(server, {{"org", "whois.publicinterestregistry.org"}, {"example", ""}});
  const std::string cache = folder.Path() + "/lirabo/referrals-test";
  std::string host;
  {
    CIanaReferral referral(ServerOf(server), cache);
    EXPECT_EQ(referral.Lookup("ORG", kNow, &host), ReferralResult::kServer);
    EXPECT_EQ(host, "whois.publicinterestregistry.org");
    EXPECT_EQ(referral.Lookup("org", kNow + 10, &host), ReferralResult::kServer);
    EXPECT_EQ(referral.Lookup("example", kNow, &host), ReferralResult::kNone);
    EXPECT_EQ(referral.Requests(), 2);
  }
  EXPECT_EQ(server.Requests(), (std::vector<std::string>{"org\r\n", "example\r\n"}));
#ifndef _WIN32
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(cache).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(fs::path(cache).parent_path()).permissions() & fs::perms::all,
            fs::perms::owner_all);
#endif
  server.ResetCounts();
  {
    CIanaReferral again(ServerOf(server), cache);
    ReferralResult nResult = ReferralResult::kNoAnswer;
    EXPECT_TRUE(again.Cached("org", kNow + 6 * kDay, &nResult, &host));
    EXPECT_EQ(again.Lookup("org", kNow + 6 * kDay, &host), ReferralResult::kServer);
    EXPECT_EQ(again.Lookup("example", kNow + 6 * kDay, &host), ReferralResult::kNone);
    EXPECT_EQ(server.RequestCount(), 0);
    // A week on, the server is asked again.
    EXPECT_FALSE(again.Cached("org", kNow + 7 * kDay, &nResult, &host));
    EXPECT_EQ(again.Lookup("org", kNow + 7 * kDay, &host), ReferralResult::kServer);
    EXPECT_EQ(server.RequestCount(), 1);
  }
  // No answer: nothing kept, asked again next time.
  CLoopbackWhoisServer silent;  // closes without a reply
  ASSERT_TRUE(silent.IsRunning());
  CIanaReferral unanswered(ServerOf(silent), folder.Path() + "/lirabo/referrals-silent");
  EXPECT_EQ(unanswered.Lookup("org", kNow, &host), ReferralResult::kNoAnswer);
  EXPECT_EQ(unanswered.Lookup("org", kNow, &host), ReferralResult::kNoAnswer);
  EXPECT_EQ(silent.RequestCount(), 2);
}

// A cache file is believed for its form alone: a host a referral could not name is left out.
TEST(IanaReferral, ACacheFileOfAnotherFormIsNotBelieved) {
  lirabo::test::CTempFolder folder;
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  ServeReferrals(server, {{"org", "whois.publicinterestregistry.org"}, {"io", "whois.nic.io"}});
  const std::string cache = folder.Path() + "/referrals";
  lirabo::test::WriteFileBytes(cache, "lirabo-referrals 1\norg 127.0.0.1 " + std::to_string(kNow) +
                                          "\nio whois.evil.example x\n");
  CIanaReferral referral(ServerOf(server), cache);
  std::string host;
  EXPECT_EQ(referral.Lookup("org", kNow, &host), ReferralResult::kServer);
  EXPECT_EQ(host, "whois.publicinterestregistry.org");
  EXPECT_EQ(referral.Lookup("io", kNow, &host), ReferralResult::kServer);
  EXPECT_EQ(host, "whois.nic.io");
  EXPECT_EQ(server.RequestCount(), 2);
}

}  // namespace
