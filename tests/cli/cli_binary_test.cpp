// The real lirabo-cli binary, run in a fresh temporary folder against the loopback WHOIS
// server: a run's lines, exit status and results files; --list and --count; refused patterns;
// wrong options; the progress line on a terminal; Ctrl-C and SIGTERM during a run; a reader
// of standard output that goes away during a run; names that cannot be saved.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/registry_table.h"
#include "net/run_defaults.h"
#include "platform/codepage.h"
#include "platform/idna.h"
#include "platform/mutex.h"
#include "tests/cli/child_process.h"
#include "tests/support/pattern_model.h"
#include "tests/support/referral_server.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_files.h"
#include "tests/support/wait_until.h"
#include "tests/support/whois_server.h"
#if LIRABO_DNS_PRECHECK && !defined(_WIN32)
#include "tests/support/dns_server.h"
#endif

namespace {

namespace fs = std::filesystem;

// Standard error with the summary's count of attempts without a verdict put to 0 (defined with
// RunSummary below): a loaded machine may fail an attempt, which is then made again.
std::string Unretried(const std::string& err);
using lirabo::test::CChildProcess;
using lirabo::test::CChildResult;
using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::CReplyScript;
#ifndef _WIN32
using lirabo::test::CSmallDisk;
#endif
using lirabo::test::CTempFolder;
using lirabo::test::ModelNameAt;
using lirabo::test::ModelNameCount;
using lirabo::test::ModelNames;
using lirabo::test::ReadResultLines;
using lirabo::test::SplitLines;

// Text as the program writes it: in the locale's character set, which is UTF-8 for the
// children here, and on Windows the ANSI code page 936 of their locale.
std::string Written(const char* utf8) {
#ifdef _WIN32
  return lirabo::ToCodePage(lirabo::Utf16(utf8), "CP936");
#else
  return utf8;
#endif
}

const std::string kCli = LIRABO_CLI_PATH;
// A notice of a server's state, or the line of a failed save, as the children print it: in the
// user's language, Chinese on the Chinese Windows they run on, English under C.UTF-8.
std::string Notice(const char* chinese, const char* english) {
#ifdef _WIN32
  (void)english;
  return Written(chinese);
#else
  (void)chinese;
  return english;
#endif
}

const std::string kInputError = Written("输入错误 请检查！！！");
const std::string kCompletion = Written("查询完成！！！");
const std::string kAvailable = Written("          未注册域名");
const std::string kRegistered = Written("          已注册域名");
const std::string kResultsPrefix = "Lirabo 域名查询系统";  // UTF-8, as the folder lists it
const std::string kWrittenResultsPrefix =
    Written("Lirabo 域名查询系统");  // as lirabo-cli prints it

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The pattern as the program takes it: the letters a to z in capitals.
std::string Capitals(std::string pattern) {
  for (char& c : pattern) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return pattern;
}

std::string Repeat(const std::string& piece, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += piece;
  return text;
}

// The journals of runs in `folder`, by their whole paths.
std::vector<std::string> JournalsIn(const std::string& folder) {
  std::vector<std::string> journals;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".journal") == 0) {
      journals.push_back(entry.path().string());
    }
  }
  std::sort(journals.begin(), journals.end());
  return journals;
}

// The last line of a run that did not end complete: how to go on with its journal.
std::string GoOnLine(const std::string& how, const std::string& journal) {
  return "lirabo-cli: " + how + "; go on with: lirabo-cli --resume '" +
         fs::absolute(journal).lexically_normal().string() + "'\n";
}

// Every lirabo-cli the tests start keeps the rates it learns in the cache folder the children
// are given (lirabo::test::ChildHomes), never in the user's cache.
std::string LearnedRatesFile() {
  return lirabo::test::ChildHomes().cache + (fs::path::preferred_separator == '\\' ? "\\" : "/") +
         "lirabo" + (fs::path::preferred_separator == '\\' ? "\\" : "/") + "rates";
}

class CliBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_folder.Path().empty());
#ifdef _WIN32
    // The children write in the test's own code page (under wine that of the locale wine was
    // started in, not the one a child's LC_ALL names); every text here is expected in 936.
    ASSERT_EQ(lirabo::SystemCodeset(), "CP936")
        << "run in code page 936 (under wine: LC_ALL=zh_CN.UTF-8, as ctest --preset windows)";
#endif
  }

  CChildResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), kCli);
    return lirabo::test::RunChild(args, m_folder.Path());
  }
  std::string ServerArg(const CLoopbackWhoisServer& server) const {
    return std::string(CLoopbackWhoisServer::Host()) + ":" + std::to_string(server.Port());
  }

  // Every line saved in any results file; each file must end with a whole CR LF line.
  std::vector<std::string> SavedLines() const {
    std::vector<std::string> lines;
    for (const std::string& name : m_folder.Entries()) {
      if (name.rfind(kResultsPrefix, 0) != 0) continue;
      for (const std::string& line : ReadResultLines(m_folder.Path() + "/" + name)) {
        lines.push_back(line);
      }
    }
    return lines;
  }

  CTempFolder m_folder;
};

TEST_F(CliBinary, ListGivesEveryNameInTheEnumeratorsOrderAndCountAgrees) {
  struct {
    const char* pattern;
    std::size_t nNames;  // from the worked examples
  } cases[] = {
      {"ABC.COM", 1},
      {"A[1].COM", 10},
      {"[1][1].COM", 110},
      {"[3].CC", 36},
      {"AB[2]CD[1].NET", 286},
      {"QARN[1][2].CN", 270},
      {"[1]X[1].COM", 110},
      {"[2][3][1].COM", 10322},
      {"QARN[7].COM", 1},
      {"[7].COM", 1},
      {"A[1]].COM", 10},
      // The letters typed in lower case are taken in capitals, as the dialog's box takes them;
      // the suffix test holds as in a run (a pattern without a suffix is refused, as the list
      // test shows).
      {"abc[1].com", 10},
      // Names that are no valid host names are listed too (Q0-.COM to Q9-.COM first).
      {"Q[1]-[1].COM", 110},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::vector<std::string> expected = ModelNames(Capitals(c.pattern));
    ASSERT_EQ(expected.size(), c.nNames);

    CChildResult list = Cli({"--list", c.pattern});
    EXPECT_EQ(list.nStatus, 0);
    EXPECT_EQ(list.err, "");
    ASSERT_FALSE(list.out.empty());
    EXPECT_EQ(list.out.back(), '\n');
    EXPECT_EQ(SplitLines(list.out, "\n"), expected);

    CChildResult count = Cli({"--count", c.pattern});
    EXPECT_EQ(count.nStatus, 0);
    EXPECT_EQ(count.err, "");
    EXPECT_EQ(count.out, std::to_string(c.nNames) + "\n");
  }
}

TEST_F(CliBinary, CountIsExactHoweverLarge) {
  struct {
    std::string pattern;
    std::string expected;
  } cases[] = {
      // 31 placeholders and the suffix fill 97 of the 99 bytes; far more names than any
      // integer type holds.
      {Repeat("[3]", 31) + ".COM", ModelNameCount(Repeat("[3]", 31) + ".COM")},
      {"QARN" + Repeat("[3]", 5) + ".COM", ModelNameCount("QARN" + Repeat("[3]", 5) + ".COM")},
      {Repeat("[1]", 20) + ".COM", ModelNameCount(Repeat("[1]", 20))},
      // 99 bytes of plain text: one name.
      {Repeat("A", 95) + ".COM", "1"},
  };
  // The model's arithmetic itself: 36 + ... + 36^5, and 10 + ... + 10^20.
  ASSERT_EQ(ModelNameCount(Repeat("[3]", 5)), "62193780");
  ASSERT_EQ(ModelNameCount(Repeat("[1]", 20)), "111111111111111111110");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    CChildResult count = Cli({"--count", c.pattern});
    EXPECT_EQ(count.nStatus, 0);
    EXPECT_EQ(count.out, c.expected + "\n");
    EXPECT_EQ(count.err, "");
  }
}

