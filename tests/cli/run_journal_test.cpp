// The journal of a lirabo-cli run: its records written and read back, the faults a reader
// refuses, the progress appended one record at a time, the short form a compaction writes, the
// lock that keeps a second run out, and a torn temporary file left by a crash.

#include "engine/run_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/locked_file.h"
#include "tests/support/test_files.h"

namespace {

using lirabo::test::CTempFolder;
using lirabo::test::ReadFileBytes;
using lirabo::test::WriteFileBytes;

CJournalRun PatternRun() {
  CJournalRun run;
  run.m_strFolder = "/srv/finds of mine";
  run.m_lstOptions = {"--threads=20", "--server=127.0.0.1:4343", "--available-only"};
  run.m_lstPatterns = {"QARN[1].COM", "\xD3\xF2[2].CN", "100%.NET"};
  run.m_window = {5, 1000};
  return run;
}

CJournalRun ListRun() {
  CJournalRun run;
  run.m_strFolder = ".";
  run.m_bList = true;
  run.m_strList = "/home/u/names list.txt";
  run.m_listStamp = {1234, 1703452800123456789};
  return run;
}

void ExpectSameRun(const CJournalRun& a, const CJournalRun& b) {
  EXPECT_EQ(a.m_strFolder, b.m_strFolder);
  EXPECT_EQ(a.m_lstOptions, b.m_lstOptions);
  EXPECT_EQ(a.m_lstPatterns, b.m_lstPatterns);
  EXPECT_EQ(a.m_bList, b.m_bList);
  EXPECT_EQ(a.m_strList, b.m_strList);
  EXPECT_TRUE(a.m_listStamp == b.m_listStamp);
  EXPECT_EQ(a.m_window.m_nSkip, b.m_window.m_nSkip);
  EXPECT_EQ(a.m_window.m_nLimit, b.m_window.m_nLimit);
}

void ExpectSameProgress(const CJournalProgress& a, const CJournalProgress& b) {
  EXPECT_EQ(a.m_nLow, b.m_nLow);
  EXPECT_EQ(a.m_done, b.m_done);
  EXPECT_EQ(a.m_mapSaving, b.m_mapSaving);
  EXPECT_EQ(a.m_lstFiles, b.m_lstFiles);
}

TEST(RunJournal, FieldsEscapeEveryByteAndReadBack) {
  std::string everyByte;
  for (int c = 0; c < 256; ++c) everyByte.push_back(static_cast<char>(c));
  struct {
    std::string bytes;
    std::string field;  // empty: only the round trip is checked
  } cases[] = {
      {"QARN[1].COM", "QARN[1].COM"}, {"a b", "a%20b"},       {"100%", "100%25"}, {"", "%"},
      {"\n\r\t", "%0A%0D%09"},        {"\xD3\xF2", "%D3%F2"}, {everyByte, ""},
  };
  for (const auto& c : cases) {
    const std::string field = EscapeField(c.bytes);
    if (!c.field.empty()) {
      EXPECT_EQ(field, c.field);
    }
    EXPECT_EQ(field.find_first_of(" \n\r"), std::string::npos) << field;
    std::string back;
    ASSERT_EQ(UnescapeField(field, &back), 0) << field;
    EXPECT_EQ(back, c.bytes);
  }
  std::string back;
  for (const char* bad : {"%2", "%G0", "a%", "a b", "\x01"}) {
    EXPECT_EQ(UnescapeField(bad, &back), -1) << bad;
  }
}

TEST(RunJournal, TextReadsBackToTheSameRunAndProgress) {
  CJournalProgress progress;
  progress.m_nPid = 4242;
  progress.m_nLow = 17;
  progress.m_done = {19, 20, 21, 22, 30, 40, 41};
  progress.m_mapSaving = {{18, "QARN8.COM"},
                          {25,
                           "\xD3\xF2"
                           "a.CN"}};
  progress.m_lstFiles = {"/srv/finds of mine/Lirabo 1.txt", "/srv/x/2.txt"};
  for (const CJournalRun& run : {PatternRun(), ListRun()}) {
    const std::string text = JournalText(run, progress);
    CJournalRun readRun;
    CJournalProgress readProgress;
    std::string error;
    ASSERT_EQ(ParseJournal(text, &readRun, &readProgress, &error), 0) << error << "\n" << text;
    ExpectSameRun(readRun, run);
    ExpectSameProgress(readProgress, progress);
    EXPECT_EQ(readProgress.m_nPid, 4242);
    // Neighbours are one record each run of them.
    EXPECT_NE(text.find("\ndone 19 22\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ndone 30\n"), std::string::npos) << text;
  }
}

// Records appended after the short form, as a run writes them: the low mark moves over every
// position that has its verdict, a saved name is no longer waiting, a torn last line is left out.
TEST(RunJournal, AppendedRecordsMoveTheLowMarkAndATornLastLineIsLeftOut) {
  CJournalProgress start;
  start.m_nLow = 5;  // the skip
  const std::string head = JournalText(PatternRun(), start);
  struct {
    std::string appended;
    std::uint64_t nLow;
    CPositionRanges done;
    std::map<std::uint64_t, std::string> saving;
  } cases[] = {
      {"", 5, {}, {}},
      {"done 6\ndone 7\n", 5, {6, 7}, {}},
      {"done 6\ndone 5\n", 7, {}, {}},
      {"done 3\n", 5, {}, {}},  // below the skip: nothing of the run
      {"saving 6 A6.COM\ndone 5\n", 6, {}, {{6, "A6.COM"}}},
      {"saving 6 A6.COM\ndone 5\ndone 6\n", 7, {}, {}},
      {"done 5\ndone 6\ndone 7", 7, {}, {}},  // "done 7" torn: no line end
      {"done 5\nsaving 9 A9.C", 6, {}, {}},
      {"low 9\ndone 10\ndone 12\n", 9, {10, 12}, {}},
      {"low 9\ndone 9\ndone 10\ndone 12\n", 11, {12}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.appended);
    CJournalRun run;
    CJournalProgress progress;
    std::string error;
    ASSERT_EQ(ParseJournal(head + c.appended, &run, &progress, &error), 0) << error;
    EXPECT_EQ(progress.m_nLow, c.nLow);
    EXPECT_EQ(progress.m_done, c.done);
    EXPECT_EQ(progress.m_mapSaving, c.saving);
  }
}

TEST(RunJournal, AJournalOfAnotherFormOrWithARecordNotUnderstoodIsRefused) {
  const std::string good = JournalText(PatternRun(), CJournalProgress());
  struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {"", "no journal of this version"},
      {"lirabo-cli journal 2\n" + good.substr(good.find('\n') + 1), "no journal of this version"},
      {"some other file\n", "no journal of this version"},
      {"lirabo-cli journal 1", "no journal of this version"},  // torn first line
      {good + "done x\n", "not understood: done x"},
      {good + "done 1 2 3\n", "not understood"},
      {good + "done 9 3\n", "not understood"},
      {good + "done 99999999999999999999\n", "not understood"},
      {good + "saving 3\n", "not understood"},
      {good + "pattern %G1\n", "not understood"},
      {good + "bogus 1\n", "not understood: bogus"},
      {"lirabo-cli journal 1\npid 1\nfolder .\npattern A.COM\n", "does not say what the run was"},
      {"lirabo-cli journal 1\nwindow 0 1\n", "does not say what the run was"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CJournalRun run;
    CJournalProgress progress;
    std::string error;
    EXPECT_EQ(ParseJournal(c.text, &run, &progress, &error), -1);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

class RunJournalFile : public ::testing::Test {
 protected:
  std::string Path() const { return m_folder.Path() + "/run.journal"; }
  // What another process would read of the journal now.
  CJournalProgress OnDisk() {
    CJournalRun run;
    CJournalProgress progress;
    std::string error;
    EXPECT_EQ(ParseJournal(ReadFileBytes(Path()), &run, &progress, &error), 0) << error;
    return progress;
  }
  CTempFolder m_folder;
};

// Every record is on the disk as soon as it is told: the journal read at any moment (as after a
// kill) says what the run has told, appended records and the short form alike.
TEST_F(RunJournalFile, EachRecordIsInTheFileAsItIsTold) {
  CRunJournal journal;
  std::string error;
  CJournalProgress start;
  ASSERT_EQ(journal.Create(Path(), PatternRun(), start, &error), 0) << error;
  EXPECT_EQ(OnDisk().m_nLow, 5u);  // the skip
  journal.Done(7);
  journal.Saving(5, "Q5.COM");
  journal.ResultFile(m_folder.Path() + "/r1.txt");
  journal.Done(6);
  EXPECT_EQ(OnDisk().m_nLow, 5u);
  EXPECT_EQ(OnDisk().m_done, (CPositionRanges{6, 7}));
  EXPECT_EQ(OnDisk().m_mapSaving.at(5), "Q5.COM");
  journal.Done(5);
  ExpectSameProgress(OnDisk(), journal.Progress());
  EXPECT_EQ(journal.Progress().m_nLow, 8u);
  const std::size_t nLong = ReadFileBytes(Path()).size();
  ASSERT_EQ(journal.Compact(), 0);
  ExpectSameProgress(OnDisk(), journal.Progress());
  EXPECT_LT(ReadFileBytes(Path()).size(), nLong);
  // Records appended after the compaction go to the new file.
  journal.Done(9);
  EXPECT_EQ(OnDisk().m_done, (CPositionRanges{9}));
  EXPECT_FALSE(journal.Failed());
  EXPECT_EQ(m_folder.Entries(), (std::vector<std::string>{"run.journal"}));  // no temporary
}

// A compaction is due a second after the last one, not before.
TEST_F(RunJournalFile, CompactionAtMostOnceASecond) {
  CRunJournal journal;
  std::string error;
  ASSERT_EQ(journal.Create(Path(), PatternRun(), CJournalProgress(), &error), 0) << error;
  using namespace std::chrono_literals;  // instants given to the journal: nothing here waits
  const auto t0 = std::chrono::steady_clock::now();
  struct {
    std::chrono::milliseconds at;
    bool bCompacted;
  } steps[] = {{0ms, true},    {10ms, false},   {999ms, false},
               {1000ms, true}, {1500ms, false}, {2100ms, true}};
  std::uint64_t nPosition = 5;
  for (const auto& step : steps) {
    journal.Done(nPosition++);
    const std::string before = ReadFileBytes(Path());
    ASSERT_EQ(journal.CompactIfDue(t0 + step.at), 0);
    // A compaction writes the short form: every position told so far is below the low mark,
    // so no "done" record is left; without one the file is as it was, the record appended.
    const std::string after = ReadFileBytes(Path());
    if (step.bCompacted) {
      EXPECT_EQ(after.find("\ndone "), std::string::npos) << step.at.count() << after;
      EXPECT_NE(after.find("\nlow " + std::to_string(nPosition) + "\n"), std::string::npos);
    } else {
      EXPECT_EQ(after, before) << step.at.count();
      EXPECT_NE(after.find("\ndone " + std::to_string(nPosition - 1) + "\n"), std::string::npos);
    }
  }
}

// The run that holds a journal keeps every other opener out, also across compactions that put
// a new file in its place; the opener is told the holder's process id. Once let go, it opens.
TEST_F(RunJournalFile, AHeldJournalIsInUseAcrossCompactions) {
  CRunJournal holder;
  std::string error;
  ASSERT_EQ(holder.Create(Path(), PatternRun(), CJournalProgress(), &error), 0) << error;
  for (int nCompactions = 0; nCompactions < 3; ++nCompactions) {
    CRunJournal second;
    CJournalRun run;
    CJournalProgress progress;
    long nHolder = 0;
    EXPECT_EQ(second.Open(Path(), &run, &progress, &nHolder, &error), JournalOpen::kInUse);
    EXPECT_EQ(nHolder, lirabo::CurrentProcessId());
    EXPECT_FALSE(second.IsHeld());
    holder.Done(5 + std::uint64_t(nCompactions));
    ASSERT_EQ(holder.Compact(), 0);
  }
  holder.Release();
  CRunJournal next;
  CJournalRun run;
  CJournalProgress progress;
  long nHolder = 0;
  ASSERT_EQ(next.Open(Path(), &run, &progress, &nHolder, &error), JournalOpen::kOpened) << error;
  ExpectSameRun(run, PatternRun());
  EXPECT_EQ(progress.m_nLow, 8u);
  ASSERT_EQ(next.TakeOver(&error), 0) << error;
  CRunJournal third;
  EXPECT_EQ(third.Open(Path(), &run, &progress, &nHolder, &error), JournalOpen::kInUse);
}

// A crash in the middle of a compaction leaves a torn temporary file beside a whole journal:
// the journal reads as it was, and the next compaction writes over the temporary file.
TEST_F(RunJournalFile, ATornTemporaryFileIsLeftAsideAndWrittenOver) {
  {
    CRunJournal first;
    std::string error;
    ASSERT_EQ(first.Create(Path(), PatternRun(), CJournalProgress(), &error), 0) << error;
    first.Done(5);
    first.Done(6);
  }
  WriteFileBytes(Path() + ".tmp", "lirabo-cli journal 1\npid 7\nfolder /x\nlow 99");
  CRunJournal journal;
  CJournalRun run;
  CJournalProgress progress;
  long nHolder = 0;
  std::string error;
  ASSERT_EQ(journal.Open(Path(), &run, &progress, &nHolder, &error), JournalOpen::kOpened) << error;
  EXPECT_EQ(progress.m_nLow, 7u);
  ASSERT_EQ(journal.TakeOver(&error), 0) << error;
  EXPECT_EQ(m_folder.Entries(), (std::vector<std::string>{"run.journal"}));
  EXPECT_EQ(OnDisk().m_nLow, 7u);
}

TEST_F(RunJournalFile, OpenTellsAMissingOrUnreadableJournal) {
  CRunJournal journal;
  CJournalRun run;
  CJournalProgress progress;
  long nHolder = 0;
  std::string error;
  EXPECT_EQ(journal.Open(Path(), &run, &progress, &nHolder, &error), JournalOpen::kMissing);
  WriteFileBytes(Path(), "not a journal\n");
  EXPECT_EQ(journal.Open(Path(), &run, &progress, &nHolder, &error), JournalOpen::kUnreadable);
  EXPECT_NE(error.find("no journal of this version"), std::string::npos) << error;
  EXPECT_FALSE(journal.IsHeld());
}

TEST_F(RunJournalFile, ACompleteRunRemovesItsJournal) {
  CRunJournal journal;
  std::string error;
  ASSERT_EQ(journal.Create(Path(), ListRun(), CJournalProgress(), &error), 0) << error;
  journal.Done(0);
  ASSERT_EQ(journal.Remove(&error), 0) << error;
  EXPECT_TRUE(m_folder.Entries().empty());
  EXPECT_FALSE(journal.IsHeld());
}

TEST(RunJournal, NameForARunIsItsStartAndProcess) {
  const std::string name = CRunJournal::NameFor("");
  const std::string pid = std::to_string(lirabo::CurrentProcessId());
  // lirabo-cli-YYYYMMDD-HHMMSS-PID.journal
  ASSERT_EQ(name.size(), std::string("lirabo-cli-").size() + 15 + 1 + pid.size() + 8) << name;
  EXPECT_EQ(name.rfind("lirabo-cli-", 0), 0u);
  EXPECT_EQ(name.substr(name.size() - pid.size() - 9), "-" + pid + ".journal");
  EXPECT_EQ(name[19], '-');
  const std::string inFolder = CRunJournal::NameFor("out");
  EXPECT_EQ(inFolder.rfind("out", 0), 0u) << inFolder;
}

}  // namespace
