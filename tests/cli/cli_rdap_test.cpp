// Whole runs of lirabo-cli over RDAP, WHOIS or both, against loopback WHOIS and RDAP servers.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cli/engine_setup.h"
#include "engine/query_engine.h"
#include "tests/cli/child_process.h"
#include "tests/support/rdap_server.h"
#include "tests/support/test_files.h"
#include "tests/support/wait_until.h"
#include "tests/support/whois_server.h"

namespace {

using lirabo::test::CChildResult;
using lirabo::test::CLoopbackRdapServer;
using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::CRdapScript;
using lirabo::test::CRdapServerOptions;
using lirabo::test::CTempFolder;
using lirabo::test::RdapReplyKind;
using lirabo::test::ReadResultLines;
using lirabo::test::SplitLines;

const std::string kCli = LIRABO_CLI_PATH;
const std::set<std::string> kAvailable = {"QARN3.COM", "QARN7.COM", "QARN2.CN"};

// One verdict line of --format jsonl.
struct CLine {
  std::string verdict;
  std::string source;
  std::string server;
};

class CliRdap : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_folder.Path().empty());
    ASSERT_TRUE(m_whois.IsRunning());
    m_whois.ServeAvailableNames(kAvailable);
  }
  // A certificate for localhost, made in the test's folder, for a loopback server to serve
  // TLS with (its file is the CA a run may be given).
  void MakeLocalhostCertificate(CRdapServerOptions* pOptions) {
    ASSERT_EQ(lirabo::test::MakeTestCertificate(m_folder.Path(), "DNS:localhost"), 0);
    pOptions->m_strCertFile = m_folder.Path() + "/cert.pem";
    pOptions->m_strKeyFile = m_folder.Path() + "/key.pem";
  }
  // Serves the registry's probe names, kAvailable as not found and every other name found.
  static void ServeRegistry(CLoopbackRdapServer& rdap) {
    rdap.SetDefault(CRdapScript{RdapReplyKind::kFound});
    for (const std::string& name : kAvailable) rdap.SetScript(name, CRdapScript{});
  }
  CChildResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), kCli);
    return lirabo::test::RunChild(args, m_folder.Path());
  }
  std::string WhoisArg() const {
    return std::string(CLoopbackWhoisServer::Host()) + ":" + std::to_string(m_whois.Port());
  }
  // The jsonl lines by name; fails on a line that is not one.
  static std::map<std::string, CLine> Lines(const std::string& out) {
    std::map<std::string, CLine> lines;
    for (const std::string& text : SplitLines(out, "\n")) {
      const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
      EXPECT_TRUE(object.is_object()) << text;
      if (!object.is_object()) continue;
      lines[object.at("name")] =
          CLine{object.at("verdict"), object.at("source"), object.at("server")};
    }
    return lines;
  }
  std::set<std::string> Saved() const {
    std::set<std::string> names;
    for (const std::string& entry : m_folder.Entries()) {
      if (entry.rfind("Lirabo", 0) != 0) continue;
      for (const std::string& line : ReadResultLines(m_folder.Path() + "/" + entry)) {
        names.insert(line.substr(0, line.find(' ')));
      }
    }
    return names;
  }

  CTempFolder m_folder;
  CLoopbackWhoisServer m_whois;
};

