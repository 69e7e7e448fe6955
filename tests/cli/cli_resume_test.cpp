// lirabo-cli runs that stop and go on: the journal a run keeps, whole runs stopped by SIGINT,
// killed by SIGKILL or cut short by a results file that cannot grow, then --resume, against the
// loopback WHOIS server; the union of the results files against what a whole run saves, the
// server's log for names asked twice; and the faults a resumed run refuses or tells.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tests/support/pattern_model.h"
#include "tests/support/test_files.h"
#include "tests/support/whois_server.h"

#ifndef _WIN32  // signals and file-size limits: POSIX only

namespace {

namespace fs = std::filesystem;
using lirabo::test::CChildProcess;
using lirabo::test::CChildResult;
using lirabo::test::CLoopbackWhoisServer;
using lirabo::test::CTempFolder;
using lirabo::test::ModelNames;
using lirabo::test::ReadResultLines;
using lirabo::test::SplitLines;

const std::string kCli = LIRABO_CLI_PATH;
const std::string kAvailable = "          未注册域名";  // the children write UTF-8

// The names whose last digit is 7 are available, the others registered.
bool IsAvailable(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 5, 5, "7.COM") == 0;
}

class CliResume : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_folder.Path().empty());
    ASSERT_TRUE(m_server.IsRunning());
  }

  std::string Server() const {
    return std::string(CLoopbackWhoisServer::Host()) + ":" + std::to_string(m_server.Port());
  }
  CChildResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), kCli);
    return lirabo::test::RunChild(args, m_folder.Path());
  }
  std::vector<std::string> Journals() const {
    std::vector<std::string> journals;
    for (const std::string& name : m_folder.Entries()) {
      if (name.size() > 8 && name.compare(name.size() - 8, 8, ".journal") == 0) {
        journals.push_back(name);
      }
    }
    return journals;
  }
  std::vector<std::string> ResultFiles() const { return ResultFilesIn(m_folder.Path()); }
  static std::vector<std::string> ResultFilesIn(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("Lirabo ", 0) == 0) files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    return files;
  }
  // Every line of every results file in the folder.
  std::vector<std::string> SavedLines() const {
    std::vector<std::string> lines;
    for (const std::string& name : ResultFiles()) {
      for (const std::string& line : ReadResultLines(m_folder.Path() + "/" + name)) {
        lines.push_back(line);
      }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  // The names asked of the server since the last ResetCounts, in order.
  std::vector<std::string> Asked() const {
    std::vector<std::string> names;
    for (const std::string& request : m_server.Requests()) {
      names.push_back(request.substr(0, request.find('\r')));
    }
    return names;
  }
  // What a whole run of `pattern` saves, sorted.
  static std::vector<std::string> WholeRunSaves(const std::string& pattern) {
    std::vector<std::string> lines;
    for (const std::string& name : ModelNames(pattern)) {
      if (IsAvailable(name)) lines.push_back(name + kAvailable);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  // Names of `asked` that `before` holds too. A connection that a killed child closed before
  // its request went out was no name asked (the server logs it as an empty request).
  static std::size_t AskedAgain(const std::vector<std::string>& asked,
                                const std::multiset<std::string>& before) {
    std::size_t nAgain = 0;
    for (const std::string& name : asked) {
      nAgain += !name.empty() && before.count(name) != 0 ? 1 : 0;
    }
    return nAgain;
  }
  static bool NoLineTwice(const std::vector<std::string>& sorted) {
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
  }
  // One round of a run stopped by SIGKILL: round 0 starts `first`, a later round --resume;
  // the child is killed once `nLines` lines are on its output, and returns once the server
  // has read every request it sent, with the child's output in *pOut.
  void KillOnceLinesAreOut(const std::vector<std::string>& first, int nRound, std::size_t nLines,
                           std::string* pOut) {
    CChildProcess child;
    const std::vector<std::string> args =
        nRound == 0 ? first : std::vector<std::string>{kCli, "--resume"};
    ASSERT_EQ(child.Start(args, m_folder.Path()), 0);
    ASSERT_TRUE(child.WaitForOut(
        [&](const std::string& out) { return SplitLines(out, "\n").size() >= nLines; }, 60000))
        << child.Err();
    ASSERT_EQ(child.Signal(SIGKILL), 0);
    EXPECT_EQ(child.Wait(), CChildProcess::kSignalled + SIGKILL);
    // A request the server reads after the kill is this round's, not the next one's.
    ASSERT_TRUE(m_server.WaitForIdle());
    *pOut = child.Out();
  }

  CTempFolder m_folder;
  CLoopbackWhoisServer m_server;
};

// A run stopped by SIGINT goes on with --resume: the tsv of the resumed run holds only its own
// verdicts, the two runs' verdicts together are every name once or, for the queries the stop
// gave up, twice at most; the results files hold what a whole run saves, each line once, and
// the complete run removes its journal.
TEST_F(CliResume, AStoppedRunGoesOnWhereItStopped) {
  const std::string pattern = "W[1][1][1].COM";  // 1110 names
  m_server.ServeAvailability(IsAvailable, 2);
  CChildProcess first;
  ASSERT_EQ(first.Start({kCli, "-t", "8", "-s", Server(), pattern}, m_folder.Path()), 0);
  ASSERT_TRUE(first.WaitForOut([](const std::string& out) {
    return SplitLines(out, "\n").size() >= 300;
  })) << first.Out();
  ASSERT_EQ(first.Signal(SIGINT), 0);
  ASSERT_EQ(first.Wait(), 130);
  // Every connection of the stopped run finished, so no request of it is logged as the next's.
  ASSERT_TRUE(m_server.WaitForIdle());
  ASSERT_EQ(Journals().size(), 1u);
  const std::string journal = fs::absolute(m_folder.Path() + "/" + Journals()[0]).string();
  const std::vector<std::string> errLines = SplitLines(first.Err(), "\n");
  ASSERT_FALSE(errLines.empty());
  EXPECT_EQ(errLines.back(), "lirabo-cli: stopped; go on with: lirabo-cli --resume '" +
                                 fs::path(journal).lexically_normal().string() + "'");
  const std::vector<std::string> firstAsked = Asked();
  std::multiset<std::string> shown;
  for (const std::string& line : SplitLines(first.Out(), "\n")) {
    shown.insert(line.substr(0, line.find(' ')));
  }

  m_server.ResetCounts();
  CChildResult second = Cli({"--resume", "--format", "tsv", "-t", "3"});
  EXPECT_EQ(second.nStatus, 0) << second.err;
  EXPECT_EQ(second.err.rfind("lirabo-cli: going on with '", 0), 0u) << second.err;
  std::size_t nShownTwice = 0;
  for (const std::string& line : SplitLines(second.out, "\n")) {
    const std::string name = line.substr(0, line.find('\t'));
    ASSERT_NE(name, line) << "not a tsv line: " << line;
    nShownTwice += shown.count(name);
    shown.insert(name);
  }
  EXPECT_EQ(nShownTwice, 0u);  // a verdict shown by the stopped run is not shown again
  const std::vector<std::string> names = ModelNames(pattern);
  EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()),
            std::set<std::string>(names.begin(), names.end()));
  EXPECT_EQ(shown.size(), names.size());
  // Only the queries in flight at the stop (the limit + 1 of them) are asked again.
  EXPECT_LE(AskedAgain(Asked(), std::multiset<std::string>(firstAsked.begin(), firstAsked.end())),
            9u);
  EXPECT_EQ(SavedLines(), WholeRunSaves(pattern));
  EXPECT_TRUE(Journals().empty());
  // Numbered on as a new start numbers them: the resumed run's finds in a file of its own.
  EXPECT_EQ(ResultFiles().size(), 2u);
}

// A list whose first 110 names (.CN) wait for a server that throttles every request while the
// 1110 .COM names after them all get their verdicts: stopped then, the journal holds every
// position from 110 on as done and none below, and the resumed run asks the .CN names alone,
// each once, the .COM names not again; the results files hold what a whole run saves.
TEST_F(CliResume, NamesDoneOutOfOrderAcrossTheWindowAreNotAskedAgain) {
  const std::string cnPattern = "Q[1][1].CN";       // 110 names
  const std::string comPattern = "W[1][1][1].COM";  // 1110 names
  CLoopbackWhoisServer cn;
  ASSERT_TRUE(cn.IsRunning());
  std::atomic<bool> bShut{true};
  cn.SetScriptFor([&](const std::string& name, int) {
    if (bShut.load()) return lirabo::test::CReplyScript::Text("Queried interval is too short.\n");
    return lirabo::test::CReplyScript::Text(CLoopbackWhoisServer::RegisteredReply(name));
  });
  m_server.ServeAvailability(IsAvailable, 0);
  const std::string cnServer =
      ".CN=" + std::string(CLoopbackWhoisServer::Host()) + ":" + std::to_string(cn.Port());
  CChildProcess first;
  ASSERT_EQ(first.Start(
                {kCli, "-t", "8", "-s", cnServer, "-s", ".COM=" + Server(), cnPattern, comPattern},
                m_folder.Path()),
            0);
  ASSERT_TRUE(first.WaitForOut([](const std::string& out) {
    return SplitLines(out, "\n").size() >= 1110;
  })) << first.Out();
  ASSERT_EQ(first.Signal(SIGINT), 0);
  ASSERT_EQ(first.Wait(), 130);
  ASSERT_TRUE(m_server.WaitForIdle());
  ASSERT_TRUE(cn.WaitForIdle());
  std::set<std::string> shown;
  for (const std::string& line : SplitLines(first.Out(), "\n")) {
    shown.insert(line.substr(0, line.find(' ')));
  }
  const std::vector<std::string> comNames = ModelNames(comPattern);
  EXPECT_EQ(shown, std::set<std::string>(comNames.begin(), comNames.end()));

  bShut.store(false);
  m_server.ResetCounts();
  cn.ResetCounts();
  CChildResult second = Cli({"--resume", "--format", "tsv", "-t", "8"});
  EXPECT_EQ(second.nStatus, 0) << second.err;
  std::multiset<std::string> resumed;
  for (const std::string& line : SplitLines(second.out, "\n")) {
    resumed.insert(line.substr(0, line.find('\t')));
  }
  const std::vector<std::string> cnNames = ModelNames(cnPattern);
  EXPECT_EQ(resumed, std::multiset<std::string>(cnNames.begin(), cnNames.end()));
  EXPECT_EQ(m_server.RequestCount(), 0) << "a .COM name asked again";
  std::vector<std::string> expected = WholeRunSaves(comPattern);
  EXPECT_EQ(SavedLines(), expected);
  EXPECT_TRUE(Journals().empty());
}

// Killed with SIGKILL at a random point in each of five rounds (a random number of verdicts on
// its output), then resumed: in every round the names asked again are at most the limit + 1,
// and at the end the results files hold what a whole run saves, no line twice.
TEST_F(CliResume, KilledFiveTimesAtRandomPointsSavesWhatAWholeRunSaves) {
  const std::string pattern = "Q[1][1][1][1].COM";  // 11110 names
  m_server.ServeAvailability(IsAvailable, 5);
  const unsigned nSeed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(nSeed));
  std::mt19937 random(nSeed);
  std::multiset<std::string> asked;
  for (int nRound = 0; nRound < 5; ++nRound) {
    SCOPED_TRACE("round " + std::to_string(nRound));
    m_server.ResetCounts();
    std::string out;
    ASSERT_NO_FATAL_FAILURE(KillOnceLinesAreOut({kCli, "-t", "20", "-s", Server(), pattern}, nRound,
                                                50 + random() % 1500, &out));
    const std::vector<std::string> round = Asked();
    EXPECT_LE(AskedAgain(round, asked), 21u);
    asked.insert(round.begin(), round.end());
    EXPECT_EQ(Journals().size(), 1u);
  }
  m_server.ResetCounts();
  CChildResult last = Cli({"--resume"});
  EXPECT_EQ(last.nStatus, 0) << last.err;
  EXPECT_LE(AskedAgain(Asked(), asked), 21u);
  const std::vector<std::string> saved = SavedLines();
  EXPECT_TRUE(NoLineTwice(saved));
  EXPECT_EQ(saved, WholeRunSaves(pattern));
  EXPECT_TRUE(Journals().empty());
}

