// The settings file lirabo.conf: its lines as the options they stand for, each refusal with its
// line and reason, and the command line's options in place of the file's.

#include "cli/settings_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_settings.h"
#include "cli/engine_setup.h"
#include "tests/support/test_files.h"

namespace {

// Runs lines of settings text through ParseSettings and follows the result on through the later
// stages. Each good line becomes a CFileSetting that knows its line number and the command-line
// option it equals. CheckFileSettings then judges that list as options, and MergeSettings joins it
// with the arguments the user typed. The last test goes through a real file on disk with
// ReadSettingsOptions and turns the options into notes. The tests are tables of cases, and this
// helper flattens a parsed list so that it can be compared in one step.
std::vector<std::string> Arguments(const std::vector<CFileSetting>& settings) {
  std::vector<std::string> args;
  for (const CFileSetting& setting : settings) args.push_back(setting.Argument());
  return args;
}

TEST(SettingsFile, EachGoodFormIsTheOptionItStandsFor) {
  struct {
    const char* label;
    std::string text;
    std::vector<std::string> args;
    std::vector<int> lines;
  } cases[] = {
      {"empty", "", {}, {}},
      {"comments and blank lines", "# a comment\n\n   \n\t# indented\n", {}, {}},
      {"a value", "threads 50\n", {"--threads=50"}, {1}},
      {"a per-suffix value",
       "server .CN=whois.example.cn:43\nrate .CN=8\n",
       {"--server=.CN=whois.example.cn:43", "--rate=.CN=8"},
       {1, 2}},
      {"blanks around and between", "  protocol \t whois  \n", {"--protocol=whois"}, {1}},
      {"off", "dns off\n", {"--no-dns"}, {1}},
      {"on is the default", "dns on\n", {}, {}},
      {"a byte-order mark and CR LF",
       "\xEF\xBB\xBFthreads 3\r\n# c\r\ngive-up-after 600\r\n",
       {"--threads=3", "--give-up-after=600"},
       {1, 3}},
      {"no line end after the last line", "dns-rate 50", {"--dns-rate=50"}, {1}},
      {"every other setting",
       "rdap-base https://rdap.example/\nca-file /etc/ca.pem\ndns-server 127.0.0.1:53\n"
       "rdap-bootstrap https://boot.example/dns.json\niana-whois whois.example\n",
       {"--rdap-base=https://rdap.example/", "--ca-file=/etc/ca.pem", "--dns-server=127.0.0.1:53",
        "--rdap-bootstrap=https://boot.example/dns.json", "--iana-whois=whois.example"},
       {1, 2, 3, 4, 5}},
      // Twice is the parser's to refuse, as the option given twice is.
      {"a setting twice", "threads 5\nthreads 6\n", {"--threads=5", "--threads=6"}, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<CFileSetting> settings;
    int nLine = 0;
    std::string error;
    // A failed parse ends the whole test here, so the comparisons below never run on a half-filled
    // list.
    ASSERT_EQ(ParseSettings(c.text, &settings, &nLine, &error), 0) << error;
    EXPECT_EQ(Arguments(settings), c.args);
    std::vector<int> lines;
    for (const CFileSetting& setting : settings) lines.push_back(setting.m_nLine);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(SettingsFile, ABadLineIsRefusedWithItsLineAndWhy) {
  struct {
    std::string text;
    int nLine;
    std::string reason;
  } cases[] = {
      {"threads 5\nbogus 1\n", 2, "no setting of the file: bogus"},
      // What names a run or where its results go is no setting of the file.
      {"output-dir /tmp\n", 1, "no setting of the file: output-dir"},
      {"journal x\n", 1, "no setting of the file: journal"},
      {"no-dns\n", 1, "no setting of the file: no-dns"},
      {"\n\nthreads\n", 3, "threads needs a value"},
      {"dns maybe\n", 1, "dns takes on or off, not: maybe"},
      {"dns\n", 1, "dns takes on or off, not: "},
      {"threads 5\x1b[2J\n", 1, "a control character in the line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<CFileSetting> settings;
    int nLine = 0;
    std::string error;
    // What a refused text leaves in settings is not compared, so callers should not rely on it
    // from this test.
    EXPECT_EQ(ParseSettings(c.text, &settings, &nLine, &error), -1);
    EXPECT_EQ(nLine, c.nLine);
    EXPECT_EQ(error, c.reason);
  }
}

// The parser's refusals of the file's values, each at its line.
TEST(SettingsFile, TheOptionsParserJudgesEachLineAtItsPlace) {
  struct {
    std::string text;
    std::string error;  // empty: accepted
  } cases[] = {
      {"threads 50\nserver .CN=whois.example.cn:43\n", ""},
      {"threads 5\nthreads 6\n", "f.conf:2: --threads given twice"},
      {"server .CN=a.example\nserver .NET=b.example\n", ""},  // once per suffix, as the option
      {"server .CN=a.example\nserver .CN=b.example\n", "f.conf:2: --server given twice for .CN"},
      {"protocol fast\n", "f.conf:1: --protocol needs whois, rdap or both, not: fast"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<CFileSetting> settings;
    int nLine = 0;
    std::string error;
    // Repeated settings and bad values must get through this first stage, or the second would
    // never see them. "protocol fast" parses with 0 here and is refused only by CheckFileSettings.
    ASSERT_EQ(ParseSettings(c.text, &settings, &nLine, &error), 0);
    // The name is only a label for the message, and the test creates no such file. The line comes
    // from the setting itself: for "threads 5\nthreads 6" the second one is at fault, which gives
    // "f.conf:2:".
    const int nChecked = CheckFileSettings(settings, "f.conf", &error);
    if (c.error.empty()) {
      EXPECT_EQ(nChecked, 0) << error;
    } else {
      EXPECT_EQ(nChecked, -1);
      EXPECT_EQ(error, c.error);
    }
  }
}

// An option of the command line takes the place of the file's setting of the same option (and
// suffix); the file's others stay, before the command line.
TEST(SettingsFile, AnOptionOverridesTheFilesSettingOfTheSameOptionAndSuffix) {
  // Parsed once and merged in each case below, so every expected list starts from these same four
  // settings, with "dns off" appearing as --no-dns.
  std::vector<CFileSetting> settings;
  int nLine = 0;
  std::string error;
  ASSERT_EQ(ParseSettings("threads 50\nserver .CN=a.example\nserver .NET=b.example\ndns off\n",
                          &settings, &nLine, &error),
            0);
  // Settings are matched by meaning and not by spelling. "cn=c.example" has no dot and is in lower
  // case, yet it displaces the file's .CN server and leaves the .NET one. The user's arguments
  // keep their own form: "-t 7" stays two arguments while --threads=50 goes.
  struct {
    std::vector<std::string> commandLine;
    std::vector<std::string> merged;
  } cases[] = {
      {{"Q.COM"},
       {"--threads=50", "--server=.CN=a.example", "--server=.NET=b.example", "--no-dns", "Q.COM"}},
      {{"-t", "7", "Q.COM"},
       {"--server=.CN=a.example", "--server=.NET=b.example", "--no-dns", "-t", "7", "Q.COM"}},
      {{"--server", "cn=c.example", "Q.COM"},
       {"--threads=50", "--server=.NET=b.example", "--no-dns", "--server", "cn=c.example",
        "Q.COM"}},
      // A server for every name is another setting than a suffix's.
      {{"-s", "127.0.0.1:4343", "Q.COM"},
       {"--threads=50", "--server=.CN=a.example", "--server=.NET=b.example", "--no-dns", "-s",
        "127.0.0.1:4343", "Q.COM"}},
  };
  for (const auto& c : cases) {
    // The parser expects a program name in front, which commandLine and the merged list both leave
    // out. The pointers borrow from the strings of the case, which outlive this argv.
    std::vector<const char*> argv = {"lirabo-cli"};
    for (const std::string& arg : c.commandLine) argv.push_back(arg.c_str());
    CCliOptions given;
    ASSERT_EQ(ParseCliOptions(int(argv.size()), argv.data(), &given, &error), 0) << error;
    std::vector<CSettingInForce> inForce;
    EXPECT_EQ(MergeSettings(settings, "f.conf", given, c.commandLine, &inForce), c.merged);
    EXPECT_FALSE(inForce.empty());
  }
}

TEST(SettingsFile, ConfigNoConfigAndShowSettingsAreTakenOutOfTheArguments) {
  // A choice lists the no-config flag, the file path and the show-settings flag, in that order.
  // After "--" nothing is taken, so a later --no-config stays as an ordinary argument and the "--"
  // stays too.
  struct {
    std::vector<std::string> args;
    std::vector<std::string> left;
    CSettingsChoice choice;
    std::string error;
  } cases[] = {
      {{"--config", "x.conf", "Q.COM"}, {"Q.COM"}, {false, "x.conf", false}, ""},
      {{"--config=x.conf", "--show-settings"}, {}, {false, "x.conf", true}, ""},
      {{"--no-config", "-t", "5", "Q.COM"}, {"-t", "5", "Q.COM"}, {true, "", false}, ""},
      {{"--", "--no-config"}, {"--", "--no-config"}, {false, "", false}, ""},
      {{"--config"}, {}, {}, "--config needs a value"},
      {{"--config="}, {}, {}, "--config needs a FILE"},
      {{"--no-config", "--no-config"}, {}, {}, "--no-config given twice"},
      {{"--no-config", "--config", "x"},
       {},
       {},
       "--config and --no-config cannot be given together"},
  };
  for (const auto& c : cases) {
    // TakeSettingsChoice removes what it takes from the vector itself, so it works on a copy of
    // the constant case.
    std::vector<std::string> args = c.args;
    CSettingsChoice choice;
    std::string error;
    const int nTaken = TakeSettingsChoice(&args, &choice, &error);
    // A refused case checks only the result and the message, which is why those rows leave the
    // other columns empty.
    if (!c.error.empty()) {
      EXPECT_EQ(nTaken, -1);
      EXPECT_EQ(error, c.error);
      continue;
    }
    ASSERT_EQ(nTaken, 0) << error;
    EXPECT_EQ(args, c.left);
    EXPECT_EQ(choice.m_bNoConfig, c.choice.m_bNoConfig);
    EXPECT_EQ(choice.m_strConfig, c.choice.m_strConfig);
    EXPECT_EQ(choice.m_bShowSettings, c.choice.m_bShowSettings);
  }
}

}  // namespace

namespace {

// The dialog's first status lines: what the file sends elsewhere than the registries, or turns
// off, in the file's words.
TEST(SettingsFile, TheNotesSayWhatTheFileSendsElsewhere) {
  // Port 43 is left out of a note, while 4343 is shown. Naming a WHOIS server without a dns-server
  // adds the note that the DNS check is off; with a dns-server given, that note is gone. A setting
  // such as threads yields no note.
  struct {
    std::string text;
    std::vector<std::u16string> notes;
  } cases[] = {
      {"threads 50\n", {}},
      {"server .CN=whois.example.cn:43\n",
       {u"设置文件：.CN 使用 whois.example.cn", u"设置文件：指定了 WHOIS 服务器，DNS 预查已关闭"}},
      {"server .CN=whois.example.cn:4343\ndns-server 127.0.0.1:53\n",
       {u"设置文件：.CN 使用 whois.example.cn:4343"}},
      {"protocol whois\ndns off\n", {u"设置文件：只用 WHOIS 查询", u"设置文件：DNS 预查已关闭"}},
      {"ca-file /etc/ca.pem\n", {u"设置文件：RDAP 信任 /etc/ca.pem"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh folder for each case keeps one case's file from being read by the next.
    lirabo::test::CTempFolder folder;
    const std::string path = folder.Path() + "/lirabo.conf";
    lirabo::test::WriteFileBytes(path, c.text);
    CCliOptions options;
    std::string error;
    ASSERT_EQ(ReadSettingsOptions(path, &options, &error), SettingsRead::kRead) << error;
    EXPECT_EQ(SettingsNotes(options), c.notes);
  }
  // A file that does not exist has its own result, kMissing, so a caller can tell it from one that
  // was read.
  CCliOptions options;
  std::string error;
  EXPECT_EQ(ReadSettingsOptions("/nonexistent/lirabo.conf", &options, &error),
            SettingsRead::kMissing);
}

}  // namespace
