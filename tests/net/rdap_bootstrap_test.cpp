// IANA's RDAP bootstrap file: how it is read, fetched from the tests' RDAP server (which counts
// the requests), kept in a cache folder and asked again a day later on the cache's clock.

#include "net/rdap_bootstrap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include "net/rdap_client.h"
#include "net/rdap_url.h"
#include "platform/socket.h"
#include "tests/support/rdap_server.h"
#include "tests/support/test_files.h"

namespace {

using lirabo::test::CLoopbackRdapServer;
using lirabo::test::CRdapScript;
using lirabo::test::CTempFolder;
using lirabo::test::RdapReplyKind;

constexpr char kPath[] = "/bootstrap/dns.json";
constexpr std::int64_t kStart = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT

const std::string kFile = R"({"version": "1.0", "publication": "2024-01-02T03:04:05Z",
  "description": "RDAP bootstrap file for Domain Name System registrations",
  "services": [
    [["com", "net"], ["https://rdap.example.com/v1/"]],
    [["org"], ["http://rdap.org.example/"]],
    [["io"], ["https://192.0.2.1/rdap/"]],
    [["ai"], ["https://localhost/rdap/", "https://rdap.ai.example/rdap"]],
    [["xyz"], ["https://user@rdap.xyz.example/"]],
    [["me"], ["https://rdap.me.example/?q=1"]],
    [["tv"], ["https://[2001:db8::1]/rdap/"]],
    [["app"], ["https://2130706433/rdap/"]],
    [["DE"], ["https://rdap.denic.example/"]]
  ]})";

CRdapScript FileScript(const std::string& body) {
  CRdapScript script(RdapReplyKind::kFile);
  script.m_strType = "application/json";
  script.m_strBody = body;
  return script;
}

TEST(RdapBootstrap, OnlyHttpsBasesWithAHostNameAreKept) {
  std::unordered_map<std::string, std::string> bases;
  ASSERT_TRUE(ReadRdapBootstrap(kFile, &bases));
  struct {
    const char* pTld;
    const char* pBase;  // "" for none
  } const cases[] = {
      {"com", "https://rdap.example.com/v1/"},
      {"net", "https://rdap.example.com/v1/"},
      {"org", ""},                              // plain http
      {"io", ""},                               // an IPv4 literal
      {"ai", "https://rdap.ai.example/rdap/"},  // localhost passed over, '/' added
      {"xyz", ""},                              // a user part
      {"me", ""},                               // a query
      {"tv", ""},                               // an IPv6 literal
      {"app", ""},                              // an IPv4 literal as one number
      {"de", "https://rdap.denic.example/"},    // TLDs kept in small letters
  };
  for (const auto& c : cases) {
    auto it = bases.find(c.pTld);
    EXPECT_EQ(it == bases.end() ? std::string() : it->second, c.pBase) << c.pTld;
  }
  for (const char* pNotAFile :
       {"", "[]", "{}", "<html>bootstrap</html>", R"({"services": {}})",
        R"({"services": [["com"]]})", R"({"services": [[["com"], ["https://a.example/"]], 7]})"}) {
    EXPECT_FALSE(ReadRdapBootstrap(pNotAFile, &bases)) << pNotAFile;
  }
  for (const char* pUrl : {"https://rdap.example/", "https://rdap.example.:8443/x/"}) {
    EXPECT_TRUE(IsPublicRdapBase(pUrl)) << pUrl;
  }
  for (const char* pUrl : {"https://a.localhost/", "https://rdap/", "https://10.0.0.1/",
                           "https://[::1]/", "ftp://rdap.example/", "https://rdap.example/#x"}) {
    EXPECT_FALSE(IsPublicRdapBase(pUrl)) << pUrl;
  }
}

class RdapBootstrapFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.IsRunning());
    m_server.SetFile(kPath, FileScript(kFile));
    m_options.m_strUrl = "http://127.0.0.1:" + std::to_string(m_server.Port()) + kPath;
    m_options.m_bExplicit = true;
    m_options.m_strCacheFolder = m_folder.Path() + "/lirabo";
    m_options.m_fnNow = [this] { return m_nNow; };
  }
  // One run's look-up of `tld`, as a new process makes it.
  std::string RunFor(const std::string& tld) {
    CRdapBootstrap bootstrap(m_options);
    return bootstrap.BaseFor(tld);
  }

  CLoopbackRdapServer m_server;
  CTempFolder m_folder;
  CRdapBootstrapOptions m_options;
  std::int64_t m_nNow = kStart;
};

TEST_F(RdapBootstrapFetch, FetchedOnceKeptADayThenAskedIfModifiedSince) {
  {
    CRdapBootstrap bootstrap(m_options);
    EXPECT_EQ(bootstrap.BaseFor("COM"), "https://rdap.example.com/v1/");
    EXPECT_EQ(bootstrap.BaseFor("de"), "https://rdap.denic.example/");
    EXPECT_EQ(bootstrap.BaseFor("org"), "");  // its only base is refused
    EXPECT_EQ(bootstrap.BaseFor("cn"), "");   // not in the file
  }
  ASSERT_EQ(m_server.RequestsForPath(kPath), 1);  // once for every TLD of the run
  EXPECT_EQ(m_server.Exchanges()[0].m_strIfModifiedSince, "");
  // The copy: mode 0600 in a folder of mode 0700, made for it.
  const std::string path = CRdapBootstrap(m_options).CachePath();
  namespace fs = std::filesystem;
  ASSERT_TRUE(fs::exists(path)) << path;
#ifndef _WIN32
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(m_options.m_strCacheFolder).permissions() & fs::perms::all,
            fs::perms::owner_all);