TEST_F(CliBinary, RefusedPatternsGiveTheInputErrorOnStandardError) {
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  server.ServeAvailableNames({});
  struct {
    std::string pattern;
    bool bRunOnly;       // refused by the suffix or host-name test, which --list and --count skip
    std::string reason;  // the line after the input-error line
  } cases[] = {
      {"QARN[1]", true, ".QARN[1] is no top-level domain"},
      {"A.QARN[1].COM", true, "the names must be exactly one label below the public suffix .COM"},
      {"QARN[1].COMX", true, ".COMX is no top-level domain"},
      {"QARN.COM[1]", true, "the suffix .COM[1] holds a placeholder: a suffix is written out"},
      {"QARN.[2][2]", true, "the suffix .[2][2] holds a placeholder: a suffix is written out"},
      {"QARN[1].", true, "the last label of the names is empty"},
      {"QARN[0].COM", false, "the \"[\" at character 5 is not one of the placeholders [1] to [9]"},
      {"QARN[1.COM", false, "the \"[\" at character 5 is not one of the placeholders [1] to [9]"},
      {"A[12].COM", false, "the \"[\" at character 2 is not one of the placeholders [1] to [9]"},
      {Repeat("A", 96) + ".COM", false,  // 100 bytes: one more than the buffer holds
       "the pattern is 100 bytes long in UTF-8, over the 99 allowed"},
      {"QARN\t[1].COM", false, "character 5 is a control character (U+0009)"},
      {"QARN[1]\r\nX.COM", false, "character 8 is a control character (U+000D)"},
#ifndef _WIN32  // code page 936 reads every byte as some character
      {"A\xFF.COM", false, "the pattern is no valid text in the character set UTF-8"},
#endif
      {"A-[7].COM", true,
       "no name of the pattern is a valid host name: A-.COM: a label begins or ends with a "
       "hyphen"},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<std::string>> commands = {{"--server", ServerArg(server), c.pattern}};
    if (!c.bRunOnly) {
      commands.push_back({"--list", c.pattern});
      commands.push_back({"--count", c.pattern});
    }
    for (const auto& args : commands) {
      SCOPED_TRACE(args.front() + " " + c.pattern);
      CChildResult result = Cli(args);
      EXPECT_EQ(result.nStatus, 2);
      EXPECT_EQ(result.out, "");
#ifdef _WIN32
      // A Chinese Windows gives the reason in Chinese (its text is checked below).
      EXPECT_EQ(result.err.rfind(kInputError + "\n" + Written("原因："), 0), 0u) << result.err;
#else
      EXPECT_EQ(result.err, kInputError + "\nReason: " + c.reason + "\n");
#endif
    }
  }
  // Under a Chinese locale the reason is in Chinese.
  CChildResult result =
      lirabo::test::RunChild({kCli, "QARN[1].COMX"}, m_folder.Path(), "zh_CN.UTF-8");
  EXPECT_EQ(result.nStatus, 2);
  EXPECT_EQ(result.err, kInputError + Written("\n原因：.COMX 不是顶级域名！！\n"));
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(CliBinary, WrongOptionsGiveTheUsageAndStatus64) {
  struct {
    std::vector<std::string> args;
  } cases[] = {
      {{}},
      {{""}},
      {{"--threads", "0", "X.COM"}},
      {{"--threads", "many", "X.COM"}},
      {{"--server", "127.0.0.1:99999", "X.COM"}},
      {{"--bogus", "X.COM"}},
      {{"-f", "list.txt", "X.COM"}},
      {{"--list"}},
      {{"-t"}},
      {{"--format", "csv", "X.COM"}},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "'" + a + "' ";
    SCOPED_TRACE(joined);
    CChildResult result = Cli(c.args);
    EXPECT_EQ(result.nStatus, 64);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("lirabo-cli: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("usage: lirabo-cli [options] PATTERN..."), std::string::npos)
        << result.err;
  }
}

// The terminal cells of UTF-8 text made of ASCII and Chinese characters (two cells each).
std::size_t Cells(const std::string& utf8) {
  std::size_t nCells = 0;
  for (char16_t c : lirabo::Utf16(utf8)) nCells += c < 0x1100 ? 1 : 2;
  return nCells;
}

// Text the program wrote, back in UTF-8 (the inverse of Written).
std::string Unwritten(const std::string& written) {
#ifdef _WIN32
  return lirabo::Utf8(lirabo::FromCodePage(written.c_str(), "CP936"));
#else
  return written;
#endif
}

// The roff source as plain text: "\-" a dash, font changes dropped.
std::string RoffText(std::string roff) {
  roff = std::regex_replace(roff, std::regex(R"(\\-)"), "-");
  return std::regex_replace(roff, std::regex(R"(\\f[BIRP])"), "");
}

TEST_F(CliBinary, HelpAndVersion) {
  CChildResult version = Cli({"--version"});
  EXPECT_EQ(version.nStatus, 0);
  EXPECT_EQ(version.out, "lirabo-cli 1.0.0.1\n");
  EXPECT_EQ(version.err, "");

  CChildResult help = Cli({"--help"});
  EXPECT_EQ(help.nStatus, 0);
  EXPECT_EQ(help.out.rfind("usage: lirabo-cli", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--list [--ascii] PATTERN..."), std::string::npos);
  EXPECT_EQ(help.err, "");
  // Every line fits an 80-column terminal.
  for (const std::string& line : SplitLines(Unwritten(help.out), "\n")) {
    EXPECT_LE(Cells(line), 80u) << line;
  }
  // The stops are named as the system's users know them.
#ifdef _WIN32
  EXPECT_NE(help.out.find("130 stopped by Ctrl-C or Ctrl-Break"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("signal"), std::string::npos) << help.out;
#else
  EXPECT_NE(help.out.find("130 or 143 stopped by a signal"), std::string::npos) << help.out;
#endif
}

// The rule that trips new users, stated with its worked count wherever a user looks, and the
// counts are the program's own.
TEST_F(CliBinary, DocumentsStateThePlaceholderRuleWithAWorkedCount) {
  struct {
    const char* pattern;
    const char* count;
  } const counts[] = {{"QARN[1][1].COM", "110"}, {"QARN[1][2].COM", "270"}};
  for (const auto& c : counts) {
    EXPECT_EQ(Cli({"--count", c.pattern}).out, std::string(c.count) + "\n");
  }
  const std::string source = LIRABO_SOURCE_DIR;
  const std::string documents[][2] = {
      {"--help", Unwritten(Cli({"--help"}).out)},
      {"README.md", lirabo::test::ReadFileBytes(source + "/README.md")},
      {"man/lirabo.1", RoffText(lirabo::test::ReadFileBytes(source + "/man/lirabo.1"))},
      {"man/lirabo-cli.1", RoffText(lirabo::test::ReadFileBytes(source + "/man/lirabo-cli.1"))},
  };
  for (const auto& document : documents) {
    SCOPED_TRACE(document[0]);
    // Lines joined, so a sentence broken over lines is found whole; Markdown's code marks off.
    const std::string text = std::regex_replace(
        std::regex_replace(document[1], std::regex(R"(\s+)"), " "), std::regex("`"), "");
    EXPECT_EQ(text.find("stands for one character"), std::string::npos);
    EXPECT_NE(text.find("every length from 1 to N"), std::string::npos);
    for (const auto& c : counts) {
      EXPECT_NE(text.find(std::string(c.pattern) + " is " + c.count), std::string::npos)
          << c.pattern;
    }
  }
}

// A run's standard output: one verdict line per name, each name once, the completion line
// last; the results files hold exactly the available names.
void ExpectRun(const std::string& out, const std::vector<std::string>& names,
               const std::set<std::string>& available, const std::vector<std::string>& saved) {
  std::vector<std::string> lines = SplitLines(out, "\n");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), kCompletion);
  lines.pop_back();
  std::vector<std::string> expected;
  std::vector<std::string> expectedSaved;
  for (const std::string& name : names) {
    bool bAvailable = available.count(name) != 0;
    expected.push_back(name + (bAvailable ? kAvailable : kRegistered));
    if (bAvailable) expectedSaved.push_back(name + kAvailable);
  }
  EXPECT_EQ(Sorted(lines), Sorted(expected));
  EXPECT_EQ(Sorted(saved), Sorted(expectedSaved));
}

// --suffixes: a pattern of one label under each suffix given, each name under every suffix
// before the next name (the order --list shows and --skip counts in), in one run; a pattern
// with a suffix of its own is refused before any query.
TEST_F(CliBinary, SuffixesTakeEachNameOfThePatternUnderEverySuffixInOneRun) {
  std::vector<std::string> names;
  for (const std::string& base : ModelNames("QARN[1]")) {
    for (const char* suffix : {".COM", ".NET", ".IO", ".AI"}) names.push_back(base + suffix);
  }
  CChildResult list = Cli({"--list", "--suffixes", "COM,.net,io,AI", "QARN[1]"});
  EXPECT_EQ(list.nStatus, 0) << list.err;
  EXPECT_EQ(SplitLines(list.out, "\n"), names);
  CChildResult part =
      Cli({"--list", "--suffixes", "COM,NET,IO,AI", "--skip", "6", "--limit", "3", "QARN[1]"});
  EXPECT_EQ(SplitLines(part.out, "\n"),
            (std::vector<std::string>{"QARN1.IO", "QARN1.AI", "QARN2.COM"}));
  CChildResult count = Cli({"--count", "--suffixes", "COM,NET,IO,AI", "QARN[1]", "B"});
  EXPECT_EQ(count.out, "44\n");

  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  const std::set<std::string> available = {"QARN3.IO", "QARN5.COM"};
  server.ServeAvailableNames(available);
  CChildResult run = Cli({"--server", ServerArg(server), "--suffixes", "COM,NET,IO,AI", "QARN[1]"});
  EXPECT_EQ(run.nStatus, 0) << run.err;
  ExpectRun(run.out, names, available, SavedLines());
  std::vector<std::string> requests;
  for (const std::string& name : names) requests.push_back(name + "\r\n");
  EXPECT_EQ(Sorted(server.Requests()), Sorted(requests));

  server.ResetCounts();
  for (const char* pattern : {"QARN[1].COM", "A.QARN[1]"}) {
    CChildResult refused = Cli({"--server", ServerArg(server), "--suffixes", "COM", pattern});
    EXPECT_EQ(refused.nStatus, 2) << pattern;
#ifndef _WIN32
    EXPECT_EQ(refused.err, kInputError +
                               "\nReason: the suffixes are given (--suffixes): the pattern has "
                               "none of its own\n")
        << pattern;
#endif
  }
  EXPECT_EQ(server.Connections(), 0);
}

// A suffix's own server is taken for any top-level domain, one the registry has no row for yet
// among them.
TEST_F(CliBinary, ASuffixServerTakesAnyTopLevelDomain) {
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  server.ServeAvailableNames({"QARN3.ORG"});
  CChildResult run = Cli({"--server", "org=" + ServerArg(server), "--no-dns", "QARN[1].ORG"});
  EXPECT_EQ(run.nStatus, 0) << run.err;
  ExpectRun(run.out, ModelNames("QARN[1].ORG"), {"QARN3.ORG"}, SavedLines());
  EXPECT_EQ(server.RequestCount(), 10);
}

// A top-level domain outside the table is referred once: the referral server is asked when a
// run first meets the domain, and a second run reads the answer kept in the cache folder. A
// domain whose referral names no server, or names one by an IP address, has no service: its
// names are asked of none, and the run says so.
TEST_F(CliBinary, ATopLevelDomainOutsideTheTableIsReferredOnceAndKept) {
  CLoopbackWhoisServer referral;
  ASSERT_TRUE(referral.IsRunning());
  lirabo::test::ServeReferrals(referral, {{"org", ""}, {"io", "127.0.0.1"}});
  for (int nRun = 1; nRun <= 2; ++nRun) {
    SCOPED_TRACE(nRun);
    referral.ResetCounts();
    CChildResult run =
        Cli({"--iana-whois", ServerArg(referral), "--no-dns", "QARN[1].ORG", "QARN[1].IO"});
    EXPECT_EQ(run.nStatus, 0) << run.err;
    EXPECT_EQ(run.out, kCompletion + "\n");
    for (const char* tld : {".ORG", ".IO"}) {
      EXPECT_NE(
          run.err.find(std::string("lirabo-cli: no registry service is known for ") + tld + "\n"),
          std::string::npos)
          << run.err;
    }
    const std::vector<std::string> asked =
        nRun == 1 ? std::vector<std::string>{"org\r\n", "io\r\n"} : std::vector<std::string>();
    EXPECT_EQ(referral.Requests(), asked);
  }
}

// An environment variable of the children started while it lives, gone again after it.
class CChildVariable {
 public:
  CChildVariable(const char* name, const std::string& value) : m_name(name) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
  }
  ~CChildVariable() {
#ifdef _WIN32
    _putenv_s(m_name.c_str(), "");
#else
    unsetenv(m_name.c_str());
#endif
  }
  CChildVariable(const CChildVariable&) = delete;
  CChildVariable& operator=(const CChildVariable&) = delete;

 private:
  std::string m_name;
};

// --rate SUFFIX=N, and "rate SUFFIX=N" in lirabo.conf, for a top-level domain outside the table
// cap the WHOIS server that the referral names for it, from the row the run makes for it: a
// server that throttles a fourth request within a second, well below the rate a row made at run
// time starts at, throttles none of the names at 1.5 a second; without the cap it throttles
// some. No rate learned by one run is left for the next.
TEST_F(CliBinary, ARateOfATopLevelDomainOutsideTheTableCapsItsReferredServer) {
  CLoopbackWhoisServer referral;
  CLoopbackWhoisServer whois;
  ASSERT_TRUE(referral.IsRunning());
  ASSERT_TRUE(whois.IsRunning());
  // The referral names PIR's host, which the program reads by PIR's row; the children reach it
  // at the loopback server.
  lirabo::test::ServeReferrals(referral, {{"org", "whois.pir.org"}});
  const CChildVariable hosts("LIRABO_LOOPBACK_HOSTS", "whois.pir.org:43=" + ServerArg(whois));
  whois.SetScriptFor([](const std::string& name, int) {
    return CReplyScript::Text(name == "QARN3.ORG" ? std::string("NOT FOUND\r\n")
                                                  : CLoopbackWhoisServer::RegisteredReply(name));
  });
  whois.ThrottleAbove(3, "WHOIS LIMIT EXCEEDED - SEE WWW.PIR.ORG/WHOIS FOR DETAILS\r\n");
  const fs::path folder = fs::path(lirabo::test::ChildHomes().config) / "lirabo";
  fs::create_directories(folder);
  const std::string conf = (folder / "lirabo.conf").string();
  struct CRemove {
    std::string path;
    ~CRemove() { fs::remove(path); }
  } remove{conf};
  const std::vector<std::string> run = {
      "--iana-whois", ServerArg(referral), "--no-dns", "--protocol",
      "whois",        "--limit",           "6",        "QARN[1].ORG"};
  std::vector<std::string> names = ModelNames("QARN[1].ORG");
  names.resize(6);
  struct {
    const char* label;
    std::vector<std::string> options;  // before the run's own
    const char* settings;              // lirabo.conf
    bool bCapped;
  } cases[] = {
      {"--rate", {"--rate", "ORG=1.5"}, "", true},
      {"lirabo.conf", {}, "rate .org=1.5\n", true},
      {"no cap", {}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    lirabo::test::WriteFileBytes(conf, c.settings);
    fs::remove(LearnedRatesFile());
    whois.ResetCounts();
    const int nThrottledBefore = whois.Throttled();
    std::vector<std::string> args = c.options;
    args.insert(args.end(), run.begin(), run.end());
    const CChildResult result = Cli(args);
    EXPECT_EQ(result.nStatus, 0) << result.err;
    ExpectRun(result.out, names, {"QARN3.ORG"}, SavedLines());
    EXPECT_GE(whois.RequestCount(), 6);
    if (c.bCapped) {
      EXPECT_EQ(whois.Throttled() - nThrottledBefore, 0);
    } else {
      EXPECT_GT(whois.Throttled() - nThrottledBefore, 0);
    }
    for (const std::string& name : m_folder.Entries()) {
      if (name.rfind(kResultsPrefix, 0) == 0) {
        EXPECT_TRUE(lirabo::test::RemoveFile(m_folder.Path() + "/" + name)) << name;
      }
    }
  }
  EXPECT_EQ(referral.RequestCount(), 1);  // asked at the first run, kept for the others
}

// A reply of PIR's form (the rows of whois.pir.org and whois.nic.io read it): not found for
// `available`, a record for any other name.
CReplyScript RegistryDataReply(const std::string& name, const std::string& available) {
  return CReplyScript::Text(name == available ? std::string("NOT FOUND\r\n")
                                              : CLoopbackWhoisServer::RegisteredReply(name));
}

// The hosts that a referral names for two top-level domains lead to one address and port: they
// share one gate, so a used-up daily quota that the first one's names draw holds the other's
// names too, and the back end is asked nothing more of this client. Hosts at two addresses
// (127.0.0.1 and 127.0.0.2, one port) keep their own gates: the second's names go on.
TEST_F(CliBinary, HostsAtOneAddressShareOneGateAndHostsAtTwoDoNot) {
  CLoopbackWhoisServer referral;
  CLoopbackWhoisServer first;
  ASSERT_TRUE(referral.IsRunning());
  ASSERT_TRUE(first.IsRunning());
  CLoopbackWhoisServer second("127.0.0.2", first.Port());
  ASSERT_TRUE(second.IsRunning());
  lirabo::test::ServeReferrals(referral, {{"org", "whois.pir.org"}, {"io", "whois.nic.io"}});
  for (CLoopbackWhoisServer* pServer : {&first, &second}) {
    pServer->SetScriptFor([](const std::string& name, int) {
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ORG") == 0) {
        return CReplyScript::Text("Your daily query limit is reached.\r\n");
      }
      return RegistryDataReply(name, "QARN3.IO");
    });
  }
  const std::string port = std::to_string(first.Port());
  const std::string quota = Notice(" 今日查询额度已用完，本次不再查询",
                                   " says its daily quota is used up, not asked again in this run");
  struct {
    const char* label;
    const char* ioAddress;  // where whois.nic.io leads
    bool bShared;
  } cases[] = {{"one address", "127.0.0.1", true}, {"two addresses", "127.0.0.2", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const CChildVariable hosts(
        "LIRABO_LOOPBACK_HOSTS",
        "whois.pir.org:43=127.0.0.1:" + port + ",whois.nic.io:43=" + c.ioAddress + ":" + port);
    first.ResetCounts();
    second.ResetCounts();
    // Two in flight at most: the .ORG names, first in the order, hold both until the first
    // quota reply has held their gate.
    const CChildResult result =
        Cli({"--iana-whois", ServerArg(referral), "--no-dns", "--protocol", "whois", "--threads",
             "1", "--give-up-after", "1", "QARN[1].ORG", "QARN[1].IO"});
    EXPECT_EQ(result.nStatus, 3) << result.err;  // gave up on the held .ORG names
    EXPECT_NE(result.err.find("whois.pir.org" + quota), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("whois.nic.io" + quota), std::string::npos) << result.err;
    std::vector<std::string> ioAsked;
    for (const CLoopbackWhoisServer* pServer : {&first, &second}) {
      for (const std::string& request : pServer->Requests()) {
        if (request.find(".IO") != std::string::npos) ioAsked.push_back(request);
      }
    }
    std::vector<std::string> ioLines;
    for (const std::string& line : SplitLines(result.out, "\n")) {
      if (line.find(".IO ") != std::string::npos) ioLines.push_back(line);
    }
    if (c.bShared) {
      EXPECT_EQ(ioAsked, std::vector<std::string>());
      EXPECT_EQ(ioLines, std::vector<std::string>());
      EXPECT_EQ(second.RequestCount(), 0);
    } else {
      EXPECT_EQ(second.RequestCount(), 10);
      EXPECT_EQ(ioAsked.size(), 10u);
      std::vector<std::string> expected;
      for (const std::string& name : ModelNames("QARN[1].IO")) {
        expected.push_back(name + (name == "QARN3.IO" ? kAvailable : kRegistered));
      }
      EXPECT_EQ(Sorted(ioLines), Sorted(expected));
    }
    // The .ORG names asked: the two in flight when the first quota reply came, no more.
    EXPECT_LE(first.RequestCount(), 2);
    EXPECT_GE(first.RequestCount(), 1);
  }
}

// Two hosts at one address and port pace as one: each starts at the rate an earlier call learned
// for it, 12 a second, which the back end (counting 20 a second of one client) allows one host
// but not both at once; through their one gate the run throttles next to nothing, and the rate
// kept for each host afterwards, in the file's old form, is the one gate's.
TEST_F(CliBinary, HostsAtOneAddressDrawNoMoreThanOneHostAlone) {
  CLoopbackWhoisServer referral;
  CLoopbackWhoisServer whois;
  ASSERT_TRUE(referral.IsRunning());
  ASSERT_TRUE(whois.IsRunning());
  whois.SetRecordRequests(false);
  lirabo::test::ServeReferrals(referral, {{"org", "whois.pir.org"}, {"io", "whois.nic.io"}});
  whois.SetScriptFor(
      [](const std::string& name, int) { return RegistryDataReply(name, "Q03.ORG"); });
  whois.ThrottleAbove(20, "WHOIS LIMIT EXCEEDED - SEE WWW.PIR.ORG/WHOIS FOR DETAILS\r\n");
  const std::string port = std::to_string(whois.Port());
  const CChildVariable hosts("LIRABO_LOOPBACK_HOSTS", "whois.pir.org:43=127.0.0.1:" + port +
                                                          ",whois.nic.io:43=127.0.0.1:" + port);
  fs::create_directories(fs::path(LearnedRatesFile()).parent_path());
  const std::string now = std::to_string(std::time(nullptr));
  lirabo::test::WriteFileBytes(LearnedRatesFile(), "lirabo-rates 1\nwhois.pir.org 43 12 " + now +
                                                       "\nwhois.nic.io 43 12 " + now + "\n");
  const CChildResult result = Cli({"--iana-whois", ServerArg(referral), "--no-dns", "--protocol",
                                   "whois", "--suffixes", "ORG,IO", "--limit", "40", "Q[1][1]"});
  EXPECT_EQ(result.nStatus, 0) << result.err;
  std::vector<std::string> names;
  for (const std::string& base : ModelNames("Q[1][1]")) {
    for (const char* suffix : {".ORG", ".IO"}) names.push_back(base + suffix);
  }
  names.resize(40);
  ExpectRun(result.out, names, {"Q03.ORG"}, SavedLines());
  EXPECT_LE(whois.Throttled(), 2);
  const std::string rates = lirabo::test::ReadFileBytes(LearnedRatesFile());
  std::smatch pir, io;
  ASSERT_TRUE(
      std::regex_search(rates, pir, std::regex("\nwhois\\.pir\\.org 43 ([0-9.]+) [0-9]+\n")))
      << rates;
  ASSERT_TRUE(std::regex_search(rates, io, std::regex("\nwhois\\.nic\\.io 43 ([0-9.]+) [0-9]+\n")))
      << rates;
  EXPECT_EQ(pir[1].str(), io[1].str());
}

// --explain: the services a name would be asked of and where each came from, asking no
// registry: a referral kept in the cache by an earlier run is read, one not kept is "not
// looked up", and the referral server is asked nothing.
TEST_F(CliBinary, ExplainNamesTheServicesOfANameAndTheirSourcesAskingNoRegistry) {
  CLoopbackWhoisServer referral;
  ASSERT_TRUE(referral.IsRunning());
  lirabo::test::ServeReferrals(referral, {{"org", "whois.publicinterestregistry.org"}});
  const std::string from = ServerArg(referral);
  const std::vector<std::string> explain = {"--explain", "--iana-whois", from,
                                            "--no-dns",  "--protocol",   "whois",
                                            "QARN1.ORG", "qarn[1].com"};
  CChildResult before = Cli(explain);
  EXPECT_EQ(before.nStatus, 0) << before.err;
  EXPECT_EQ(before.out,
            "QARN1.ORG\n  WHOIS not looked up  (asked of " + from +
                " when a run first needs it)\n  RDAP  not asked  (--protocol whois)\n"
                "  DNS   none  (the pre-check is off)\n"
                "QARN0.COM\n  WHOIS whois.internic.net:43  (table)\n"
                "  RDAP  not asked  (--protocol whois)\n  DNS   none  (the pre-check is off)\n");
  EXPECT_EQ(referral.RequestCount(), 0);
  // A run meets .ORG and keeps its referral; --explain reads it.
  Cli({"--iana-whois", from, "--no-dns", "--protocol", "whois", "--give-up-after", "1",
       "QARN1.ORG"});
  ASSERT_EQ(referral.RequestCount(), 1);
  CChildResult after = Cli(explain);
  EXPECT_NE(after.out.find("QARN1.ORG\n  WHOIS whois.publicinterestregistry.org:43  (referral of " +
                           from + " (cache))\n"),
            std::string::npos)
      << after.out;
  EXPECT_EQ(referral.RequestCount(), 1);
  CChildResult resumed = Cli({"--resume", "--explain"});
  EXPECT_EQ(resumed.nStatus, 64);
  EXPECT_NE(resumed.err.find("--explain cannot be given with --resume"), std::string::npos);
}

#ifdef _WIN32
// On a Chinese Windows (code page 936): the results file carries the Chinese name that the
// ANSI (GBK) spelling opens too, its lines are GBK bytes ending in exactly CR LF, and a second
// start keeps file 1 and begins file 2.
TEST_F(CliBinary, ChineseWindowsResultsFileInGbkWithCrLf) {
  CLoopbackWhoisServer server;
  server.ServeAvailableNames({"QARN3.COM", "QARN7.COM"});
  const std::string gbkVerdict = "\xCE\xB4\xD7\xA2\xB2\xE1\xD3\xF2\xC3\xFB";  // 未注册域名
  const std::string expected = "QARN3.COM          " + gbkVerdict + "\r\n";
  for (int nStart = 1; nStart <= 2; ++nStart) {
    SCOPED_TRACE(nStart);
    CChildResult run = Cli({"--server", ServerArg(server), "QARN[1].COM"});
    ASSERT_EQ(run.nStatus, 0) << run.err;
    std::vector<std::string> files;
    for (int n = 1; n <= nStart; ++n) files.push_back(lirabo::test::ResultFileName(n));
    EXPECT_EQ(m_folder.Entries(), files);
    for (int n = 1; n <= nStart; ++n) {
      const std::string bytes =
          lirabo::test::ReadFileBytes(m_folder.Path() + "/" + lirabo::test::ResultFileName(n));
      // In the order the answers came: either line may be first.
      EXPECT_EQ(bytes.size(), 2 * expected.size()) << "file " << n;
      EXPECT_NE(bytes.find(expected), std::string::npos) << "file " << n;
      EXPECT_NE(bytes.find("QARN7.COM          " + gbkVerdict + "\r\n"), std::string::npos);
      EXPECT_EQ(bytes.find("\r\r"), std::string::npos) << "file " << n;
    }
  }
  // The name as a program of the ANSI code page spells it opens the same file.
  const std::string gbkName =
      lirabo::ToCodePage(lirabo::Utf16(lirabo::test::ResultFileName(1)), "CP936");
  std::FILE* pFile = std::fopen((m_folder.Path() + "\\" + gbkName).c_str(), "rb");
  ASSERT_NE(pFile, nullptr);
  std::fclose(pFile);
}
#endif

TEST_F(CliBinary, RunPrintsEveryVerdictThenCompletionAndSavesTheAvailableNames) {
  struct {
    std::string pattern;
    std::vector<std::string> options;
    std::set<std::string> available;
  } cases[] = {
      {"QARN[1].COM", {}, {"QARN3.COM", "QARN7.COM"}},
      {"QARN.CC", {"--threads", "1"}, {}},
      {"AB[2].NET", {"--threads", "3"}, {}},  // every name available: filled below
      {"[1][1].COM", {"--threads", "50"}, {"00.COM", "7.COM", "99.COM"}},
      // Typed in lower case: run in capitals, as the dialog runs it.
      {"qarn[1].com.cn", {}, {"QARN4.COM.CN"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    fs::remove_all(m_folder.Path());
    fs::create_directory(m_folder.Path());
    std::vector<std::string> names = ModelNames(Capitals(c.pattern));
    if (c.pattern == "AB[2].NET") c.available = std::set<std::string>(names.begin(), names.end());

    CLoopbackWhoisServer server;
    ASSERT_TRUE(server.IsRunning());
    server.ServeAvailableNames(c.available);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--server", ServerArg(server), c.pattern});
    CChildResult result = Cli(args);
    EXPECT_EQ(result.nStatus, 0);
    // Standard error holds only the run's summary.
    EXPECT_EQ(Unretried(result.err),
              "lirabo-cli: " + std::to_string(names.size()) + " names checked, " +
                  std::to_string(c.available.size()) +
                  " available, 0 attempts without a verdict, saved in " +
                  (c.available.empty() ? "nothing" : kWrittenResultsPrefix + "1.txt") + "\n");
    ExpectRun(result.out, names, c.available, SavedLines());

    std::vector<std::string> requests;
    for (const std::string& name : names) requests.push_back(name + "\r\n");
    EXPECT_EQ(Sorted(server.Requests()), Sorted(requests));
  }
}

// What a name of the pattern is asked as: the library's A-label.
std::string AskedAs(const std::string& utf8) {
  std::string ascii;
  EXPECT_EQ(lirabo::ToAsciiDomain(lirabo::Utf16(utf8), &ascii), lirabo::IdnaResult::kConverted);
  return ascii;
}

// `pattern` (UTF-8, one [1]) with the placeholder replaced by each digit in turn.
std::vector<std::string> DigitNames(const std::string& pattern) {
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) {
    std::string name = pattern;
    names.push_back(name.replace(name.find("[1]"), 3, std::to_string(i)));
  }
  return names;
}

TEST_F(CliBinary, ListAsciiGivesEachNameAsItIsAsked) {
  CChildResult list = Cli({"--list", "--ascii", "中文[1].cn"});
  EXPECT_EQ(list.nStatus, 0);
  EXPECT_EQ(list.err, "");
  std::vector<std::string> expected;
  for (const std::string& name : DigitNames("中文[1].CN")) expected.push_back(AskedAs(name));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected.front(), "xn--0-kq6a406e.cn");
  EXPECT_EQ(SplitLines(list.out, "\n"), expected);

  // Without --ascii the names are listed as typed; a name that is no valid host name is
  // listed as typed either way (中0-.CN, before the second digit starts).
  std::vector<std::string> typed;
  for (const std::string& name : DigitNames("中文[1].CN")) typed.push_back(Written(name.c_str()));
  EXPECT_EQ(SplitLines(Cli({"--list", "中文[1].CN"}).out, "\n"), typed);
  const std::vector<std::string> mixed =
      SplitLines(Cli({"--list", "--ascii", "中[1]-[1].CN"}).out, "\n");
  ASSERT_EQ(mixed.size(), 110u);
  EXPECT_EQ(mixed[0], Written("中0-.CN"));
  EXPECT_EQ(mixed[10], AskedAs("中0-0.CN"));
  // ASCII names are asked as typed.
  EXPECT_EQ(SplitLines(Cli({"--list", "--ascii", "QARN[1].COM"}).out, "\n"),
            DigitNames("QARN[1].COM"));
}

#ifndef _WIN32  // the Windows form runs under code page 1252 in its own test
                // (wine_codepage_test.sh)
// Under the plain POSIX locale, whose ASCII cannot write the status texts, the program writes
// UTF-8: standard output, and results files that begin with the UTF-8 byte-order mark.
TEST_F(CliBinary, AnAsciiLocaleGetsUtf8AndResultsFilesMarkedAsUtf8) {
  CLoopbackWhoisServer server;
  server.ServeAvailableNames({"QARN3.COM"});
  CChildResult run = lirabo::test::RunChild({kCli, "--server", ServerArg(server), "QARN[1].COM"},
                                            m_folder.Path(), "C");
  ASSERT_EQ(run.nStatus, 0) << run.err;
  EXPECT_NE(run.out.find("QARN3.COM          未注册域名\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("QARN4.COM          已注册域名\n"), std::string::npos) << run.out;
  ASSERT_EQ(m_folder.Entries(), std::vector<std::string>{lirabo::test::ResultFileName(1)});
  EXPECT_EQ(lirabo::test::ReadFileBytes(m_folder.Path() + "/" + lirabo::test::ResultFileName(1)),
            "\xEF\xBB\xBFQARN3.COM          未注册域名\r\n");
  // A pattern in Chinese is taken, its 99 bytes counted in UTF-8.
  EXPECT_EQ(lirabo::test::RunChild({kCli, "--count", "品牌[1].COM"}, m_folder.Path(), "C").out,
            "10\n");
}
#endif

#ifndef _WIN32  // on Windows every child runs in code page 936 (GBK) already
// A terminal whose character set is GBK, in the zh_CN.GBK locale that the build makes into a
// folder of its own (LOCPATH), so that no locale needs to be installed.
class CliBinaryGbk : public CliBinary {
 protected:
  CChildResult CliGbk(std::vector<std::string> args) {
    args.insert(args.begin(), kCli);
    return lirabo::test::RunChild(args, m_folder.Path(), "zh_CN.GBK");
  }
  static std::string Gbk(const std::string& utf8) {
    return lirabo::ToCodePage(lirabo::Utf16(utf8), "GBK");
  }
};

TEST_F(CliBinaryGbk, PatternMeansTheSameAsInUtf8) {
  // 嶽 is 8E 5B in GBK: its second byte is the code of '['.
  ASSERT_EQ(Gbk("嶽"), "\x8E\x5B");
  const std::vector<std::string> names = DigitNames("嶽[1].CN");
  std::vector<std::string> requests;
  for (const std::string& name : names) requests.push_back(AskedAs(name) + "\r\n");
  EXPECT_EQ(requests.front(), "xn--0-772b.cn\r\n");

  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  server.ServeAvailableNames({AskedAs("嶽3.CN")});
  CChildResult result = CliGbk({"--server", ServerArg(server), Gbk("嶽[1].cn")});
  EXPECT_EQ(result.nStatus, 0);
  // Standard error holds only the run's summary, in GBK.
  EXPECT_EQ(result.err,
            "lirabo-cli: 10 names checked, 1 available, 0 attempts without a verdict, "
            "saved in " +
                Gbk(kResultsPrefix + "1.txt") + "\n");
  std::vector<std::string> expected{Gbk(kCompletion)};
  for (const std::string& name : names) {
    expected.push_back(Gbk(name + (name == "嶽3.CN" ? kAvailable : kRegistered)));
  }
  EXPECT_EQ(Sorted(SplitLines(result.out, "\n")), Sorted(expected));
  // The results file, its name and its line in GBK.
  EXPECT_EQ(ReadResultLines(m_folder.Path() + "/" + Gbk(kResultsPrefix + "1.txt")),
            std::vector<std::string>{Gbk("嶽3.CN" + kAvailable)});
  EXPECT_EQ(Sorted(server.Requests()), Sorted(requests));

  // The same pattern typed on a UTF-8 terminal asks the same names.
  server.ResetCounts();
  EXPECT_EQ(Cli({"--server", ServerArg(server), "嶽[1].CN"}).nStatus, 0);
  EXPECT_EQ(Sorted(server.Requests()), Sorted(requests));

  std::vector<std::string> ascii;
  for (const std::string& request : requests)
    ascii.push_back(request.substr(0, request.size() - 2));
  EXPECT_EQ(SplitLines(CliGbk({"--list", "--ascii", Gbk("嶽[1].CN")}).out, "\n"), ascii);
}

TEST_F(CliBinaryGbk, RefusalsSayWhyInChineseInGbk) {
  struct {
    std::string pattern;  // bytes as typed
    std::string reason;   // UTF-8
  } const cases[] = {
      {Gbk("嶽[0].CN"), "原因：第 2 个字符的“[”不是占位符 [1] 到 [9] 之一"},
      {Gbk("嶽[1].COM.HKX"), "原因：.HKX 不是顶级域名！！"},
      {"\x8E\xFF[1].CN", "原因：模式不是字符集 GBK 的有效文字"},
      {Gbk("嶽") + "_[1].CN",
       "原因：模式给出的域名都不是有效的域名，例如 嶽_0.CN：含有域名中不能用的字符"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    CChildResult result = CliGbk({c.pattern});
    EXPECT_EQ(result.nStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, Gbk(kInputError + "\n" + c.reason + "\n"));
  }
}
// Under a GBK locale a list marked as UTF-8 is read as UTF-8, from a file and from standard
// input: its Chinese names are the same names, shown and saved in GBK.
TEST_F(CliBinaryGbk, AByteOrderMarkMakesTheListUtf8) {
  const std::string list = "\xEF\xBB\xBF嶽[1].CN\nQ.COM\n";
  lirabo::test::WriteFileBytes(m_folder.Path() + "/list.txt", list);
  std::string expected;
  for (const std::string& name : DigitNames("嶽[1].CN")) expected += Gbk(name) + "\n";
  expected += "Q.COM\n";
  for (bool bStdin : {false, true}) {
    SCOPED_TRACE(bStdin ? "standard input" : "file");
    CChildProcess child;
    if (bStdin) child.SetInput(list);
    ASSERT_EQ(child.Start({kCli, "--list", "-f", bStdin ? "-" : "list.txt"}, m_folder.Path(),
                          "zh_CN.GBK"),
              0);
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(child.Out(), expected);
    EXPECT_EQ(child.Err(), "");
  }
}
#endif  // _WIN32

TEST_F(CliBinary, ThreadsIsTheLimitInForce) {
  struct {
    std::string threads;
    int nPeak;  // the limit plus the one extra worker
  } cases[] = {{"1", 2}, {"4", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.threads);
    CLoopbackWhoisServer server;
    ASSERT_TRUE(server.IsRunning());
    // Replies wait until the limit plus one connections are open at once, however slowly the
    // workers start, and then overlap for a while.
    server.ServeAvailability([](const std::string&) { return false; }, 20,
                             server.NewGateOpenAt(c.nPeak));
    CChildResult result =
        Cli({"--threads", c.threads, "--server", ServerArg(server), "QARN[1].COM"});
    EXPECT_EQ(result.nStatus, 0);
    EXPECT_EQ(server.RequestCount(), 10);
    EXPECT_EQ(server.PeakConnections(), c.nPeak);
  }
}

#ifndef _WIN32  // a pseudo-terminal for standard error, and signals: POSIX only
TEST_F(CliBinary, ProgressLineOnlyWhenStandardErrorIsATerminal) {
  // The line follows the user's language, as the reasons of refusals do; the summary keeps
  // its one English form. 29 columns cut the Chinese line inside its words.
  struct {
    const char* locale;
    int nColumns;
    const char* prefix;
  } cases[] = {{"C.UTF-8", 40, "checked "}, {"zh_CN.UTF-8", 29, "已查询 "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    fs::remove_all(m_folder.Path());
    fs::create_directory(m_folder.Path());
    CLoopbackWhoisServer server;
    ASSERT_TRUE(server.IsRunning());
    std::set<std::string> available = {"QARN1.COM", "QARN8.COM"};
    server.ServeAvailableNames(available, 100);
    CChildProcess child;
    ASSERT_EQ(child.Start({kCli, "--threads", "1", "--server", ServerArg(server), "QARN[1].COM"},
                          m_folder.Path(), c.locale, true, c.nColumns),
              0);
    EXPECT_EQ(child.Wait(), 0);
    ExpectRun(child.Out(), ModelNames("QARN[1].COM"), available, SavedLines());

    // Only progress draws, each begun by a carriage return and kept within the width, then the
    // blank that takes the line away, then the run's summary.
    std::string err = child.Err();
    const std::string summary =
        "lirabo-cli: 10 names checked, 2 available, 0 attempts without a "
        "verdict, saved in " +
        kWrittenResultsPrefix + "1.txt\r\n";  // the terminal's line end
    ASSERT_GE(err.size(), summary.size());
    EXPECT_EQ(err.substr(err.size() - summary.size()), summary);
    err.resize(err.size() - summary.size());
    ASSERT_GE(err.size(), 2u);
    EXPECT_EQ(err.front(), '\r');
    EXPECT_EQ(err.back(), '\r');
    std::vector<std::string> pieces = SplitLines(err.substr(1, err.size() - 2), "\r");
    ASSERT_GE(pieces.size(), 2u) << err;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].rfind(c.prefix, 0), 0u) << pieces[i];
      // Whole characters only, within the width in cells.
      EXPECT_EQ(lirabo::Utf8(lirabo::Utf16(pieces[i])), pieces[i]);
      EXPECT_LE(Cells(pieces[i]), std::size_t(c.nColumns - 1)) << pieces[i];
    }
    EXPECT_NE(pieces.front().find("/10"), std::string::npos) << pieces.front();
    EXPECT_EQ(pieces.back(), std::string(pieces.back().size(), ' '));
    EXPECT_FALSE(pieces.back().empty());
  }
}

TEST_F(CliBinary, StopSignalShutsDownInOrderAndKeepsTheFoundNames) {
  struct {
    int nSignal;
    int nStatus;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nSignal);
    fs::remove_all(m_folder.Path());
    fs::create_directory(m_folder.Path());
    // QARN0..4 are answered (the even ones available), QARN5..9 never.
    CLoopbackWhoisServer server;
    ASSERT_TRUE(server.IsRunning());
    server.SetScriptFor([](const std::string& request, int) {
      char digit = request.size() > 4 ? request[4] : '9';
      if (digit >= '5') return CReplyScript::NeverReply();
      return CReplyScript::Text((digit - '0') % 2 == 0
                                    ? CLoopbackWhoisServer::NoMatchReply(request)
                                    : CLoopbackWhoisServer::RegisteredReply(request));
    });
    CChildProcess child;
    ASSERT_EQ(child.Start({kCli, "--server", ServerArg(server), "QARN[1].COM"}, m_folder.Path()),
              0);
    ASSERT_TRUE(child.WaitForOut([](const std::string& out) {
      return SplitLines(out, "\n").size() >= 5;
    })) << child.Out();
    ASSERT_TRUE(server.WaitForConnections(10));
    ASSERT_EQ(child.Signal(c.nSignal), 0);
    EXPECT_EQ(child.Wait(), c.nStatus);

    std::vector<std::string> lines = SplitLines(child.Out(), "\n");
    EXPECT_EQ(Sorted(lines),
              Sorted({"QARN0.COM" + kAvailable, "QARN1.COM" + kRegistered, "QARN2.COM" + kAvailable,
                      "QARN3.COM" + kRegistered, "QARN4.COM" + kAvailable}));
    EXPECT_EQ(Sorted(SavedLines()), Sorted({"QARN0.COM" + kAvailable, "QARN2.COM" + kAvailable,
                                            "QARN4.COM" + kAvailable}));
    // Queries given up at the stop are no attempts without a verdict; the run's journal stays,
    // and the last line says how to go on with it.
    const std::vector<std::string> journals = JournalsIn(m_folder.Path());
    ASSERT_EQ(journals.size(), 1u);
    EXPECT_EQ(child.Err(),
              "lirabo-cli: 5 names checked, 3 available, 0 attempts without a verdict, saved in " +
                  kWrittenResultsPrefix + "1.txt\n" + GoOnLine("stopped", journals[0]));
  }
}
#endif

TEST_F(CliBinary, ClosedOutputEndsTheRunAsCtrlCDoesWithStatus141AndKeepsTheFoundNames) {
  // QARN0 is answered at once; QARN1 (available) only after the reader of standard output has
  // gone; QARN2 to QARN9 never. With --threads 2 three queries run at once, so QARN0 to QARN3
  // are the first four connections, and QARN1's is the one verdict that comes after the reader
  // has gone: the line it cannot write ends the run, with nothing else racing it.
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  const int nGate = server.NewGate();
  server.SetScriptFor([nGate](const std::string& request, int) {
    char digit = request.size() > 4 ? request[4] : '9';
    if (digit >= '2') return CReplyScript::NeverReply();
    if (digit == '0') return CReplyScript::Text(CLoopbackWhoisServer::RegisteredReply(request));
    CReplyScript script = CReplyScript::Text(CLoopbackWhoisServer::NoMatchReply(request));
    script.chunks.front().nGate = nGate;
    return script;
  });
  CChildProcess child;
  child.CloseOutAfterLines(1);
  ASSERT_EQ(child.Start({kCli, "--threads", "2", "--server", ServerArg(server), "QARN[1].COM"},
                        m_folder.Path()),
            0);
  ASSERT_TRUE(child.WaitForOutClosed()) << child.Out();
  ASSERT_TRUE(server.WaitForConnections(4));
  server.OpenGate(nGate);

  // As `| head -n 1` leaves it: not killed by the broken pipe, the run ends in order with the
  // status of a tool ended by SIGPIPE, and, as after Ctrl-C, says how to go on with its journal.
  EXPECT_EQ(child.Wait(), 141);
  EXPECT_EQ(child.Out(), "QARN0.COM" + kRegistered + "\n");
  const std::vector<std::string> journals = JournalsIn(m_folder.Path());
  ASSERT_EQ(journals.size(), 1u);
  EXPECT_EQ(Unretried(child.Err()),
            "lirabo-cli: 2 names checked, 1 available, 0 attempts without a verdict, saved in " +
                kWrittenResultsPrefix + "1.txt\n" +
                GoOnLine("standard output closed", journals[0]));
  EXPECT_EQ(SavedLines(), std::vector<std::string>{"QARN1.COM" + kAvailable});
}

// The line that tells a save failed, as lirabo-cli prints it whole on standard error.
[[maybe_unused]] std::string SaveFailedLine(int nError) {
  const std::string reason = std::strerror(nError);
  return Notice(("结果文件写入失败：" + reason + "！！！").c_str(),
                ("the results file could not be written: " + reason).c_str()) +
         "\n";
}

#ifndef _WIN32  // a disk that fills up (tmpfs or a file-size limit): POSIX only
// Available names that cannot be saved make the run a failure: standard error says how many,
// where and why, the status is 1, and every verdict is still on standard output. A file-size
// limit fails the write like a full disk instead of killing the process by SIGXFSZ: what fits
// is saved in whole lines.
TEST_F(CliBinary, NamesThatCannotBeSavedGiveStatus1AndSayWhy) {
  struct {
    rlim_t nSizeLimit;  // ulimit -f of the run, bytes; 0: the run on a full disk instead
    int nSaved;         // whole lines that fit: a line is 36 bytes
  } const cases[] = {{0, 0}, {100, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nSizeLimit);
    CSmallDisk disk;
    ASSERT_FALSE(disk.Path().empty());
    CLoopbackWhoisServer server;
    ASSERT_TRUE(server.IsRunning());
    const std::vector<std::string> names = ModelNames("QARN[1].COM");
    const std::set<std::string> available(names.begin(), names.end());
    server.ServeAvailableNames(available);

    CChildProcess child;
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    if (c.nSizeLimit == 0) {
      disk.Fill();  // the child starts on the full disk (or inherits the limit standing in)
    } else {
      rlimit limited = saved;
      limited.rlim_cur = c.nSizeLimit;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);  // only for the child started here
    }
    const int nStart = child.Start(
        {kCli, "--server", ServerArg(server), "--journal", "run.journal", "QARN[1].COM"},
        disk.Path());
    if (c.nSizeLimit != 0) {
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    }
    ASSERT_EQ(nStart, 0);
    EXPECT_EQ(child.Wait(), 1);
    disk.MakeRoom();

    std::vector<std::string> lines = SplitLines(child.Out(), "\n");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), kCompletion);
    lines.pop_back();
    std::vector<std::string> expected;
    for (const std::string& name : names) expected.push_back(name + kAvailable);
    EXPECT_EQ(Sorted(lines), Sorted(expected));

    const int nError = c.nSizeLimit == 0 ? disk.FullError() : EFBIG;
    // The journal finds no room either: the run goes on without one, and says so first.
    std::string err = child.Err();
    const std::string noJournal = "lirabo-cli: run.journal: the journal cannot be written (" +
                                  std::string(std::strerror(nError)) +
                                  "); the run cannot be resumed\n";
    ASSERT_EQ(err.rfind(noJournal, 0), 0u) << err;
    err = err.substr(noJournal.size());
    EXPECT_EQ(err, SaveFailedLine(nError) + "lirabo-cli: " + std::to_string(10 - c.nSaved) +
                       " available names not saved to ./" + kResultsPrefix +
                       "1.txt: " + std::strerror(nError) + "\n" +
                       "lirabo-cli: 10 names checked, 10 available, 0 attempts without a "
                       "verdict, saved in " +
                       (c.nSaved == 0 ? std::string("nothing") : kWrittenResultsPrefix + "1.txt") +
                       "\n");
    if (c.nSaved == 0) {
      EXPECT_TRUE(disk.Entries().empty()) << "no empty results file left behind";
    } else {
      const std::vector<std::string> saved =
          ReadResultLines(disk.Path() + "/" + kResultsPrefix + "1.txt");
      EXPECT_EQ(saved.size(), std::size_t(c.nSaved));
      for (const std::string& line : saved) {
        EXPECT_EQ(std::count(expected.begin(), expected.end(), line), 1) << line;
      }
      EXPECT_EQ(disk.Entries().size(), 1u);
    }
  }
}
#endif

