// The WHOIS check against a loopback server: real replies, phrases, retries, stop, threads.

#include "net/whois_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/registry_table.h"
#include "net/resolve_cache.h"
#include "net/server_pacing.h"
#include "net/whois_attempts.h"
#include "platform/codepage.h"
#include "platform/socket.h"
#include "tests/net/net_test_util.h"
#include "tests/support/whois_server.h"

namespace {

using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::CRecordingReceiver;
using lirabo::test::CReplyScript;
using lirabo::test::CTestReplyWait;
using lirabo::test::GatedChunks;

// Handing this pair to a check sends it to the test's own listener, whatever suffix the name has.
// The host also chooses how replies are read: the loopback address is in no row of the registry
// table, so these checks use the rule for other servers, which accepts both Verisign's and CNNIC's
// wording.
WhoisServer Loopback(const CLoopbackWhoisServer& server) {
  return WhoisServer{CLoopbackWhoisServer::Host(), server.Port()};
}

// The row a name sent to `host` carries: the table's first row whose WHOIS server it is (byte
// for byte), the generic row of a server given in place of a registry's for any other host.
const CRegistryRow& RowOfHost(const std::string& host) {
  for (const CRegistryRow& row : kRegistryTable) {
    if (host == row.m_pWhoisHost) return row;
  }
  return kWhoisOverrideRow;
}

// The int results of CheckDomain and the typed ones of the attempt loop, by name.
const char* VerdictName(int nResult) {
  // Tests compare these words with EXPECT_STREQ, so a failure prints a word and not a bare int. A
  // result that is neither constant becomes "?", and two such results would compare equal, so the
  // expected side has to be one of the two constants.
  return nResult == kDomainAvailable    ? "available"
         : nResult == kDomainRegistered ? "registered"
                                        : "?";
}

// The words for the two verdicts are the same as in the int overload. A typed result can therefore
// be set against an int constant, as the retry tests do with RunWhoisAttempts and
// kDomainAvailable. "no verdict" equals nothing that the int overload returns, so it cannot match
// by accident.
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
  // Each reply is read by its registry's rule: the loopback server stands in for the registry's
  // own host name (its fixture folder; Verisign's .COM server is the table's whois.internic.net).
  CResolveCache::Process().TEST_SetResolver([](const char*, std::uint32_t* pAddress) {
    return lirabo::ResolveIPv4(CLoopbackWhoisServer::Host(), pAddress);
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    CLoopbackWhoisServer server;
    ASSERT_EQ(server.ServeFixture(c.fixture), 0) << "in " << CLoopbackWhoisServer::FixtureDir();
    std::string host = std::filesystem::path(c.fixture).parent_path().string();
    if (host == "whois.verisign-grs.com") host = "whois.internic.net";
    std::atomic<bool> stop{false};
    CCheckControl control;
    control.m_pStop = &stop;
    CSocketClient client;
    CMyCallBack callBack;
    // One attempt: the verdict must come from the first reply.
    const Verdict nVerdict =
        RunWhoisAttempts(client, callBack, FormWhoisRequest(c.name),
                         CWhoisService{WhoisServer{host, server.Port()}, &RowOfHost(host)}, control,
                         [&] { stop.store(true); });
    EXPECT_STREQ(
        VerdictName(nVerdict),
        VerdictName(c.expected == kDomainAvailable ? Verdict::kAvailable : Verdict::kRegistered));
    EXPECT_EQ(server.Connections(), 1);
  }
  CResolveCache::Process().TEST_SetResolver(nullptr);
}

// The bytes on the wire are the subject here, not the verdict. Case is passed on as given, length
// is not cut, and text outside ASCII goes through the locale's code page.
TEST(WhoisCheck, RequestIsTheNameAndCrLfWhole) {
  // 98 bytes of name and 2 of CR LF make 100; the next name has 296 + 4 = 300 bytes, so its
  // request is 302 bytes long. One sits on the 100-byte mark and the other well past it, to show
  // that neither is shortened.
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
  CLoopbackWhoisServer server;
  // The record is built from the name the server received, so it is about the name asked and the
  // check ends at its first reply. A fixed record would be about another name for most rows, give
  // no verdict and be asked again.
  server.SetScriptFor([](const std::string& name, int) {
    return CReplyScript::Text(CLoopbackWhoisServer::RegisteredReply(name));
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The rows share one server, so the requests of the row before must be dropped for the list
    // below to hold just this row's.
    server.ResetCounts();
    EXPECT_EQ(CheckDomain(c.name, Loopback(server)), kDomainRegistered);
    // Comparing the whole list checks two things at once: the exact bytes of the request, and that
    // a single request was made.
    EXPECT_EQ(server.Requests(), std::vector<std::string>{c.expected});
  }
}

TEST(WhoisCheck, ReceiverReadsOnToTheEndMarkerAndTakesTheVerdictFromTheWholeReply) {
  // Neither a "No match" nor a throttle phrase ends the reply: what follows may be a record of
  // the name. A bare "No match" from a server no row names is no verdict.
  struct {
    const char* chunk;
    int nExpectedResult;  // of OnReceive
    ReplyReading nExpected;
  } cases[] = {
      {"No match for \"QARN0.COM\".\r\n", 0, ReplyReading::kAvailable},
      {"No match for \"QARN0.COM\".\r\n>>> Last update of whois database: 2024 <<<\r\n", -1,
       ReplyReading::kAvailable},
      {">>> Last update of whois database: 2024 <<<\r\n", -1, ReplyReading::kNotUnderstood},
      {">>> Last update <<< No match", 0, ReplyReading::kNotUnderstood},
      {"No matching record.\n", 0, ReplyReading::kNotUnderstood},
      {"no match for \"QARN0.COM\".", 0, ReplyReading::kNotUnderstood},
      {"NO MATCH / LAST UPDATE", 0, ReplyReading::kNotUnderstood},
      {"No ma", 0, ReplyReading::kNotUnderstood},
      {"Queried interval is too short.\n", 0, ReplyReading::kThrottled},
      {"Queried interval is too short.\nDomain Name: QARN0.COM\n", 0, ReplyReading::kRegistered},
      {"", 0, ReplyReading::kNotUnderstood},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chunk);
    CMyCallBack callBack;
    callBack.SetQuestion(kWhoisOverrideRow, "QARN0.COM");
    EXPECT_EQ(callBack.OnReceive(c.chunk), c.nExpectedResult);
    EXPECT_EQ(callBack.FinishReply(), c.nExpected);
    EXPECT_EQ(callBack.m_bNoMatch, c.nExpected == ReplyReading::kAvailable ? 1 : 0);
    EXPECT_EQ(callBack.ChunksReceived(), 1);
  }
}

const char* ReadingName(ReplyReading nReading) {
  switch (nReading) {
    case ReplyReading::kAvailable:
      return "available";
    case ReplyReading::kRegistered:
      return "registered";
    case ReplyReading::kThrottled:
      return "throttled";
    case ReplyReading::kQuotaUsedUp:
      return "quota used up";
    case ReplyReading::kNotUnderstood:
      return "not understood";
  }
  return "?";
}

// What the reader makes of `reply` from `host` about `name` when the network cuts it into
// pieces of `nPiece` bytes (0: one chunk), each handed over with its length.
ReplyReading ReadReply(const std::string& reply, const std::string& host, const std::string& name,
                       std::size_t nPiece) {
  CMyCallBack callBack;
  callBack.SetQuestion(RowOfHost(host), name);
  callBack.BeginReply();
  const std::size_t nStep = nPiece == 0 ? reply.size() : nPiece;
  for (std::size_t i = 0; i < reply.size(); i += nStep) {
    const std::string piece = reply.substr(i, nStep);
    if (callBack.OnReceiveBytes(piece.data(), piece.size()) != 0) break;
  }
  return callBack.FinishReply();
}

// Throttled and not understood both become no verdict. Tests that must tell the two apart compare
// readings and not verdicts.
Verdict VerdictOf(ReplyReading nReading) {
  return nReading == ReplyReading::kAvailable    ? Verdict::kAvailable
         : nReading == ReplyReading::kRegistered ? Verdict::kRegistered
                                                 : Verdict::kNoVerdict;
}

TEST(WhoisReply, AVerdictNeedsTheServersWordingAboutTheNameAsked) {
  using R = ReplyReading;
  const std::string kVerisign = "whois.internic.net";
  const std::string kCnnic = "whois.cnnic.cn";
  const std::string kOther = "127.0.0.1";
  const std::string kEnd = ">>> Last update of whois database: 2024-01-01T00:00:00Z <<<\r\n";
  const std::string kRemark =
      "   Domain Name: QARN7.COM\r\n   Registrar: R\r\n"
      "No match for the old owner's contact was found.\r\n" +
      kEnd;
  std::string junk;
  for (int i = 0; i < 10240; ++i) junk += static_cast<char>((i * 131 + 7) % 256);
  struct {
    const char* label;
    std::string reply;
    std::string host;
    std::string name;
    ReplyReading nExpected;
  } cases[] = {
      {"Verisign: its wording about the name", "No match for \"QARN0.COM\".\r\n" + kEnd, kVerisign,
       "QARN0.COM", R::kAvailable},
      {"Verisign: the name in another case", "No match for \"QARN0.COM\".\r\n" + kEnd, kVerisign,
       "qarn0.com", R::kAvailable},
      {"Verisign: about another name", "No match for \"QARN0.COM\".\r\n" + kEnd, kVerisign,
       "QARN1.COM", R::kNotUnderstood},
      {"Verisign: the wording in lower case", "no match for \"QARN0.COM\".\r\n" + kEnd, kVerisign,
       "QARN0.COM", R::kNotUnderstood},
      {"Verisign: a bare No match is not its wording", "No match\r\n" + kEnd, kVerisign,
       "QARN0.COM", R::kNotUnderstood},
      {"Verisign: the record of the name", "   Domain Name: QARN0.COM\r\n" + kEnd, kVerisign,
       "QARN0.COM", R::kRegistered},
      {"Verisign: the record of another name", "   Domain Name: GOOGLE.COM\r\n" + kEnd, kVerisign,
       "QARN0.COM", R::kNotUnderstood},
      {"Verisign: a record with a remark", kRemark, kVerisign, "QARN7.COM", R::kRegistered},
      {"other server: a remark holding No match is no wording", kRemark, kOther, "QARN7.COM",
       R::kRegistered},
      {"other server: the remark asked for another name", kRemark, kOther, "QARN8.COM",
       R::kNotUnderstood},
      {"Verisign: cut off before the record", "Whois Server Version 2.0\r\n\r\nDomain names in",
       kVerisign, "QARN0.COM", R::kNotUnderstood},
      {"NUL before the wording", std::string("\0No match for \"QARN0.COM\".\r\n", 27) + kEnd,
       kVerisign, "QARN0.COM", R::kAvailable},
      {"NUL before the wording, another name",
       std::string("\0No match for \"QARN0.COM\".\r\n", 27) + kEnd, kVerisign, "QARN9.COM",
       R::kNotUnderstood},
      {"a throttle text after a NUL", std::string("\0% Query rate limit exceeded\r\n", 30), kOther,
       "QARN0.COM", R::kThrottled},
      {"10 KB of binary junk", junk, kOther, "QARN0.COM", R::kNotUnderstood},
      {"10 KB of binary junk from Verisign", junk, kVerisign, "QARN0.COM", R::kNotUnderstood},
      {"an empty reply", "", kOther, "QARN0.COM", R::kNotUnderstood},
      {"CNNIC: its wording", "No matching record.\n", kCnnic, "QARN0.CN", R::kAvailable},
      {"CNNIC: in lower case", "no matching record.\n", kCnnic, "QARN0.CN", R::kAvailable},
      {"CNNIC: in capitals", "NO MATCHING RECORD\n", kCnnic, "QARN0.CN", R::kAvailable},
      {"CNNIC: a bare No match is not its wording", "No match\n", kCnnic, "QARN0.CN",
       R::kNotUnderstood},
      {"CNNIC: the record", "Domain Name: qarn0.cn\nROID: 1\n", kCnnic, "QARN0.CN", R::kRegistered},
      {"CNNIC: the record in its own script", "Domain Name: 百度.cn\n", kCnnic, "xn--wxtr44c.cn",
       R::kRegistered},
      {"CNNIC: the record in its own script, another name", "Domain Name: 百度.cn\n", kCnnic,
       "xn--fiq228c.cn", R::kNotUnderstood},
      {"CNNIC: reserved", "the domain you want to register is reserved.\n", kCnnic, "QARN0.CN",
       R::kRegistered},
      {"CNNIC: in the reserved list", "This domain is in the reserved list.\n", kCnnic, "QARN0.CN",
       R::kRegistered},
      {"CNNIC: prohibited", "The domain you requested is prohibited.\n", kCnnic, "QARN0.CN",
       R::kRegistered},
      {"CNNIC: both ways", "No matching record.\nDomain Name: qarn0.cn\n", kCnnic, "QARN0.CN",
       R::kNotUnderstood},
      {"other server: No match for the name quoted", "No match for \"QARN0.COM\".\r\n", kOther,
       "QARN0.COM", R::kAvailable},
      {"other server: No match for another name quoted", "No match for \"QARN0.COM\".\r\n", kOther,
       "QARN1.COM", R::kNotUnderstood},
      {"other server: No match for the name bare", "No match for QARN0.COM.\r\n", kOther,
       "QARN0.COM", R::kAvailable},
      {"other server: No match for another name bare", "No match for QARN0.COM.\r\n", kOther,
       "QARN1.COM", R::kNotUnderstood},
      {"other server: No match for another domain", "No match for domain \"QARN0.COM\".\r\n",
       kOther, "QARN1.COM", R::kNotUnderstood},
      {"other server: a wording that names no domain", "No matching record.\n", kOther, "QARN0.CN",
       R::kNotUnderstood},
      {"other server: NOT FOUND and the name", "NOT FOUND: QARN0.COM\r\n", kOther, "QARN0.COM",
       R::kAvailable},
      {"other server: NOT FOUND and another name", "NOT FOUND: QARN0.COM\r\n", kOther, "QARN1.COM",
       R::kNotUnderstood},
      {"other server: the wording and more words", "No match for \"QARN0.COM\" (cached)\r\n",
       kOther, "QARN0.COM", R::kNotUnderstood},
      {"other server: the record", "Domain Name: QARN0.COM\r\n", kOther, "QARN0.COM",
       R::kRegistered},
      {"other server: a registrar's record of another name",
       "Domain Name: google.com\r\nRegistrar WHOIS Server: whois.markmonitor.com\r\n", kOther,
       "QARN0.COM", R::kNotUnderstood},
      {"unknown error", "%ERROR:201: access denied\r\n", kOther, "QARN0.COM", R::kNotUnderstood},
      {"unknown error: Timeout.", "Timeout.\r\n", kOther, "QARN0.COM", R::kNotUnderstood},
      {"unknown error: maintenance",
       "The WHOIS database is down for maintenance, please retry in a moment.\r\n", kOther,
       "QARN0.COM", R::kNotUnderstood},
      {"a throttle text", "%% Too many requests...\r\n", kOther, "QARN0.COM", R::kThrottled},
      {"a throttle text: per hour", "% Maximum queries per hour reached (100)\r\n", kOther,
       "QARN0.COM", R::kThrottled},
      {"a throttle text: go away", "Please go away for 13 Seconds\r\n", kOther, "QARN0.COM",
       R::kThrottled},
      // A record wins over a phrase in another of its lines; a phrase without the record of
      // the name asked is a throttle reply, whatever else the reply says.
      {"a record with a throttle phrase in a field",
       "   Domain Name: QARN0.COM\r\n   Registrar Abuse Contact Phone: +1.5555550100 (if busy, "
       "try again later)\r\n" +
           kEnd,
       kVerisign, "QARN0.COM", R::kRegistered},
      {"a throttle phrase before the record",
       "% Query rate limit exceeded\r\nDomain Name: QARN0.COM\r\n", kOther, "QARN0.COM",
       R::kRegistered},
      {"a record of another name with a throttle phrase",
       "Domain Name: QARN1.COM\r\nRemark: try again later\r\n", kOther, "QARN0.COM", R::kThrottled},
      {"the available wording beside a throttle phrase",
       "No match for \"QARN0.COM\".\r\n% Too many requests\r\n" + kEnd, kVerisign, "QARN0.COM",
       R::kThrottled},
      {"a not-registrable wording beside a throttle phrase",
       "the domain you want to register is reserved.\nYour access is too fast,please try again "
       "later.\n",
       kCnnic, "QARN0.CN", R::kThrottled},
      {"the record and the available wording beside a throttle phrase",
       "No match for \"QARN0.COM\".\r\n   Domain Name: QARN0.COM\r\nTry again later\r\n" + kEnd,
       kVerisign, "QARN0.COM", R::kThrottled},
  };
  for (const auto& c : cases) {
    for (std::size_t nPiece : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{64}}) {
      SCOPED_TRACE(std::string(c.label) + ", asked " + c.name + " of " + c.host +
                   ", in pieces of " + std::to_string(nPiece));
      EXPECT_STREQ(ReadingName(ReadReply(c.reply, c.host, c.name, nPiece)),
                   ReadingName(c.nExpected));
    }
  }
}