// The same five SIGKILLs with the verdicts as jsonl on standard output, as a consumer of the
// stream reads them: the union of the six runs' output holds every name of the pattern, and
// a name stands twice only for the queries in flight at a stop (the limit + 1 at most).
TEST_F(CliResume, KilledFiveTimesTheStreamsTogetherHoldEveryName) {
  const std::string pattern = "S[1][1][1].COM";  // 1110 names
  m_server.ServeAvailability(IsAvailable, 2);
  const unsigned nSeed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(nSeed));
  std::mt19937 random(nSeed);
  std::multiset<std::string> shown;
  const auto take = [&shown](const std::string& out) {
    for (const std::string& line : SplitLines(out, "\n")) {
      // {"name":"S0.COM",...}: the name is the first value.
      const std::size_t nBegin = line.find("\"name\":\"");
      if (nBegin == std::string::npos) continue;
      const std::size_t nValue = nBegin + 8;
      shown.insert(line.substr(nValue, line.find('"', nValue) - nValue));
    }
  };
  for (int nRound = 0; nRound < 5; ++nRound) {
    SCOPED_TRACE("round " + std::to_string(nRound));
    std::string out;
    ASSERT_NO_FATAL_FAILURE(
        KillOnceLinesAreOut({kCli, "-t", "20", "-s", Server(), "--format", "jsonl", pattern},
                            nRound, 20 + random() % 200, &out));
    take(out);
  }
  CChildResult last = Cli({"--resume"});
  EXPECT_EQ(last.nStatus, 0) << last.err;
  take(last.out);
  const std::vector<std::string> names = ModelNames(pattern);
  std::size_t nTwice = 0;
  for (const std::string& name : names) {
    EXPECT_GE(shown.count(name), 1u) << name << " is on no run's output";
    nTwice += shown.count(name) > 1 ? shown.count(name) - 1 : 0;
  }
  EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), names.size());
  EXPECT_LE(nTwice, 5u * 21u);
  EXPECT_TRUE(Journals().empty());
}