TEST_F(CliRdap, EachProtocolGivesTheSameVerdictsAndSaysWhoAnswered) {
  struct {
    const char* pProtocol;
    bool bComOverRdap;   // every .COM name answered over RDAP
    bool bComOverWhois;  // every .COM name answered over WHOIS
  } cases[] = {
      {"whois", false, true},
      {"rdap", true, false},
      {"both", false, false},  // either; together they answer each name once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pProtocol);
    CLoopbackRdapServer rdap;
    ASSERT_TRUE(rdap.IsRunning());
    ServeRegistry(rdap);
    m_whois.ResetCounts();
    const CChildResult result =
        Cli({"--format", "jsonl", "--protocol", c.pProtocol, "--server", WhoisArg(), "--rdap-base",
             rdap.BaseUrl(), "QARN[1].COM", "QARN[1].CN"});
    EXPECT_EQ(result.nStatus, 0) << result.err;
    const std::map<std::string, CLine> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 20u);
    int nOverRdap = 0;
    for (const auto& [name, line] : lines) {
      SCOPED_TRACE(name);
      EXPECT_EQ(line.verdict, kAvailable.count(name) ? "available" : "registered");
      const bool bCn = name.ends_with(".CN");
      // .CN has no RDAP service: always WHOIS.
      if (bCn || c.bComOverWhois) {
        EXPECT_EQ(line.source, "whois");
      }
      if (!bCn && c.bComOverRdap) {
        EXPECT_EQ(line.source, "rdap");
      }
      EXPECT_EQ(line.server, line.source == "rdap" ? rdap.BaseUrl() : WhoisArg());
      nOverRdap += line.source == "rdap" ? 1 : 0;
      EXPECT_EQ(rdap.RequestsFor(name), line.source == "rdap" ? 1 : 0);
    }
    // Every name asked once in all: no name of the run went to both.
    EXPECT_EQ(m_whois.RequestCount() + nOverRdap, 20);
    EXPECT_EQ(rdap.RequestsFor("VERISIGN.COM"), nOverRdap > 0 ? 1 : 0);
    EXPECT_EQ(Saved(), kAvailable);
  }
}

TEST_F(CliRdap, BothTakesWhoisWhereRdapGivesNoVerdict) {
  // RDAP fails for some names in every way that gives no verdict; WHOIS answers them.
  CLoopbackRdapServer rdap;
  ASSERT_TRUE(rdap.IsRunning());
  ServeRegistry(rdap);
  const RdapReplyKind failing[] = {RdapReplyKind::kUnavailable, RdapReplyKind::kFoundOtherName,
                                   RdapReplyKind::kNotFoundPage, RdapReplyKind::kFoundNotJson,
                                   RdapReplyKind::kForbiddenRateLimit};
  for (int i = 0; i < 5; ++i) {
    rdap.SetScript("QARN" + std::to_string(i) + ".COM", CRdapScript{failing[i]});
  }
  const CChildResult result = Cli(
      {"--format", "jsonl", "--server", WhoisArg(), "--rdap-base", rdap.BaseUrl(), "QARN[1].COM"});
  EXPECT_EQ(result.nStatus, 0) << result.err;
  const std::map<std::string, CLine> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 10u);
  for (const auto& [name, line] : lines) {
    SCOPED_TRACE(name);
    EXPECT_EQ(line.verdict, kAvailable.count(name) ? "available" : "registered");
    if (name < "QARN5.COM") {
      EXPECT_EQ(line.source, "whois");
    }
  }
  EXPECT_EQ(Saved(), (std::set<std::string>{"QARN3.COM", "QARN7.COM"}));
}

// -v tells each RDAP attempt as it tells WHOIS ones: the base, what it brought, the HTTP status
// and the start of a body not understood, its control bytes escaped.
TEST_F(CliRdap, VerboseTellsEachRdapAttemptWithItsStatusAndABodyNotUnderstood) {
  CLoopbackRdapServer rdap;
  ASSERT_TRUE(rdap.IsRunning());
  ServeRegistry(rdap);
  const CChildResult result = Cli({"-v", "--protocol", "rdap", "--server", WhoisArg(),
                                   "--rdap-base", rdap.BaseUrl(), "QARN[1].COM"});
  EXPECT_EQ(result.nStatus, 0) << result.err;
  for (int i = 0; i < 10; ++i) {
    const std::string name = "QARN" + std::to_string(i) + ".COM";
    const std::string line =
        "lirabo-cli: " + name + ": RDAP " + rdap.BaseUrl() + ": " +
        (kAvailable.count(name) ? "available (HTTP 404)\n" : "registered (HTTP 200)\n");
    EXPECT_NE(result.err.find(line), std::string::npos) << line << result.err;
  }
  // A base whose probe gets a web page: the page's start is shown, escaped.
  CLoopbackRdapServer page;
  ASSERT_TRUE(page.IsRunning());
  page.SetDefault(CRdapScript::Raw(404, "text/html", "<html>\x1b]0;pwned\x07 gone</html>\n"));
  const CChildResult refused = Cli({"-v", "--protocol", "rdap", "--give-up-after", "1", "--server",
                                    WhoisArg(), "--rdap-base", page.BaseUrl(), "QARN1.COM"});
  const std::string expected = "lirabo-cli: QARN1.COM: RDAP " + page.BaseUrl() +
                               ": not the registry's service (HTTP 404)\n"
                               "lirabo-cli:   <html>\\x1b]0;pwned\\x07 gone</html>\n";
  EXPECT_NE(refused.err.find(expected), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find('\x1b'), std::string::npos);  // nothing reaches the terminal raw
}