// This test asks for the verdict alone, so it does not say whether a text was taken as throttling
// or just not understood. That is why CNNIC's row with Verisign's "currently down" text can stand
// beside the others. The two plain records at the end of the table guard against phrases so broad
// that they would swallow real answers.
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
      // Another registry's own wording is not looked for: not a throttle text, but no verdict.
      {"Sorry, the Whois database is currently down.\r\n", "whois.cnnic.cn", Verdict::kNoVerdict},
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
      // A throttle phrase beside the wording: no verdict.
      {"No match for \"X.COM\". Try again later.\r\n", "127.0.0.1", Verdict::kNoVerdict},
      {"Domain Name: X.COM\r\n>>> Last update of whois database <<<\r\n", "127.0.0.1",
       Verdict::kRegistered},
      {"Domain Name: X.COM\r\n", "127.0.0.1", Verdict::kRegistered},
  };
  for (const auto& c : cases) {
    for (std::size_t nPiece : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
      SCOPED_TRACE(std::string(c.reply) + " from " + c.host + " in pieces of " +
                   std::to_string(nPiece));
      // All rows ask about X.COM, the name used in the rows that quote one. With another name, the
      // two registered rows would give no verdict for the wrong reason.
      EXPECT_STREQ(VerdictName(VerdictOf(ReadReply(c.reply, c.host, "X.COM", nPiece))),
                   VerdictName(c.expected));
    }
  }
}