// Results files that cannot grow past a size (ulimit -f) at given points: the run ends with
// status 1 and names not saved, keeps its journal, and the resumed run (with room again) saves
// exactly those names without asking them again: the journal holds their verdicts. With the
// smallest limit the journal cannot grow to the end either: the resumed run asks again only
// what it does not record, and still saves each find once.
TEST_F(CliResume, NamesNotSavedForWantOfRoomAreSavedByTheResumedRun) {
  const std::string pattern = "W[1][1].COM";  // 110 names, all available here
  m_server.ServeAvailability([](const std::string&) { return true; }, 0);
  std::vector<std::string> whole;
  for (const std::string& name : ModelNames(pattern)) whole.push_back(name + kAvailable);
  std::sort(whole.begin(), whole.end());
  for (rlim_t nLimit : {rlim_t(360), rlim_t(1800)}) {  // some 10 and 50 lines
    SCOPED_TRACE(nLimit);
    fs::remove_all(m_folder.Path());
    fs::create_directory(m_folder.Path());
    m_server.ResetCounts();
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = nLimit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);  // only for the child started here
    CChildProcess first;
    const int nStart = first.Start({kCli, "-t", "4", "-s", Server(), pattern}, m_folder.Path());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    ASSERT_EQ(nStart, 0);
    EXPECT_EQ(first.Wait(), 1);
    ASSERT_EQ(Journals().size(), 1u) << first.Err();
    // Lines of 33 bytes (W0.COM to W9.COM) and 34 (W00.COM on), whole lines only.
    const std::size_t nFirstSaved = SavedLines().size();
    EXPECT_GE(nFirstSaved, std::size_t(nLimit / 34));
    EXPECT_LE(nFirstSaved, std::size_t(nLimit / 33));
    m_server.ResetCounts();
    CChildResult second = Cli({"--resume"});
    EXPECT_EQ(second.nStatus, 0) << second.err;
    EXPECT_EQ(SavedLines(), whole);
    // Names the journal holds as found are saved without a query; only the names it could not
    // record are asked again (none where it had room for all).
    EXPECT_LE(Asked().size(), whole.size() - nFirstSaved);
    if (nLimit == 1800) {
      EXPECT_EQ(Asked().size(), 0u);
    }
    EXPECT_TRUE(Journals().empty());
  }
}