#endif
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(m_options.m_strCacheFolder));
  // A second run, an hour later: the copy, nothing asked.
  m_nNow += 3600;
  EXPECT_EQ(RunFor("net"), "https://rdap.example.com/v1/");
  EXPECT_EQ(m_server.RequestsForPath(kPath), 1);
  // A day after the fetch: asked again, If-Modified-Since the fetch; the 304 keeps the copy
  // for another day.
  m_nNow = kStart + CRdapBootstrap::kFreshSeconds;
  EXPECT_EQ(RunFor("com"), "https://rdap.example.com/v1/");
  ASSERT_EQ(m_server.RequestsForPath(kPath), 2);
  EXPECT_EQ(m_server.Exchanges().back().m_strIfModifiedSince, "Tue, 14 Nov 2023 22:13:20 GMT");
  EXPECT_EQ(m_server.Exchanges().back().m_nStatus, 304);
  m_nNow += 3600;
  EXPECT_EQ(RunFor("com"), "https://rdap.example.com/v1/");
  EXPECT_EQ(m_server.RequestsForPath(kPath), 2);
  // With the server gone and the copy old: the old copy still serves.
  m_server.Stop();
  m_nNow += 2 * CRdapBootstrap::kFreshSeconds;
  EXPECT_EQ(RunFor("com"), "https://rdap.example.com/v1/");
}

TEST_F(RdapBootstrapFetch, EachSourceHasACacheOfItsOwn) {
  CRdapBootstrapOptions iana = m_options;
  iana.m_strUrl = kIanaRdapBootstrapUrl;
  iana.m_bExplicit = false;
  const std::string defaultPath = CRdapBootstrap(iana).CachePath();
  const std::string overridePath = CRdapBootstrap(m_options).CachePath();
  EXPECT_NE(defaultPath, overridePath);
  EXPECT_EQ(RunFor("com"), "https://rdap.example.com/v1/");
  EXPECT_TRUE(std::filesystem::exists(overridePath));
  EXPECT_FALSE(std::filesystem::exists(defaultPath)) << "an override never writes the default's";
}

TEST_F(RdapBootstrapFetch, NoFileAndNoCopyGiveNoBase) {
  m_server.Stop();
  EXPECT_EQ(RunFor("com"), "");
  EXPECT_FALSE(std::filesystem::exists(CRdapBootstrap(m_options).CachePath()));
}

TEST_F(RdapBootstrapFetch, PlainHttpOnlyWhenTheSourceWasGiven) {
  m_options.m_bExplicit = false;  // as the default source is: https alone
  EXPECT_EQ(RunFor("com"), "");
  EXPECT_EQ(m_server.RequestsForPath(kPath), 0);
}

TEST_F(RdapBootstrapFetch, AFileOverOneMebibyteOrNoBootstrapFileIsRefused) {
  std::string huge = R"({"services": [[["com"], ["https://rdap.example.com/v1/"]]], "pad": ")";
  huge.append(2 << 20, 'x');
  huge += "\"}";
  for (const std::string& body : {huge, std::string("<html>not here</html>")}) {
    m_server.SetFile(kPath, FileScript(body));
    EXPECT_EQ(RunFor("com"), "") << body.size();
    EXPECT_FALSE(std::filesystem::exists(CRdapBootstrap(m_options).CachePath()));
  }
  EXPECT_EQ(m_server.RequestsForPath(kPath), 2);
}

TEST(RdapConnections, OnlyLoopbackAddressesAreLoopback) {
  for (const auto& [pAddress, bLoopback] :
       std::vector<std::pair<const char*, bool>>{{"127.0.0.1", true},
                                                 {"127.45.6.7", true},
                                                 {"10.0.0.1", false},
                                                 {"192.0.2.1", false},
                                                 {"::1", true},
                                                 {"::2", false},
                                                 {"::ffff:127.0.0.1", false},
                                                 {"2001:db8::1", false}}) {
    sockaddr_storage storage{};
    if (std::string(pAddress).find(':') == std::string::npos) {
      auto* p4 = reinterpret_cast<sockaddr_in*>(&storage);
      p4->sin_family = AF_INET;
      ASSERT_EQ(inet_pton(AF_INET, pAddress, &p4->sin_addr), 1);
    } else {
      auto* p6 = reinterpret_cast<sockaddr_in6*>(&storage);
      p6->sin6_family = AF_INET6;
      ASSERT_EQ(inet_pton(AF_INET6, pAddress, &p6->sin6_addr), 1);
    }
    EXPECT_EQ(IsLoopbackAddress(&storage), bLoopback) << pAddress;
  }
}

// A process confined to loopback (as every test is) refuses a connection to anything else
// before it is made.
TEST(RdapConnections, AProcessConfinedToLoopbackRefusesAnAddressThatIsNotLoopback) {
  lirabo::AllowLoopbackOnly();
  CRdapClient client;
  RdapBase base;
  ASSERT_EQ(MakeRdapBase("http://192.0.2.1:9/rdap/", "NIC.TEST", true, &base), 0);
  const CRdapAnswer answer = client.Check(base, "QARN0.TEST", nullptr);
  EXPECT_EQ(answer.m_nOutcome, RdapOutcome::kFailed);
  EXPECT_EQ(answer.m_nFailure, AttemptCause::kRefused);
}

}  // namespace