// A server that throttles: the user is told once, on standard error, and every name still gets
// its verdict and every available one is saved.
TEST_F(CliBinary, AThrottlingServerIsToldOnceOnStandardError) {
  // What the script uses outlives the server, whose end joins the threads that ran it.
  lirabo::CMutex mutex;
  std::set<std::string> asked;  // guarded by mutex
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  server.SetScriptFor([&](const std::string& name, int) {
    bool bFirst = false;
    {
      lirabo::CMutexLock lock(mutex);
      bFirst = asked.insert(name).second;
    }
    if (bFirst) return CReplyScript::Text("Queried interval is too short.\n");
    return CReplyScript::Text(name == "QARN3.COM" ? CLoopbackWhoisServer::NoMatchReply(name)
                                                  : CLoopbackWhoisServer::RegisteredReply(name));
  });
  CChildResult result = Cli({"--server", ServerArg(server), "QARN[1].COM"});
  EXPECT_EQ(result.nStatus, 0);
  ExpectRun(result.out, ModelNames("QARN[1].COM"), {"QARN3.COM"}, SavedLines());
  // The server with its port, which is not 43.
  EXPECT_EQ(result.err,
            std::string(CLoopbackWhoisServer::Host()) + ":" + std::to_string(server.Port()) +
                Notice(" 限制查询频率，已减速", " limits the query rate, slowed down") + "\n" +
                "lirabo-cli: 10 names checked, 1 available, 10 attempts without a "
                "verdict, saved in " +
                kWrittenResultsPrefix + "1.txt\n");
}