// A results folder that refuses the found names (read-only): the run asks no new name after
// the first failed save, so the server sees no more than the limit + 1 names (every name is
// available here, so the first verdict is the first failed save); it ends with the line of the
// failed save, the go-on line and status 1. Its journal, kept in a folder that takes it,
// holds the names it found; --resume, the folder writable again, saves those without asking
// them again and asks the others, each find saved once. As root, whom file modes do not stop,
// the folder is made read-only by a read-only bind mount in the child's own mount namespace.
TEST_F(CliResume, AResultsFolderThatRefusesStopsTheRunAndTheResumeSavesItsFinds) {
  const std::string pattern = "R[1][1].COM";  // 110 names, all available here
  m_server.ServeAvailability([](const std::string&) { return true; }, 0);
  std::vector<std::string> whole;
  for (const std::string& name : ModelNames(pattern)) whole.push_back(name + kAvailable);
  std::sort(whole.begin(), whole.end());
  const std::string results = m_folder.Path() + "/results";
  const std::string journal = m_folder.Path() + "/run.journal";
  fs::create_directory(results);
  std::vector<std::string> args = {kCli,           "-t",    "4",         "-s",    Server(),
                                   "--output-dir", results, "--journal", journal, pattern};
  if (geteuid() == 0) {
    args.insert(args.begin(),
                {"/usr/bin/unshare", "-m", "--", "/bin/sh", "-c",
                 "mount --bind -o ro \"$1\" \"$1\" && shift && exec \"$@\"", "sh", results});
  } else {
    fs::permissions(results, fs::perms::owner_read | fs::perms::owner_exec);
  }
  CChildResult first = lirabo::test::RunChild(args, m_folder.Path());
  fs::permissions(results, fs::perms::owner_all);
  EXPECT_EQ(first.nStatus, 1) << first.err;
  EXPECT_LE(m_server.Requests().size(), 5u);
  EXPECT_TRUE(ResultFilesIn(results).empty());
  const std::vector<std::string> lines = SplitLines(first.err, "\n");
  ASSERT_FALSE(lines.empty());
  // The line of the failed save, in the child's language, with the system's reason.
  EXPECT_TRUE(first.err.find("结果文件写入失败：") != std::string::npos ||
              first.err.find("the results file could not be written: ") != std::string::npos)
      << first.err;
  EXPECT_EQ(lines.back(),
            "lirabo-cli: the results could not be saved; go on with: lirabo-cli "
            "--resume '" +
                journal + "'");
  const std::vector<std::string> askedFirst = Asked();
  m_server.ResetCounts();
  CChildResult second = Cli({"--resume", journal});
  EXPECT_EQ(second.nStatus, 0) << second.err;
  std::vector<std::string> saved;
  for (const std::string& name : ResultFilesIn(results)) {
    for (const std::string& line : ReadResultLines(results + "/" + name)) saved.push_back(line);
  }
  std::sort(saved.begin(), saved.end());
  EXPECT_EQ(saved, whole);
  const std::multiset<std::string> before(askedFirst.begin(), askedFirst.end());
  EXPECT_EQ(AskedAgain(Asked(), before), 0u);
  EXPECT_FALSE(fs::exists(journal));
}

