// The command line of lirabo-cli: the accepted forms and the refused ones, and the one rule of
// the exit status.

#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/exit_status.h"

namespace {

// Feeds tables of argument lists to the command-line parser and compares the mode, values and
// lists it fills in, or the reason it gives for refusing. The tests share this helper, which turns
// a row into an argc and argv pair; a result of 0 means accepted and -1 refused. The options and
// the error text are built anew for a row, so nothing passes from one row to the next and the
// order of rows has no effect. The rules for resuming a run and for the exit status are checked by
// calling their functions directly, without a parse.
int Parse(std::vector<const char*> args, CCliOptions* pOptions, std::string* pError) {
  // The program's name takes the place of argv[0], so a row lists only what a user would type
  // after it. The vector is a copy, which leaves the row itself unchanged for the trace and the
  // later checks.
  args.insert(args.begin(), "lirabo-cli");
  // The array holds exactly argc pointers with no null pointer after the last, unlike the argv of
  // main. The parser must therefore stop by the count: for the row with only "--help" argc is 2
  // and argv[2] lies outside the vector.
  return ParseCliOptions(static_cast<int>(args.size()), args.data(), pOptions, pError);
}

// Quotes stand around each argument because some rows turn on an empty one or on a leading space.
// The row with " 12" reads '--threads' ' 12' 'X.COM' in a failure message, where a plain join
// would hide the difference.
std::string Joined(const std::vector<const char*>& args) {
  std::string text;
  for (const char* arg : args) text += std::string("'") + arg + "' ";
  return text;
}

using Patterns = std::vector<std::string>;

// The rows fix the spellings of a value (apart, after "=", or joined to the short letter as in
// -t5) and the default of 20 threads. A server without a port gets 43, and the brackets of an IPv6
// host are dropped, so [::1]:4343 gives host ::1 and port 4343. Help is accepted without a
// pattern, yet a pattern given before it is still kept in the list.
TEST(CliOptions, AcceptedForms) {
  struct {
    std::vector<const char*> args;
    CliMode nMode;
    Patterns patterns;
    int nThreads;
    const char* server;  // "HOST:PORT", or "" when not given
  } cases[] = {
      {{"QARN[1].COM"}, kCliRun, {"QARN[1].COM"}, 20, ""},
      {{"--threads", "5", "QARN[1].COM"}, kCliRun, {"QARN[1].COM"}, 5, ""},
      {{"-t", "5", "QARN[1].COM"}, kCliRun, {"QARN[1].COM"}, 5, ""},
      {{"-t5", "QARN[1].COM"}, kCliRun, {"QARN[1].COM"}, 5, ""},
      {{"--threads=7", "QARN[1].COM"}, kCliRun, {"QARN[1].COM"}, 7, ""},
      {{"--server", "127.0.0.1", "X.COM"}, kCliRun, {"X.COM"}, 20, "127.0.0.1:43"},
      {{"-s", "whois.test:4343", "-t", "1", "X.COM"}, kCliRun, {"X.COM"}, 1, "whois.test:4343"},
      {{"--server=h:44", "X.COM"}, kCliRun, {"X.COM"}, 20, "h:44"},
      // Options after the operands, and between them.
      {{"X.COM", "-t", "3"}, kCliRun, {"X.COM"}, 3, ""},
      {{"X.COM", "--threads", "3", "Y.NET"}, kCliRun, {"X.COM", "Y.NET"}, 3, ""},
      {{"--threads", "2147483647", "--", "X.COM"}, kCliRun, {"X.COM"}, 2147483647, ""},
      // After "--" a pattern may begin with a dash.
      {{"--", "-X.COM", "-t"}, kCliRun, {"-X.COM", "-t"}, 20, ""},
      {{"-"}, kCliRun, {"-"}, 20, ""},
      {{"A.COM", "B.CN", "C.CC"}, kCliRun, {"A.COM", "B.CN", "C.CC"}, 20, ""},
      {{"--server", "[::1]:4343", "X.COM"}, kCliRun, {"X.COM"}, 20, "::1:4343"},
      {{"--list", "[1][1].COM"}, kCliList, {"[1][1].COM"}, 20, ""},
      {{"[1].COM", "--list", "B.COM"}, kCliList, {"[1].COM", "B.COM"}, 20, ""},
      {{"--count", "--", "--threads"}, kCliCount, {"--threads"}, 20, ""},
      {{"--help"}, kCliHelp, {}, 20, ""},
      {{"-h"}, kCliHelp, {}, 20, ""},
      {{"--version"}, kCliVersion, {}, 20, ""},
      {{"-V"}, kCliVersion, {}, 20, ""},
      {{"X.COM", "-h"}, kCliHelp, {"X.COM"}, 20, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    // Default values are tested through this fresh object: a row that gives no --threads expects
    // 20, which would prove nothing if an earlier row's 5 could still be there.
    CCliOptions options;
    std::string error;
    // A failed ASSERT leaves the whole test function, so the rows after it are not tried. Going on
    // would compare fields of a parse that was refused; the parser's own reason is printed
    // instead.
    ASSERT_EQ(Parse(c.args, &options, &error), 0) << error;
    EXPECT_EQ(options.m_nMode, c.nMode);
    EXPECT_EQ(options.m_lstPatterns, c.patterns);
    EXPECT_EQ(options.m_nThreads, c.nThreads);
    // The expected text is wrapped in a std::string so that its characters are compared; comparing
    // the const char* with "" directly would compare addresses.
    EXPECT_EQ(options.m_bServer, std::string(c.server) != "");
    // Host and port are looked at only when the flag says a server was given, so these rows
    // promise nothing about what m_server holds otherwise.
    if (options.m_bServer) {
      EXPECT_EQ(options.m_server.host + ":" + std::to_string(options.m_server.port), c.server);
    }
    EXPECT_FALSE(options.m_bFrom);
  }
}

// A list named by --from takes the place of patterns, which is why rows such as --count -f l pass
// with no operand. The value "-" is accepted apart, after "=", and joined as in -f-, and is stored
// as it stands. Options that shape the output of a run may be combined freely, as the last row
// shows with four at once.
TEST(CliOptions, ListsFormatsAndOutputFolder) {
  struct {
    std::vector<const char*> args;
    CliMode nMode;
    const char* from;  // "" when not given
    OutputFormat nFormat;
    bool bAvailableOnly;
    const char* outputDir;
  } cases[] = {
      {{"-f", "names.txt"}, kCliRun, "names.txt", OutputFormat::kText, false, ""},
      {{"--from", "-"}, kCliRun, "-", OutputFormat::kText, false, ""},
      {{"--from=-", "--list"}, kCliList, "-", OutputFormat::kText, false, ""},
      {{"--count", "-f", "l"}, kCliCount, "l", OutputFormat::kText, false, ""},
      {{"--format", "tsv", "X.COM"}, kCliRun, "", OutputFormat::kTsv, false, ""},
      {{"X.COM", "--format=jsonl"}, kCliRun, "", OutputFormat::kJsonl, false, ""},
      {{"--format", "text", "--available-only", "X.COM"},
       kCliRun,
       "",
       OutputFormat::kText,
       true,
       ""},
      {{"--output-dir", "out", "X.COM"}, kCliRun, "", OutputFormat::kText, false, "out"},
      {{"-f-", "--output-dir=o", "--format", "jsonl", "--available-only"},
       kCliRun,
       "-",
       OutputFormat::kJsonl,
       true,
       "o"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    CCliOptions options;
    std::string error;
    ASSERT_EQ(Parse(c.args, &options, &error), 0) << error;
    EXPECT_EQ(options.m_nMode, c.nMode);
    // The flag and the text are checked separately: an absent --from must leave the flag false and
    // also the string empty. A given but empty name cannot blur the two, since the parser refuses
    // it.
    EXPECT_EQ(options.m_bFrom, std::string(c.from) != "");
    EXPECT_EQ(options.m_strFrom, c.from);
    EXPECT_EQ(options.m_nFormat, c.nFormat);
    EXPECT_EQ(options.m_bAvailableOnly, c.bAvailableOnly);
    EXPECT_EQ(options.m_strOutputDir, c.outputDir);
  }
}

// Zero is a legal value here, unlike for --threads, and must come out as 0 and not be replaced by
// the default of 120. A parser that took 0 to mean "not given" would pass the first row and fail
// the third.
TEST(CliOptions, GiveUpAfterIsSecondsWithZeroForNever) {
  struct {
    std::vector<const char*> args;
    int nExpected;
  } cases[] = {
      {{"X.COM"}, 120},
      {{"--give-up-after", "30", "X.COM"}, 30},
      {{"--give-up-after", "0", "X.COM"}, 0},
      {{"--threads", "2", "--give-up-after", "5", "--server", "h", "X.COM"}, 5},
      {{"X.COM", "--give-up-after=7"}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    CCliOptions options;
    std::string error;
    ASSERT_EQ(Parse(c.args, &options, &error), 0) << error;
    EXPECT_EQ(options.m_nGiveUpAfter, c.nExpected);
  }
}

// Unlike --server, --dns-server may be repeated for every suffix, and the servers keep the order
// given: [::1] and [::1]:54 become ::1:53 and ::1:54. The port defaults to 53 and the rate to
// 1000. A value with SUFFIX= goes to a list of its own, with the suffix put in upper case and
// given a leading dot, so com=ns.test is held as .COM with ns.test:53.
TEST(CliOptions, DnsPrecheckOptions) {
  struct {
    std::vector<const char*> args;
    bool bNoDns;
    std::vector<std::string> servers;        // HOST:PORT of each --dns-server for every suffix
    std::vector<std::string> suffixServers;  // SUFFIX=HOST:PORT of each for one suffix
    int nRate;
  } cases[] = {
      {{"X.COM"}, false, {}, {}, 1000},
      {{"--no-dns", "X.COM"}, true, {}, {}, 1000},
      {{"--dns-server", "127.0.0.1", "X.COM"}, false, {"127.0.0.1:53"}, {}, 1000},
      {{"--dns-server=127.0.0.1:5353", "--dns-rate", "10000", "X.COM"},
       false,
       {"127.0.0.1:5353"},
       {},
       10000},
      {{"--dns-server", "[::1]", "--dns-server", "[::1]:54", "X.COM"},
       false,
       {"::1:53", "::1:54"},
       {},
       1000},
      {{"--dns-server", "com=ns.test", "--dns-server", ".Cn=h:99", "X.COM"},
       false,
       {},
       {".COM=ns.test:53", ".CN=h:99"},
       1000},
      {{"--dns-server", "org=h", "X.COM"}, false, {}, {".ORG=h:53"}, 1000},  // any top-level domain
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    CCliOptions options;
    std::string error;
    ASSERT_EQ(Parse(c.args, &options, &error), 0) << error;
    EXPECT_EQ(options.m_bNoDns, c.bNoDns);
    std::vector<std::string> servers, suffixServers;
    for (const DnsServer& server : options.m_lstDnsServers) {
      servers.push_back(server.host + ":" + std::to_string(server.port));
    }
    for (const auto& [suffix, server] : options.m_lstDnsSuffixServers) {
      // The suffix is rebuilt element by element as a narrow string so that it can be joined to
      // the host. That suits the ASCII suffixes of these rows; a suffix with other characters
      // would need a real conversion.
      suffixServers.push_back(std::string(suffix.begin(), suffix.end()) + "=" + server.host + ":" +
                              std::to_string(server.port));
    }
    EXPECT_EQ(servers, c.servers);
    EXPECT_EQ(suffixServers, c.suffixServers);
    EXPECT_EQ(options.m_nDnsRate, c.nRate);
  }
}

// --skip and --limit: numbers of names from 0 to the largest 64-bit one, with a run, --list or
// --count; without them the whole order.
TEST(CliOptions, SkipAndLimitAreNumbersOfNames) {
  // The limit expected when --limit is absent is taken from the class and not written as a number,
  // so these rows follow it if it changes. A given 0 is a limit in its own right and must be
  // stored as 0, while leading zeros are merely skipped: 007 gives 7.
  constexpr std::uint64_t kNone = CNameWindow::kNoLimit;
  struct {
    std::vector<const char*> args;
    CliMode nMode;
    std::uint64_t nSkip;
    std::uint64_t nLimit;
  } cases[] = {
      {{"X.COM"}, kCliRun, 0, kNone},
      {{"--skip", "10", "X.COM"}, kCliRun, 10, kNone},
      {{"--limit", "0", "X.COM"}, kCliRun, 0, 0},
      {{"X.COM", "--skip=1000000000000", "--limit=10"}, kCliRun, 1000000000000u, 10},
      {{"--list", "--skip", "3", "X.COM"}, kCliList, 3, kNone},
      {{"--count", "--limit", "18446744073709551615", "X.COM"}, kCliCount, 0, UINT64_MAX},
      {{"--skip", "007", "-f", "l"}, kCliRun, 7, kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    CCliOptions options;
    std::string error;
    ASSERT_EQ(Parse(c.args, &options, &error), 0) << error;
    EXPECT_EQ(options.m_nMode, c.nMode);
    EXPECT_EQ(options.m_window.m_nSkip, c.nSkip);
    EXPECT_EQ(options.m_window.m_nLimit, c.nLimit);
  }
}

// --journal, --no-journal and --resume: the mode, the journal named, and the options as a
// journal records them (each by its long name, with its value).
TEST(CliOptions, JournalAndResume) {
  struct {
    std::vector<const char*> args;
    CliMode nMode;
    bool bJournal;
    const char* journal;
    const char* resume;
    // Short options are recorded under their long names and in the order given, so -t 5 --journal
    // j becomes --threads=5, --journal=j. Patterns are left out. A journal named as an operand is
    // left out too: --resume run.journal records only --resume, while --resume=a.journal keeps its
    // value.
    std::vector<std::string> given;
  } cases[] = {
      {{"X.COM"}, kCliRun, true, "", "", {}},
      {{"-t", "5", "--journal", "j", "X.COM"},
       kCliRun,
       true,
       "j",
       "",
       {"--threads=5", "--journal=j"}},
      {{"--no-journal", "-s", "h:4", "X.COM"},
       kCliRun,
       false,
       "",
       "",
       {"--no-journal", "--server=h:4"}},
      {{"--resume"}, kCliResume, true, "", "", {"--resume"}},
      {{"--resume", "run.journal"}, kCliResume, true, "", "run.journal", {"--resume"}},
      {{"run.journal", "--resume", "-t", "3"},
       kCliResume,
       true,
       "",
       "run.journal",
       {"--resume", "--threads=3"}},
      {{"--resume=a.journal", "--format", "tsv", "--available-only", "--give-up-after", "9"},
       kCliResume,
       true,
       "",
       "a.journal",
       {"--resume=a.journal", "--format=tsv", "--available-only", "--give-up-after=9"}},
      {{"--resume", "--output-dir", "o"}, kCliResume, true, "", "", {"--resume", "--output-dir=o"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    CCliOptions options;
    std::string error;
    ASSERT_EQ(Parse(c.args, &options, &error), 0) << error;
    EXPECT_EQ(options.m_nMode, c.nMode);
    // Journalling is on by default: the flag is true with an empty name when no journal option is
    // given, and of these rows only --no-journal turns it off. An empty m_strJournal therefore
    // means that no name was given, not that there is no journal.
    EXPECT_EQ(options.m_bJournal, c.bJournal);
    EXPECT_EQ(options.m_strJournal, c.journal);
    EXPECT_EQ(options.m_strResume, c.resume);
    EXPECT_EQ(options.m_lstGiven, c.given);
    // With --resume a single operand is the journal's name, before or after the option. It has to
    // be moved out of the pattern list into m_strResume, or it would also count as a pattern to
    // run.
    if (c.nMode == kCliResume) {
      EXPECT_TRUE(options.m_lstPatterns.empty());
    }
  }
}

// A resumed run's arguments: the stopped run's own, each option given again in its place.
TEST(CliOptions, ResumedArgumentsPutTheOptionsGivenAgainInPlace) {
  // Recorded options come in their long NAME=VALUE form, which lets an option be matched by name
  // whatever its value. Given --threads=3, the recorded --threads=20 is dropped and the new one
  // goes after the recorded options that remain, not into the old position. An option with no
  // recorded match, such as --format=jsonl, is simply added, and --resume itself is left out.
  const std::vector<std::string> recorded = {"--threads=20", "--server=h:43", "--skip=5",
                                             "--from=/l.txt", "--suffixes=COM,NET"};
  struct {
    std::vector<std::string> given;
    std::vector<std::string> expected;
  } cases[] = {
      // The suffixes stay the run's: its order is the journal's.
      {{},
       {"--threads=20", "--server=h:43", "--skip=5", "--from=/l.txt", "--suffixes=COM,NET", "--",
        "P"}},
      {{"--resume", "--threads=3"},
       {"--server=h:43", "--skip=5", "--from=/l.txt", "--suffixes=COM,NET", "--threads=3", "--",
        "P"}},
      {{"--server=127.0.0.1:9", "--format=jsonl"},
       {"--threads=20", "--skip=5", "--from=/l.txt", "--suffixes=COM,NET", "--server=127.0.0.1:9",
        "--format=jsonl", "--", "P"}},
  };
  for (const auto& c : cases) {
    // The patterns come last, behind a "--", so that one beginning with a dash is still read as a
    // pattern when the result is parsed.
    EXPECT_EQ(ResumedArguments(recorded, {"P"}, c.given), c.expected);
  }
  // Names are passed without their dashes. These options may change between the stopped run and
  // its continuation.
  for (const char* name : {"threads", "format", "available-only", "give-up-after", "verbose",
                           "server", "rate", "dns-server", "rdap-base"}) {
    EXPECT_TRUE(MayBeGivenAgain(name)) << name;
  }
  // Skip, limit, from and suffixes bear on which names are run and in what order, which a journal
  // relies on, so they stay as recorded. A false answer is not the same as a refusal by the
  // parser: --output-dir is false here, yet the parser accepts it beside --resume.
  for (const char* name : {"skip", "limit", "from", "list", "count", "journal", "no-journal",
                           "ascii", "output-dir", "suffixes"}) {
    EXPECT_FALSE(MayBeGivenAgain(name)) << name;
  }
}

// --ascii is an option like any other: before or after the patterns, only with --list.
TEST(CliOptions, ListAsciiIsAnOptionOfTheListing) {
  struct {
    std::vector<const char*> args;
    int nResult;
    bool bAscii;
    std::vector<std::string> patterns;
  } cases[] = {
      {{"--list", "--ascii", "X.COM"}, 0, true, {"X.COM"}},
      {{"--list", "X.COM"}, 0, false, {"X.COM"}},
      {{"--list", "X.COM", "--ascii", "Y.COM"}, 0, true, {"X.COM", "Y.COM"}},
      {{"--list", "--", "--ascii"}, 0, false, {"--ascii"}},  // after "--" it is a pattern
      {{"--list", "--ascii"}, -1, false, {}},                // no pattern
      {{"--count", "--ascii", "X.COM"}, -1, false, {}},
      {{"--ascii", "X.COM"}, -1, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    CCliOptions options;
    std::string error;
    ASSERT_EQ(Parse(c.args, &options, &error), c.nResult) << error;
    // A refused row ends here, since the fields of a failed parse are not part of what is
    // promised. The bAscii and patterns of those rows are only fillers.
    if (c.nResult != 0) continue;
    EXPECT_EQ(options.m_nMode, kCliList);
    EXPECT_EQ(options.m_bAscii, c.bAscii);
    EXPECT_EQ(options.m_lstPatterns, c.patterns);
  }
}

TEST(CliOptions, ServersAndRatesForEveryNameOrPerSuffix) {
  using Servers = std::vector<std::pair<std::u16string, std::string>>;  // suffix, "HOST:PORT"
  using Rates = std::vector<std::pair<std::u16string, double>>;
  struct {
    std::vector<const char*> args;
    const char* server;  // for every name: "HOST:PORT", or "" when not given
    Servers servers;
    // Zero is free to mean "none" because --rate 0 is itself refused, so no accepted rate can be
    // mistaken for an absent one.
    double dRate;  // for every server; 0: none
    Rates rates;
  } cases[] = {
      {{"--server", ".CN=127.0.0.1:4344", "X.CN"}, "", {{u".CN", "127.0.0.1:4344"}}, 0, {}},
      {{"-s", ".cn=h", "-s", ".Com=[::1]:7", "X.CN"},
       "",
       {{u".CN", "h:43"}, {u".COM", "::1:7"}},
       0,
       {}},
      {{"--server=.NET=h:1", "--server", ".CC=g", "X.CN"},
       "",
       {{u".NET", "h:1"}, {u".CC", "g:43"}},
       0,
       {}},
      {{"--rate", "38", "X.CN"}, "", {}, 38, {}},
      {{"--rate", "0.5", "-s", "h:9", "X.CN"}, "h:9", {}, 0.5, {}},
      {{"--rate", ".cn=10", "--rate=.COM=2.5", "X.CN"}, "", {}, 0, {{u".CN", 10}, {u".COM", 2.5}}},
      // Any top-level domain of the build's list, with or without its dot, any case.
      {{"--server", "ORG=h", "-s", ".io=g:44", "-s", "XN--FIQS8S=f", "X.CN"},
       "",
       {{u".ORG", "h:43"}, {u".IO", "g:44"}, {u".XN--FIQS8S", "f:43"}},
       0,
       {}},
      {{"--rate", "ai=4", "--rate", ".De=0.5", "X.CN"}, "", {}, 0, {{u".AI", 4}, {u".DE", 0.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    CCliOptions options;
    std::string error;
    ASSERT_EQ(Parse(c.args, &options, &error), 0) << error;
    EXPECT_EQ(options.m_bServer, *c.server != '\0');
    if (options.m_bServer) {
      EXPECT_EQ(options.m_server.host + ":" + std::to_string(options.m_server.port), c.server);
    }
    Servers servers;
    for (const auto& [suffix, server] : options.m_lstSuffixServers) {
      servers.emplace_back(suffix, server.host + ":" + std::to_string(server.port));
    }
    EXPECT_EQ(servers, c.servers);
    EXPECT_DOUBLE_EQ(options.m_dRate, c.dRate);
    // Pairs are compared with plain equality, without the tolerance used for the general rate. The
    // rates in the rows, such as 2.5 and 0.5, have exact binary forms, so no rounding comes into
    // it.
    EXPECT_EQ(options.m_lstSuffixRates, c.rates);
  }
}

// Many rows sit just past a bound: 2147483648 threads, port 65536, a rate of 100001, and a skip of
// 18446744073709551616, one more than 64 bits hold. The token after an option is taken as its
// value even when it starts with a dash, so -t -3 is refused as a number and not as an unknown
// option. Long and short names count as one option, which makes --threads 1 -t 2 a repeat, and
// suffixes are compared after their case is evened out, so .CN and .cn clash.
TEST(CliOptions, RefusedForms) {
  struct {
    std::vector<const char*> args;
    // Only a fragment is matched, chosen to tell one cause of refusal from another. Rewording a
    // message in the parser breaks a row unless its fragment survives. Where the fragment follows
    // "not: ", it shows that the user's text is quoted back, as with .CN=h:0, which appears whole
    // and not just the port.
    const char* reason;  // part of the reason given
  } cases[] = {
      {{}, "no pattern"},
      {{"--threads", "5"}, "no pattern"},
      {{"--"}, "no pattern"},
      {{"--list"}, "no pattern"},
      {{"--count"}, "no pattern"},
      {{""}, "empty"},
      {{"--", ""}, "empty"},
      {{"--list", ""}, "empty"},
      {{"A.COM", ""}, "empty"},
      {{"--threads"}, "--threads needs a value"},
      {{"X.COM", "-t"}, "-t needs a value"},
      {{"--threads", "0", "X.COM"}, "positive integer"},
      {{"-t", "-3", "X.COM"}, "positive integer"},
      {{"--threads", "+3", "X.COM"}, "positive integer"},
      {{"--threads", "12abc", "X.COM"}, "positive integer"},
      {{"--threads", " 12", "X.COM"}, "positive integer"},
      {{"--threads", "", "X.COM"}, "positive integer"},
      {{"--threads=2147483648", "X.COM"}, "positive integer"},
      {{"--threads", "1", "-t", "2", "X.COM"}, "twice"},
      {{"--server"}, "needs a value"},
      {{"--server", ":43", "X.COM"}, "HOST[:PORT]"},
      {{"-s", "h:0", "X.COM"}, "HOST[:PORT]"},
      {{"--server", "h:65536", "X.COM"}, "HOST[:PORT]"},
      {{"--server", "h:4x", "X.COM"}, "HOST[:PORT]"},
      {{"--server", "a:1:2", "X.COM"}, "not: a:1:2"},
      {{"--server", "[::1", "X.COM"}, "HOST[:PORT] or [IPV6][:PORT], not: [::1"},
      {{"--server", "h", "-s", "h", "X.COM"}, "twice"},
      {{"--server", ".ORGX=h", "X.COM"},
       "--server names no top-level domain before its =: .ORGX=h"},
      {{"--server", ".CN.=h", "X.COM"}, "no top-level domain"},
      {{"--server", "COM.CN=h", "X.COM"}, "no top-level domain"},  // a TLD's, not a suffix's
      {{"--server", "=h", "X.COM"}, "no top-level domain"},
      {{"--server", ".=h", "X.COM"}, "no top-level domain"},
      {{"--server", ".CN=h", "-s", ".cn=g", "X.COM"}, "--server given twice for .CN"},
      {{"--server", "h", "-s", ".CN=g", "X.COM"}, "both for every name and as SUFFIX="},
      {{"--server", ".CN=g", "-s", "h", "X.COM"}, "both for every name and as SUFFIX="},
      {{"--server", ".CN=", "X.COM"}, "HOST[:PORT]"},
      {{"--server", ".CN=h:0", "X.COM"}, "not: .CN=h:0"},
      {{"--rate", "0", "X.COM"}, "--rate needs [SUFFIX=]N"},
      {{"--rate", "-1", "X.COM"}, "not: -1"},
      {{"--rate", "1e3", "X.COM"}, "not: 1e3"},
      {{"--rate", ".5", "X.COM"}, "not: .5"},
      {{"--rate", "100001", "X.COM"}, "not: 100001"},
      {{"--rate", ".CN=x", "X.COM"}, "not: .CN=x"},
      {{"--rate", ".XX=3", "X.COM"}, "--rate names no top-level domain"},
      {{"--rate", "3", "--rate", "4", "X.COM"}, "--rate given twice"},
      {{"--rate", ".CC=3", "--rate", ".cc=4", "X.COM"}, "--rate given twice for .CC"},
      {{"--rate", "3", "--rate", ".CC=4", "X.COM"}, "both for every name and as SUFFIX="},
      {{"--list", "--rate", "3", "X.COM"}, "--rate has no use with --list"},
      {{"--give-up-after", "-1", "X.COM"}, "number of seconds, not: -1"},
      {{"--give-up-after", "1.5", "X.COM"}, "number of seconds"},
      {{"--give-up-after", "1", "--give-up-after", "2", "X.COM"}, "twice"},
      {{"--list", "--give-up-after", "1", "X.COM"}, "--give-up-after has no use with --list"},
      {{"--bogus", "X.COM"}, "unknown option: --bogus"},
      {{"--bogus=3", "X.COM"}, "unknown option: --bogus"},
      {{"-x", "X.COM"}, "unknown option: -x"},
      {{"--help=3"}, "--help"},
      {{"--format", "xml", "X.COM"}, "text, tsv or jsonl"},
      {{"--format", "tsv", "--format", "tsv", "X.COM"}, "twice"},
      {{"--output-dir", "", "X.COM"}, "needs a folder"},
      {{"-f", "", "--list"}, "needs a FILE"},
      {{"-f", "a", "-f", "b"}, "twice"},
      {{"-f", "names.txt", "X.COM"}, "not both"},
      {{"--list", "--count", "A.COM"}, "together"},
      {{"--threads", "3", "--list", "A.COM"}, "--threads has no use with --list"},
      {{"--count", "--format", "tsv", "A.COM"}, "--format has no use with --count"},
      {{"--list", "--available-only", "A.COM"}, "--available-only has no use"},
      {{"--list", "--output-dir", "o", "A.COM"}, "--output-dir has no use"},
      {{"--skip", "-1", "A.COM"}, "--skip needs a number of names from 0 to"},
      {{"--limit", "-5", "--list", "A.COM"}, "--limit needs a number of names"},
      {{"--skip", "1.5", "A.COM"}, "not: 1.5"},
      {{"--skip", "+1", "A.COM"}, "not: +1"},
      {{"--limit", "", "A.COM"}, "--limit needs a number of names"},
      {{"--limit", "1e3", "A.COM"}, "not: 1e3"},
      {{"--skip", "18446744073709551616", "A.COM"}, "18446744073709551615, not: 1844674407370955"},
      {{"--skip", "1", "--skip", "2", "A.COM"}, "twice"},
      {{"--skip"}, "--skip needs a value"},
      {{"--journal", "j", "--no-journal", "A.COM"}, "cannot be given together"},
      {{"--list", "--journal", "j", "A.COM"}, "--journal has no use with --list"},
      {{"--count", "--no-journal", "A.COM"}, "--no-journal has no use with --count"},
      {{"--journal", "", "A.COM"}, "--journal needs a FILE"},
      {{"--resume=", "-t", "2"}, "needs a FILE"},
      {{"--resume", "A[1].COM"}, "not patterns"},
      {{"--resume=j", "x.journal"}, "not patterns"},
      {{"--resume", "-f", "l"}, "--from cannot be given with --resume"},
      {{"--resume", "--list"}, "--list cannot be given with --resume"},
      {{"--resume", "--limit", "4"}, "--limit cannot be given again with --resume"},
      {{"--resume", "--journal", "j"}, "--journal cannot be given again with --resume"},
      {{"--no-dns", "--dns-server", "h", "X.COM"}, "--no-dns cannot be given with --dns-server"},
      {{"--no-dns", "--no-dns", "X.COM"}, "twice"},
      {{"--dns-server", "h:0", "X.COM"}, "--dns-server needs [SUFFIX=]HOST[:PORT]"},
      {{"--dns-server", "orgx=h", "X.COM"}, "--dns-server: orgx is no top-level domain"},
      {{"--suffixes", "COMX", "X"},
       "--suffixes needs public suffixes such as COM,NET,CO.UK, not: COMX"},
      {{"--suffixes", "COM,,NET", "X"}, "not: "},
      {{"--suffixes", "", "X"}, "not: "},
      {{"--suffixes", "QARN.COM", "X"}, "not: QARN.COM"},  // no public suffix itself
      {{"--suffixes", "[1]", "X"}, "not: [1]"},
      {{"--suffixes", "com,.COM", "X"}, "--suffixes names COM twice"},
      {{"--suffixes", "COM", "--suffixes", "NET", "X"}, "twice"},
      {{"--resume", "--suffixes", "COM"}, "--suffixes cannot be given again with --resume"},
      {{"--dns-server", "com=", "X.COM"}, "--dns-server needs"},
      {{"--dns-rate", "0", "X.COM"}, "--dns-rate needs a positive number of queries a second"},
      {{"--dns-rate", "5", "--dns-rate", "6", "X.COM"}, "twice"},
      {{"--list", "--no-dns", "A.COM"}, "--no-dns has no use with --list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    CCliOptions options;
    std::string error;
    // EXPECT is used here so that one row wrongly accepted does not hide the rest; the next check
    // reads only the error string, which is valid whatever the result.
    EXPECT_EQ(Parse(c.args, &options, &error), -1);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// Several outcomes can hold at once, and the order of precedence is a stop signal, closed output,
// no server answering, results not saved, then refused lines. It does not follow the size of the
// numbers: 3 wins over 1, and 1 wins over 2. The large values follow the shell's convention of 128
// plus a signal number: 130 for interrupt (2), 141 for a broken pipe (13) and 143 for terminate
// (15).
TEST(CliExitStatus, TheFirstThatHoldsDecides) {
  struct {
    lirabo::StopSignal nStop;
    bool bClosed;
    bool bNoAnswer;
    bool bNotSaved;
    bool bRefused;
    int nStatus;
  } cases[] = {
      {lirabo::kNoStopSignal, false, false, false, false, 0},
      {lirabo::kNoStopSignal, false, false, false, true, 2},
      {lirabo::kNoStopSignal, false, false, true, true, 1},
      {lirabo::kNoStopSignal, false, true, true, true, 3},
      {lirabo::kNoStopSignal, true, true, true, true, 141},
      {lirabo::kStopInterrupt, true, true, true, true, 130},
      {lirabo::kStopTerminate, true, true, true, true, 143},
      {lirabo::kStopInterrupt, false, false, false, false, 130},
      {lirabo::kNoStopSignal, true, false, false, false, 141},
      {lirabo::kNoStopSignal, false, true, false, false, 3},
      {lirabo::kNoStopSignal, false, false, true, false, 1},
  };
  for (const auto& c : cases) {
    CRunOutcome outcome;
    outcome.m_nStop = c.nStop;
    outcome.m_bOutputClosed = c.bClosed;
    outcome.m_bNoServerAnswered = c.bNoAnswer;
    outcome.m_bNotSaved = c.bNotSaved;
    outcome.m_bRefusedLines = c.bRefused;
    // There is no trace in this loop, so the five inputs are printed to identify the row. They run
    // together without spaces, the stop signal first and then each flag as 0 or 1.
    EXPECT_EQ(ExitStatusOf(outcome), c.nStatus)
        << c.nStop << c.bClosed << c.bNoAnswer << c.bNotSaved << c.bRefused;
  }
}

}  // namespace

// --suffixes: public suffixes with or without their dots, any case, in the order given; a
// listing and a count take it as a run does.
TEST(CliOptions, SuffixesAreThePublicSuffixesOfEveryPattern) {
  // With --suffixes a pattern needs no ending of its own, as in QARN[1]. Suffixes of several
  // labels such as co.uk are accepted here, while the SUFFIX= of --server takes a top-level domain
  // only and refuses COM.CN. The stored form is again upper case with a leading dot, so co.uk
  // becomes .CO.UK.
  struct {
    std::vector<const char*> args;
    std::vector<std::u16string> suffixes;
  } cases[] = {
      {{"QARN[1]"}, {}},
      {{"--suffixes", "COM,NET,IO,AI", "QARN[1]"}, {u".COM", u".NET", u".IO", u".AI"}},
      {{"--suffixes=.com,.Net", "QARN[1]"}, {u".COM", u".NET"}},
      {{"--suffixes", "co.uk,COM.CN,xn--fiqs8s", "--list", "Q"},
       {u".CO.UK", u".COM.CN", u".XN--FIQS8S"}},
      {{"--count", "--suffixes", "ORG", "Q"}, {u".ORG"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    CCliOptions options;
    std::string error;
    ASSERT_EQ(Parse(c.args, &options, &error), 0) << error;
    // Comparing whole vectors checks the order as well as the contents: COM,NET,IO,AI must not
    // come back sorted. Without the option the list is empty and holds no default suffix.
    EXPECT_EQ(options.m_lstSuffixes, c.suffixes);
  }
}