// Every reply of the fixture folder (its server is its folder), asked for the name it is about
// and for another name, through the real client and the loopback server standing in for the
// registry's own host name, whole, a byte at a time, in 64-byte pieces and cut at the edge of
// the client's receive buffer. A phrase of the no-answer table that a real record holds, or a
// rule that reads a reply about another name as a verdict, fails here.
TEST(WhoisReply, EveryCapturedReplyGivesItsVerdictOnlyAboutItsOwnName) {
  using R = ReplyReading;
  struct {
    const char* fixture;
    const char* name;  // the name it is about
    ReplyReading nAbout;
    ReplyReading nOther;  // asked for kOtherName
  } cases[] = {
      {"whois.verisign-grs.com/com-available-2022.likexian.crlf.txt",
       "likexian-have-no-money-to-register.com", R::kAvailable, R::kNotUnderstood},
      {"whois.verisign-grs.com/net-available-2022.likexian.crlf.txt",
       "LIKEXIAN-HAVE-NO-MONEY-TO-REGISTER.NET", R::kAvailable, R::kNotUnderstood},
      {"whois.verisign-grs.com/com-registered-2017-google.whois-parser.crlf.txt", "GOOGLE.COM",
       R::kRegistered, R::kNotUnderstood},
      {"whois.verisign-grs.com/net-registered-2017-google.whois-parser.crlf.txt", "google.net",
       R::kRegistered, R::kNotUnderstood},
      {"whois.verisign-grs.com/com-registered-list-2009.crlf.txt", "GOOGLE.COM", R::kRegistered,
       R::kNotUnderstood},
      {"whois.verisign-grs.com/com-registered-remark.crlf.txt", "QARN7.COM", R::kRegistered,
       R::kNotUnderstood},
      {"whois.verisign-grs.com/com-available-after-nul.crlf.txt", "QARN0.COM", R::kAvailable,
       R::kNotUnderstood},
      {"ccwhois.verisign-grs.com/available-2022.likexian.crlf.txt",
       "LIKEXIAN-HAVE-NO-MONEY-TO-REGISTER.CC", R::kAvailable, R::kNotUnderstood},
      {"ccwhois.verisign-grs.com/registered-2017-google.cc.whois-parser.crlf.txt", "GOOGLE.CC",
       R::kRegistered, R::kNotUnderstood},
      // CNNIC's not-found wording names no domain: it stands for whatever was asked.
      {"whois.cnnic.cn/available-2022.likexian.txt", "LIKEXIAN-HAVE-NO-MONEY-TO-REGISTER.CN",
       R::kAvailable, R::kAvailable},
      {"whois.cnnic.cn/available-lower-case.txt", "QARN0.CN", R::kAvailable, R::kAvailable},
      {"whois.cnnic.cn/registered-2021-google.cn.likexian.txt", "GOOGLE.CN", R::kRegistered,
       R::kNotUnderstood},
      {"whois.cnnic.cn/registered-idn.txt", "xn--wxtr44c.cn", R::kRegistered, R::kNotUnderstood},
      {"whois.cnnic.cn/registered-reserved.txt", "QARN0.CN", R::kRegistered, R::kRegistered},
      {"whois.cnnic.cn/registered-reserved-list.txt", "QARN0.CN", R::kRegistered, R::kRegistered},
      {"whois.cnnic.cn/registered-prohibited.txt", "QARN0.CN", R::kRegistered, R::kRegistered},
      {"127.0.0.1/available-no-match-for-bare.txt", "QARN0.COM", R::kAvailable, R::kNotUnderstood},
      {"127.0.0.1/registered-registrar-google.txt", "GOOGLE.COM", R::kRegistered,
       R::kNotUnderstood},
      {"127.0.0.1/registered-remark.crlf.txt", "QARN7.COM", R::kRegistered, R::kNotUnderstood},
      {"127.0.0.1/throttle-too-many-requests.txt", "QARN0.COM", R::kThrottled, R::kThrottled},
      {"127.0.0.1/throttle-after-nul.txt", "QARN0.COM", R::kThrottled, R::kThrottled},
      {"127.0.0.1/error-access-denied.txt", "QARN0.COM", R::kNotUnderstood, R::kNotUnderstood},
      {"127.0.0.1/error-timeout.txt", "QARN0.COM", R::kNotUnderstood, R::kNotUnderstood},
      {"127.0.0.1/error-maintenance.txt", "QARN0.COM", R::kNotUnderstood, R::kNotUnderstood},
      {"127.0.0.1/error-request-denied.txt", "QARN0.COM", R::kNotUnderstood, R::kNotUnderstood},
  };
  constexpr char kOtherName[] = "QARN5.COM";
  // Every registry host name is the loopback server here; no lookup leaves the machine.
  CResolveCache::Process().TEST_SetResolver([](const char*, std::uint32_t* pAddress) {
    return lirabo::ResolveIPv4(CLoopbackWhoisServer::Host(), pAddress);
  });
  namespace fs = std::filesystem;
  std::set<std::string> listed;
  for (const auto& c : cases) listed.insert(c.fixture);
  for (const auto& entry : fs::recursive_directory_iterator(CLoopbackWhoisServer::FixtureDir())) {
    if (!entry.is_regular_file() || entry.path().extension() != ".txt") continue;
    const std::string file =
        fs::relative(entry.path(), CLoopbackWhoisServer::FixtureDir()).generic_string();
    // The replies of the host table's servers are asked by the rows' test (reply_rows_test.cpp).
    const std::string folder = fs::path(file).parent_path().string();
    if (folder != "whois.verisign-grs.com" && HostReplyRule(folder) != nullptr) continue;
    EXPECT_EQ(listed.count(file), 1u) << file << " is asked by no row";
  }
  const std::size_t kEdge = CSocketClient::kReceiveBufferSize;
  for (const auto& c : cases) {
    std::string reply;
    ASSERT_EQ(CLoopbackWhoisServer::ReadFixture(c.fixture, &reply), 0) << c.fixture;
    // Captured from whois.verisign-grs.com, which answers as the table's .COM server does.
    std::string host = fs::path(c.fixture).parent_path().string();
    if (host == "whois.verisign-grs.com") host = "whois.internic.net";
    // Comment lines before the reply, so that its first line lies across the buffer's edge.
    std::string padded;
    while (padded.size() + 40 < kEdge - 5) padded += "% " + std::string(36, '-') + "\r\n";
    padded += std::string(kEdge - 5 - padded.size() - 2, '%') + "\r\n" + reply;
    struct {
      const char* label;
      const std::string* pReply;
      std::size_t nPiece;  // 0: whole
    } cuts[] = {{"whole", &reply, 0},
                {"a byte at a time", &reply, 1},
                {"64-byte pieces", &reply, 64},
                {"across the buffer edge", &padded, kEdge}};
    for (const auto& cut : cuts) {
      std::vector<std::string> pieces;
      const std::size_t nStep = cut.nPiece == 0 ? cut.pReply->size() : cut.nPiece;
      for (std::size_t i = 0; i < cut.pReply->size(); i += nStep) {
        pieces.push_back(cut.pReply->substr(i, nStep));
      }
      CLoopbackWhoisServer server(CReplyScript::Chunks(pieces));
      for (const auto& [name, nExpected] :
           {std::pair<std::string, R>{c.name, c.nAbout}, {kOtherName, c.nOther}}) {
        SCOPED_TRACE(std::string(c.fixture) + " asked " + name + ", " + cut.label);
        CSocketClient client;
        CMyCallBack callBack;
        std::atomic<bool> stop{false};
        CServerPacing pacing;
        CCheckControl control;
        control.m_pStop = &stop;
        control.m_pPacing = &pacing;
        // One attempt: a reply without a verdict is asked again only after the pause.
        const Verdict nVerdict =
            RunWhoisAttempts(client, callBack, name + "\r\n",
                             CWhoisService{WhoisServer{host, server.Port()}, &RowOfHost(host)},
                             control, [&] { stop.store(true); });
        EXPECT_STREQ(ReadingName(callBack.LastReading()), ReadingName(nExpected));
        EXPECT_STREQ(VerdictName(nVerdict), VerdictName(VerdictOf(nExpected)));
      }
    }
  }
  CResolveCache::Process().TEST_SetResolver(nullptr);
}