// The refusals of --resume, each with its one-line reason and nothing written.
TEST_F(CliResume, RefusalsSayWhyAndWriteNothing) {
  m_server.ServeAvailability(IsAvailable, 0);
  EXPECT_EQ(Cli({"--resume"}).err, "lirabo-cli: nothing to resume\n");
  EXPECT_EQ(Cli({"--resume"}).nStatus, 0);
  lirabo::test::WriteFileBytes(m_folder.Path() + "/names.txt", "A[1].COM\n");
  const std::string stdinRun =
      "lirabo-cli journal 1\npid 1\nfolder " + m_folder.Path() + "\nlist - 0 0\nwindow 0 5\n";
  lirabo::test::WriteFileBytes(m_folder.Path() + "/stdin.journal", stdinRun);
  lirabo::test::WriteFileBytes(m_folder.Path() + "/other.journal", "lirabo-cli journal 9\n");
  // Damaged journals of a pattern run: ranges of done names far past its 10 names (read
  // whole, they once took gigabytes), a saving past them, and more gaps between done names
  // than its run can have names waiting.
  const std::string patternRun = "lirabo-cli journal 1\npid 1\nfolder " + m_folder.Path() +
                                 "\npattern A%5B1%5D.COM\nwindow 0 18446744073709551615\nlow 0\n";
  std::string ranges = patternRun;
  for (int i = 1; i <= 6; ++i) {
    ranges += "done " + std::to_string(i * 20000000) + " " +
              std::to_string(i * 20000000 + 16777214) + "\n";
  }
  lirabo::test::WriteFileBytes(m_folder.Path() + "/ranges.journal", ranges);
  lirabo::test::WriteFileBytes(m_folder.Path() + "/saving.journal",
                               patternRun + "done 3\nsaving 10 A10.COM\n");
  std::string gaps = "lirabo-cli journal 1\npid 1\nfolder " + m_folder.Path() +
                     "\npattern A%5B3%5D%5B3%5D%5B3%5D%5B3%5D.COM\nwindow 0 18446744073709551615\n";
  for (int i = 1; i <= 9000; ++i) gaps += "done " + std::to_string(2 * i) + "\n";
  lirabo::test::WriteFileBytes(m_folder.Path() + "/gaps.journal", gaps);
  const std::vector<std::string> before = m_folder.Entries();
  struct {
    std::vector<std::string> args;
    int nStatus;
    std::string reason;  // the start of standard error
  } cases[] = {
      {{"--resume", "A[1].COM"}, 64, "lirabo-cli: --resume takes one journal FILE, not patterns"},
      {{"--resume", "x.journal", "y.journal"}, 64, "lirabo-cli: --resume takes one journal"},
      {{"--resume", "-f", "names.txt"}, 64, "lirabo-cli: --from cannot be given with --resume"},
      {{"--resume", "--list"}, 64, "lirabo-cli: --list cannot be given with --resume"},
      {{"--count", "--resume"}, 64, "lirabo-cli: --count cannot be given with --resume"},
      {{"--resume", "--skip", "3"}, 64, "lirabo-cli: --skip cannot be given again with --resume"},
      {{"--resume", "--no-journal"}, 64, "lirabo-cli: --no-journal cannot be given again"},
      {{"--resume", "stdin.journal"},
       2,
       "lirabo-cli: stdin.journal: the run read standard input, which cannot be read again\n"},
      {{"--resume", "other.journal"},
       2,
       "lirabo-cli: other.journal: no journal of this version of lirabo-cli\n"},
      {{"--resume=nowhere.journal"}, 2, "lirabo-cli: nowhere.journal: no such journal\n"},
      {{"--resume", "ranges.journal"},
       2,
       "lirabo-cli: ranges.journal: a damaged journal: the record \"done 120000000 136777214\" "
       "lies past the run's 10 names\n"},
      {{"--resume", "saving.journal"},
       2,
       "lirabo-cli: saving.journal: a damaged journal: the record \"saving 10 A10.COM\" lies past "
       "the run's 10 names\n"},
      {{"--resume", "gaps.journal"},
       2,
       "lirabo-cli: gaps.journal: a damaged journal: 9000 ranges of done names, more than the 8021 "
       "names its run can have waiting\n"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += arg + " ";
    SCOPED_TRACE(joined);
    CChildResult result = Cli(c.args);
    EXPECT_EQ(result.nStatus, c.nStatus);
    EXPECT_EQ(result.err.rfind(c.reason, 0), 0u) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(m_folder.Entries(), before);
  }
  EXPECT_EQ(m_server.Connections(), 0);
}

// A list that has changed since its run began refuses the resumed run, which writes nothing;
// the journal stays as it was for the list put back.
TEST_F(CliResume, AChangedListRefusesTheResumedRun) {
  m_server.ServeAvailability([](const std::string& name) { return name != "B5.COM"; }, 0);
  m_server.SetScriptFor([](const std::string& request, int) {
    // B5.COM is never answered: the run waits for it until it is stopped.
    return request.rfind("B5.COM", 0) == 0
               ? lirabo::test::CReplyScript::NeverReply()
               : lirabo::test::CReplyScript::Text(CLoopbackWhoisServer::NoMatchReply(request));
  });
  lirabo::test::WriteFileBytes(m_folder.Path() + "/names.txt", "A[1].COM\nB[1].COM\n");
  CChildProcess first;
  ASSERT_EQ(first.Start({kCli, "-t", "2", "-s", Server(), "-f", "names.txt"}, m_folder.Path()), 0);
  ASSERT_TRUE(first.WaitForOut([](const std::string& out) {
    return SplitLines(out, "\n").size() >= 19;
  })) << first.Out();
  ASSERT_EQ(first.Signal(SIGTERM), 0);
  ASSERT_EQ(first.Wait(), 143);
  ASSERT_EQ(Journals().size(), 1u);
  const std::string journal = m_folder.Path() + "/" + Journals()[0];
  const std::string kept = lirabo::test::ReadFileBytes(journal);
  lirabo::test::WriteFileBytes(m_folder.Path() + "/names.txt", "A[1].COM\nB[1].COM\nC.COM\n");
  const std::vector<std::string> before = m_folder.Entries();
  CChildResult refused = Cli({"--resume", Journals()[0]});
  EXPECT_EQ(refused.nStatus, 2);
  EXPECT_EQ(refused.err,
            "lirabo-cli: " + Journals()[0] + ": the list " +
                fs::absolute(m_folder.Path() + "/names.txt").lexically_normal().string() +
                " has changed since the run began\n");
  EXPECT_EQ(m_folder.Entries(), before);
  EXPECT_EQ(lirabo::test::ReadFileBytes(journal), kept);
}

// Two runs given the same journal: while the first holds it, a second one (resumed, or a new
// run naming it) is refused with the holder's process id; once it has stopped, it goes on.
TEST_F(CliResume, AJournalInUseRefusesASecondRun) {
  m_server.SetScriptFor([](const std::string& request, int) {
    return request.rfind("Z9", 0) == 0
               ? lirabo::test::CReplyScript::NeverReply()
               : lirabo::test::CReplyScript::Text(CLoopbackWhoisServer::RegisteredReply(request));
  });
  CChildProcess first;
  ASSERT_EQ(
      first.Start({kCli, "-s", Server(), "--journal", "run.journal", "Z[1].COM"}, m_folder.Path()),
      0);
  ASSERT_TRUE(first.WaitForOut([](const std::string& out) {
    return SplitLines(out, "\n").size() >= 9;
  })) << first.Out();
  const std::string inUse =
      "lirabo-cli: run.journal: in use by process " + std::to_string(first.Pid()) + "\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--resume", "run.journal"},
        std::vector<std::string>{"-s", Server(), "--journal", "run.journal", "Z[1].COM"}}) {
    CChildResult second = Cli(args);
    EXPECT_EQ(second.nStatus, 2);
    EXPECT_EQ(second.err, inUse);
  }
  CChildResult newest = Cli({"--resume"});  // the only journal is held: nothing to take
  EXPECT_EQ(newest.nStatus, 2);
  EXPECT_EQ(newest.err,
            "lirabo-cli: ./run.journal: in use by process " + std::to_string(first.Pid()) + "\n");
  ASSERT_EQ(first.Signal(SIGINT), 0);
  ASSERT_EQ(first.Wait(), 130);
  m_server.SetScriptFor([](const std::string& request, int) {
    return lirabo::test::CReplyScript::Text(CLoopbackWhoisServer::NoMatchReply(request));
  });
  m_server.ResetCounts();
  CChildResult resumed = Cli({"--resume", "run.journal"});
  EXPECT_EQ(resumed.nStatus, 0) << resumed.err;
  EXPECT_EQ(Asked(), std::vector<std::string>{"Z9.COM"});
  EXPECT_EQ(SavedLines(), std::vector<std::string>{"Z9.COM" + kAvailable});
}