#ifndef _WIN32  // the language is the locale's here; Windows takes the user's from the system
// The notices of server states follow the user's language, as the progress line and the
// reasons of refusals do: English under C.UTF-8, Chinese under zh_CN.UTF-8. The status texts
// (the verdicts, the completion line) stay as they are in both.
TEST_F(CliBinary, NoticesAreInTheUsersLanguage) {
  struct {
    const char* locale;
    bool bRefusing;      // the server refuses connections; else it throttles each name once
    const char* notice;  // after the server: the first line of standard error
  } const cases[] = {
      {"C.UTF-8", false, " limits the query rate, slowed down"},
      {"zh_CN.UTF-8", false, " 限制查询频率，已减速"},
      {"C.UTF-8", true, " refuses connections, retrying"},
      {"zh_CN.UTF-8", true, " 拒绝连接，正在重试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + (c.bRefusing ? " refusing" : " throttling"));
    // A server of its own for each case: no rate learned by an earlier case paces it.
    lirabo::CMutex mutex;
    std::set<std::string> asked;  // guarded by mutex
    CLoopbackWhoisServer server;
    ASSERT_TRUE(server.IsRunning());
    server.SetScriptFor([&](const std::string& name, int) {
      lirabo::CMutexLock lock(mutex);
      if (asked.insert(name).second) return CReplyScript::Text("Queried interval is too short.\n");
      return CReplyScript::Text(CLoopbackWhoisServer::NoMatchReply(name));
    });
    if (c.bRefusing) {
      ASSERT_EQ(server.StopListening(), 0);
    }
    // The refused run gives up after a second; the throttled one ends with every verdict.
    const CChildResult result =
        lirabo::test::RunChild({kCli, "--give-up-after", c.bRefusing ? "1" : "0", "--server",
                                ServerArg(server), "QARN[1].COM"},
                               m_folder.Path(), c.locale);
    const std::vector<std::string> lines = SplitLines(result.err, "\n");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], ServerArg(server) + c.notice) << result.err;
    if (c.bRefusing) {
      EXPECT_EQ(result.nStatus, 3);
      EXPECT_EQ(result.out, "");
      for (const std::string& journal : JournalsIn(m_folder.Path())) fs::remove(journal);
    } else {
      // The status texts as they are, whatever the language.
      EXPECT_EQ(result.nStatus, 0);
      ExpectRun(result.out, ModelNames("QARN[1].COM"),
                {"QARN0.COM", "QARN1.COM", "QARN2.COM", "QARN3.COM", "QARN4.COM", "QARN5.COM",
                 "QARN6.COM", "QARN7.COM", "QARN8.COM", "QARN9.COM"},
                SavedLines());
      for (const std::string& name : m_folder.Entries()) {
        if (name.rfind(kResultsPrefix, 0) == 0) {
          EXPECT_TRUE(lirabo::test::RemoveFile(m_folder.Path() + "/" + name)) << name;
        }
      }
    }
  }
}
#endif

// --server SUFFIX=HOST sends only that suffix's names there.
TEST_F(CliBinary, ServerPerSuffixTakesOnlyThatSuffixsNames) {
  CLoopbackWhoisServer cn;
  CLoopbackWhoisServer com;
  for (CLoopbackWhoisServer* pServer : {&cn, &com}) {
    ASSERT_TRUE(pServer->IsRunning());
    pServer->ServeAvailableNames({"A3.CN", "B5.COM"});
  }
  CChildResult result = Cli({"--server", ".cn=" + ServerArg(cn), "-s", ".COM=" + ServerArg(com),
                             "A[1].CN", "B[1].COM", "--format", "tsv"});
  ASSERT_EQ(result.nStatus, 0) << result.err;
  auto Asked = [](const CLoopbackWhoisServer& server) {
    std::vector<std::string> names;
    for (const std::string& request : server.Requests()) names.push_back(request);
    return Sorted(names);
  };
  std::vector<std::string> expectedCn, expectedCom;
  for (const std::string& name : ModelNames("A[1].CN")) expectedCn.push_back(name + "\r\n");
  for (const std::string& name : ModelNames("B[1].COM")) expectedCom.push_back(name + "\r\n");
  EXPECT_EQ(Asked(cn), Sorted(expectedCn));
  EXPECT_EQ(Asked(com), Sorted(expectedCom));
  EXPECT_EQ(Sorted(SavedLines()).size(), 2u);
  EXPECT_NE(result.out.find("A3.CN\tavailable"), std::string::npos);
  EXPECT_NE(result.out.find("B5.COM\tavailable"), std::string::npos);
}

// A rate found for a throttling server is kept for the next call, which starts at it instead
// of tripping the limit again; --rate caps what a call asks whatever it learned.
TEST_F(CliBinary, ALearnedRateIsKeptForTheNextCall) {
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  server.SetRecordRequests(false);
  server.ServeAvailableNames({"Q3.CN"});
  server.ThrottleAbove(40, "Queried interval is too short.\n");
  const std::string port = std::to_string(server.Port());
  CChildResult first = Cli({"--server", ".CN=" + ServerArg(server), "Q[1][1].CN"});  // 110 names
  ASSERT_EQ(first.nStatus, 0) << first.err;
  EXPECT_GT(server.Throttled(), 0);
  const std::string rates = lirabo::test::ReadFileBytes(LearnedRatesFile());
  std::smatch match;
  const std::regex line("\n127\\.0\\.0\\.1 " + port + " ([0-9.]+) [0-9]+\n");
  ASSERT_TRUE(std::regex_search(rates, match, line)) << rates;
  const double dLearned = std::stod(match[1].str());
  EXPECT_GT(dLearned, 0.0);
  EXPECT_LT(dLearned, 40.0);
  // The next call starts paced at the learned rate: the limit is not tripped again.
  const int nThrottledBefore = server.Throttled();
  CChildResult second = Cli({"--server", ".CN=" + ServerArg(server), "Q[1][1].CN"});
  ASSERT_EQ(second.nStatus, 0) << second.err;
  EXPECT_LE(server.Throttled() - nThrottledBefore, 3);
  EXPECT_EQ(second.err.find(Notice("限制查询频率", "limits the query rate")), std::string::npos)
      << second.err;
}

