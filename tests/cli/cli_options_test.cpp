// The command line of lirabo-cli: the accepted forms and the refused ones.

#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int Parse(std::vector<const char*> args, CCliOptions* pOptions, std::string* pError) {
  args.insert(args.begin(), "lirabo-cli");
  return ParseCliOptions(static_cast<int>(args.size()), args.data(), pOptions, pError);
}

std::string Joined(const std::vector<const char*>& args) {
  std::string text;
  for (const char* arg : args) text += std::string("'") + arg + "' ";
  return text;
}

TEST(CliOptions, AcceptedForms) {
  struct {
    std::vector<const char*> args;
    CliMode nMode;
    const char* pattern;
    int nThreads;
    bool bServer;
    const char* host;
    unsigned short nPort;
  } cases[] = {
      {{"QARN[1].COM"}, kCliRun, "QARN[1].COM", 20, false, "", 43},
      {{"--threads", "5", "QARN[1].COM"}, kCliRun, "QARN[1].COM", 5, false, "", 43},
      {{"--server", "127.0.0.1", "X.COM"}, kCliRun, "X.COM", 20, true, "127.0.0.1", 43},
      {{"--server", "whois.test:4343", "--threads", "1", "X.COM"},
       kCliRun,
       "X.COM",
       1,
       true,
       "whois.test",
       4343},
      {{"--threads", "2147483647", "--", "X.COM"}, kCliRun, "X.COM", 2147483647, false, "", 43},
      // After "--" a pattern may begin with a dash.
      {{"--", "-X.COM"}, kCliRun, "-X.COM", 20, false, "", 43},
      {{"-"}, kCliRun, "-", 20, false, "", 43},
      {{"--list", "[1][1].COM"}, kCliList, "[1][1].COM", 20, false, "", 43},
      {{"--count", "--threads"}, kCliCount, "--threads", 20, false, "", 43},
      {{"--help"}, kCliHelp, "", 20, false, "", 43},
      {{"--version"}, kCliVersion, "", 20, false, "", 43},
      {{"--server", "[::1]:4343", "X.COM"}, kCliRun, "X.COM", 20, true, "::1", 4343},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    CCliOptions options;
    std::string error;
    ASSERT_EQ(Parse(c.args, &options, &error), 0) << error;
    EXPECT_EQ(options.m_nMode, c.nMode);
    EXPECT_EQ(options.m_strPattern, c.pattern);
    EXPECT_EQ(options.m_nThreads, c.nThreads);
    EXPECT_EQ(options.m_bServer, c.bServer);
    if (c.bServer) {
      EXPECT_EQ(options.m_server.host, c.host);
      EXPECT_EQ(options.m_server.port, c.nPort);
    }
  }
}

TEST(CliOptions, GiveUpAfterIsSecondsWithZeroForNever) {
  struct {
    std::vector<const char*> args;
    int nExpected;
  } cases[] = {
      {{"X.COM"}, 120},
      {{"--give-up-after", "30", "X.COM"}, 30},
      {{"--give-up-after", "0", "X.COM"}, 0},
      {{"--threads", "2", "--give-up-after", "5", "--server", "h", "X.COM"}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    CCliOptions options;
    std::string error;
    ASSERT_EQ(Parse(c.args, &options, &error), 0) << error;
    EXPECT_EQ(options.m_nGiveUpAfter, c.nExpected);
  }
}

TEST(CliOptions, ListAsciiTakesTheOptionBeforeThePattern) {
  struct {
    std::vector<const char*> args;
    int nResult;
    bool bAscii;
    const char* pattern;
  } cases[] = {
      {{"--list", "--ascii", "X.COM"}, 0, true, "X.COM"},
      {{"--list", "X.COM"}, 0, false, "X.COM"},
      {{"--list", "--ascii"}, 0, false, "--ascii"},  // the one argument is the pattern
      {{"--list", "--ascii", "--ascii"}, 0, true, "--ascii"},
      {{"--count", "--ascii", "X.COM"}, -1, false, ""},
      {{"--list", "--ascii", "X.COM", "Y.COM"}, -1, false, ""},
      {{"--list", "X.COM", "--ascii"}, -1, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    CCliOptions options;
    std::string error;
    ASSERT_EQ(Parse(c.args, &options, &error), c.nResult) << error;
    if (c.nResult != 0) continue;
    EXPECT_EQ(options.m_nMode, kCliList);
    EXPECT_EQ(options.m_bAscii, c.bAscii);
    EXPECT_EQ(options.m_strPattern, c.pattern);
  }
}

TEST(CliOptions, RefusedForms) {
  struct {
    std::vector<const char*> args;
    const char* reason;  // part of the reason given
  } cases[] = {
      {{}, "no pattern"},
      {{"--threads", "5"}, "no pattern"},
      {{"--"}, "no pattern"},
      {{""}, "empty"},
      {{"--", ""}, "empty"},
      {{"--list", ""}, "empty"},
      {{"--threads"}, "needs a value"},
      {{"--threads", "0", "X.COM"}, "positive integer"},
      {{"--threads", "-3", "X.COM"}, "positive integer"},
      {{"--threads", "+3", "X.COM"}, "positive integer"},
      {{"--threads", "12abc", "X.COM"}, "positive integer"},
      {{"--threads", " 12", "X.COM"}, "positive integer"},
      {{"--threads", "", "X.COM"}, "positive integer"},
      {{"--threads", "2147483648", "X.COM"}, "positive integer"},
      {{"--threads", "1", "--threads", "2", "X.COM"}, "twice"},
      {{"--server"}, "needs a value"},
      {{"--server", ":43", "X.COM"}, "HOST[:PORT]"},
      {{"--server", "h:0", "X.COM"}, "HOST[:PORT]"},
      {{"--server", "h:65536", "X.COM"}, "HOST[:PORT]"},
      {{"--server", "h:4x", "X.COM"}, "HOST[:PORT]"},
      {{"--server", "a:1:2", "X.COM"}, "not: a:1:2"},
      {{"--server", "[::1", "X.COM"}, "HOST[:PORT] or [IPV6][:PORT], not: [::1"},
      {{"--server", "h", "--server", "h", "X.COM"}, "twice"},
      {{"--give-up-after", "-1", "X.COM"}, "number of seconds, not: -1"},
      {{"--give-up-after", "1.5", "X.COM"}, "number of seconds"},
      {{"--give-up-after", "1", "--give-up-after", "2", "X.COM"}, "twice"},
      {{"--bogus", "X.COM"}, "unknown option"},
      {{"-t", "3", "X.COM"}, "unknown option"},
      {{"X.COM", "Y.COM"}, "unexpected argument"},
      {{"X.COM", "--threads", "3"}, "unexpected argument"},
      {{"--list"}, "exactly one PATTERN"},
      {{"--list", "A.COM", "B.COM"}, "exactly one PATTERN"},
      {{"--count"}, "exactly one PATTERN"},
      {{"--threads", "3", "--list", "A.COM"}, "unknown option"},
      {{"--help", "X.COM"}, "no other argument"},
      {{"--version", "--help"}, "no other argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    CCliOptions options;
    std::string error;
    EXPECT_EQ(Parse(c.args, &options, &error), -1);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace
