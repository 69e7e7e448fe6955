// How an RDAP reply is read: status, media type, body and host decide, as a table.

#include "net/rdap_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "net/rdap_bases.h"
#include "net/rdap_client.h"
#include "net/rdap_url.h"
#include "net/registry_table.h"
#include "platform/codepage.h"

namespace {

// Feeds tables of hand-built replies, URLs and override texts to the RDAP reading functions and
// compares each result with the row's expected one. A reply is filled into a CRdapReply and judged
// against the name asked, first for its full outcome and then for the narrower question of a bare
// "not found". The base tests follow the other half of the path: a text is turned into a base by
// MakeRdapBase, a URL is tested for lying under it, and RdapBaseFor picks the base of a name from
// the overrides and the registry. The last test adds a row to the process-wide registry, and that
// row stays there for whatever runs later in the same process.
constexpr char kRdap[] = "application/rdap+json";
// The charset parameter is deliberate: rows using this type also prove that parameters after the
// media type do not stop a body from being read as JSON.
constexpr char kJson[] = "application/json; charset=utf-8";
constexpr char kHtml[] = "text/html";

// A 404 proves a name free only when it came from the base and is either RDAP-typed with an empty
// body or a JSON object not naming another code, or plain JSON whose object says 404. A 200 proves
// a name registered only when its top-level object carries the asked ldhName and no class other
// than domain. For example, errorCode 404 nested under "notice" in plain JSON stays
// kNotUnderstood, while an entity class nested under "entities" does no harm to a 200.
TEST(RdapReply, StatusTypeBodyAndHostDecide) {
  // Rows below also damage this object in three ways: wrapped in an array, followed by "{}", and
  // with its last character, the closing brace, cut off. Each must lose the verdict, so the body
  // has to be one complete object and nothing more.
  const std::string domain = R"({"objectClassName":"domain","ldhName":"EXAMPLE.COM"})";
  // The same object is also sent with status 400, where it proves nothing: the status and the
  // error code must both say 404.
  const std::string notFound = R"({"errorCode":404,"title":"Not Found"})";
  struct {
    const char* pWhat;
    long nStatus;
    // An empty string stands for a reply without a Content-Type. With an empty 404 that makes the
    // difference between kAvailable, when typed RDAP, and kNotUnderstood.
    const char* pType;
    // Held as a std::string because some rows are built from temporaries, such as domain + "{}"; a
    // plain pointer would dangle once the table is initialised.
    std::string body;
    // False means redirects ended outside the base. Two rows pair it with a 404 and a 200 that
    // would otherwise prove something, and both drop to kNotUnderstood.
    bool bFromBase;
    RdapOutcome nExpected;
  } cases[] = {
      {"RDAP 404 error object", 404, kRdap, notFound, true, RdapOutcome::kAvailable},
      {"RDAP-typed 404 without a body", 404, kRdap, "", true, RdapOutcome::kAvailable},
      {"JSON error object 404, plain JSON type", 404, kJson, notFound, true,
       RdapOutcome::kAvailable},
      {"RDAP 404 type with parameters", 404, "Application/RDAP+JSON; charset=utf-8", notFound, true,
       RdapOutcome::kAvailable},
      {"404 after a redirect out of the base", 404, kRdap, notFound, false,
       RdapOutcome::kNotUnderstood},
      {"404 web page", 404, kHtml, "<html>Not Found</html>", true, RdapOutcome::kNotUnderstood},
      {"404 JSON that is no error object", 404, kJson, "[404]", true, RdapOutcome::kNotUnderstood},
      {"404 whose object names another code", 404, kRdap, R"({"errorCode":500})", true,
       RdapOutcome::kNotUnderstood},
      {"404 web page typed JSON", 404, kJson, "<html></html>", true, RdapOutcome::kNotUnderstood},
      {"200 domain object of the name", 200, kRdap, domain, true, RdapOutcome::kRegistered},
      {"200 after a redirect out of the base", 200, kRdap, domain, false,
       RdapOutcome::kNotUnderstood},
      {"200 name in other letter case", 200, kRdap,
       R"({"objectClassName":"domain","ldhName":"example.com"})", true, RdapOutcome::kRegistered},
      {"200 without objectClassName", 200, kJson, R"({"ldhName":"Example.Com"})", true,
       RdapOutcome::kRegistered},
      {"200 of another name", 200, kRdap, R"({"objectClassName":"domain","ldhName":"EXAMPLE.NET"})",
       true, RdapOutcome::kNotUnderstood},
      {"200 of a longer name", 200, kRdap, R"({"ldhName":"EXAMPLE.COM.CN"})", true,
       RdapOutcome::kNotUnderstood},
      {"200 entity object", 200, kRdap, R"({"objectClassName":"entity","ldhName":"EXAMPLE.COM"})",
       true, RdapOutcome::kNotUnderstood},
      {"200 ldhName not a string", 200, kRdap, R"({"ldhName":7})", true,
       RdapOutcome::kNotUnderstood},
      {"200 web page", 200, kHtml, "<html>EXAMPLE.COM</html>", true, RdapOutcome::kNotUnderstood},
      {"200 of the name among other members", 200, kRdap,
       R"({"rdapConformance":["rdap_level_0"],"objectClassName":"domain","handle":"1_DOMAIN",)"
       R"("entities":[{"objectClassName":"entity","ldhName":"X","vcardArray":["vcard",[]]}],)"
       R"("ldhName":"EXAMPLE.COM","events":[{"eventAction":"registration"}],"secureDNS":{}})",
       true, RdapOutcome::kRegistered},
      {"200 with the name only inside a member", 200, kRdap,
       R"({"objectClassName":"domain","nameservers":[{"ldhName":"EXAMPLE.COM"}]})", true,
       RdapOutcome::kNotUnderstood},
      {"200 with another class only inside a member", 200, kRdap,
       R"({"entities":[{"objectClassName":"entity"}],"ldhName":"EXAMPLE.COM"})", true,
       RdapOutcome::kRegistered},
      {"200 the name's object in an array", 200, kRdap, "[" + domain + "]", true,
       RdapOutcome::kNotUnderstood},
      {"200 the name's object, then more", 200, kRdap, domain + "{}", true,
       RdapOutcome::kNotUnderstood},
      {"200 the name's object cut short", 200, kRdap, domain.substr(0, domain.size() - 1), true,
       RdapOutcome::kNotUnderstood},
      {"200 the last of two ldhNames", 200, kRdap,
       R"({"ldhName":"EXAMPLE.COM","ldhName":"EXAMPLE.NET"})", true, RdapOutcome::kNotUnderstood},
      {"404 error code inside a member only", 404, kJson, R"({"notice":{"errorCode":404}})", true,
       RdapOutcome::kNotUnderstood},
      {"200 empty", 200, kRdap, "", true, RdapOutcome::kNotUnderstood},
      {"429", 429, kRdap, "", true, RdapOutcome::kThrottled},
      {"403 rate limit object", 403, kRdap, R"({"errorCode":429})", true, RdapOutcome::kThrottled},
      {"403 rate limit text", 403, kHtml, "Rate Limit Exceeded", true, RdapOutcome::kThrottled},
      {"422 too many requests text", 422, kHtml, "too many requests", true,
       RdapOutcome::kThrottled},
      {"403 forbidden page", 403, kHtml, "<html>Forbidden</html>", true,
       RdapOutcome::kNotUnderstood},
      {"422 plain", 422, kRdap, R"({"errorCode":422})", true, RdapOutcome::kNotUnderstood},
      {"500", 500, kHtml, "", true, RdapOutcome::kServerError},
      {"503", 503, kHtml, "", true, RdapOutcome::kServerError},
      {"400", 400, kRdap, notFound, true, RdapOutcome::kNotUnderstood},
      // errorCode as a string of digits is the same code; any other code is no "not found".
      {"404 errorCode the string \"404\"", 404, kRdap, R"({"errorCode":"404","title":"Not Found"})",
       true, RdapOutcome::kAvailable},
      {"404 errorCode the string \"400\"", 404, kRdap,
       R"({"errorCode":"400","title":"Bad Request","description":["not a domain name"]})", true,
       RdapOutcome::kNotUnderstood},
      {"404 errorCode a string of no digits", 404, kRdap, R"({"errorCode":"NotFound"})", true,
       RdapOutcome::kNotUnderstood},
      {"404 errorCode null", 404, kRdap, R"({"errorCode":null})", true,
       RdapOutcome::kNotUnderstood},
      {"404 whose object says 501", 404, kRdap, R"({"errorCode":501,"title":"Not Implemented"})",
       true, RdapOutcome::kNotUnderstood},
      {"404 RDAP object naming no code", 404, kRdap, R"({"title":"Not Found"})", true,
       RdapOutcome::kAvailable},
      {"404 empty, typed RDAP", 404, kRdap, "", true, RdapOutcome::kAvailable},
      {"404 empty, no Content-Type", 404, "", "", true, RdapOutcome::kNotUnderstood},
      {"404 empty, typed HTML", 404, kHtml, "", true, RdapOutcome::kNotUnderstood},
      {"404 HTML page typed RDAP", 404, kRdap, "<html><h1>404 Not Found</h1></html>", true,
       RdapOutcome::kNotUnderstood},
      {"404 plain text", 404, "text/plain", "404 page not found", true,
       RdapOutcome::kNotUnderstood},
      {"429 errorCode as a string in a 403", 403, kRdap, R"({"errorCode":"429"})", true,
       RdapOutcome::kThrottled},
      {"301 not followed", 301, kHtml, "", true, RdapOutcome::kNotUnderstood},
  };
  for (const auto& c : cases) {
    // A new reply for each row, so the failure flags keep their defaults and nothing carries over
    // from the row before.
    CRdapReply reply;
    reply.m_nStatus = c.nStatus;
    reply.m_strContentType = c.pType;
    reply.m_strBody = c.body;
    reply.m_bFromBase = c.bFromBase;
    // The name is asked in lower case while most bodies hold EXAMPLE.COM, so the match must ignore
    // letter case. It must still cover the whole name: EXAMPLE.COM.CN is refused.
    EXPECT_EQ(JudgeRdapReply("example.com", reply), c.nExpected)
        << c.pWhat << ": " << RdapOutcomeName(JudgeRdapReply("example.com", reply));
  }
}

// The first row meets every condition, and each later row breaks exactly one of them: type, body,
// host or status. A new condition in IsBareNotFound needs a row of the same kind. JudgeRdapReply
// gives no verdict for this bare reply, as the table above shows.
TEST(RdapReply, OnlyAnEmptyUntypedNotFoundFromTheBaseIsBare) {
  struct {
    const char* pWhat;
    long nStatus;
    const char* pType;
    const char* pBody;
    bool bFromBase;
    bool bBare;
  } cases[] = {
      {"empty 404 of no type", 404, "", "", true, true},
      {"empty 404 typed RDAP", 404, kRdap, "", true, false},
      {"empty 404 typed HTML", 404, kHtml, "", true, false},
      {"404 of no type with a body", 404, "", "Not Found", true, false},
      {"empty 404 of no type from elsewhere", 404, "", "", false, false},
      {"empty 200 of no type", 200, "", "", true, false},
  };
  for (const auto& c : cases) {
    CRdapReply reply;
    reply.m_nStatus = c.nStatus;
    reply.m_strContentType = c.pType;
    reply.m_strBody = c.pBody;
    reply.m_bFromBase = c.bFromBase;
    EXPECT_EQ(IsBareNotFound(reply), c.bBare) << c.pWhat;
  }
  CRdapReply failed;
  // The status is set as if a 404 had arrived, to show that it does not count once the transport
  // has failed.
  failed.m_nStatus = 404;
  failed.m_bTransportFailed = true;
  EXPECT_FALSE(IsBareNotFound(failed));
}

TEST(RdapReply, NoResponseIsAFailureOrATlsFailure) {
  CRdapReply reply;
  reply.m_nStatus = 404;  // means nothing without a response
  reply.m_strContentType = kRdap;
  reply.m_strBody = R"({"errorCode":404})";
  reply.m_bTransportFailed = true;
  EXPECT_EQ(JudgeRdapReply("example.com", reply), RdapOutcome::kFailed);
  // The transport flag stays set from the step before, so this also fixes the order: a TLS failure
  // is reported ahead of the general one.
  reply.m_bTlsFailed = true;
  EXPECT_EQ(JudgeRdapReply("example.com", reply), RdapOutcome::kTlsFailure);
}

// Scheme and port must agree, with 443 taken as the default for https. The host ignores letter
// case but the path does not, so /COM/v1/ is outside. The path must match up to a slash, which
// keeps /com/v1x/ out, and a ".." that climbs out of the base does not pass by its leading text.
TEST(RdapBase, AUrlUnderTheBaseHasItsSchemeHostPortAndPath) {
  const std::string base = "https://rdap.example/com/v1/";
  struct {
    const char* pUrl;
    bool bUnder;
  } cases[] = {
      {"https://rdap.example/com/v1/domain/EXAMPLE.COM", true},
      {"https://RDAP.Example:443/com/v1/domain/EXAMPLE.COM", true},
      {"https://rdap.example/com/v1/", true},
      {"https://rdap.example/com/v2/domain/EXAMPLE.COM", false},
      {"https://rdap.example/com/v1x/domain/EXAMPLE.COM", false},
      {"https://rdap.example/com/domain/EXAMPLE.COM", false},
      {"https://rdap.example/COM/v1/domain/EXAMPLE.COM", false},
      {"https://rdap.example/com/v1/../v2/domain/EXAMPLE.COM", false},
      {"https://rdap.example:8443/com/v1/domain/EXAMPLE.COM", false},
      {"http://rdap.example/com/v1/domain/EXAMPLE.COM", false},
      {"https://rdap.example.net/com/v1/domain/EXAMPLE.COM", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUnderRdapBase(c.pUrl, base), c.bUnder) << c.pUrl;
  // The check itself does not demand https: a plain http base works too, with its port compared.
  EXPECT_TRUE(IsUnderRdapBase("http://127.0.0.1:8080/x", "http://127.0.0.1:8080/"));
}

// The explicit flag relaxes one rule only, letting http through. Another scheme, a missing scheme,
// user info, a query or a fragment is refused even then. A missing final slash is added, so
// ".../com/v1" becomes ".../com/v1/", the form that the prefix check on paths relies on.
TEST(RdapBase, OnlyHttpsUnlessGivenByTheUser) {
  struct {
    const char* pUrl;
    bool bExplicit;
    // 0 for a base that was made, -1 for a refusal; pExpected is not read for a refusal.
    int nResult;
    const char* pExpected;
  } cases[] = {
      {"https://rdap.verisign.com/com/v1/", false, 0, "https://rdap.verisign.com/com/v1/"},
      {"https://rdap.verisign.com/com/v1", false, 0, "https://rdap.verisign.com/com/v1/"},
      {"https://[::1]:8443/rdap/", false, 0, "https://[::1]:8443/rdap/"},
      {"http://127.0.0.1:8080/", false, -1, ""},
      {"http://127.0.0.1:8080/", true, 0, "http://127.0.0.1:8080/"},
      {"ftp://127.0.0.1/", true, -1, ""},
      {"https://user@rdap.example/", true, -1, ""},
      {"https://rdap.example/?q=1", true, -1, ""},
      {"https://rdap.example/#top", true, -1, ""},
      {"rdap.example/", true, -1, ""},
      {"", true, -1, ""},
  };
  for (const auto& c : cases) {
    RdapBase base;
    EXPECT_EQ(MakeRdapBase(c.pUrl, "NIC.CC", c.bExplicit, &base), c.nResult) << c.pUrl;
    if (c.nResult == 0) {
      EXPECT_EQ(base.m_strUrl, c.pExpected) << c.pUrl;
      EXPECT_EQ(base.m_strProbeName, "NIC.CC");
      EXPECT_EQ(base.m_bExplicit, c.bExplicit);
    }
  }
}

}  // namespace

namespace {

TEST(RdapBases, TheTablesColumnsAndTheOverrides) {
  // Every base of the table is https, kept as written, with a probe name of its own suffix.
  for (const CRegistryRow& row : kRegistryTable) {
    // A row may have no RDAP base, as .CN does; there is nothing to check for it.
    if (!row.m_pRdapBase) continue;
    RdapBase base;
    ASSERT_EQ(MakeRdapBase(row.m_pRdapBase, row.m_pRdapProbe, false, &base), 0);
    // MakeRdapBase adds a missing final slash, so equality here also requires each table entry to
    // be written with one.
    EXPECT_EQ(base.m_strUrl, row.m_pRdapBase);
    ASSERT_NE(row.m_pRdapProbe, nullptr);
    const CRegistryRow* pProbeRow = RegistryRowFor(lirabo::Utf16(row.m_pRdapProbe));
    // Compared by address: the probe name must lead back to this very row, otherwise the base
    // would be probed with a name of another suffix.
    EXPECT_EQ(pProbeRow, &row) << row.m_pRdapProbe;
  }
  CRdapBaseChoice table;
  CRdapBaseChoice all;
  ASSERT_EQ(AddRdapBaseOverride("http://127.0.0.1:8080/rdap", &all), 0);
  CRdapBaseChoice perSuffix;
  ASSERT_EQ(AddRdapBaseOverride("cc=http://127.0.0.1:9090/", &perSuffix), 0);
  // The split is at the first "=", so the suffix is COM.CC and the URL keeps its own "=" in "a=b".
  // A leading dot and the letter case of the suffix do not matter.
  ASSERT_EQ(AddRdapBaseOverride(".COM.CC=https://x.test/a=b/", &perSuffix), 0);
  CRdapBaseChoice off;
  off.m_bOff = true;
  struct {
    const char* pWhat;
    const CRdapBaseChoice* pChoice;
    const char16_t* pName;
    const char* pUrl;  // nullptr: not asked over RDAP
    // An override replaces the URL but not the probe name, which still comes from the registry
    // row: QARN0.COM.CC uses the override's URL with the .CC row's NIC.CC.
    const char* pProbe;
    bool bExplicit;
  } cases[] = {
      {"table .COM", &table, u"QARN0.COM", "https://rdap.verisign.com/com/v1/", "VERISIGN.COM",
       false},
      {"table .net in lower case", &table, u"qarn0.net", "https://rdap.verisign.com/net/v1/",
       "VERISIGN.NET", false},
      {"table .CC", &table, u"QARN0.CC", "https://tld-rdap.verisign.com/cc/v1/", "NIC.CC", false},
      {"table .CN has none", &table, u"QARN0.CN", nullptr, nullptr, false},
      {"a suffix without a row", &table, u"QARN0.ORG", nullptr, nullptr, false},
      {"one base for all", &all, u"QARN0.COM", "http://127.0.0.1:8080/rdap/", "VERISIGN.COM", true},
      {"one base for all, still not for .CN", &all, u"QARN0.CN", nullptr, nullptr, true},
      {"a suffix's own base", &perSuffix, u"QARN0.cc", "http://127.0.0.1:9090/", "NIC.CC", true},
      {"the longest suffix wins", &perSuffix, u"QARN0.COM.CC", "https://x.test/a=b/", "NIC.CC",
       true},
      {"other suffixes keep the table's", &perSuffix, u"QARN0.COM",
       "https://rdap.verisign.com/com/v1/", "VERISIGN.COM", false},
      {"off", &off, u"QARN0.COM", nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    RdapBase base;
    const bool bAsked = RdapBaseFor(c.pName, *c.pChoice, &base);
    EXPECT_EQ(bAsked, c.pUrl != nullptr) << c.pWhat;
    // Without a base there is nothing to compare, so bExplicit is not checked in rows with a null
    // pUrl. The second condition keeps a null pointer out of the string comparison when a base was
    // returned unexpectedly.
    if (!bAsked || !c.pUrl) continue;
    EXPECT_EQ(base.m_strUrl, c.pUrl) << c.pWhat;
    EXPECT_EQ(base.m_strProbeName, c.pProbe) << c.pWhat;
    EXPECT_EQ(base.m_bExplicit, c.bExplicit) << c.pWhat;
  }
  // A row made at run time has its base from the bootstrap file: found, not the table's.
  CRegistryRowText text;
  text.m_strSuffix = u".TESTFOUND";
  text.m_strRdapBase = "https://rdap.testfound.example/";
  text.m_strRdapProbe = "NIC.TESTFOUND";
  // RdapBaseFor takes no registry argument, so the row has to go into the shared one. The made-up
  // suffix keeps it from touching the names of other tests.
  const CRegistryRow* pAdded = CRegistry::Get().Add(text);
  ASSERT_NE(pAdded, nullptr);
  for (const auto& [pName, bFound] : std::vector<std::pair<const char16_t*, bool>>{
           {u"QARN0.TESTFOUND", true}, {u"QARN0.COM", false}}) {
    RdapBase base;
    // The choice without overrides is used, so the base can only come from the registry row and
    // m_bFound tells the two kinds of row apart.
    ASSERT_TRUE(RdapBaseFor(pName, table, &base));
    EXPECT_EQ(base.m_bFound, bFound);
  }
  // One choice takes all the refused texts, so a trace left by any of them shows in the two checks
  // after the loop.
  CRdapBaseChoice refused;
  // In order: nothing at all, an empty suffix, a space in the suffix, a scheme other than http or
  // https, a URL without a scheme, and user info.
  for (const char* pText : {"", "=https://x.test/", "c c=https://x.test/", "ftp://x.test/",
                            "COM=rdap.test/", "https://u@x.test/"}) {
    EXPECT_EQ(AddRdapBaseOverride(pText, &refused), -1) << pText;
  }
  // A refusal must leave the choice as it was, so that a bad override cannot half apply.
  EXPECT_TRUE(refused.m_strAll.empty());
  EXPECT_TRUE(refused.m_perSuffix.empty());
}

}  // namespace