// A server at fault is told at its first failure on standard error, once, and the run that
// gives up on it says what was wrong.
TEST_F(CliBinary, GiveUpSaysWhatIsWrongWithTheServer) {
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  struct {
    const char* label;
    std::function<void()> fnBreak;  // makes the server fail so
    std::string notice;
    std::string giveUp;
  } cases[] = {
      {"refusing", [&] { ASSERT_EQ(server.StopListening(), 0); },
       ServerArg(server) + Notice(" 拒绝连接，正在重试", " refuses connections, retrying"),
       "lirabo-cli: " + ServerArg(server) + " refuses connections"},
      {"not understood",
       [&] {
         ASSERT_EQ(server.ResumeListening(), 0);
         server.SetDefaultScript(CReplyScript::Text("%ERROR:201: access denied\r\n"));
       },
       ServerArg(server) +
           Notice(" 的回复无法识别，正在重试", " sends replies that are not understood, retrying"),
       "lirabo-cli: replies from " + ServerArg(server) + " not understood for 1 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.fnBreak();
    CChildResult result = Cli({"--give-up-after", "1", "--server", ServerArg(server), "QARN.COM"});
    EXPECT_EQ(result.nStatus, 3);
    EXPECT_EQ(result.out, "");
    const std::vector<std::string> lines = SplitLines(result.err, "\n");
    ASSERT_EQ(lines.size(), 4u) << result.err;
    EXPECT_EQ(lines[0], c.notice);
    EXPECT_EQ(lines[1], c.giveUp);
    EXPECT_EQ(lines[2].rfind("lirabo-cli: 0 names checked, 0 available, ", 0), 0u) << lines[2];
    // The name was not asked to the end: the journal stays for a later run to go on with.
    const std::vector<std::string> journals = JournalsIn(m_folder.Path());
    ASSERT_EQ(journals.size(), 1u);
    EXPECT_EQ(lines[3] + "\n", GoOnLine("not finished", journals[0]));
    fs::remove(journals[0]);
  }
}

// -v: every attempt on standard error with what it brought; a reply not understood shows its
// first five lines, control bytes escaped, so the terminal is never steered by the registry.
TEST_F(CliBinary, VerboseTellsEachAttemptAndShowsAReplyNotUnderstood) {
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  server.SetScriptFor([](const std::string& name, int nConnection) {
    if (nConnection == 1) {
      return CReplyScript::Text(
          "\x1b]0;pwned\x07%ERROR:201: access denied\r\nline 2\r\n\r\nline 4\r\nline 5\r\n"
          "line 6 is not shown\r\n");
    }
    return CReplyScript::Text(CLoopbackWhoisServer::RegisteredReply(name));
  });
  for (const char* option : {"-v", "--verbose"}) {
    SCOPED_TRACE(option);
    server.ResetCounts();
    CChildResult result = Cli({option, "--server", ServerArg(server), "QARN0.COM"});
    EXPECT_EQ(result.nStatus, 0);
    const std::string attempt = "lirabo-cli: QARN0.COM: " + ServerArg(server) + ": ";
    const std::string expected = attempt + "reply not understood\n" +
                                 "lirabo-cli:   \\x1b]0;pwned\\x07%ERROR:201: access denied\n"
                                 "lirabo-cli:   line 2\n"
                                 "lirabo-cli:   \n"
                                 "lirabo-cli:   line 4\n"
                                 "lirabo-cli:   line 5\n";
    EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(attempt + "registered\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("line 6"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos);  // nothing reaches the terminal raw
    EXPECT_LT(result.err.find(expected), result.err.find(attempt + "registered\n"));
    EXPECT_NE(result.err.find(ServerArg(server) +
                              Notice(" 的回复无法识别，正在重试",
                                     " sends replies that are not understood, retrying") +
                              "\n"),
              std::string::npos)
        << result.err;
  }
  // Without -v none of it.
  CChildResult quiet = Cli({"--server", ServerArg(server), "QARN0.COM"});
  EXPECT_EQ(quiet.err.find("lirabo-cli: QARN0.COM:"), std::string::npos) << quiet.err;
}

// No answer for --give-up-after seconds: the run ends in order, says so, status 3.
TEST_F(CliBinary, GiveUpAfterEndsARunThatNobodyAnswers) {
  CLoopbackWhoisServer server(CReplyScript::CloseWithoutReply());
  ASSERT_TRUE(server.IsRunning());
  CChildResult result = Cli({"--give-up-after", "1", "--server", ServerArg(server), "QARN.COM"});
  EXPECT_EQ(result.nStatus, 3);
  EXPECT_EQ(result.out, "");
  const std::vector<std::string> lines = SplitLines(result.err, "\n");
  ASSERT_EQ(lines.size(), 3u) << result.err;
  const std::vector<std::string> journals = JournalsIn(m_folder.Path());
  ASSERT_EQ(journals.size(), 1u);
  EXPECT_EQ(lines[2] + "\n", GoOnLine("not finished", journals[0]));
  EXPECT_EQ(lines[0], "lirabo-cli: no answer from " + ServerArg(server) + " for 1 s");
  EXPECT_EQ(lines[1].rfind("lirabo-cli: 0 names checked, 0 available, ", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find(" attempts without a verdict, saved in nothing"), std::string::npos)
      << lines[1];
  EXPECT_GE(server.Connections(), 1);
}

// The summary line a run ends with on standard error, its finds in results file 1 of `folder`
// ("" the current one). The count of attempts without a verdict is left out of the comparison
// (see Unretried): a loaded machine may fail an attempt, which is then made again.
std::string RunSummary(std::size_t nChecked, std::size_t nAvailable,
                       const std::string& folder = "") {
  return "lirabo-cli: " + std::to_string(nChecked) + " names checked, " +
         std::to_string(nAvailable) + " available, 0 attempts without a verdict, saved in " +
         (nAvailable == 0 ? std::string("nothing") : folder + kWrittenResultsPrefix + "1.txt") +
         "\n";
}
std::string Unretried(const std::string& err) {
  static const std::regex kCount(R"(, [0-9]+ attempts without a verdict, )");
  return std::regex_replace(err, kCount, ", 0 attempts without a verdict, ");
}

TEST_F(CliBinary, ShortAndLongOptionFormsInAnyPlace) {
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  const std::set<std::string> available = {"QARN2.COM"};
  server.ServeAvailableNames(available);
  const std::string where = ServerArg(server);
  const std::vector<std::vector<std::string>> forms = {
      {"-t", "1", "-s", where, "QARN[1].COM"},
      {"--threads=1", "--server=" + where, "QARN[1].COM"},
      {"QARN[1].COM", "-t", "1", "--server", where},
      {"-t1", "-s" + where, "--", "QARN[1].COM"},
  };
  for (const auto& args : forms) {
    SCOPED_TRACE(args.front() + " " + args.back());
    fs::remove_all(m_folder.Path());
    fs::create_directory(m_folder.Path());
    server.ResetCounts();
    CChildResult result = Cli(args);
    EXPECT_EQ(result.nStatus, 0);
    EXPECT_EQ(Unretried(result.err), RunSummary(10, 1));
    ExpectRun(result.out, ModelNames("QARN[1].COM"), available, SavedLines());
  }
}

TEST_F(CliBinary, SeveralPatternsAreOneRun) {
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  const std::set<std::string> available = {"A3.COM", "B.NET", "Cq.CC"};
  server.ServeAvailableNames(available, 20);
  CChildResult result =
      Cli({"-t", "2", "-s", ServerArg(server), "A[1].COM", "B.NET", "C[2].CC", "A[1].COM"});
  EXPECT_EQ(result.nStatus, 0);
  EXPECT_EQ(Unretried(result.err), RunSummary(10 + 1 + 26 + 10, 2 + 1 + 1));
  // Every pattern in turn, a repeated one twice; one completion line at the very end.
  std::vector<std::string> names = ModelNames("A[1].COM");
  names.push_back("B.NET");
  for (const std::string& name : ModelNames("C[2].CC")) names.push_back(name);
  for (const std::string& name : ModelNames("A[1].COM")) names.push_back(name);
  std::vector<std::string> saved = SavedLines();
  ExpectRun(result.out, names, available, saved);
  EXPECT_GE(server.RequestCount(), static_cast<int>(names.size()));
  // One results-file sequence: the run's finds are in file 1.
  EXPECT_EQ(ReadResultLines(m_folder.Path() + "/" + lirabo::test::ResultFileName(1)).size(),
            saved.size());
}

// A list of patterns with a comment, blank lines, blanks around a pattern, a CR LF line end and
// two lines that a run refuses (a malformed placeholder, no accepted suffix).
// The reasons of refused lines, on the line after each, as a refused operand gets them: in
// Chinese on the Chinese Windows the children run on.
#ifdef _WIN32
const std::string kBadPlaceholder5 = Written("原因：第 5 个字符的“[”不是占位符 [1] 到 [9] 之一\n");
const std::string kNoSuffix = Written("原因：.ORGX 不是顶级域名！！\n");
#else
const std::string kBadPlaceholder5 =
    "Reason: the \"[\" at character 5 is not one of the placeholders [1] to [9]\n";
const std::string kNoSuffix = "Reason: .ORGX is no top-level domain\n";
#endif

const char kList[] =
    "# wanted names\n"
    "QARN[1].COM\n"
    "\n"
    "  X.CC\t\n"
    "QARN[0].COM\n"
    "lower.orgx\n"
    "B.NET\r\n"
    "   # indented comment\n"
    "LAST[2].CN";  // no line end after the last line

std::vector<std::string> ListNamesOfRun() {
  std::vector<std::string> names = ModelNames("QARN[1].COM");
  names.push_back("X.CC");
  names.push_back("B.NET");
  for (const std::string& name : ModelNames("LAST[2].CN")) names.push_back(name);
  return names;
}

TEST_F(CliBinary, ListFromAFileOrStandardInputIsOneRunAndNamesItsRefusedLines) {
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  const std::set<std::string> available = {"QARN5.COM", "B.NET", "LASTz.CN"};
  server.ServeAvailableNames(available);
  struct {
    bool bStdin;
    std::string label;
  } cases[] = {
      {false, "names.txt"},
#ifndef _WIN32  // a pipe for the child's standard input: POSIX only
      {true, "(standard input)"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(m_folder.Path());
    fs::create_directory(m_folder.Path());
    lirabo::test::WriteFileBytes(m_folder.Path() + "/names.txt", kList);
    std::vector<std::string> args = {kCli, "-s", ServerArg(server), "-f"};
    args.push_back(c.bStdin ? "-" : "names.txt");
#ifndef _WIN32
    CChildResult result = c.bStdin ? lirabo::test::RunChildWithInput(args, m_folder.Path(), kList)
                                   : lirabo::test::RunChild(args, m_folder.Path());
#else
    CChildResult result = lirabo::test::RunChild(args, m_folder.Path());
#endif
    // The names of the other lines are all checked; the refused lines make the status 2.
    EXPECT_EQ(result.nStatus, 2);
    EXPECT_EQ(Unretried(result.err),
              "lirabo-cli: " + c.label + ":5: pattern refused: QARN[0].COM\n" + kBadPlaceholder5 +
                  "lirabo-cli: " + c.label + ":6: pattern refused: lower.orgx\n" + kNoSuffix +
                  RunSummary(ListNamesOfRun().size(), available.size()));
    ExpectRun(result.out, ListNamesOfRun(), available, SavedLines());
  }
}

TEST_F(CliBinary, ListAndCountTakeAListAndSeveralPatterns) {
  lirabo::test::WriteFileBytes(m_folder.Path() + "/names.txt", kList);
  // The listing applies the suffix test as a run does: it lists the names the run asks, and
  // refuses lower.orgx as it refuses QARN[0].COM.
  const std::vector<std::string> listed = ListNamesOfRun();
  const std::string refused = "lirabo-cli: names.txt:5: pattern refused: QARN[0].COM\n" +
                              kBadPlaceholder5 +
                              "lirabo-cli: names.txt:6: pattern refused: lower.orgx\n" + kNoSuffix;

  CChildResult list = Cli({"--list", "-f", "names.txt"});
  EXPECT_EQ(list.nStatus, 2);
  EXPECT_EQ(list.err, refused);
  EXPECT_EQ(SplitLines(list.out, "\n"), listed);

  CChildResult count = Cli({"-f", "names.txt", "--count"});
  EXPECT_EQ(count.nStatus, 2);
  EXPECT_EQ(count.err, refused);
  EXPECT_EQ(count.out, std::to_string(listed.size()) + "\n");

#ifndef _WIN32  // a pipe for the child's standard input: POSIX only
  CChildResult fromStdin =
      lirabo::test::RunChildWithInput({kCli, "--count", "-f", "-"}, m_folder.Path(), kList);
  EXPECT_EQ(fromStdin.nStatus, 2);
  EXPECT_EQ(fromStdin.out, std::to_string(listed.size()) + "\n");
#endif

  CChildResult several = Cli({"--list", "B.NET", "A[1].COM"});
  EXPECT_EQ(several.nStatus, 0);
  std::vector<std::string> expected = {"B.NET"};
  for (const std::string& name : ModelNames("A[1].COM")) expected.push_back(name);
  EXPECT_EQ(SplitLines(several.out, "\n"), expected);
  CChildResult total = Cli({"--count", "[2][2].COM", "A[1].COM", "X.COM"});
  EXPECT_EQ(total.out, "713\n");  // 26 + 676, 10, 1

  // A refused operand refuses the whole call, before anything is printed.
  CChildResult refusedOperand = Cli({"--list", "A[1].COM", "B[0].COM"});
  EXPECT_EQ(refusedOperand.nStatus, 2);
  EXPECT_EQ(refusedOperand.out, "");
  EXPECT_EQ(refusedOperand.err.rfind(kInputError + "\n", 0), 0u) << refusedOperand.err;

  // A list that is not there, or a folder given for one, is named with the system's reason.
  fs::create_directory(m_folder.Path() + "/lists");
  for (const std::string list : {"nowhere.txt", "lists"}) {
    SCOPED_TRACE(list);
    CChildResult missing = Cli({"--list", "-f", list});
    EXPECT_EQ(missing.nStatus, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err.rfind("lirabo-cli: " + list + ": ", 0), 0u) << missing.err;
  }
}

// The names of `patterns` in the order of a run, from position `nSkip`, at most `nLimit`.
std::vector<std::string> WindowOf(const std::vector<std::string>& patterns, std::size_t nSkip,
                                  std::size_t nLimit) {
  std::vector<std::string> names;
  for (const std::string& pattern : patterns) {
    for (const std::string& name : ModelNames(Capitals(pattern))) names.push_back(name);
  }
  const std::size_t nFrom = std::min(nSkip, names.size());
  const std::size_t nTo = nFrom + std::min(nLimit, names.size() - nFrom);
  return std::vector<std::string>(names.begin() + long(nFrom), names.begin() + long(nTo));
}

// --skip and --limit with --list and --count, over operands and a list's lines alike: the
// names of the window of the whole order, found across the patterns; a window past the end
// gives no name and status 0.
TEST_F(CliBinary, ListAndCountTakeTheWindowOfSkipAndLimit) {
  const std::vector<std::string> patterns = {"A[1].COM", "B.NET", "[2][1].CC", "Q[7].CN"};
  std::string list = "# a list of the same patterns\n";
  for (const std::string& pattern : patterns) list += pattern + "\n\n";
  lirabo::test::WriteFileBytes(m_folder.Path() + "/names.txt", list);
  const std::size_t nAll = 10 + 1 + 26 + 260 + 1;
  const std::size_t kNone = SIZE_MAX;
  struct {
    std::size_t nSkip;
    std::size_t nLimit;  // kNone: no --limit
  } cases[] = {
      {0, kNone}, {0, 1},   {5, 4},   {9, 3},   {10, 1},       {11, 26},        {37, 5},
      {40, 300},  {297, 1}, {297, 9}, {298, 1}, {nAll, kNone}, {nAll + 100, 5}, {3, 0},
  };
  for (const auto& c : cases) {
    for (bool bFromList : {false, true}) {
      SCOPED_TRACE("skip " + std::to_string(c.nSkip) + " limit " +
                   (c.nLimit == kNone ? std::string("none") : std::to_string(c.nLimit)) +
                   (bFromList ? " from the list" : " from operands"));
      std::vector<std::string> window = {"--skip", std::to_string(c.nSkip)};
      if (c.nLimit != kNone) {
        window.push_back("--limit");
        window.push_back(std::to_string(c.nLimit));
      }
      std::vector<std::string> from = {"-f", "names.txt"};
      if (!bFromList) from = patterns;
      const std::vector<std::string> expected = WindowOf(patterns, c.nSkip, c.nLimit);
      for (const char* mode : {"--list", "--count"}) {
        std::vector<std::string> args = {mode};
        args.insert(args.end(), window.begin(), window.end());
        args.insert(args.end(), from.begin(), from.end());
        CChildResult result = Cli(args);
        EXPECT_EQ(result.nStatus, 0) << mode;
        EXPECT_EQ(result.err, "") << mode;
        if (std::string(mode) == "--list") {
          EXPECT_EQ(SplitLines(result.out, "\n"), expected);
        } else {
          EXPECT_EQ(result.out, std::to_string(expected.size()) + "\n");
        }
      }
    }
  }
}

// A skip far into a pattern of about 10^14 names is worked out, not counted out: the ten
// names there, as the model has them, and the count of what is left near the end.
TEST_F(CliBinary, ListSkipsFarIntoALongPattern) {
  const std::string pattern = "F" + Repeat("[3]", 9) + ".COM";
  CChildResult list = Cli({"--list", "--skip", "1000000000000", "--limit", "10", pattern});
  EXPECT_EQ(list.nStatus, 0);
  std::vector<std::string> expected;
  for (std::uint64_t n = 1000000000000u; n < 1000000000010u; ++n) {
    std::string name;
    ASSERT_TRUE(ModelNameAt(pattern, n, &name));
    expected.push_back(name);
  }
  EXPECT_EQ(SplitLines(list.out, "\n"), expected);
  const std::uint64_t nCount = std::stoull(ModelNameCount(pattern));
  CChildResult count = Cli({"--count", "--skip", std::to_string(nCount - 7), pattern});
  EXPECT_EQ(count.out, "7\n");
  // Beyond any 64-bit count of names: the skip is taken off the exact total.
  CChildResult wide = Cli({"--count", "--skip", "1", Repeat("[1]", 20) + ".COM"});
  EXPECT_EQ(wide.out, "111111111111111111109\n");
}

// Parts of one pattern's run, one after another in the same folder, save together exactly
// what the whole run saves, each asking the server only the names of its own part; a part
// past the end asks nothing and ends complete.
TEST_F(CliBinary, RunPartsOfSkipAndLimitSaveWhatTheWholeRunSaves) {
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  const std::set<std::string> available = {"W3.COM", "W09.COM", "W41.COM", "W77.COM", "W99.COM"};
  server.ServeAvailableNames(available);
  const std::string pattern = "W[1][1].COM";
  const std::vector<std::string> names = ModelNames(pattern);  // 110
  std::vector<std::string> wholeSaved;
  for (const std::string& name : names) {
    if (available.count(name)) wholeSaved.push_back(name + kAvailable);
  }
  struct {
    std::size_t nSkip;
    std::size_t nLimit;
  } parts[] = {{0, 40}, {40, 40}, {80, 40}, {120, 40}};
  for (const auto& part : parts) {
    SCOPED_TRACE("skip " + std::to_string(part.nSkip));
    server.ResetCounts();
    CChildResult result =
        Cli({"-t", "4", "-s", ServerArg(server), "--skip", std::to_string(part.nSkip), "--limit",
             std::to_string(part.nLimit), pattern});
    EXPECT_EQ(result.nStatus, 0) << result.err;
    const std::vector<std::string> window = WindowOf({pattern}, part.nSkip, part.nLimit);
    std::vector<std::string> lines = SplitLines(result.out, "\n");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), kCompletion);
    EXPECT_EQ(lines.size(), window.size() + 1);
    std::set<std::string> asked;
    for (const std::string& request : server.Requests()) {
      asked.insert(request.substr(0, request.find('\r')));
    }
    std::set<std::string> expectedAsked;
    for (const std::string& name : window) expectedAsked.insert(name);
    EXPECT_EQ(asked, expectedAsked);
  }
  std::vector<std::string> saved = SavedLines();
  EXPECT_EQ(Sorted(saved), Sorted(wholeSaved));
}

TEST_F(CliBinary, RefusedOperandOrMissingListRefusesTheRunBeforeAnyQuery) {
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  server.ServeAvailableNames({});
  CChildResult refused = Cli({"-s", ServerArg(server), "A[1].COM", "B[1].ORGX"});
  EXPECT_EQ(refused.nStatus, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err.rfind(kInputError + "\n", 0), 0u) << refused.err;  // then the reason
  // A list that is not there, or a folder given for one: its name and the system's reason, and
  // neither a run (no completion line, no summary) nor a results file.
  fs::create_directory(m_folder.Path() + "/lists");
  struct {
    std::string list;
    std::string reason;  // the system's own; the C runtime of Windows has its own for a folder
  } const lists[] = {{"nowhere.txt", "No such file or directory"},
#ifndef _WIN32
                     {"lists", "Is a directory"}
#else
                     {"lists", ""}
#endif
  };
  // A count or listing of such a list prints no total and no name either.
  for (const auto& c : lists) {
    for (const std::string mode : {"", "--count", "--list"}) {
      SCOPED_TRACE(c.list + " " + mode);
      std::vector<std::string> args = {"-f", c.list};
      if (mode.empty()) args.insert(args.end(), {"-s", ServerArg(server)});
      if (!mode.empty()) args.push_back(mode);
      CChildResult missing = Cli(args);
      EXPECT_EQ(missing.nStatus, 2);
      EXPECT_EQ(missing.out, "");
      const std::string start = "lirabo-cli: " + c.list + ": ";
      if (c.reason.empty()) {
        EXPECT_EQ(missing.err.rfind(start, 0), 0u) << missing.err;
        EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
      } else {
        EXPECT_EQ(missing.err, start + c.reason + "\n");
      }
    }
  }
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(m_folder.Entries(), std::vector<std::string>{"lists"});
}

TEST_F(CliBinary, TsvAndJsonlParseBackToTheVerdicts) {
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  const std::set<std::string> available = {"QARN3.COM", "中文1.CN"};
  // The server is asked for 中文1.CN by its A-label.
  server.ServeAvailableNames({"QARN3.COM", "xn--1-kq6a406e.cn"});
  std::vector<std::string> names = ModelNames("QARN[1].COM");
  for (const std::string& name : ModelNames("中文[1].CN")) names.push_back(name);
  std::map<std::string, std::string> expected;
  for (const std::string& name : names) {
    expected[name] = available.count(name) ? "available" : "registered";
  }
  struct {
    std::string format;
    bool bAvailableOnly;
  } cases[] = {{"tsv", false}, {"jsonl", false}, {"tsv", true}, {"jsonl", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format + (c.bAvailableOnly ? " --available-only" : ""));
    fs::remove_all(m_folder.Path());
    fs::create_directory(m_folder.Path());
    std::vector<std::string> args = {"--format",        c.format,      "-s",
                                     ServerArg(server), "QARN[1].COM", "中文[1].CN"};
    if (c.bAvailableOnly) args.push_back("--available-only");
    CChildResult result = Cli(args);
    EXPECT_EQ(result.nStatus, 0);
    EXPECT_EQ(Unretried(result.err), RunSummary(20, 2));
    // Only the per-name lines: no completion line.
    std::map<std::string, std::string> seen;
    for (const std::string& line : SplitLines(result.out, "\n")) {
      SCOPED_TRACE(line);
      std::string name;
      std::string verdict;
      if (c.format == "tsv") {
        const std::size_t nTab = line.find('\t');
        ASSERT_NE(nTab, std::string::npos);
        name = line.substr(0, nTab);
        verdict = line.substr(nTab + 1);
      } else {
        const nlohmann::json object = nlohmann::json::parse(line);
        ASSERT_TRUE(object.is_object());
        std::set<std::string> keys;
        for (const auto& item : object.items()) keys.insert(item.key());
        EXPECT_EQ(keys, (std::set<std::string>{"name", "ascii", "verdict", "server", "source",
                                               "attempts", "ms"}));
        // --server without --rdap-base or --dns-server: WHOIS alone answered.
        EXPECT_EQ(object.at("source"), "whois");
        name = object.at("name").get<std::string>();
        verdict = object.at("verdict").get<std::string>();
        EXPECT_TRUE(object.at("ascii").is_string());
        // The name as it was asked: itself, or for 中文N.CN its A-label.
        const std::string digit = name.substr(name.size() - 4, 1);
        EXPECT_EQ(object.at("ascii"),
                  name.rfind("QARN", 0) == 0 ? name : "xn--" + digit + "-kq6a406e.cn");
        EXPECT_EQ(object.at("server"), ServerArg(server));
        // One attempt, or more where a loaded machine failed one.
        EXPECT_GE(object.at("attempts").get<int>(), 1);
        EXPECT_TRUE(object.at("ms").is_number_integer());
        EXPECT_GE(object.at("ms").get<long long>(), 0);
      }
      EXPECT_TRUE(seen.emplace(name, verdict).second) << "twice: " << name;
    }
    std::map<std::string, std::string> wanted = expected;
    if (c.bAvailableOnly)
      std::erase_if(wanted, [](const auto& e) { return e.second != "available"; });
    EXPECT_EQ(seen, wanted);
    std::vector<std::string> saved;
    for (const std::string& name : available) saved.push_back(Written(name.c_str()) + kAvailable);
    EXPECT_EQ(Sorted(SavedLines()), Sorted(saved));
  }
}

// A name that is no valid host name is "invalid" in tsv and asked of no server: the first
// names of A[1]-[1].COM end their label in a hyphen (the second wheel has not started).
TEST_F(CliBinary, TsvTellsInvalidNames) {
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  server.ServeAvailableNames({"A5-5.COM"});
  CChildResult result = Cli({"--format", "tsv", "-s", ServerArg(server), "A[1]-[1].COM"});
  EXPECT_EQ(result.nStatus, 0);
  std::vector<std::string> expected;
  for (const std::string& name : ModelNames("A[1]-[1].COM")) {
    const bool bInvalid = name.size() == std::string("A0-.COM").size();
    expected.push_back(name + "\t" +
                       (bInvalid             ? "invalid"
                        : name == "A5-5.COM" ? "available"
                                             : "registered"));
  }
  EXPECT_EQ(Sorted(SplitLines(result.out, "\n")), Sorted(expected));
  EXPECT_EQ(server.RequestCount(), 100);  // the ten invalid names were asked of nobody
}

TEST_F(CliBinary, AvailableOnlyInTextPrintsOnlyTheAvailableStatusLines) {
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  server.ServeAvailableNames({"QARN0.COM", "QARN9.COM"});
  CChildResult result = Cli({"--available-only", "-s", ServerArg(server), "QARN[1].COM"});
  EXPECT_EQ(result.nStatus, 0);
  EXPECT_EQ(Unretried(result.err), RunSummary(10, 2));
  EXPECT_EQ(Sorted(SplitLines(result.out, "\n")),
            Sorted({"QARN0.COM" + kAvailable, "QARN9.COM" + kAvailable}));
}

// The settings file: the user's lirabo.conf (in the children's own settings folder here) is read
// before the options, which override it; --config reads another file, --no-config none; a
// refused line ends the call with status 64 before any query; --show-settings names where each
// setting in force came from.
TEST_F(CliBinary, TheSettingsFileIsReadBeforeTheOptions) {
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  server.ServeAvailableNames({"QARN3.CN"});
  // Named as the program names it, by the system's own separator.
  const fs::path folder = fs::path(lirabo::test::ChildHomes().config) / "lirabo";
  fs::create_directories(folder);
  const std::string path = (folder / "lirabo.conf").string();
  // A server for the pattern's only suffix, DNS off, WHOIS alone: every name to the loopback.
  lirabo::test::WriteFileBytes(path, "# lirabo.conf\nserver .CN=" + ServerArg(server) +
                                         "\nthreads 3\nprotocol whois\ndns off\n"
                                         "give-up-after 600\n");
  struct CRemove {
    std::string path;
    ~CRemove() { fs::remove(path); }
  } remove{path};

  CChildResult run = Cli({"QARN[1].CN"});
  EXPECT_EQ(run.nStatus, 0) << run.err;
  EXPECT_EQ(server.RequestCount(), 10);
  EXPECT_EQ(SavedLines(), std::vector<std::string>{"QARN3.CN" + kAvailable});

  CChildResult shown = Cli({"--show-settings", "--threads", "7"});
  EXPECT_EQ(shown.nStatus, 0) << shown.err;
  for (const std::string& line :
       {std::string("threads 7 (option)"),
        "server .CN=" + ServerArg(server) + " (file " + path + ":2)",
        "protocol whois (file " + path + ":4)", "dns off (file " + path + ":5)",
        "give-up-after 600 (file " + path + ":6)", std::string("dns-rate 1000 (default)")}) {
    EXPECT_NE(shown.out.find(line + "\n"), std::string::npos) << line << "\n" << shown.out;
  }
  // Without the file the run goes to the registry's servers: a --show-settings says so.
  CChildResult none = Cli({"--no-config", "--show-settings"});
  EXPECT_NE(none.out.find("threads 20 (default)\n"), std::string::npos) << none.out;
  EXPECT_NE(none.out.find("dns on (default)\n"), std::string::npos) << none.out;

  // Another file, and refused lines: status 64, nothing asked.
  server.ResetCounts();
  lirabo::test::WriteFileBytes(m_folder.Path() + "/other.conf", "threads 4\nbogus 1\n");
  lirabo::test::WriteFileBytes(m_folder.Path() + "/twice.conf", "threads 4\nthreads 5\n");
  struct {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"--config", "other.conf", "QARN[1].CN"},
       "lirabo-cli: other.conf:2: no setting of the file: bogus\n"},
      {{"--config=twice.conf", "QARN[1].CN"}, "lirabo-cli: twice.conf:2: --threads given twice\n"},
      {{"--config", "nowhere.conf", "QARN[1].CN"},
       "lirabo-cli: nowhere.conf: no such settings file\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args[1]);
    CChildResult result = Cli(c.args);
    EXPECT_EQ(result.nStatus, 64);
    EXPECT_EQ(result.err, c.err);
  }
  lirabo::test::WriteFileBytes(path, "threads x\n");
  CChildResult bad = Cli({"QARN[1].CN"});
  EXPECT_EQ(bad.nStatus, 64);
  EXPECT_EQ(bad.err, "lirabo-cli: " + path + ":1: --threads needs a positive integer, not: x\n");
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(CliBinary, OutputDirHoldsTheResultsFiles) {
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  server.ServeAvailableNames({"QARN4.COM"});
  fs::create_directory(m_folder.Path() + "/finds");
  // The folder as given, with or without its trailing slash: one slash before the file's name.
  int nFile = 0;
  for (const char* dir : {"finds", "finds/"}) {
    SCOPED_TRACE(dir);
    ++nFile;
    CChildResult result = Cli({"--output-dir", dir, "-s", ServerArg(server), "QARN[1].COM"});
    EXPECT_EQ(result.nStatus, 0);
    EXPECT_EQ(Unretried(result.err),
              "lirabo-cli: 10 names checked, 1 available, 0 attempts without a verdict, saved in "
              "finds/" +
                  kWrittenResultsPrefix + std::to_string(nFile) + ".txt\n");
    EXPECT_EQ(m_folder.Entries(), std::vector<std::string>{"finds"});
    EXPECT_EQ(ReadResultLines(m_folder.Path() + "/finds/" + lirabo::test::ResultFileName(nFile)),
              std::vector<std::string>{"QARN4.COM" + kAvailable});
  }

  // A folder that cannot be used is told with the system's reason, as a list that cannot be
  // read is, and refuses the call before any query.
  lirabo::test::WriteFileBytes(m_folder.Path() + "/plain.txt", "x\n");
  struct {
    const char* dir;
    const char* reason;
  } refused[] = {
      {"nowhere", "No such file or directory"},
      {"plain.txt", "Not a directory"},
      {"nowhere/deeper", "No such file or directory"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.dir);
    const int nAsked = server.RequestCount();
    CChildResult missing = Cli({"--output-dir", c.dir, "-s", ServerArg(server), "QARN[1].COM"});
    EXPECT_EQ(missing.nStatus, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, std::string("lirabo-cli: ") + c.dir + ": " + c.reason + "\n");
    EXPECT_EQ(server.RequestCount(), nAsked);  // the refused call asked nothing
  }
}

// Every option and every exit status in the --help text, and no other, in the manual page.
std::set<std::string> Matches(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
    found.insert((*it)[1].str());
  }
  return found;
}

// The part of `text` from `from` up to `to` (or its end).
std::string Section(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t nBegin = text.find(from);
  if (nBegin == std::string::npos) return std::string();
  const std::size_t nEnd = text.find(to, nBegin + from.size());
  return text.substr(nBegin, nEnd == std::string::npos ? std::string::npos : nEnd - nBegin);
}

TEST_F(CliBinary, ManualPageAgreesWithHelp) {
  CChildResult help = Cli({"--help"});
  ASSERT_EQ(help.nStatus, 0);
  const std::string page =
      RoffText(lirabo::test::ReadFileBytes(std::string(LIRABO_SOURCE_DIR) + "/man/lirabo-cli.1"));
  // The synopsis and the options; the examples may use other programs' options.
  const std::string options = Section(page, ".SH SYNOPSIS", ".SH EXIT STATUS");
  ASSERT_NE(options.find(".SH OPTIONS"), std::string::npos);
  const std::regex longOption(R"((--[a-z][a-z-]*[a-z]))");
  const std::regex shortOption(R"((?:^|[\s,|\[])(-[a-zA-Z])\b)");
  const std::set<std::string> helpLong = Matches(help.out, longOption);
  EXPECT_GE(helpLong.size(), 10u);
  EXPECT_EQ(Matches(options, longOption), helpLong);
  EXPECT_EQ(Matches(options, shortOption), Matches(help.out, shortOption));
  const std::regex number(R"(\b([0-9]+)\b)");
  const std::set<std::string> helpStatuses =
      Matches(Section(help.out, "Exit status", "\n\n"), number);
  EXPECT_EQ(helpStatuses, (std::set<std::string>{"0", "1", "2", "3", "64", "130", "141", "143"}));
  EXPECT_EQ(Matches(Section(page, ".SH EXIT STATUS", ".SH "), number), helpStatuses);
}

// Every list of suffixes in `text` ("end in .COM, .CN, .NET or .CC", backticks dropped), with
// its white space folded to single spaces.
std::vector<std::string> SuffixLists(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '`'), text.end());
  const std::regex list(R"(end in\s+(\.[A-Z]+(?:(?:,\s+|\s+or\s+)\.[A-Z]+)*))");
  std::vector<std::string> lists;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), list); it != std::sregex_iterator();
       ++it) {
    lists.push_back(std::regex_replace((*it)[1].str(), std::regex(R"(\s+)"), " "));
  }
  return lists;
}