TEST(WhoisReply, NoMatchCutAtTheReceiveBufferEdgeIsFound) {
  // A reply that fills the receive buffer just short of the phrase: the client hands it over
  // in two chunks, the first ending in "No ma".
  const std::string reply = std::string(CSocketClient::kReceiveBufferSize - 7, '%') + "\r\n" +
                            "No match for \"X.COM\".\r\n";
  EXPECT_STREQ(ReadingName(ReadReply(reply, "whois.internic.net", "X.COM",
                                     CSocketClient::kReceiveBufferSize)),
               ReadingName(ReplyReading::kAvailable));
  CLoopbackWhoisServer server(CReplyScript::Text(reply));
  EXPECT_EQ(CheckDomain(u"X.COM", Loopback(server)), kDomainAvailable);
}

// A throttled server has said nothing about the name. Taking its text for a record would report
// free names as registered, so the attempt is repeated until a reply gives a verdict.
TEST(WhoisCheck, ThrottledAttemptsAreAskedAgainAndNeverRegistered) {
  // The first two replies are CNNIC's throttle text, then the record.
  for (bool bAvailable : {true, false}) {
    SCOPED_TRACE(bAvailable ? "available" : "registered");
    CLoopbackWhoisServer server;
    // Connections are numbered from 1, so numbers 1 and 2 get the throttle text and number 3 the
    // real answer.
    server.SetScriptFor([&](const std::string& name, int nConnection) {
      if (nConnection <= 2) return CReplyScript::Text("Queried interval is too short.\n");
      return CReplyScript::Text(bAvailable ? CLoopbackWhoisServer::NoMatchReply(name)
                                           : CLoopbackWhoisServer::RegisteredReply(name));
    });
    std::atomic<std::uint64_t> nNoVerdict{0};
    // The pacing object is the test's own, so what it notes about this server ends with the round
    // and does not reach the next.
    CServerPacing pacing;
    CCheckControl control;
    control.m_pNoVerdict = &nNoVerdict;
    control.m_pPacing = &pacing;
    EXPECT_STREQ(VerdictName(CheckName(u"QARN0.CN", Loopback(server), control)),
                 VerdictName(bAvailable ? Verdict::kAvailable : Verdict::kRegistered));
    EXPECT_EQ(server.Connections(), 3);
    // The counter goes up once for each attempt that ended without a verdict: three connections,
    // the last of them answered, leave 2.
    EXPECT_EQ(nNoVerdict.load(), 2u);
  }
}