// With both services and the base refusing connections, WHOIS answers every name, and the
// summary names the base its attempts without a verdict came from.
TEST_F(CliRdap, TheSummaryNamesABaseThatRefusesConnections) {
  std::string base;
  {
    CLoopbackRdapServer gone;
    ASSERT_TRUE(gone.IsRunning());
    base = gone.BaseUrl();
  }  // stopped: its port refuses connections
  const CChildResult result =
      Cli({"-v", "--protocol", "both", "--server", WhoisArg(), "--rdap-base", base, "QARN[1].COM"});
  EXPECT_EQ(result.nStatus, 0) << result.err;
  EXPECT_EQ(Saved(), (std::set<std::string>{"QARN3.COM", "QARN7.COM"}));
  EXPECT_NE(result.err.find(": RDAP " + base + ": connection refused\n"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find(" attempts without a verdict (RDAP " + base +
                            " refuses connections), saved in "),
            std::string::npos)
      << result.err;
}

// The bootstrap file (given with --rdap-bootstrap, served by the tests' RDAP server) is fetched
// the first time a run meets a TLD outside the table, never for the table's, and a second run
// takes the cached copy. Given with a WHOIS override (--server), it is read all the same.
TEST_F(CliRdap, TheBootstrapFileIsFetchedOnceForATldOutsideTheTable) {
  CLoopbackRdapServer boot;
  ASSERT_TRUE(boot.IsRunning());
  CRdapScript file(RdapReplyKind::kFile);
  file.m_strType = "application/json";
  file.m_strBody = R"({"services": [[["example"], ["https://rdap.example.example/"]]]})";
  boot.SetFile("/dns.json", file);
  const std::string url = "http://127.0.0.1:" + std::to_string(boot.Port()) + "/dns.json";
  const CChildResult table =
      Cli({"--server", "COM=" + WhoisArg(), "--rdap-bootstrap", url, "QARN3.COM"});
  EXPECT_EQ(table.nStatus, 0) << table.err;
  EXPECT_EQ(boot.RequestsForPath("/dns.json"), 0) << "the table's rows need no bootstrap";
  for (int nRun = 1; nRun <= 2; ++nRun) {
    const CChildResult outside =
        Cli({"--server", "COM=" + WhoisArg(), "--rdap-bootstrap", url, "QARN0.ORG"});
    EXPECT_NE(outside.err.find("no registry service is known for .ORG"), std::string::npos)
        << outside.err;
    EXPECT_EQ(boot.RequestsForPath("/dns.json"), 1) << "run " << nRun;
  }
  // Refused as the option's value: no URL, or one with a query.
  for (const char* pBad : {"dns.json", "ftp://127.0.0.1/dns.json", "https://x.example/?a=1"}) {
    const CChildResult refused = Cli({"--rdap-bootstrap", pBad, "QARN0.COM"});
    EXPECT_EQ(refused.nStatus, 64) << pBad << refused.err;
    EXPECT_NE(refused.err.find("--rdap-bootstrap needs an http or https URL"), std::string::npos)
        << refused.err;
  }
}

TEST_F(CliRdap, ABaseThatFailsItsProbeIsToldAndWhoisAnswersEveryName) {
  CLoopbackRdapServer rdap;
  ASSERT_TRUE(rdap.IsRunning());
  rdap.SetDefault(CRdapScript{RdapReplyKind::kNotFound});  // "not found" to everything
  const CChildResult result = Cli(
      {"--format", "tsv", "--server", WhoisArg(), "--rdap-base", rdap.BaseUrl(), "QARN[1].COM"});
  EXPECT_EQ(result.nStatus, 0) << result.err;
  EXPECT_EQ(Saved(), (std::set<std::string>{"QARN3.COM", "QARN7.COM"}));
  EXPECT_EQ(rdap.Requests(), rdap.RequestsFor("VERISIGN.COM"));  // no name was asked of it
  EXPECT_NE(result.err.find(rdap.BaseUrl()), std::string::npos) << result.err;
}

// A run that gives up names the services its names were asked of: with rdap alone, the base
// that held every request (its probe included) unanswered, not the WHOIS server nobody asked;
// with both, either.
TEST_F(CliRdap, GivingUpNamesTheServicesTheProtocolAsked) {
  struct {
    const char* pProtocol;
    bool bWhoisNamed;
  } const cases[] = {{"rdap", false}, {"both", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pProtocol);
    CLoopbackRdapServer rdap;
    ASSERT_TRUE(rdap.IsRunning());
    const int nGate = rdap.NewGate();  // never opened: the server's end answers them
    rdap.SetDefault(CRdapScript{RdapReplyKind::kHeld, {}, {}, nGate});
    CLoopbackWhoisServer silent(lirabo::test::CReplyScript::CloseWithoutReply());
    ASSERT_TRUE(silent.IsRunning());
    const std::string whois =
        std::string(CLoopbackWhoisServer::Host()) + ":" + std::to_string(silent.Port());
    const CChildResult result = Cli({"--give-up-after", "1", "--protocol", c.pProtocol, "--server",
                                     whois, "--rdap-base", rdap.BaseUrl(), "QARN.COM"});
    EXPECT_EQ(result.nStatus, 3) << result.err;
    const std::string named = c.bWhoisNamed ? whois + " or " + rdap.BaseUrl() : rdap.BaseUrl();
    EXPECT_NE(result.err.find("lirabo-cli: no answer from " + named + " for 1 s\n"),
              std::string::npos)
        << result.err;
    if (!c.bWhoisNamed) {
      EXPECT_EQ(silent.Connections(), 0) << "rdap alone asks no WHOIS server";
    }
  }
}

TEST_F(CliRdap, TlsIsVerifiedAndCaFileAddsTheTestsCa) {
  if (!CLoopbackRdapServer::CanServeTls()) {
    GTEST_SKIP() << "the loopback server serves TLS through OpenSSL, which the Windows form "
                    "does not have; the Windows program's certificate check is run against "
                    "openssl s_server by wine_rdap_tls_test.sh";
  }
  CRdapServerOptions options;
  ASSERT_NO_FATAL_FAILURE(MakeLocalhostCertificate(&options));
  CLoopbackRdapServer rdap(options);
  ASSERT_TRUE(rdap.IsRunning());
  ServeRegistry(rdap);
  const std::vector<std::string> base = {
      "--format",   "jsonl",    "--protocol",  "rdap",
      "--server",   WhoisArg(), "--rdap-base", rdap.BaseUrl("localhost"),
      "QARN[1].COM"};
  {
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--ca-file", options.m_strCertFile});
    const CChildResult result = Cli(args);
    EXPECT_EQ(result.nStatus, 0) << result.err;
    const std::map<std::string, CLine> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 10u);
    for (const auto& [name, line] : lines) EXPECT_EQ(line.source, "rdap") << name;
  }
  {
    // Without the CA the run cannot get a verdict over RDAP: it tells the TLS failure and
    // gives up when nothing answered for a second.
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--give-up-after", "1"});
    const CChildResult result = Cli(args);
    EXPECT_EQ(result.nStatus, 3) << result.err;
    EXPECT_TRUE(Lines(result.out).empty());
    EXPECT_NE(result.err.find("TLS"), std::string::npos) << result.err;
  }
  EXPECT_EQ(rdap.RequestsFor("QARN0.COM"), 1);  // asked by the trusting run alone
}