// A results file of the stopped run moved away: the resumed run says so and does not save its
// names again; the names it had not saved yet go into a file of its own.
TEST_F(CliResume, AResultsFileMovedAwayIsToldAndItsNamesNotSavedAgain) {
  m_server.SetScriptFor([](const std::string& request, int) {
    if (request.rfind("M9", 0) == 0) return lirabo::test::CReplyScript::NeverReply();
    return lirabo::test::CReplyScript::Text(CLoopbackWhoisServer::NoMatchReply(request));
  });
  CChildProcess first;
  ASSERT_EQ(first.Start({kCli, "-t", "1", "-s", Server(), "M[1].COM"}, m_folder.Path()), 0);
  ASSERT_TRUE(first.WaitForOut([](const std::string& out) {
    return SplitLines(out, "\n").size() >= 9;
  })) << first.Out();
  ASSERT_EQ(first.Signal(SIGINT), 0);
  ASSERT_EQ(first.Wait(), 130);
  ASSERT_EQ(ResultFiles().size(), 1u);
  const std::string file = m_folder.Path() + "/" + ResultFiles()[0];
  fs::create_directory(m_folder.Path() + "/elsewhere");
  fs::rename(file, m_folder.Path() + "/elsewhere/moved.txt");
  m_server.SetScriptFor([](const std::string& request, int) {
    return lirabo::test::CReplyScript::Text(CLoopbackWhoisServer::NoMatchReply(request));
  });
  m_server.ResetCounts();
  CChildResult resumed = Cli({"--resume"});
  EXPECT_EQ(resumed.nStatus, 0) << resumed.err;
  EXPECT_NE(resumed.err.find(fs::absolute(file).lexically_normal().string() +
                             ": a results file of the stopped run is not there; the names in it "
                             "are not asked again\n"),
            std::string::npos)
      << resumed.err;
  EXPECT_EQ(Asked(), std::vector<std::string>{"M9.COM"});
  EXPECT_EQ(SavedLines(), std::vector<std::string>{"M9.COM" + kAvailable});
  EXPECT_EQ(ReadResultLines(m_folder.Path() + "/elsewhere/moved.txt").size(), 9u);
}