// Which names a run takes, as every document says it: one label below a public suffix of the
// list (where four suffixes alone were taken, and the documents listed them).
TEST_F(CliBinary, DocumentsSayWhichNamesARunTakes) {
  const std::string source(LIRABO_SOURCE_DIR);
  CChildResult help = Cli({"--help"});
  ASSERT_EQ(help.nStatus, 0);
  const struct {
    const char* pDocument;
    std::string text;
  } documents[] = {
      {"--help", help.out},
      {"README.md", lirabo::test::ReadFileBytes(source + "/README.md")},
      {"man/lirabo-cli.1", RoffText(lirabo::test::ReadFileBytes(source + "/man/lirabo-cli.1"))},
      {"man/lirabo.1", RoffText(lirabo::test::ReadFileBytes(source + "/man/lirabo.1"))},
  };
  for (const auto& document : documents) {
    SCOPED_TRACE(document.pDocument);
    const std::string text = std::regex_replace(document.text, std::regex(R"(\s+)"), " ");
    EXPECT_NE(text.find("one label below a public suffix of"), std::string::npos);
    EXPECT_NE(text.find("IANA's WHOIS server names"), std::string::npos);
    EXPECT_TRUE(SuffixLists(document.text).empty());  // no list of the suffixes taken
  }
}