TEST(WhoisCheck, ARecordWithAThrottlePhraseInAFieldIsRegisteredAtTheFirstAttempt) {
  // A registrar's record whose abuse contact says "try again later": the record of the name
  // asked wins over the phrase, so the name has its verdict from the first reply, read by the
  // generic rule (a server given in place of the registry's) and by Verisign's.
  CResolveCache::Process().TEST_SetResolver([](const char*, std::uint32_t* pAddress) {
    return lirabo::ResolveIPv4(CLoopbackWhoisServer::Host(), pAddress);
  });
  for (const char* host : {"127.0.0.1", "whois.internic.net"}) {
    SCOPED_TRACE(host);
    CLoopbackWhoisServer server;
    server.SetScriptFor([](const std::string& name, int) {
      return CReplyScript::Text(
          "   Domain Name: " + name +
          "\r\n   Registrar: Loopback Registrar\r\n"
          "   Registrar Abuse Contact Email: abuse@registrar.example\r\n"
          "   Registrar Abuse Contact Phone: +1.5555550100 (if busy, try again later)\r\n"
          ">>> Last update of whois database: 2024-01-01T00:00:00Z <<<\r\n");
    });
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> nNoVerdict{0};
    int nAttempts = 0;
    int nPauses = 0;
    CServerPacing pacing;
    CCheckControl control;
    control.m_pStop = &stop;
    control.m_pNoVerdict = &nNoVerdict;
    control.m_pPacing = &pacing;
    control.m_pAttempts = &nAttempts;
    CSocketClient client;
    CMyCallBack callBack;
    const Verdict nVerdict = RunWhoisAttempts(
        client, callBack, "QARN0.COM\r\n",
        CWhoisService{WhoisServer{host, server.Port()}, &RowOfHost(host)}, control, [&] {
          ++nPauses;
          stop.store(true);
        });
    EXPECT_STREQ(VerdictName(nVerdict), VerdictName(Verdict::kRegistered));
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(nAttempts, 1);
    EXPECT_EQ(nPauses, 0);
    EXPECT_EQ(nNoVerdict.load(), 0u);
  }
  CResolveCache::Process().TEST_SetResolver(nullptr);
}