// The dialog's engine lives across its runs: a CA file put in force for a later run (its
// settings file changed) is trusted from that run on, the run before it having had none.
TEST_F(CliRdap, ACaFileGivenForALaterRunOfTheSameEngineIsTrustedThere) {
  if (!CLoopbackRdapServer::CanServeTls()) {
    GTEST_SKIP() << "the loopback server serves TLS through OpenSSL, which the Windows form "
                    "does not have";
  }
  CRdapServerOptions options;
  ASSERT_NO_FATAL_FAILURE(MakeLocalhostCertificate(&options));
  CLoopbackRdapServer rdap(options);
  ASSERT_TRUE(rdap.IsRunning());
  ServeRegistry(rdap);
  CQueryEngine engine;
  engine.SetResultFolder(m_folder.Path());
  CEngineSettings settings(engine);
  const std::vector<std::string> base = {"--protocol=rdap", "--server=" + WhoisArg(),
                                         "--rdap-base=" + rdap.BaseUrl("localhost")};
  int nGiveUpAfter = 0;
  std::string error;
  ASSERT_EQ(settings.PutInForce(base, &nGiveUpAfter, &error), 0) << error;
  engine.StartRun(u"QARN[1].COM");
  // Without the CA no attempt gets a verdict.
  ASSERT_TRUE(lirabo::test::WaitUntil([&] { return engine.Snapshot().m_nNoVerdict > 0; }));
  EXPECT_EQ(engine.Snapshot().m_nChecked, 0u);
  engine.StopRun();
  engine.WaitForRun();
  std::vector<std::string> trusting = base;
  trusting.push_back("--ca-file=" + options.m_strCertFile);
  ASSERT_EQ(settings.PutInForce(trusting, &nGiveUpAfter, &error), 0) << error;
  engine.StartRun(u"QARN[1].COM");
  ASSERT_EQ(engine.WaitForRun(30000), RunResult::kCompleted);
  EXPECT_EQ(engine.Snapshot().m_nChecked, 10u);
  EXPECT_EQ(engine.Snapshot().m_nAvailable, 2u);  // QARN3.COM and QARN7.COM
  EXPECT_EQ(m_whois.RequestCount(), 0) << "every verdict over RDAP";
  engine.Shutdown();
}