// The defaults that --help and both manual pages give are those of net/run_defaults.h: each
// sentence that gives one is found, and its number is the header's.
TEST_F(CliBinary, DocumentsGiveTheDefaultsOfTheDefaultsHeader) {
  const std::string source(LIRABO_SOURCE_DIR);
  CChildResult help = Cli({"--help"});
  ASSERT_EQ(help.nStatus, 0);
  const std::string cliPage = RoffText(lirabo::test::ReadFileBytes(source + "/man/lirabo-cli.1"));
  const std::string dialogPage = RoffText(lirabo::test::ReadFileBytes(source + "/man/lirabo.1"));
  const struct {
    const char* pDocument;
    const std::string& text;
    const char* pSentence;  // the number it gives in its one group
    int nDefault;
  } cases[] = {
      {"--help", help.out, R"(--threads N\s+the worker limit \(default (\d+)\))",
       kDefaultWorkerLimit},
      {"--help", help.out, R"(--give-up-after SECONDS[^(]*\(default (\d+); 0: never\))",
       kDefaultGiveUpAfterSeconds},
      {"--help", help.out,
       R"(--dns-rate N\s+DNS queries a second to each server at most \((\d+)\))", kDefaultDnsRate},
      {"man/lirabo-cli.1", cliPage, R"(The worker limit \(default (\d+)\))", kDefaultWorkerLimit},
      {"man/lirabo-cli.1", cliPage, R"(give-up-after[\s\S]*?\(default (\d+); 0: never give up\))",
       kDefaultGiveUpAfterSeconds},
      {"man/lirabo-cli.1", cliPage, R"(DNS queries a second to each DNS server \(default (\d+)\))",
       kDefaultDnsRate},
      {"man/lirabo.1", dialogPage, R"(set the worker limit \(default\s+(\d+);)",
       kDefaultWorkerLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pDocument) + ": " + c.pSentence);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(c.text, found, std::regex(c.pSentence)));
    EXPECT_EQ(found[1].str(), std::to_string(c.nDefault));
  }
}

// The build settings of the contributing guide name each suffix's WHOIS server: the first
// server named after a suffix is its row's, and no server is named for the other top-level
// domains.
TEST(Documents, ContributingGuideNamesTheWhoisServerOfEverySuffix) {
  const std::string settings =
      Section(lirabo::test::ReadFileBytes(std::string(LIRABO_SOURCE_DIR) + "/docs/CONTRIBUTING.md"),
              "`LIRABO_WHOIS_SERVER=HOST[:PORT]`", "\n- `");
  ASSERT_FALSE(settings.empty());
  std::vector<std::string> hosts;
  for (const CRegistryRow& row : kRegistryTable) {
    hosts.push_back(std::string("`") + row.m_pWhoisHost + "`");
  }
  // The host that is named first after `nFrom`; empty when none is.
  const auto firstHostAfter = [&](std::size_t nFrom) {
    std::string first;
    std::size_t nFirst = std::string::npos;
    for (const std::string& host : hosts) {
      const std::size_t nAt = settings.find(host, nFrom);
      if (nAt < nFirst) {
        nFirst = nAt;
        first = host;
      }
    }
    return first;
  };
  for (const CRegistryRow& row : kRegistryTable) {
    const std::string suffix = "`" + lirabo::Utf8(row.m_pSuffix) + "`";
    SCOPED_TRACE(suffix);
    const std::size_t nAt = settings.find(suffix);
    ASSERT_NE(nAt, std::string::npos);
    EXPECT_EQ(firstHostAfter(nAt), std::string("`") + row.m_pWhoisHost + "`");
  }
  const std::size_t nOther = settings.find("no\n  server for any other top-level domain");
  ASSERT_NE(nOther, std::string::npos);
  EXPECT_EQ(firstHostAfter(nOther), "");
}

#ifndef _WIN32  // signals and a pipe for standard input: POSIX only
TEST_F(CliBinary, StopSignalEndsARunThatWaitsForMoreOfItsList) {
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  server.ServeAvailableNames({"QARN1.COM"});
  CChildProcess child;
  child.SetInput("QARN[1].COM\n", true);  // the pipe stays open: more lines may come
  ASSERT_EQ(child.Start({kCli, "-s", ServerArg(server), "-f", "-"}, m_folder.Path()), 0);
  ASSERT_TRUE(child.WaitForOut([](const std::string& out) {
    return SplitLines(out, "\n").size() >= 10;
  })) << child.Out();
  ASSERT_EQ(child.Signal(SIGINT), 0);
  EXPECT_EQ(child.Wait(), 130);
  EXPECT_EQ(SplitLines(child.Out(), "\n").size(), 10u);  // no completion line
  EXPECT_EQ(SavedLines(), std::vector<std::string>{"QARN1.COM" + kAvailable});
  // Lines read from standard input are gone: no journal, and the stop says so.
  EXPECT_EQ(Unretried(child.Err()),
            RunSummary(10, 1) +
                "lirabo-cli: stopped; a run that reads standard input cannot be "
                "resumed\n");
  EXPECT_TRUE(JournalsIn(m_folder.Path()).empty());
}

#endif

// The summary names the files this run wrote, not every number between its first and its
// last: other runs in the folder hold numbers 2 and 3, so a run of 11110 available names fills
// file 1 (10001 lines) and goes on in file 4.
TEST_F(CliBinary, SummaryNamesTheFilesThisRunWrote) {
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  server.ServeAvailability([](const std::string&) { return true; });
  for (int n : {2, 3}) {
    lirabo::test::WriteFileBytes(m_folder.Path() + "/" + lirabo::test::ResultFileName(n),
                                 "OTHER.COM          x\r\n");
  }
  // 11110 names take a while under wine on loaded cores: the guard against a hang is longer.
  CChildProcess child;
  ASSERT_EQ(child.Start({kCli, "--threads", "50", "-s", ServerArg(server), "--available-only",
                         "QARN[1][1][1][1].COM"},
                        m_folder.Path()),
            0);
  EXPECT_EQ(child.Wait(120000), 0);
  EXPECT_EQ(Unretried(child.Err()),
            "lirabo-cli: 11110 names checked, 11110 available, 0 attempts "
            "without a verdict, saved in " +
                kWrittenResultsPrefix + "1.txt, " + kWrittenResultsPrefix + "4.txt\n");
  EXPECT_EQ(ReadResultLines(m_folder.Path() + "/" + lirabo::test::ResultFileName(1)).size(),
            10001u);
  EXPECT_EQ(ReadResultLines(m_folder.Path() + "/" + lirabo::test::ResultFileName(4)).size(),
            11110u - 10001u);
}

#ifndef _WIN32  // the session is a POSIX shell's
// A command of the README's example session and what it prints (standard output and standard
// error as one), as the README shows them.
struct CSessionStep {
  std::string command;
  std::vector<std::string> lines;
};

// The README's first ```console block: "$ " begins a command, the lines after it its output.
std::vector<CSessionStep> ReadmeSession(const std::string& readme) {
  const std::size_t nBegin = readme.find("```console\n");
  const std::size_t nEnd = readme.find("```\n", nBegin + 11);
  std::vector<CSessionStep> steps;
  if (nBegin == std::string::npos || nEnd == std::string::npos) return steps;
  for (const std::string& line : SplitLines(readme.substr(nBegin + 11, nEnd - nBegin - 11), "\n")) {
    if (line.rfind("$ ", 0) == 0) {
      steps.push_back({line.substr(2), {}});
    } else if (!steps.empty()) {
      steps.back().lines.push_back(line);
    }
  }
  return steps;
}

// Output with what differs from one run to the next put as the README writes it: the loopback
// server's address, the milliseconds of jsonl, retried attempts; and no CR of CR LF files.
std::vector<std::string> Comparable(std::string text, const std::string& address) {
  for (std::size_t n = 0; (n = text.find(address, n)) != std::string::npos; n += 14) {
    text.replace(n, address.size(), "127.0.0.1:4343");
  }
  text = std::regex_replace(Unretried(text), std::regex(R"("ms":[0-9]+)"), "\"ms\":N");
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return SplitLines(text, "\n");
}

// The README's command that starts its loopback server: the words after the script's path,
// from the indented line that runs tests/support/whois_server.py with python3; empty when none.
std::vector<std::string> ReadmeServerArguments(const std::string& readme) {
  const std::string script = "/tests/support/whois_server.py";
  for (const std::string& line : SplitLines(readme, "\n")) {
    const std::size_t nAt = line.find(script);
    if (line.rfind("    python3 ", 0) != 0 || nAt == std::string::npos) continue;
    std::vector<std::string> words;
    const std::regex word(R"(\S+)");
    const std::string rest = line.substr(nAt + script.size());
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), word);
         it != std::sregex_iterator(); ++it) {
      words.push_back(it->str());
    }
    return words;
  }
  return {};
}

// Runs the README's session against the server at `address`, in `folder`: each command in
// bash, its output compared with the README's, the milliseconds masked; lines whose order the
// workers decide are compared as a set.
void ExpectSessionPrints(const std::vector<CSessionStep>& steps, const std::string& address,
                         const std::string& folder) {
  const std::string path = fs::path(kCli).parent_path().string();
  for (const CSessionStep& step : steps) {
    SCOPED_TRACE(step.command);
    std::string command = step.command;
    // On from past each replacement: the server's own port may begin with 4343.
    for (std::size_t n = 0; (n = command.find("127.0.0.1:4343", n)) != std::string::npos;
         n += address.size()) {
      command.replace(n, 14, address);
    }
    CChildResult result = lirabo::test::RunChild(
        {"/bin/bash", "-c", "PATH='" + path + "':$PATH; { " + command + "; } 2>&1"}, folder);
    EXPECT_EQ(result.nStatus, 0) << result.out;
    std::vector<std::string> lines = Comparable(result.out, address);
    if (lines != step.lines) {
      EXPECT_EQ(Sorted(lines), Sorted(step.lines));
    }
  }
}

// The README's example session is what the commands it shows print, run in one folder against
// the loopback server of the tests that knows every name but QARN3.COM and QARN7.COM, and
// again in another folder against the server the README's own command starts (on a port the
// system picks in place of its 4343).
TEST_F(CliBinary, ReadmeExampleSessionIsWhatTheCommandsPrint) {
  const std::string readme =
      lirabo::test::ReadFileBytes(std::string(LIRABO_SOURCE_DIR) + "/README.md");
  const std::vector<CSessionStep> steps = ReadmeSession(readme);
  ASSERT_GE(steps.size(), 3u);
  {
    SCOPED_TRACE("the tests' server");
    CLoopbackWhoisServer server;
    ASSERT_TRUE(server.IsRunning());
    server.ServeAvailableNames({"QARN3.COM", "QARN7.COM"});
    ExpectSessionPrints(steps, ServerArg(server), m_folder.Path());
  }
  SCOPED_TRACE("the README's server");
  std::vector<std::string> args = ReadmeServerArguments(readme);
  const auto port = std::find(args.begin(), args.end(), "--port");
  ASSERT_TRUE(port != args.end() && port + 1 != args.end()) << "no --port PORT";
  EXPECT_EQ(*(port + 1), "4343");
  *(port + 1) = "0";
  args.insert(args.begin(),
              {LIRABO_PYTHON, std::string(LIRABO_SOURCE_DIR) + "/tests/support/whois_server.py"});
  CChildProcess server;
  server.SetInput("", true);  // it runs until its standard input closes, or it is stopped
  ASSERT_EQ(server.Start(args, m_folder.Path()), 0);
  ASSERT_TRUE(server.WaitForOut([](const std::string& out) {
    return out.find('\n') != std::string::npos;
  })) << server.Err();
  const std::string out = server.Out();
  const CTempFolder folder;
  ExpectSessionPrints(steps, "127.0.0.1:" + out.substr(0, out.find('\n')), folder.Path());
  ASSERT_EQ(server.Signal(SIGTERM), 0);
  server.Wait();
}
#endif

// Refused lines of a list, in a run and in a listing: each is named with the reason a refused
// operand gets, its text with control bytes escaped (nothing of a list reaches the terminal as
// a command to it), and a line longer than the reader keeps is refused whole rather than taken
// by its start.
// The character set the children's lists are read in: the locale's (code page 936 on Windows).
#ifdef _WIN32
const std::string kListCodeset = "CP936";
#else
const std::string kListCodeset = "UTF-8";
#endif