// A server no row names (one given with --server) is read by the general rule: an error text
// that holds "No match" is no finding; only a not-found line naming the name asked is.
TEST(WhoisReply, TheGeneralRuleTakesNoErrorTextHoldingNoMatchForAFinding) {
  using R = ReplyReading;
  struct {
    const char* reply;
    ReplyReading nExpected;  // asked QARN0.COM of a server no row names
  } cases[] = {
      {"No matching servers available, please retry later\r\n", R::kNotUnderstood},
      {"ERROR: No match support for this query type\r\n", R::kNotUnderstood},
      {"% No match (server busy, 0 results)\r\n", R::kNotUnderstood},
      {"No match\r\n", R::kNotUnderstood},
      {"No match.\r\n", R::kNotUnderstood},
      {"No match!!\r\n", R::kNotUnderstood},
      {"NO MATCH\r\n", R::kNotUnderstood},
      {"No matching record.\r\n", R::kNotUnderstood},
      {"No match for this query\r\n", R::kNotUnderstood},
      {"No match for query type ANY\r\n", R::kNotUnderstood},
      {"%% No match found; the query server is overloaded\r\n", R::kNotUnderstood},
      {"No match for \"QARN0.COM\" on this mirror, ask the primary\r\n", R::kNotUnderstood},
      {"No match for \"QARN1.COM\".\r\n", R::kNotUnderstood},
      {"No match for \"QARN0.COM.EXAMPLE\".\r\n", R::kNotUnderstood},
      {"No match for \"XQARN0.COM\".\r\n", R::kNotUnderstood},
      {"NOT FOUND\r\n", R::kNotUnderstood},
      {"No match for \"QARN0.COM\".\r\n", R::kAvailable},
      {"No match for \"qarn0.com\".\r\n", R::kAvailable},
      {"   No match for QARN0.COM.\r\n", R::kAvailable},
      {"NOT FOUND: QARN0.COM\r\n", R::kAvailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    CLoopbackWhoisServer server(CReplyScript::Text(c.reply));
    CSocketClient client;
    CMyCallBack callBack;
    std::atomic<bool> stop{false};
    CCheckControl control;
    control.m_pStop = &stop;
    // One attempt: a reply without a verdict is asked again only after the pause.
    const Verdict nVerdict = RunWhoisAttempts(client, callBack, "QARN0.COM\r\n", Loopback(server),
                                              control, [&] { stop.store(true); });
    EXPECT_STREQ(ReadingName(callBack.LastReading()), ReadingName(c.nExpected));
    EXPECT_STREQ(VerdictName(nVerdict), VerdictName(VerdictOf(c.nExpected)));
  }
}

// The receiver over a real connection, with each chunk sent only after the one before arrived.
class CGatedCallBack : public CSocketCallBack {
 public:
  // Text without a length ends at its first zero byte, so this path passes on what strlen
  // measures. The other overload takes the length as given and keeps zero bytes as data.
  int OnReceive(const char* chunk) override { return OnReceiveBytes(chunk, std::strlen(chunk)); }
  int OnReceiveBytes(const char* pData, std::size_t nLength) override {
    // The check sees the chunk before the recorder does. The recorder opens the gate for the next
    // piece, so by the time that piece can be sent this one has been judged.
    int nResult = m_check.OnReceiveBytes(pData, nLength);
    // The recorder takes the chunk as terminated text, which holds because the client ends each
    // chunk with a zero. A chunk that begins with a zero byte is recorded as empty but still
    // counted.
    m_recorder.OnReceive(pData);
    // The check decides whether the reply goes on; the recorder's own result is dropped.
    return nResult;
  }
  CMyCallBack m_check;
  CRecordingReceiver m_recorder;
};

TEST(WhoisCheck, PhrasesAreFoundWhereverTheNetworkCutsTheReply) {
  // The reply is read on past its wording to the end marker or the close, so a record after
  // it is seen; the end marker ends it wherever the network cut it.
  const std::string kEnd = ">>> Last update of whois database <<<\r\n";
  struct {
    const char* label;
    std::vector<std::string> pieces;
    ReplyReading nExpected;
    std::size_t nExpectedChunks;  // received before the reply ended
  } cases[] = {
      {"no match split across chunks",
       {"No ma", "tch for \"X.COM\".\r\n", kEnd, "never read"},
       ReplyReading::kAvailable,
       3},
      {"no match dripped a byte at a time, read to the close",
       {"N", "o", " ", "m", "a", "t", "c", "h", " ", "f", "o", "r", " ", "X", ".", "C", "O", "M"},
       ReplyReading::kAvailable,
       18},
      {"end marker split across chunks",
       {"Domain Name: X.COM\r\n>>> Last up", "date of whois database <<<", "\r\n", "x"},
       ReplyReading::kRegistered,
       3},
      {"lower-case phrase until close",
       {"no match for \"X.COM\".\r\n", "end\r\n"},
       ReplyReading::kNotUnderstood,
       2},
      {"wording and end marker in one chunk",
       {"No match for \"X.COM\".\r\n" + kEnd, "x"},
       ReplyReading::kAvailable,
       1},
      {"no match in a later chunk",
       {"Searching...\r\n", "No match for \"X.COM\".\r\n"},
       ReplyReading::kAvailable,
       2},
      {"a record after the wording: both ways",
       {"No match for \"X.COM\".\r\n", "Domain Name: X.COM\r\n", kEnd},
       ReplyReading::kNotUnderstood,
       3},
      {"the end marker ends before a no match",
       {kEnd, "No match"},
       ReplyReading::kNotUnderstood,
       1},
      {"a zero byte is data",
       {std::string("\0", 1), "No match for \"X.COM\".\r\n"},
       ReplyReading::kAvailable,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CLoopbackWhoisServer server;
    std::vector<int> gates;
    server.SetDefaultScript(GatedChunks(server, c.pieces, &gates));
    CGatedCallBack callBack;
    callBack.m_check.SetQuestion(kWhoisOverrideRow, "X.COM");
    callBack.m_recorder.OpenGatesOn(&server, gates);
    CSocketClient client;
    client.SetCallBack(&callBack);
    EXPECT_EQ(client.Query(CLoopbackWhoisServer::Host(), "X.COM\r\n", server.Port()), 0);
    EXPECT_STREQ(ReadingName(callBack.m_check.FinishReply()), ReadingName(c.nExpected));
    EXPECT_EQ(callBack.m_recorder.Chunks().size(), c.nExpectedChunks);
  }
}

// Whatever leaves an attempt without a verdict leads to another: a close before or after the
// request was read, an error text, a record of another name, or one cut off in the middle. The
// loop ends at the first reply that can be understood.
TEST(WhoisCheck, AttemptsWithoutAnswerAreRepeated) {
  const std::string kNoMatch = CLoopbackWhoisServer::NoMatchReply("QARN0.COM");
  const std::string kClose;  // closed without a reply
  struct {
    const char* label;
    int nFailingConnections;  // the first ones
    std::string failing;      // their reply (kClose: closed by the server)
    bool bBeforeReading;      // closed before the request was read
    std::string reply;        // of the connection after them
    int nExpected;
  } cases[] = {
      {"closed without reply, then no match", 1, kClose, false, kNoMatch, kDomainAvailable},
      {"closed three times, then registered", 3, kClose, false,
       CLoopbackWhoisServer::RegisteredReply("QARN0.COM"), kDomainRegistered},
      {"closed at once twice, then no match", 2, kClose, true, kNoMatch, kDomainAvailable},
      // A zero byte is data: the wording after it is read.
      {"a zero byte, then the wording", 0, kClose, false,
       std::string("\0No match for \"QARN0.COM\".\r\n", 27), kDomainAvailable},
      // Replies without a verdict are asked again, whatever they say.
      {"unknown errors, then the record", 2, "%ERROR:201: access denied\r\n", false,
       CLoopbackWhoisServer::RegisteredReply("QARN0.COM"), kDomainRegistered},
      {"a reply about another name, then no match", 1,
       CLoopbackWhoisServer::RegisteredReply("GOOGLE.COM"), false, kNoMatch, kDomainAvailable},
      {"a record cut off, then no match", 1, "   Domain Na", false, kNoMatch, kDomainAvailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CLoopbackWhoisServer server;
    // A close before the request is read needs its own call, because a script is chosen by the
    // requested name and so cannot act before the request is in.
    if (c.bBeforeReading) {
      server.CloseNextConnections(c.nFailingConnections);
      server.SetDefaultScript(CReplyScript::Text(c.reply));
    } else {
      server.SetScriptFor([&](const std::string&, int nConnection) {
        // With three failing connections, numbers 1 to 3 fail and number 4 gets the reply. With
        // none, the first is answered at once.
        if (nConnection > c.nFailingConnections) return CReplyScript::Text(c.reply);
        // An empty failing text stands for a close without a reply.
        return c.failing.empty() ? CReplyScript::CloseWithoutReply()
                                 : CReplyScript::Text(c.failing);
      });
    }
    EXPECT_STREQ(VerdictName(CheckDomain(u"QARN0.COM", Loopback(server))),
                 VerdictName(c.nExpected));
    // One more than the failures: no attempt is skipped, and none is made after the verdict.
    EXPECT_EQ(server.Connections(), c.nFailingConnections + 1);
  }
}

TEST(WhoisCheck, RefusedConnectionsAreRetriedUntilTheServerListens) {
  CLoopbackWhoisServer server(CReplyScript::Text(CLoopbackWhoisServer::NoMatchReply("QARN0.COM")));
  // The server gives up listening but its port is still used, so attempts are refused until
  // ResumeListening.
  ASSERT_EQ(server.StopListening(), 0);
  int nPauses = 0;
  CSocketClient client;
  CMyCallBack callBack;
  const Verdict nResult =
      RunWhoisAttempts(client, callBack, "QARN0.COM\r\n", Loopback(server), {}, [&] {
        // The callback runs between attempts, after a failed one and before the next. Listening
        // again in the third call means that attempts 1 to 3 were refused and attempt 4 connects,
        // with no timing involved.
        if (++nPauses == 3) {
          EXPECT_EQ(server.ResumeListening(), 0);
        }
      });
  EXPECT_STREQ(VerdictName(nResult), VerdictName(kDomainAvailable));
  EXPECT_EQ(nPauses, 3);  // three refused attempts, the fourth answered
  // Refused attempts do not reach the server, so just the answered one is counted.
  EXPECT_EQ(server.Connections(), 1);
}

// A reply can be complete and still too late, since the last poll fails the query however it ends.
// The danger is what the receiver keeps: a late "No match" carried into the next attempt would mix
// with the record that follows it.
TEST(WhoisCheck, AReplyThatEndsInTheLastPollBeforeTheTimeoutGivesNoVerdict) {
  // The attempt timed out: its reply counts for nothing, however it ended; the verdict is the
  // next whole reply's.
  struct {
    const char* label;
    std::string late;  // arrives during the last poll of the first attempt
    int nExpected;
  } cases[] = {
      {"a late no match does not carry over",
       "No match for \"QARN0.COM\".\r\n>>> Last update of whois database <<<\r\n",
       kDomainRegistered},
      {"nor does a late end marker", ">>> Last update of whois database <<<\r\n",
       kDomainRegistered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CLoopbackWhoisServer server;
    const int nGate = server.NewGate();
    // The first connection holds its text back behind the gate and then stays open, so the end
    // marker in that text is what ends the reply. Both late texts therefore need the marker;
    // without it the wait below would run out. Later connections answer at once.
    server.SetScriptFor([&](const std::string&, int nConnection) {
      if (nConnection > 1) {
        return CReplyScript::Text(CLoopbackWhoisServer::RegisteredReply("QARN0.COM"));
      }
      CReplyScript script;
      script.chunks.push_back({c.late, 0, nGate});
      script.bHoldOpen = true;
      return script;
    });
    CSocketClient client;
    CTestReplyWait wait;
    client.SetReplyWait(&wait);
    // The query gives up at the first poll n with n * 10 > 20, which is the third.
    client.SetTimeout(20);  // three polls
    int nQueries = 0;
    // Each poll waits until the reply has ended (or 5 s have passed, a guard), so no attempt
    // but the first can time out; the first one's reply is let out only during its last poll.
    wait.fnPoll = [&](int n, CReplyEnd& end) {
      // Poll numbers start again at 1 with each query, so a poll 1 marks the start of the next
      // attempt. This works because each attempt here gets as far as its first poll.
      if (n == 1) ++nQueries;
      // From the second attempt on, a poll lasts until the reply is in, so a slow machine cannot
      // use up the three polls and add a third connection.
      if (nQueries > 1) {
        EXPECT_TRUE(end.WaitFor(5000));
      } else if (n == 3) {
        // The text is let out in the third poll, and the wait after it makes sure the receiver has
        // taken all of it before the time-out is decided. Without that wait the text might arrive
        // too late to test anything.
        server.OpenGate(nGate);
        EXPECT_TRUE(end.WaitFor(5000));
      }
      return false;
    };
    CMyCallBack callBack;
    const Verdict nResult =
        RunWhoisAttempts(client, callBack, "QARN0.COM\r\n", Loopback(server), {});
    // Registered comes from the second reply alone. A "No match" left over from the first would
    // make the name look available or the reply contradictory.
    EXPECT_STREQ(VerdictName(nResult), VerdictName(c.nExpected));
    EXPECT_EQ(server.Connections(), 2);
  }
}

// 64 threads with 4 names each make 256 checks at once. Each has to get the answer to its own
// name, so any state that checks share must not mix up their replies.
TEST(WhoisCheck, ManyChecksAtOnceAgainstOneServer) {
  constexpr int kThreads = 64;
  constexpr int kNamesPerThread = 4;
  CLoopbackWhoisServer server;
  // Names with an odd number are available.
  server.ServeAvailability(
      [](const std::string& name) { return (std::stoi(name.substr(1)) % 2) == 1; });
  // All slots exist before the threads start, and each thread writes to its own, so no lock is
  // needed; growing the vector from the threads would move it under the others. The -2 marks a
  // slot that no check has filled.
  std::vector<int> results(kThreads * kNamesPerThread, -2);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the threads are running; the rest
    // outlives them and is taken by reference.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kNamesPerThread; ++i) {
        // Gives each thread its own block of four: thread 2 has 8 to 11, thread 3 has 12 to 15.
        const int n = t * kNamesPerThread + i;
        results[n] = CheckDomain(lirabo::Utf16("N" + std::to_string(n) + ".COM"), Loopback(server));
      }
    });
  }
  // After the joins the results can be read without further synchronisation.
  for (std::thread& thread : threads) thread.join();
  for (int n = 0; n < kThreads * kNamesPerThread; ++n) {
    EXPECT_STREQ(VerdictName(results[n]), VerdictName(n % 2 ? kDomainAvailable : kDomainRegistered))
        << "N" << n << ".COM";
  }
  // 256 connections for 256 names: no check had to ask twice under the load.
  EXPECT_EQ(server.Connections(), kThreads * kNamesPerThread);
}