TEST_F(CliRdap, RdapOptionsAreChecked) {
  struct {
    std::vector<std::string> args;
    const char* pSaid;
  } cases[] = {
      {{"--protocol", "http", "X.COM"}, "--protocol needs whois, rdap or both"},
      {{"--rdap-base", "ftp://127.0.0.1/", "X.COM"}, "--rdap-base needs URL or SUFFIX=URL"},
      {{"--rdap-base", "COM=", "X.COM"}, "--rdap-base needs URL or SUFFIX=URL"},
      {{"--protocol", "rdap", "--protocol", "both", "X.COM"}, "--protocol given twice"},
      {{"--list", "--protocol", "rdap", "X.COM"}, "--protocol has no use with --list"},
  };
  for (const auto& c : cases) {
    const CChildResult result = Cli(c.args);
    EXPECT_EQ(result.nStatus, 64) << c.pSaid;
    EXPECT_NE(result.err.find(c.pSaid), std::string::npos) << result.err;
  }
  const CChildResult missing = Cli({"--ca-file", m_folder.Path() + "/none.pem", "X.COM"});
  EXPECT_EQ(missing.nStatus, 2) << missing.err;
  EXPECT_NE(missing.err.find("none.pem"), std::string::npos) << missing.err;
}

}  // namespace
