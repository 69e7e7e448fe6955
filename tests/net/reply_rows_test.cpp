// The reply rules of the registries outside the registry table: each row's replies, and the
// recorded replies kept apart from those the rows were written from.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "net/name_check.h"
#include "net/registry_table.h"
#include "net/reply_rule.h"
#include "net/whois_attempts.h"
#include "platform/codepage.h"
#include "tests/support/whois_server.h"

namespace {

using lirabo::test::CLoopbackWhoisServer;
using R = ReplyReading;

// Feeds WHOIS reply texts to the reply reader under the rule of a given host and compares the
// reading with the one the text proves about the name asked. Most tests go through ReadByHost,
// which picks the rule, sets the question, hands the bytes over and returns the reader's result.
// The rest check which rule a host or an added registry row gets, which request text a rule
// produces, and one full check over a loopback connection. Readings are turned into words here so
// that a failed comparison prints them legibly. Recorded replies come from two sibling folders:
// the first must be listed in the table of rows, the second is only measured.
const char* ReadingName(ReplyReading nReading) {
  switch (nReading) {
    case R::kAvailable:
      return "available";
    case R::kRegistered:
      return "registered";
    case R::kThrottled:
      return "throttled";
    case R::kQuotaUsedUp:
      return "quota used up";
    case R::kNotUnderstood:
      return "not understood";
  }
  // Reached only for a value outside the enumerators above. With no default label in the switch, a
  // compiler can warn when a new reading has no case.
  return "?";
}

// What the reader makes of `reply` about `name` by the rule of `host` (the host table's, or the
// generic one), handed over in pieces of `nPiece` bytes (0: whole).
ReplyReading ReadByHost(const std::string& reply, const std::string& host, const std::string& name,
                        std::size_t nPiece = 0) {
  // A new reader for each call, so nothing of one reply reaches the next. The rule and the name
  // are set before the first bytes, since the reading depends on both.
  CReplyReader reader;
  reader.SetQuestion(ReplyRuleForHost(host), name);
  // For whole delivery the step is the reply's own length, so the loop runs once. An empty reply
  // makes the step 0, but the loop condition fails at once, so it cannot spin; Finish then judges
  // a reader that took nothing.
  const std::size_t nStep = nPiece == 0 ? reply.size() : nPiece;
  for (std::size_t i = 0; i < reply.size(); i += nStep) {
    // The last piece is cut to what is left: 10 bytes in pieces of 7 go over as 7 and then 3. A
    // true result from Take ends the feeding, and the rest of the reply is not handed over.
    if (reader.Take(reply.data() + i, std::min(nStep, reply.size() - i))) break;
  }
  return reader.Finish();
}

// Binary mode keeps the CRLF line ends of a recorded reply as they were stored. A file that cannot
// be opened gives an empty string and no error, so the caller sees it only as an empty reply.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each row's replies: recorded ones (tests/fixtures/whois/HOST/, sources in its README) and
// lines written from the registry's wording, each asked for the name it is about and for
// another name.
TEST(ReplyRows, EachRowGivesTheVerdictItsRepliesProveAboutTheNameAsked) {
  // The two readings of a row show whether its reply depends on the name. "% No match" names
  // nobody and is available for both names, while a record of qarn0.fr proves nothing about
  // QARN5.FR. In the whois.nic.co row the record settles QARN0.CO as registered, but for QARN5.CO
  // the words "try again later" are read as throttling.
  struct {
    const char* host;
    std::string reply;  // a fixture file when it ends in .txt
    const char* name;
    ReplyReading nAbout;
    ReplyReading nOther;  // asked for QARN5 under the same suffix
  } cases[] = {
      // Recorded replies.
      {"whois.pir.org", "whois.pir.org/available-2021.whois-parser.txt", "QARN0.ORG", R::kAvailable,
       R::kAvailable},
      {"whois.pir.org", "whois.pir.org/available-2022.likexian.txt", "QARN0.ORG", R::kAvailable,
       R::kAvailable},
      {"whois.pir.org", "whois.pir.org/registered-google.org.whois-parser.crlf.txt", "GOOGLE.ORG",
       R::kRegistered, R::kNotUnderstood},
      {"whois.donuts.co", "whois.donuts.co/available-2022-info.likexian.txt", "QARN0.INFO",
       R::kAvailable, R::kAvailable},
      {"whois.nic.biz", "whois.nic.biz/available-2022.likexian.crlf.txt", "QARN0.BIZ",
       R::kAvailable, R::kAvailable},
      {"whois.denic.de", "whois.denic.de/available-2022.likexian.txt",
       "likexian-have-no-money-to-register.de", R::kAvailable, R::kNotUnderstood},
      {"whois.denic.de", "whois.denic.de/registered-google.de.likexian.txt", "GOOGLE.DE",
       R::kRegistered, R::kNotUnderstood},
      {"whois.nic.fr", "whois.nic.fr/available-2022.likexian.txt",
       "likexian-have-no-money-to-register.fr", R::kAvailable, R::kAvailable},
      {"whois.domain-registry.nl", "whois.domain-registry.nl/available-2022.likexian.txt",
       "likexian-have-no-money-to-register.nl", R::kAvailable, R::kNotUnderstood},
      {"whois.eu", "whois.eu/available-2022.likexian.txt", "likexian-have-no-money-to-register.eu",
       R::kAvailable, R::kNotUnderstood},
      {"whois.nic.uk", "whois.nic.uk/throttled-2021.whois-parser.txt", "google.co.uk",
       R::kThrottled, R::kThrottled},
      {"whois.jprs.jp", "whois.jprs.jp/registered-google.jp.whois-parser.crlf.txt", "GOOGLE.JP",
       R::kRegistered, R::kNotUnderstood},
      {"whois.nic.it", "whois.nic.it/available-2022.likexian.txt",
       "likexian-have-no-money-to-register.it", R::kAvailable, R::kNotUnderstood},
      {"whois.nic.ch", "whois.nic.ch/available-2022.likexian.txt", "QARN0.CH", R::kAvailable,
       R::kAvailable},
      {"whois.kr", "whois.kr/available-2022.likexian.txt", "likexian-have-no-money-to-register.kr",
       R::kAvailable, R::kNotUnderstood},
      {"whois.tcinet.ru", "whois.tcinet.ru/available-2022.likexian.txt", "QARN0.RU", R::kAvailable,
       R::kAvailable},
      {"whois.fi", "whois.fi/available-2022.likexian.txt", "QARN0.FI", R::kAvailable,
       R::kAvailable},
      {"whois.cira.ca", "whois.cira.ca/available-2022.likexian.crlf.txt",
       "likexian-have-no-money-to-register.ca", R::kAvailable, R::kNotUnderstood},
      {"whois.dk-hostmaster.dk", "whois.dk-hostmaster.dk/available-2022.likexian.txt", "QARN0.DK",
       R::kAvailable, R::kAvailable},
      // Written from each registry's wording.
      {"whois.pir.org", "WHOIS LIMIT EXCEEDED - SEE WWW.PIR.ORG/WHOIS FOR DETAILS\r\n", "QARN0.ORG",
       R::kThrottled, R::kThrottled},
      {"whois.nic.io", "Reserved by Registry\r\n>>> Last update of WHOIS database: x <<<\r\n",
       "QARN0.IO", R::kRegistered, R::kRegistered},
      {"whois.centralnic.com", "The queried object does not exist: DOMAIN NOT FOUND\r\n",
       "QARN0.UK.COM", R::kAvailable, R::kAvailable},
      {"whois.nic.co", "Domain Name: qarn0.co\r\nRegistrar Abuse Contact: try again later\r\n",
       "QARN0.CO", R::kRegistered, R::kThrottled},
      {"whois.nic.us", "Your daily query limit has been reached\r\n", "QARN0.US", R::kQuotaUsedUp,
       R::kQuotaUsedUp},
      {"whois.denic.de", "Domain: qarn0.de\nStatus: invalid\n", "QARN0.DE", R::kRegistered,
       R::kNotUnderstood},
      {"whois.denic.de", "Status: free\n", "QARN0.DE", R::kNotUnderstood, R::kNotUnderstood},
      {"whois.denic.de", "55000000002 Connection refused; access control limit exceeded\n",
       "QARN0.DE", R::kThrottled, R::kThrottled},
      {"whois.nic.uk", "\r\n    No match for \"qarn0.co.uk\".\r\n", "QARN0.CO.UK", R::kAvailable,
       R::kNotUnderstood},
      {"whois.nic.uk", "\r\n    Domain name:\r\n        qarn0.co.uk\r\n\r\n    Registrar:\r\n",
       "QARN0.CO.UK", R::kRegistered, R::kNotUnderstood},
      {"whois.nic.fr", "domain:      qarn0.fr\nstatus:      ACTIVE\n", "QARN0.FR", R::kRegistered,
       R::kNotUnderstood},
      {"whois.domain-registry.nl", "Domain name: qarn0.nl\nStatus: active\n", "QARN0.NL",
       R::kRegistered, R::kNotUnderstood},
      {"whois.domain-registry.nl", "qarn0.nl is in quarantine\n", "QARN0.NL", R::kRegistered,
       R::kNotUnderstood},
      {"whois.dns.be", "Domain:\tqarn0.be\nStatus:\tAVAILABLE\n", "QARN0.BE", R::kAvailable,
       R::kNotUnderstood},
      {"whois.dns.be", "Domain:\tqarn0.be\nStatus:\tNOT AVAILABLE\n", "QARN0.BE", R::kRegistered,
       R::kNotUnderstood},
      {"whois.dns.be", "Domain:\tqarn0.be\nStatus:\tNOT ALLOWED\n", "QARN0.BE", R::kRegistered,
       R::kNotUnderstood},
      {"whois.dns.be", "-8: Excessive querying, grace period of 2 seconds\n", "QARN0.BE",
       R::kThrottled, R::kThrottled},
      {"whois.eu", "Domain: qarn0.eu\nScript: LATIN\n\nRegistrar:\n        Name: R\n", "QARN0.EU",
       R::kRegistered, R::kNotUnderstood},
      {"whois.nic.it", "Domain:             qarn0.it\nStatus:             AVAILABLE\n", "QARN0.IT",
       R::kAvailable, R::kNotUnderstood},
      {"whois.nic.it", "Domain:             qarn0.it\nStatus:             ok\nCreated:  2000\n",
       "QARN0.IT", R::kRegistered, R::kNotUnderstood},
      {"whois.nic.it", "Domain:             qarn0.it\nStatus:             UNASSIGNABLE\n",
       "QARN0.IT", R::kRegistered, R::kNotUnderstood},
      {"whois.dns.pl",
       "No information available about domain name qarn0.pl in the Registry NASK database.\n",
       "QARN0.PL", R::kAvailable, R::kNotUnderstood},
      {"whois.dns.pl", "DOMAIN NAME:           qarn0.pl\n", "QARN0.PL", R::kRegistered,
       R::kNotUnderstood},
      {"whois.nic.cz", "%ERROR:101: no entries found\n", "QARN0.CZ", R::kAvailable, R::kAvailable},
      {"whois.nic.cz", "domain:       qarn0.cz\n", "QARN0.CZ", R::kRegistered, R::kNotUnderstood},
      {"whois.jprs.jp", "No match!!\r\n", "QARN0.JP", R::kAvailable, R::kAvailable},
      {"whois.jprs.jp", "a. [Domain Name]                QARN0.JP\r\n", "QARN0.JP", R::kRegistered,
       R::kNotUnderstood},
      {"whois.jprs.jp", "[Domain Name]                   QARN0.CO.JP\r\n", "QARN0.CO.JP",
       R::kRegistered, R::kNotUnderstood},
      {"whois.kr", "Domain Name                 : qarn0.kr\n", "QARN0.KR", R::kRegistered,
       R::kNotUnderstood},
      {"whois.tcinet.ru", "No entries found for the selected source(s).\n", "QARN0.RU",
       R::kAvailable, R::kAvailable},
      {"whois.tcinet.ru", "domain:        QARN0.RU\n", "QARN0.RU", R::kRegistered,
       R::kNotUnderstood},
      {"whois.tcinet.ru", "You have exceeded allowed connection rate.\n", "QARN0.RU", R::kThrottled,
       R::kThrottled},
      {"whois.registro.br", "% No match for qarn0.com.br\n", "QARN0.COM.BR", R::kAvailable,
       R::kNotUnderstood},
      {"whois.registro.br", "domain:      qarn0.com.br\n", "QARN0.COM.BR", R::kRegistered,
       R::kNotUnderstood},
      {"whois.auda.org.au", "Domain Name: QARN0.COM.AU\n", "QARN0.COM.AU", R::kRegistered,
       R::kNotUnderstood},
      {"whois.srs.net.nz", "domain_name: qarn0.co.nz\nquery_status: 220 Available\n", "QARN0.CO.NZ",
       R::kAvailable, R::kNotUnderstood},
      {"whois.srs.net.nz", "domain_name: qarn0.co.nz\nquery_status: 200 Active\n", "QARN0.CO.NZ",
       R::kRegistered, R::kNotUnderstood},
      {"whois.cira.ca", "Not found: qarn0.ca\n", "QARN0.CA", R::kAvailable, R::kNotUnderstood},
      {"whois.nic.ch", "We do not have an entry in our database matching your query.\n", "QARN0.CH",
       R::kAvailable, R::kAvailable},
      {"whois.nic.ch", "Domain name:\nqarn0.ch\n\nHolder of domain name:\n", "QARN0.CH",
       R::kRegistered, R::kNotUnderstood},
      {"whois.nic.ch",
       "Requests of this client are not permitted. Please use https://www.nic.ch/whois/ for "
       "queries.\n",
       "QARN0.CH", R::kQuotaUsedUp, R::kQuotaUsedUp},
      {"whois.nic.at", "% nothing found\n", "QARN0.AT", R::kAvailable, R::kAvailable},
      {"whois.nic.at", "% Quota exceeded\n", "QARN0.AT", R::kQuotaUsedUp, R::kQuotaUsedUp},
      {"whois.iis.se", "domain \"qarn0.se\" not found.\n", "QARN0.SE", R::kAvailable,
       R::kNotUnderstood},
      {"whois.dk-hostmaster.dk", "No entries found for the selected source.\n", "QARN0.DK",
       R::kAvailable, R::kAvailable},
      {"whois.dk-hostmaster.dk", "Domain:               qarn0.dk\nStatus: Active\n", "QARN0.DK",
       R::kRegistered, R::kNotUnderstood},
      {"whois.norid.no", "% No match\n", "QARN0.NO", R::kAvailable, R::kAvailable},
      {"whois.norid.no", "Domain Name................: qarn0.no\n", "QARN0.NO", R::kRegistered,
       R::kNotUnderstood},
      {"whois.fi", "domain.............: qarn0.fi\n", "QARN0.FI", R::kRegistered,
       R::kNotUnderstood},
      {"whois.hkirc.hk", "The domain has not been registered.\n", "QARN0.HK", R::kAvailable,
       R::kAvailable},
      {"whois.twnic.net.tw", "No Found\n", "QARN0.TW", R::kAvailable, R::kAvailable},
      {"whois.sgnic.sg", "Domain Not Found\n", "QARN0.SG", R::kAvailable, R::kAvailable},
      {"tvwhois.verisign-grs.com", "No match for \"QARN0.TV\".\r\n", "QARN0.TV", R::kAvailable,
       R::kNotUnderstood},
  };
  // Every recorded reply of a host-table server is asked here.
  namespace fs = std::filesystem;
  // Holds the inline reply texts as well as the fixture paths. That does no harm, as only paths
  // are looked up in it.
  std::set<std::string> listed;
  for (const auto& c : cases) listed.insert(c.reply);
  for (const auto& entry : fs::recursive_directory_iterator(CLoopbackWhoisServer::FixtureDir())) {
    if (!entry.is_regular_file() || entry.path().extension() != ".txt") continue;
    // The generic form has forward slashes on every platform, as the paths in the table do. The
    // native form would have backslashes on Windows and match no row.
    const std::string file =
        fs::relative(entry.path(), CLoopbackWhoisServer::FixtureDir()).generic_string();
    // The folder is named after the host, so it doubles as the key for the rule lookup. A folder
    // whose host has no rule of its own needs no row, and the one for whois.verisign-grs.com is
    // passed over by name.
    const std::string folder = fs::path(file).parent_path().string();
    if (folder == "whois.verisign-grs.com" || HostReplyRule(folder) == nullptr) continue;
    // Not fatal, so one run names every recorded reply that has no row.
    EXPECT_EQ(listed.count(file), 1u) << file << " is asked by no row";
  }
  for (const auto& c : cases) {
    // A copy, because the row is constant and a fixture path has to give way to the file's content
    // before reading.
    std::string reply = c.reply;
    if (reply.ends_with(".txt")) {
      // Fatal on purpose: after a failed read the variable could still hold the path, which would
      // then be judged as if it were a reply.
      ASSERT_EQ(CLoopbackWhoisServer::ReadFixture(c.reply, &reply), 0) << c.reply;
    }
    std::string other = c.name;
    // Only the first label changes, so the other name stays under the same suffix: QARN0.CO.UK
    // becomes QARN5.CO.UK.
    other.replace(0, other.find('.'), "QARN5");
    // The reading may not depend on how the network cuts the reply. Single bytes split every word
    // and every CRLF between two calls, and pieces of 7 cut lines at shifting places.
    for (std::size_t nPiece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(std::string(c.host) + ": " + c.reply.substr(0, 60) + ", in pieces of " +
                   std::to_string(nPiece));
      EXPECT_STREQ(ReadingName(ReadByHost(reply, c.host, c.name, nPiece)), ReadingName(c.nAbout));
      // Same bytes, same rule and same pieces as the line above; only the name differs, so a
      // different reading can come from nothing else.
      EXPECT_STREQ(ReadingName(ReadByHost(reply, c.host, other, nPiece)), ReadingName(c.nOther));
    }
  }
}

// Compares addresses, not contents: a host must get the very rule object of its row, and a copy
// with equal fields would fail.
TEST(ReplyRows, EachHostFindsItsOwnRowAndAnUnknownHostTheGenericRule) {
  EXPECT_EQ(&ReplyRuleForHost("whois.example"), &kOtherReplyRule);
  EXPECT_EQ(&ReplyRuleForHost("127.0.0.1"), &kOtherReplyRule);
  EXPECT_EQ(&ReplyRuleForHost(""), &kOtherReplyRule);
  // The upper-case spelling is here because the lookup must ignore case.
  for (const char* host : {"whois.denic.de", "WHOIS.DENIC.DE", "whois.jprs.jp", "whois.pir.org"}) {
    const CReplyRule* pRule = HostReplyRule(host);
    ASSERT_NE(pRule, nullptr) << host;
    EXPECT_EQ(&ReplyRuleForHost(host), pRule);
  }
  // The whole host has to match. Neither a bare domain nor a host with a trailing dot finds the
  // row.
  EXPECT_EQ(HostReplyRule("denic.de"), nullptr);
  EXPECT_EQ(HostReplyRule("whois.denic.de."), nullptr);
}

// A row made at run time for a registry's WHOIS host (from the referral) reads its replies by
// that host's rule, or by the generic one for a host the table does not know; a rule given
// with the row is kept.
TEST(ReplyRows, ARowMadeAtRunTimeReadsItsRepliesByItsHostsRule) {
  struct {
    // Each case adds a suffix of its own, and the connection test further down uses yet another,
    // so no two added rows compete for one suffix.
    const char16_t* suffix;
    const char* host;
    // Null leaves the choice of the rule to Add.
    const CReplyRule* pGiven;
    // The third case sets the two sources against each other: whois.denic.de has its own rule, yet
    // the one given with the row must win.
    const CReplyRule* pExpected;
  } cases[] = {
      {u".QARNROWSA", "whois.denic.de", nullptr, HostReplyRule("whois.denic.de")},
      {u".QARNROWSB", "whois.qarn.example", nullptr, &kOtherReplyRule},
      {u".QARNROWSC", "whois.denic.de", &kCnnicReplyRule, &kCnnicReplyRule},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    CRegistryRowText text;
    text.m_strSuffix = c.suffix;
    text.m_strWhoisHost = c.host;
    text.m_pWhoisReplyRule = c.pGiven;
    const CRegistryRow* pRow = CRegistry::Get().Add(text);
    // Fatal, because the next line reads through the pointer.
    ASSERT_NE(pRow, nullptr);
    EXPECT_EQ(pRow->m_pWhoisReplyRule, c.pExpected);
  }
}

// The request forms: DENIC's short form of any name, JPRS's English one; the name asked is
// found again in the request for the reader.
TEST(ReplyRows, ARowsRequestFormIsSentAndItsNameReadBack) {
  struct {
    const char* host;
    const char16_t* name;
    // The exact bytes to send, with the CRLF that ends a WHOIS query.
    const char* request;
  } cases[] = {
      {"whois.denic.de", u"QARN0.DE", "-T dn,ace QARN0.DE\r\n"},
      {"whois.jprs.jp", u"QARN0.JP", "QARN0.JP/e\r\n"},
      {"whois.pir.org", u"QARN0.ORG", "QARN0.ORG\r\n"},
      {"whois.example", u"QARN0.EXAMPLE", "QARN0.EXAMPLE\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const CReplyRule& rule = ReplyRuleForHost(c.host);
    const std::string request = FormWhoisRequest(c.name, rule);
    EXPECT_EQ(request, c.request);
    // The way back must strip whatever the form added: "-T dn,ace QARN0.DE" gives QARN0.DE, and
    // "QARN0.JP/e" gives QARN0.JP. The expected name is converted to UTF-8 first, as the request
    // is a byte string.
    EXPECT_EQ(NameOfWhoisRequest(request, rule), lirabo::Utf8(c.name));
  }
}

// A name of a registry whose row has a request form is sent in that form over a real
// connection, and the reply is read about the name itself: a DENIC row asks
// `-T dn,ace NAME` and reads `Status: free` of that name as available.
TEST(ReplyRows, ANameOfARowWithARequestFormIsAskedInItAndReadAboutItself) {
  CLoopbackWhoisServer server;
  server.SetScriptFor([](const std::string& request, int) {
    // Takes what follows the last space, which is the name in DENIC's form. In a request without a
    // space rfind gives npos, adding 1 wraps to 0, and the whole request is taken.
    const std::string name = request.substr(request.rfind(' ') + 1);
    return lirabo::test::CReplyScript::Text("Domain: " + name + "\nStatus: free\n");
  });
  CRegistryRowText text;
  text.m_strSuffix = u".QARNROWSD";
  // This host only selects the rule; the connection goes to the loopback server set below. The
  // request form and the reading must therefore come from the row, since the loopback address by
  // itself would get the generic rule.
  text.m_strWhoisHost = "whois.denic.de";
  const CRegistryRow* pRow = CRegistry::Get().Add(text);
  ASSERT_NE(pRow, nullptr);
  CNameServices services;
  services.m_whois = WhoisServer{CLoopbackWhoisServer::Host(), server.Port()};
  services.m_pRow = pRow;
  // Never set here, but the control keeps a pointer to it, so it has to outlive the check.
  std::atomic<bool> stop{false};
  CCheckControl control;
  control.m_pStop = &stop;
  const Verdict nVerdict =
      CheckNameOver(u"QARN0.QARNROWSD", services, nullptr, control, nullptr, nullptr);
  EXPECT_EQ(nVerdict, Verdict::kAvailable);
  // Comparing the whole list also proves that the name was asked exactly once.
  EXPECT_EQ(server.Requests(), std::vector<std::string>{"-T dn,ace QARN0.QARNROWSD\r\n"});
}

// A row's character set: a Latin-1 reply is read as text of that set, so a record naming the
// name in its Unicode form is found; a reply in UTF-8 to a server of no set is read as it is.
TEST(ReplyRows, ARowsCharacterSetIsReadBeforeTheReply) {
  // JPRS in ISO-2022-JP: its Japanese not-found text around the English wording.
  const std::string jprs = "\x1b$B3:Ev$9$k%G!<%?$,$\"$j$^$;$s!#\x1b(B\r\nNo match!!\r\n";
  // The Japanese text ends with the escape that switches back to ASCII, so the English line after
  // it is plain. That line names nobody, and the verdict rests on its wording alone.
  EXPECT_STREQ(ReadingName(ReadByHost(jprs, "whois.jprs.jp", "QARN0.JP")),
               ReadingName(R::kAvailable));
  // DK Hostmaster in Latin-1: a holder's name with a byte beyond ASCII beside the record.
  const std::string dk = "Domain:               qarn0.dk\nRegistrant: S\xf8ren\n";
  // The byte 0xF8 can never occur in valid UTF-8. The domain line must still be found in a reply
  // that holds it.
  EXPECT_STREQ(ReadingName(ReadByHost(dk, "whois.dk-hostmaster.dk", "QARN0.DK")),
               ReadingName(R::kRegistered));
}

// Recorded replies of other registries, kept apart from those the rows were written from
// (tests/fixtures/whois-held-out/HOST/VERDICT.NAME[.crlf].txt, sources in its README), each
// read by the rule of its host: no reply may give a verdict it does not prove, and nine in ten
// must give the one they prove. The figures are printed.
TEST(ReplyRows, HeldOutRepliesOfOtherRegistriesGiveNoWrongVerdict) {
  namespace fs = std::filesystem;
  // A sibling of the fixture folder, not a child, so the walk that demands a row for each recorded
  // reply does not come across these files.
  const fs::path dir =
      fs::path(CLoopbackWhoisServer::FixtureDir()).parent_path() / "whois-held-out";
  // Without this, the directory iterator below would throw on a missing folder.
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  std::set<std::string> hosts;
  int nReplies = 0;
  int nProved = 0;
  int nWrong = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".txt") continue;
    const std::string host = entry.path().parent_path().filename().string();
    std::string file = entry.path().filename().string();
    // Endings come off from the right, .txt before .crlf, and the rest is split at its first dot
    // because names contain dots too. So registered.google.co.uk.crlf.txt gives the verdict
    // "registered" and the name google.co.uk.
    file = file.substr(0, file.size() - 4);
    if (file.ends_with(".crlf")) file = file.substr(0, file.size() - 5);
    const std::string verdict = file.substr(0, file.find('.'));
    const std::string name = file.substr(file.find('.') + 1);
    // The next line takes anything but "available" as registered, so a misspelt file name has to
    // stop the test here.
    ASSERT_TRUE(verdict == "available" || verdict == "registered") << entry.path();
    const ReplyReading nProves = verdict == "available" ? R::kAvailable : R::kRegistered;
    // A host the table does not know is read by the generic rule, so these replies measure that
    // rule as well.
    const ReplyReading nRead = ReadByHost(ReadFile(entry.path()), host, name);
    // Throttled, quota used up and not understood are no verdicts. Such a reading lowers the share
    // of proved replies but is not counted as wrong.
    const bool bVerdict = nRead == R::kAvailable || nRead == R::kRegistered;
    hosts.insert(host);
    ++nReplies;
    if (nRead == nProves) ++nProved;
    if (bVerdict && nRead != nProves) {
      ++nWrong;
      // Does not end the test, so the walk goes on and the printed totals cover every reply.
      ADD_FAILURE() << host << "/" << entry.path().filename().string() << ": read as "
                    << ReadingName(nRead) << ", proves " << verdict;
    }
    std::printf("held out: %-28s %-12s %-40s %s\n", host.c_str(), verdict.c_str(), name.c_str(),
                ReadingName(nRead));
  }
  std::printf("held out: %zu servers, %d replies, %d given the verdict they prove, %d wrong\n",
              hosts.size(), nReplies, nProved, nWrong);
  // Guards against a folder that has lost its files: with no replies at all, both checks below
  // would pass as 0 against 0.
  EXPECT_GE(hosts.size(), 40u);
  EXPECT_EQ(nWrong, 0);
  // Nine in ten in whole numbers, with no rounding: of 50 replies, 45 pass as 450 against 450, and
  // 44 fail as 440 against 450.
  EXPECT_GE(nProved * 10, nReplies * 9) << nProved << " of " << nReplies;
}

}  // namespace