// A crash in the middle of writing the journal anew leaves a torn temporary file beside it:
// the resumed run reads the journal, not the torn file, and goes on.
TEST_F(CliResume, ATornTemporaryFileBesideTheJournalIsPassedOver) {
  m_server.ServeAvailability(IsAvailable, 0);
  lirabo::test::WriteFileBytes(m_folder.Path() + "/run.journal",
                               "lirabo-cli journal 1\npid 1\nfolder " + m_folder.Path() +
                                   "\noption --server=" + Server() +
                                   "\npattern T[1].COM\nwindow 0 18446744073709551615\n"
                                   "low 0\ndone 0 6\n");
  lirabo::test::WriteFileBytes(m_folder.Path() + "/run.journal.tmp",
                               "lirabo-cli journal 1\npid 1\nfolder /elsewhere\npattern X");
  CChildResult resumed = Cli({"--resume", "run.journal"});
  EXPECT_EQ(resumed.nStatus, 0) << resumed.err;
  std::vector<std::string> asked = Asked();
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"T7.COM", "T8.COM", "T9.COM"}));
  EXPECT_EQ(SavedLines(), std::vector<std::string>{"T7.COM" + kAvailable});
  EXPECT_EQ(m_folder.Entries(), std::vector<std::string>{"Lirabo 域名查询系统1.txt"});
}

}  // namespace

#endif