// A stop must end a check in each state it can be in: not yet started, waiting for a silent
// server, or between refused attempts. The result is then no verdict, not a guess.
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
    // Preset to a real verdict, so the expected kNoVerdict has to come from the check itself.
    std::atomic<Verdict> nResult{Verdict::kAvailable};
    std::thread check([&] {
      nResult = CheckName(u"QARN0.COM", Loopback(server), CCheckControl{&stop, nullptr});
    });
    if (!c.bRaiseFirst && !c.bRefusing) {
      // The stop is held back until the silent server has the connection. Raised sooner, it could
      // end the check before it connects, and the count would be 0 instead of 1.
      ASSERT_TRUE(server.WaitForConnections(1));
    }
    stop = true;  // a refusing server: whenever it comes, a pause or an attempt sees it
    // The check would go on for as long as it gets no verdict, so this join returns because of the
    // stop flag.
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
      // A name of no row has no server in the table (not the .COM server, which would answer
      // "No match" for a name it does not serve).
      {u"QARN.ORG", ""},
      {u"QARNCN", ""},
      {u"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(lirabo::Utf8(c.name));
    const WhoisServer server = SuffixServerFor(c.name);
    EXPECT_EQ(server.host, c.host);
    EXPECT_EQ(server.port, 43);
  }
}