TEST_F(CliBinary, RefusedListLinesSayWhyAndShowTheirControlBytesEscaped) {
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  server.ServeAvailableNames({"Q.COM"});
  const std::string longLine = "T1.CN" + std::string(4091, ' ') + "ZZZ.CN";
  const std::string list = "\x1b]0;pwned\x07\x1b[2J.COM\n" + longLine + "\n# " +
                           std::string(5000, 'c') + "\nA\\[0].COM\nQ.COM\n" +
                           std::string("Z\0.COM\n", 7);
  lirabo::test::WriteFileBytes(m_folder.Path() + "/list.txt", list);
  // The reasons in Chinese on the Chinese Windows the children run on.
#ifdef _WIN32
  const std::string control = Written("原因：第 1 个字符是控制字符（U+001B）\n");
  const std::string nul = Written("原因：第 2 个字符是控制字符（U+0000）\n");
  const std::string tooLong =
      Written(("原因：模式长 4102 个字节（" + kListCodeset + "），最多 99 个\n").c_str());
  const std::string placeholder = Written("原因：第 3 个字符的“[”不是占位符 [1] 到 [9] 之一\n");
#else
  const std::string control = "Reason: character 1 is a control character (U+001B)\n";
  const std::string nul = "Reason: character 2 is a control character (U+0000)\n";
  const std::string tooLong =
      "Reason: the pattern is 4102 bytes long in " + kListCodeset + ", over the 99 allowed\n";
  const std::string placeholder =
      "Reason: the \"[\" at character 3 is not one of the placeholders [1] to [9]\n";
#endif
  const std::string expected =
      "lirabo-cli: list.txt:1: pattern refused: \\x1b]0;pwned\\x07\\x1b[2J.COM\n" + control +
      "lirabo-cli: list.txt:2: pattern refused: T1.CN\n" + tooLong +
      "lirabo-cli: list.txt:4: pattern refused: A\\\\[0].COM\n" + placeholder +
      "lirabo-cli: list.txt:6: pattern refused: Z\\x00.COM\n" + nul;
  struct {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::string summary;
  } cases[] = {
      {"run", {"-s", ServerArg(server), "-f", "list.txt"}, "", RunSummary(1, 1)},
      {"list", {"--list", "-f", "list.txt"}, "Q.COM\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CChildResult result = Cli(c.args);
    EXPECT_EQ(result.nStatus, 2);
    EXPECT_EQ(Unretried(result.err), expected + c.summary);
    if (!c.out.empty()) {
      EXPECT_EQ(result.out, c.out);
    }
  }
  EXPECT_EQ(server.Requests(), std::vector<std::string>{"Q.COM\r\n"});  // T1.CN never asked
}

// A list that begins with a UTF-8 byte-order mark (as Windows editors write it) is UTF-8,
// whatever the locale's character set: the mark is no part of the first name.
TEST_F(CliBinary, AByteOrderMarkMakesTheListUtf8) {
  const std::string list = "\xEF\xBB\xBFQARN7.COM\r\nB.NET\r\n";
  lirabo::test::WriteFileBytes(m_folder.Path() + "/list.txt", list);
  CChildResult listed = Cli({"--list", "-f", "list.txt"});
  EXPECT_EQ(listed.nStatus, 0);
  EXPECT_EQ(listed.out, "QARN7.COM\nB.NET\n");
  EXPECT_EQ(listed.err, "");

  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  server.ServeAvailableNames({"QARN7.COM"});
  CChildResult run = Cli({"-s", ServerArg(server), "-f", "list.txt"});
  EXPECT_EQ(run.nStatus, 0);
  EXPECT_EQ(Sorted(server.Requests()), Sorted({"QARN7.COM\r\n", "B.NET\r\n"}));
  EXPECT_EQ(SavedLines(), std::vector<std::string>{"QARN7.COM" + kAvailable});
}

#ifndef _WIN32  // FIFOs, /proc and signals: POSIX only
// Writes `line` into the FIFO at `path` over and over, as `yes` does, until its reader goes.
class CEndlessWriter {
 public:
  CEndlessWriter(const std::string& path, std::string line) {
    m_thread = std::thread([this, path, line = std::move(line)] { Write(path, line); });
  }
  ~CEndlessWriter() { m_thread.join(); }
  std::uint64_t Written() const { return m_nWritten.load(); }

 private:
  void Write(const std::string& path, const std::string& line) {
    sigset_t pipeOnly;  // the reader's end leaves EPIPE here, not a signal to the test
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::string block;
    while (block.size() < 65536) block += line;
    for (;;) {
      const ssize_t n = write(fd, block.data(), block.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      m_nWritten += static_cast<std::uint64_t>(n);
    }
    close(fd);
  }

  std::atomic<std::uint64_t> m_nWritten{0};
  std::thread m_thread;
};

// The bytes process `nPid` has read so far (rchar of /proc/PID/io); 0 when unknown.
std::uint64_t BytesRead(int nPid) {
  const std::string io = lirabo::test::ReadFileBytes("/proc/" + std::to_string(nPid) + "/io");
  const std::size_t nAt = io.find("rchar: ");
  return nAt == std::string::npos ? 0 : std::strtoull(io.c_str() + nAt + 7, nullptr, 10);
}

// True when process `nPid` has `path` open.
bool HasOpen(int nPid, const std::string& path) {
  std::error_code ec;
  const fs::path fds = "/proc/" + std::to_string(nPid) + "/fd";
  for (const auto& entry : fs::directory_iterator(fds, ec)) {
    if (fs::read_symlink(entry.path(), ec) == fs::path(path)) return true;
  }
  return false;
}

// A run whose list never ends or never comes still ends in order at a stop request: a device
// of zeros (no line end ever), endless blank or comment lines on standard input (`yes '' |`),
// and a FIFO that no writer opens (the open itself would wait). Each is stopped once it is
// seen reading (the handlers are in place before the list is opened).
TEST_F(CliBinary, StopSignalEndsARunWhateverItsListIsDoing) {
  CLoopbackWhoisServer server;
  ASSERT_TRUE(server.IsRunning());
  const std::string fifo = m_folder.Path() + "/fifo";
  enum Input { kZeros, kEndless, kNoWriter };
  struct {
    const char* name;
    Input nInput;
    const char* line;  // kEndless: what the writer repeats
  } inputs[] = {{"/dev/zero", kZeros, ""},
                {"yes '' |", kEndless, "\n"},
                {"yes '#c' |", kEndless, "#c\n"},
                {"a FIFO without a writer", kNoWriter, ""}};
  struct {
    int nSignal;
    int nStatus;
  } signals[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const auto& input : inputs) {
    for (const auto& sig : signals) {
      SCOPED_TRACE(std::string(input.name) + " " + std::to_string(sig.nSignal));
      fs::remove(fifo);
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      std::unique_ptr<CEndlessWriter> pWriter;
      CChildProcess child;
      std::vector<std::string> args = {kCli, "-s", ServerArg(server), "-f"};
      if (input.nInput == kZeros) args.push_back("/dev/zero");
      if (input.nInput == kNoWriter) args.push_back(fifo);
      if (input.nInput == kEndless) {
        args.push_back("-");
        pWriter = std::make_unique<CEndlessWriter>(fifo, input.line);
        child.SetInputFile(fifo);
      }
      ASSERT_EQ(child.Start(args, m_folder.Path()), 0);
      const int nPid = child.Pid();
      ASSERT_TRUE(lirabo::test::WaitUntil([&] {
        switch (input.nInput) {
          case kZeros:
            return BytesRead(nPid) > (1u << 20);
          case kEndless:
            return pWriter->Written() > (1u << 20);
          case kNoWriter:
            return HasOpen(nPid, fifo);
        }
        return false;
      }));
      ASSERT_EQ(child.Signal(sig.nSignal), 0);
      EXPECT_EQ(child.Wait(), sig.nStatus);
      EXPECT_EQ(child.Out(), "");
      // A list file's run keeps its journal and says how to go on; standard input's and a
      // pipe's cannot, whose lines are gone once read, and keep none.
      const std::string own = "-" + std::to_string(nPid) + ".journal";
      std::string journal;
      for (const std::string& path : JournalsIn(m_folder.Path())) {
        if (path.size() > own.size() &&
            path.compare(path.size() - own.size(), own.size(), own) == 0) {
          journal = path;
        }
      }
      std::string goOn = "lirabo-cli: stopped; a run that reads standard input cannot be resumed\n";
      if (input.nInput == kNoWriter) {
        goOn = "lirabo-cli: stopped; cannot be resumed: the list is a pipe\n";
      }
      if (input.nInput == kZeros) {
        ASSERT_FALSE(journal.empty());
        goOn = GoOnLine("stopped", journal);
      } else {
        EXPECT_TRUE(journal.empty()) << journal;
      }
      EXPECT_EQ(child.Err(), RunSummary(0, 0) + goOn);
      pWriter.reset();  // its reader has gone: the writer ends
    }
  }
  EXPECT_EQ(server.RequestCount(), 0);
}
#endif

}  // namespace

#if LIRABO_DNS_PRECHECK && !defined(_WIN32)
// The DNS pre-check of a whole run: a name the loopback DNS server delegates is registered
// from DNS and never asked of WHOIS; every other name goes to WHOIS as before.
TEST_F(CliBinary, DnsDelegatedNamesAreNeverAskedOfWhois) {
  using lirabo::test::CLoopbackDnsServer;
  using lirabo::test::DnsAnswer;
  const std::vector<std::string> names = ModelNames("QARN[1][1].COM");
  // By the name's last digit: delegated (some only over TCP), or not in the zone and left to
  // WHOIS (NXDOMAIN, a server failure, a refusal, a cache's answer, a referral of another name).
  const DnsAnswer kByDigit[] = {DnsAnswer::kReferral,   DnsAnswer::kNameError,
                                DnsAnswer::kReferral,   DnsAnswer::kServerFailure,
                                DnsAnswer::kTruncated,  DnsAnswer::kRefused,
                                DnsAnswer::kReferral,   DnsAnswer::kAnswerNs,
                                DnsAnswer::kOtherOwner, DnsAnswer::kReferral};
  CLoopbackDnsServer dns;
  ASSERT_TRUE(dns.IsRunning());
  std::set<std::string> delegated, toWhois;
  for (const std::string& name : names) {
    const DnsAnswer answer = kByDigit[name[name.size() - 5] - '0'];
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    dns.SetAnswer(lower, answer);
    const bool bDelegated = answer == DnsAnswer::kReferral || answer == DnsAnswer::kTruncated;
    (bDelegated ? delegated : toWhois).insert(name);
  }
  // Available: some of the names DNS does not know (it never calls a name available).
  const std::set<std::string> available = {"QARN1.COM", "QARN51.COM", "QARN98.COM"};
  CLoopbackWhoisServer whois;
  ASSERT_TRUE(whois.IsRunning());
  whois.ServeAvailableNames(available);
  const std::string dnsArg =
      std::string(CLoopbackDnsServer::Host()) + ":" + std::to_string(dns.Port());
  CChildResult result = Cli({"--format", "jsonl", "--server", ServerArg(whois), "--dns-server",
                             dnsArg, "QARN[1][1].COM"});
  EXPECT_EQ(result.nStatus, 0);
  EXPECT_EQ(Unretried(result.err),
            "lirabo-cli: " + std::to_string(names.size()) + " names checked, 3 available, " +
                std::to_string(delegated.size()) +
                " registered by DNS, 0 attempts without a verdict, saved in " +
                kWrittenResultsPrefix + "1.txt\n");
  // The WHOIS server's log: exactly the names DNS did not delegate, each once.
  std::vector<std::string> wanted;
  for (const std::string& name : toWhois) wanted.push_back(name + "\r\n");
  EXPECT_EQ(Sorted(whois.Requests()), Sorted(wanted));
  // Every name asked of DNS, never with recursion; the truncated ones again over TCP.
  std::set<std::string> asked;
  int nTcp = 0;
  for (const auto& query : dns.Queries()) {
    EXPECT_FALSE(query.m_bRecursion) << query.m_strName;
    asked.insert(query.m_strName);
    nTcp += query.m_bTcp ? 1 : 0;
  }
  EXPECT_EQ(asked.size(), names.size());
  EXPECT_EQ(nTcp, 11);  // QARN4.COM, QARN04.COM ... QARN94.COM
  std::map<std::string, std::string> verdicts, sources;
  for (const std::string& line : SplitLines(result.out, "\n")) {
    const nlohmann::json object = nlohmann::json::parse(line);
    const std::string name = object.at("name").get<std::string>();
    verdicts[name] = object.at("verdict").get<std::string>();
    sources[name] = object.at("source").get<std::string>();
    if (sources[name] == "dns") {
      EXPECT_EQ(object.at("server"), dnsArg) << name;
      EXPECT_GE(object.at("attempts").get<int>(), 1) << name;
    }
  }
  ASSERT_EQ(verdicts.size(), names.size());
  for (const std::string& name : names) {
    EXPECT_EQ(verdicts[name], available.count(name) ? "available" : "registered") << name;
    EXPECT_EQ(sources[name], delegated.count(name) ? "dns" : "whois") << name;
  }
  std::vector<std::string> saved;
  for (const std::string& name : available) saved.push_back(name + kAvailable);
  EXPECT_EQ(Sorted(SavedLines()), Sorted(saved));
}

// -v tells how DNS ended for each name, as it tells each WHOIS attempt.
TEST_F(CliBinary, VerboseTellsTheDnsPrecheckOfEachName) {
  using lirabo::test::CLoopbackDnsServer;
  using lirabo::test::DnsAnswer;
  CLoopbackDnsServer dns;  // NXDOMAIN by default
  ASSERT_TRUE(dns.IsRunning());
  dns.SetAnswer("qarn0.com", DnsAnswer::kReferral);
  dns.SetAnswer("qarn1.com", DnsAnswer::kServerFailure);
  CLoopbackWhoisServer whois;
  ASSERT_TRUE(whois.IsRunning());
  whois.ServeAvailableNames({"QARN2.COM"});
  const std::string dnsArg =
      std::string(CLoopbackDnsServer::Host()) + ":" + std::to_string(dns.Port());
  CChildResult result =
      Cli({"-v", "--server", ServerArg(whois), "--dns-server", dnsArg, "QARN[3].COM"});
  EXPECT_EQ(result.nStatus, 0) << result.err;
  const std::string dnsLine = "lirabo-cli: QARN%.COM: DNS " + dnsArg + ": ";
  for (const auto& [cDigit, what] :
       std::vector<std::pair<char, std::string>>{{'0', "registered (referral)"},
                                                 {'1', "no verdict (SERVFAIL)"},
                                                 {'2', "no verdict (NXDOMAIN)"}}) {
    std::string line = dnsLine + what + "\n";
    line[line.find('%')] = cDigit;
    EXPECT_NE(result.err.find(line), std::string::npos) << line << result.err;
  }
  EXPECT_NE(result.err.find("lirabo-cli: QARN2.COM: " + ServerArg(whois) + ": available\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("lirabo-cli: QARN0.COM: " + ServerArg(whois)), std::string::npos)
      << "a delegated name is asked of no WHOIS server";
}

TEST_F(CliBinary, ADnsServerThatNeverRepliesIsToldOnceAndWhoisAnswersEveryName) {
  using lirabo::test::CLoopbackDnsServer;
  using lirabo::test::DnsAnswer;
  CLoopbackDnsServer dns(DnsAnswer::kDrop);
  ASSERT_TRUE(dns.IsRunning());
  CLoopbackWhoisServer whois;
  ASSERT_TRUE(whois.IsRunning());
  const std::set<std::string> available = {"QARN3.COM", "QARN42.COM"};
  whois.ServeAvailableNames(available);
  const std::vector<std::string> names = ModelNames("QARN[1][1].COM");
  CChildResult result =
      Cli({"--server", ServerArg(whois), "--dns-server",
           std::string(CLoopbackDnsServer::Host()) + ":" + std::to_string(dns.Port()),
           "QARN[1][1].COM"});
  EXPECT_EQ(result.nStatus, 0);
  EXPECT_EQ(Unretried(result.err), Notice("DNS 预查无响应，全部改用 WHOIS",
                                          "the DNS pre-check gets no reply, every name goes to "
                                          "WHOIS") +
                                       "\n" + "lirabo-cli: " + std::to_string(names.size()) +
                                       " names checked, 2 available, 0 registered by DNS, 0 "
                                       "attempts without a verdict, saved in " +
                                       kWrittenResultsPrefix + "1.txt\n");
  ExpectRun(result.out, names, available, SavedLines());
  std::vector<std::string> wanted;
  for (const std::string& name : names) wanted.push_back(name + "\r\n");
  EXPECT_EQ(Sorted(whois.Requests()), Sorted(wanted));
}

TEST_F(CliBinary, DnsServerOfOneSuffixLeavesTheOtherSuffixesToWhois) {
  using lirabo::test::CLoopbackDnsServer;
  using lirabo::test::DnsAnswer;
  CLoopbackDnsServer dns(DnsAnswer::kReferral);
  ASSERT_TRUE(dns.IsRunning());
  CLoopbackWhoisServer whois;
  ASSERT_TRUE(whois.IsRunning());
  whois.ServeAvailableNames({});
  const std::string dnsArg =
      std::string(CLoopbackDnsServer::Host()) + ":" + std::to_string(dns.Port());
  struct {
    std::vector<std::string> dnsArgs;  // what the run is given besides --server
    std::size_t nAskedOfDns;           // of the 10 .COM and 10 .NET names
    bool bDnsOn;
    bool bPerSuffix = false;  // --server .COM=… --server .NET=… in place of one for every name
  } cases[] = {
      {{"--dns-server", "com=" + dnsArg}, 10, true},
      {{"--dns-server", ".NET=" + dnsArg}, 10, true},
      {{"--dns-server", "COM=" + dnsArg, "--dns-server", "net=" + dnsArg}, 20, true},
      {{}, 0, false},  // --server alone: no DNS at all
      {{"--no-dns"}, 0, false},
      // A WHOIS server given per suffix is an override too: no DNS, unless given its own.
      {{}, 0, false, true},
      {{"--dns-server", "com=" + dnsArg}, 10, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.bPerSuffix ? "per suffix, " : "") +
                 (c.dnsArgs.empty() ? std::string("none") : c.dnsArgs.back()));
    fs::remove_all(m_folder.Path());
    fs::create_directory(m_folder.Path());
    const int nBefore = dns.QueryCount();
    whois.ResetCounts();
    std::vector<std::string> args = {"QARN[1].COM", "QARN[1].NET"};
    const std::vector<std::string> servers =
        c.bPerSuffix ? std::vector<std::string>{"--server", ".COM=" + ServerArg(whois), "--server",
                                                ".NET=" + ServerArg(whois)}
                     : std::vector<std::string>{"--server", ServerArg(whois)};
    args.insert(args.begin(), servers.begin(), servers.end());
    args.insert(args.end(), c.dnsArgs.begin(), c.dnsArgs.end());
    CChildResult result = Cli(args);
    EXPECT_EQ(result.nStatus, 0);
    EXPECT_EQ(static_cast<std::size_t>(dns.QueryCount() - nBefore), c.nAskedOfDns);
    EXPECT_EQ(static_cast<std::size_t>(whois.RequestCount()), 20 - c.nAskedOfDns);
    EXPECT_EQ(result.err.find("registered by DNS") != std::string::npos, c.bDnsOn) << result.err;
  }
}
#endif