// A name carries the row its replies are read by from where its server is chosen: the row of
// its registry when it goes to that registry's own server, the generic row when it goes to a
// server given in place of it, whatever that server's host.
TEST(WhoisServerTable, ANameCarriesTheRowItsRepliesAreReadBy) {
  CWhoisServerChoice none;
  CWhoisServerChoice all;
  all.m_bAll = true;
  all.m_all = WhoisServer{"127.0.0.1", 4343};
  CWhoisServerChoice cnOnly;
  cnOnly.m_perSuffix.emplace_back(u".CN", WhoisServer{"whois.cnnic.cn", 43});
  const std::string buildServer = LIRABO_TEST_BUILD_WHOIS_SERVER;  // this build's setting
  struct {
    const char16_t* name;
    const CWhoisServerChoice* pChoice;
    const char* host;
    const CRegistryRow* pRow;
    const CReplyRule* pRule;
  } cases[] = {
      {u"QARN0.CN", &none, "whois.cnnic.cn", &kRegistryTable[1], &kCnnicReplyRule},
      {u"qarn0.com", &none, "whois.internic.net", &kRegistryTable[0], &kVerisignReplyRule},
      {u"QARN0.CC", &none, "ccwhois.verisign-grs.com", &kRegistryTable[3], &kVerisignReplyRule},
      {u"QARN.COM.CN", &none, "whois.cnnic.cn", &kRegistryTable[1], &kCnnicReplyRule},
      {u"QARN0.CN", &all, "127.0.0.1", &kWhoisOverrideRow, &kOtherReplyRule},
      {u"QARN.ORG", &all, "127.0.0.1", &kWhoisOverrideRow, &kOtherReplyRule},
      {u"QARN0.CN", &cnOnly, "whois.cnnic.cn", &kWhoisOverrideRow, &kOtherReplyRule},
      {u"QARN0.COM", &cnOnly, "whois.internic.net", &kRegistryTable[0], &kVerisignReplyRule},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(lirabo::Utf8(c.name) + " to " + c.host);
    const CWhoisService service = WhoisServiceFor(c.name, RegistryRowFor(c.name), *c.pChoice);
    const bool bBuilds = !buildServer.empty() && c.pRow != &kWhoisOverrideRow;
    WhoisServer expected{c.host, 43};
    if (bBuilds) {
      ASSERT_EQ(ParseWhoisServer(buildServer, &expected), 0);
    }
    EXPECT_EQ(service.m_server.host, expected.host);
    EXPECT_EQ(service.m_server.port, c.pChoice == &all ? 4343 : expected.port);
    EXPECT_EQ(service.m_pRow, bBuilds ? &kWhoisOverrideRow : c.pRow);
    EXPECT_EQ(service.m_pRow->m_pWhoisReplyRule, bBuilds ? &kOtherReplyRule : c.pRule);
    EXPECT_EQ(WhoisServerFor(c.name, *c.pChoice).host, service.m_server.host);
  }
  for (const CRegistryRow& row : kRegistryTable) {
    EXPECT_NE(row.m_pWhoisReplyRule, nullptr) << row.m_pWhoisHost;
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
}

TEST(WhoisServerTable, ListsTheSuffixesInTheTablesOrder) {
  // The first separator goes between suffixes and the second before the last one. The order is
  // that of the table's rows, so moving a row changes the text.
  EXPECT_EQ(RegistrySuffixList(", ", " or "), ".COM, .CN, .NET or .CC");
  // The separators are put in as they are, so a list in another language needs no code of its own.
  EXPECT_EQ(RegistrySuffixList("、", " 或 "), ".COM、.CN、.NET 或 .CC");
}

TEST(WhoisServerTable, NamesGoToTheBuildsServerOrElseToTheTables) {
  // With a server set for the build, all names go to it whatever their suffix; with an empty
  // setting the table decides. The test follows the setting, so it holds for both kinds of build.
  const std::string buildServer = LIRABO_TEST_BUILD_WHOIS_SERVER;  // this build's setting
  for (const char16_t* name : {u"QARN0.COM", u"QARN0.CN", u"qarn0.cc", u"X.ORG"}) {
    SCOPED_TRACE(lirabo::Utf8(name));
    WhoisServer expected = SuffixServerFor(name);
    if (!buildServer.empty()) {
      // Replaces both host and port of the table's choice. A setting that cannot be parsed ends
      // the test here.
      ASSERT_EQ(ParseWhoisServer(buildServer, &expected), 0);
    }
    const WhoisServer server = WhoisServerFor(name);
    EXPECT_EQ(server.host, expected.host);
    EXPECT_EQ(server.port, expected.port);
  }
}

// The port is optional and defaults to 43. If given, it must be digits alone with a value from 1
// to 65535; leading zeros are allowed, so "000043" is 43. Square brackets are needed around an
// IPv6 address, taken off in the result, and refused around anything else.
TEST(WhoisServerTable, ParsesHostAndPort) {
  struct {
    const char* text;
    int nExpected;
    const char* host;
    // The very long port among the rows is more than 64 bits can hold, so it also checks that the
    // number does not wrap round into the valid range.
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
    // Recognisable values that no row expects, to show below whether a refused text has written
    // anything.
    WhoisServer server{"unchanged", 7};
    EXPECT_EQ(ParseWhoisServer(c.text, &server), c.nExpected);
    if (c.nExpected == 0) {
      EXPECT_EQ(server.host, c.host);
      EXPECT_EQ(server.port, c.port);
    } else {
      // On failure both parts stay as they were, so a caller can fill in a default first and keep
      // it when the text is refused.
      EXPECT_EQ(server.host, "unchanged");
      EXPECT_EQ(server.port, 7);
    }
  }
  // The text is valid, so the -1 is due to the null target alone.
  EXPECT_EQ(ParseWhoisServer("host", nullptr), -1);
}

}  // namespace

// An attempt whose reply stopped coming before it ended is told apart from one that got no
// byte: "reply cut off", not "no reply". The server sends the start of a record and then
// nothing, holding the connection open past the client's time-out.
TEST(WhoisCheck, AReplyThatStopsMidwayIsCutOffNotNoReply) {
  struct {
    const char* label;
    std::string sent;  // before the silence
    AttemptCause nCause;
  } cases[] = {
      {"the start of a record, then silence", "Domain Name: QARN0.CO", AttemptCause::kCutOff},
      {"silence from the start", "", AttemptCause::kNoReply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CReplyScript script;
    if (!c.sent.empty()) script.chunks.push_back({c.sent, 0, -1});
    script.bHoldOpen = true;
    if (c.sent.empty()) script = CReplyScript::NeverReply();
    CLoopbackWhoisServer server(script);
    ASSERT_TRUE(server.IsRunning());
    CSocketClient client;
    client.SetTimeout(1500);  // the time-out is what is tested: the reply never ends
    CMyCallBack callBack;
    client.SetCallBack(&callBack);
    const int nBefore = callBack.ChunksReceived();
    const int nQuery = client.Query(CLoopbackWhoisServer::Host(), "QARN0.COM\r\n", server.Port());
    EXPECT_NE(nQuery, 0);
    EXPECT_EQ(WhoisAttemptCause(nQuery, client, callBack, nBefore), c.nCause);
  }
}
