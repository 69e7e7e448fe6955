// The sources of a run's names: the lines of a list as patterns (blank, comment and refused
// lines skipped, refused ones told with their numbers), the count known in advance, and the
// decimal sum that the count of several patterns needs.

#include "engine/name_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/pattern_check.h"
#include "pattern/name_count.h"
#include "platform/codepage.h"
#include "tests/support/pattern_model.h"
#include "tests/support/test_files.h"

namespace {

std::vector<std::string> Pull(CNameSource& source) {
  std::vector<std::string> names;
  std::u16string name;
  EXPECT_EQ(source.Open("UTF-8"), 0);
  while (source.Next(&name, [] { return false; }) == NameStep::kName) {
    names.push_back(lirabo::Utf8(name));
  }
  return names;
}

// A refused line as the source tells it.
struct CRefusal {
  std::uint64_t nLine;
  std::string text;
  PatternFault nFault;
  bool operator==(const CRefusal& other) const {
    return nLine == other.nLine && text == other.text && nFault == other.nFault;
  }
};

CPatternLines::Refused RecordInto(std::vector<CRefusal>* pRefused) {
  return [pRefused](std::uint64_t nLine, const std::string& line, const char*,
                    const CPatternFault& fault) {
    pRefused->push_back({nLine, line, fault.m_nFault});
  };
}

TEST(NameSource, PatternLinesGiveEveryNameOfEveryAcceptedLineInOrder) {
  const std::vector<std::string> lines = {"# a comment", "A[1].COM", "",         " \t ",
                                          "  B.NET\t",   "A[0].COM", "c.orgx",   "  # another",
                                          "D[2].CC",     "X[1]",     "A[1].COM", "-[7].COM"};
  std::vector<CRefusal> refused;
  CPatternLines source(std::make_unique<CKnownLines>(lines), RecordInto(&refused));
  std::vector<std::string> expected = lirabo::test::ModelNames("A[1].COM");
  expected.push_back("B.NET");
  for (const std::string& name : lirabo::test::ModelNames("D[2].CC")) expected.push_back(name);
  for (const std::string& name : lirabo::test::ModelNames("A[1].COM")) expected.push_back(name);
  EXPECT_EQ(source.CountNames("UTF-8"), std::to_string(expected.size()));
  EXPECT_EQ(Pull(source), expected);
  // Each with the reason a refused pattern of the command line gets.
  const std::vector<CRefusal> wanted = {{6, "A[0].COM", PatternFault::kBadPlaceholder},
                                        {7, "c.orgx", PatternFault::kNoSuffix},
                                        {10, "X[1]", PatternFault::kNoSuffix},
                                        {12, "-[7].COM", PatternFault::kOnlyInvalidNames}};
  EXPECT_TRUE(refused == wanted);
}

// Lines of a real file: one longer than the reader keeps is refused whole (its start, blanks
// taken off, is a pattern that would be accepted), a long comment is passed over, and a list that
// begins with a UTF-8 byte-order mark is read as UTF-8 under any code page of the run.
TEST(NameSource, FileLinesLongLinesAndAByteOrderMark) {
  const std::string longLine = "T1.CN" + std::string(4091, ' ') + "ZZZ.CN";
  const std::string longComment = "# " + std::string(5000, 'c');
  std::vector<std::string> chinese = lirabo::test::ModelNames("中文[1].CN");
  chinese.push_back("Q.COM");
  struct {
    const char* name;
    std::string bytes;
    const char* codeset;  // the run's
    std::vector<std::string> names;
    std::vector<CRefusal> refused;
  } cases[] = {
      {"a long line",
       longLine + "\n" + longComment + "\nQ.COM\n",
       "UTF-8",
       {"Q.COM"},
       {{1, "T1.CN", PatternFault::kTooLong}}},
      {"a mark, under GBK", "\xEF\xBB\xBF中文[1].CN\r\nQ.COM\r\n", "GBK", chinese, {}},
      {"a mark, under UTF-8",
       "\xEF\xBB\xBF"
       "Q.COM\n",
       "UTF-8",
       {"Q.COM"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lirabo::test::CTempFolder folder;
    const std::string path = folder.Path() + "/list.txt";
    lirabo::test::WriteFileBytes(path, c.bytes);
    std::vector<CRefusal> refused;
    CPatternLines source(std::make_unique<CFileLines>(path, nullptr), RecordInto(&refused));
    std::vector<std::string> names;
    std::u16string name;
    ASSERT_EQ(source.Open(c.codeset), 0);
    while (source.Next(&name, [] { return false; }) == NameStep::kName) {
      names.push_back(lirabo::Utf8(name));
    }
    EXPECT_EQ(names, c.names);
    EXPECT_TRUE(refused == c.refused) << refused.size();
  }
}

// Lines that never make the source wait (an endless run of blank, comment or refused lines,
// `yes '' | lirabo-cli -f -`) still end when the run is asked to stop.
class CEndlessLines : public CLineInput {
 public:
  explicit CEndlessLines(std::string line) : m_strLine(std::move(line)) {}
  Step Read(std::string* pLine, int) override {
    if (++m_nRead > kGiveUpAt) return Step::kEnd;  // so a source that never asks fails
    *pLine = m_strLine;
    return Step::kLine;
  }
  static constexpr int kGiveUpAt = 1000000;
  int m_nRead = 0;

 private:
  const std::string m_strLine;
};

TEST(NameSource, EndlessLinesWithoutAPatternEndWhenTheRunIsAskedToStop) {
  for (const char* line : {"", "#c", "bad.orgx"}) {
    SCOPED_TRACE(line);
    auto pInput = std::make_unique<CEndlessLines>(line);
    CEndlessLines* pLines = pInput.get();
    CPatternLines source(std::move(pInput), [](std::uint64_t, const std::string&, const char*,
                                               const CPatternFault&) {});
    ASSERT_EQ(source.Open("UTF-8"), 0);
    int nAsked = 0;
    std::u16string name;
    EXPECT_EQ(source.Next(&name, [&nAsked] { return ++nAsked == 100; }), NameStep::kStopped);
    EXPECT_LT(pLines->m_nRead, CEndlessLines::kGiveUpAt);
  }
}

// A window of the order over several lines, refused ones among them: the names from the skip
// on, at most the limit, each with its position in the whole order; the count known in advance
// is the window's.
TEST(NameSource, PatternLinesTakeTheWindowOfTheOrderWithEachNamesPosition) {
  const std::vector<std::string> lines = {"A[1].COM", "A[0].COM", "B.NET", "D[2][1].CC", "E.CN"};
  std::vector<std::string> whole = lirabo::test::ModelNames("A[1].COM");
  whole.push_back("B.NET");
  for (const std::string& name : lirabo::test::ModelNames("D[2][1].CC")) whole.push_back(name);
  whole.push_back("E.CN");
  const std::uint64_t nAll = whole.size();  // 10 + 1 + 286 + 1
  struct {
    std::uint64_t nSkip;
    std::uint64_t nLimit;
  } cases[] = {
      {0, CNameWindow::kNoLimit},
      {0, 3},
      {7, 5},
      {10, 1},
      {11, 1},
      {11, 286},
      {12, 1000},
      {nAll - 1, 9},
      {nAll, 9},
      {nAll + 4, CNameWindow::kNoLimit},
      {5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("skip " + std::to_string(c.nSkip) + " limit " + std::to_string(c.nLimit));
    CPatternLines source(std::make_unique<CKnownLines>(lines), nullptr);
    source.SetWindow({c.nSkip, c.nLimit});
    const std::uint64_t nFrom = std::min(c.nSkip, nAll);
    const std::uint64_t nTaken = std::min(c.nLimit, nAll - nFrom);
    EXPECT_EQ(source.CountNames("UTF-8"), std::to_string(nTaken));
    ASSERT_EQ(source.Open("UTF-8"), 0);
    std::u16string name;
    std::uint64_t nGiven = 0;
    while (source.Next(&name, [] { return false; }) == NameStep::kName) {
      ASSERT_LT(nGiven, nTaken);
      EXPECT_EQ(source.Position(), nFrom + nGiven);
      EXPECT_EQ(lirabo::Utf8(name), whole[nFrom + nGiven]);
      ++nGiven;
    }
    EXPECT_EQ(nGiven, nTaken);
  }
}

TEST(NameSource, NamesInWindowOfADecimalTotal) {
  struct {
    const char* total;
    CNameWindow window;
    const char* expected;
  } cases[] = {
      {"0", {0, CNameWindow::kNoLimit}, "0"},
      {"10", {3, CNameWindow::kNoLimit}, "7"},
      {"10", {10, CNameWindow::kNoLimit}, "0"},
      {"10", {11, 2}, "0"},
      {"10", {3, 5}, "5"},
      {"10", {3, 7}, "7"},
      {"1000", {1, CNameWindow::kNoLimit}, "999"},
      {"111111111111111111110", {1, CNameWindow::kNoLimit}, "111111111111111111109"},
      {"111111111111111111110", {0, 18446744073709551614u}, "18446744073709551614"},
      {"18446744073709551616", {18446744073709551615u, CNameWindow::kNoLimit}, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.total) + " skip " + std::to_string(c.window.m_nSkip));
    EXPECT_EQ(NamesInWindow(c.total, c.window), c.expected);
  }
}

// Lines that come one at a time, with a wait before each: the source asks whether to stop.
class CSlowLines : public CLineInput {
 public:
  Step Read(std::string* pLine, int) override {
    if (m_nCalls++ % 2 == 0) return Step::kWait;
    *pLine = "Q.COM";
    return Step::kLine;
  }

 private:
  int m_nCalls = 0;
};

TEST(NameSource, AWaitForInputEndsWhenTheRunIsAskedToStop) {
  CPatternLines source(std::make_unique<CSlowLines>(), nullptr);
  ASSERT_EQ(source.Open(nullptr), 0);
  EXPECT_EQ(source.CountNames(nullptr), "");  // not known before the run
  std::u16string name;
  EXPECT_EQ(source.Next(&name, [] { return false; }), NameStep::kName);
  EXPECT_EQ(name, u"Q.COM");
  EXPECT_EQ(source.Next(&name, [] { return true; }), NameStep::kStopped);
}

TEST(NameSource, PatternOfLineAndDecimalSum) {
  struct {
    std::string line;
    bool bPattern;
    std::string pattern;
  } lines[] = {{"", false, ""},           {"   ", false, ""},         {"#X.COM", false, ""},
               {" \t# X", false, ""},     {" X.COM ", true, "X.COM"}, {"A B.COM", true, "A B.COM"},
               {"X.COM#", true, "X.COM#"}};
  for (const auto& c : lines) {
    std::string line = c.line;
    EXPECT_EQ(PatternOfLine(&line), c.bPattern) << c.line;
    if (c.bPattern) {
      EXPECT_EQ(line, c.pattern);
    }
  }
  EXPECT_EQ(AddDecimal("0", "0"), "0");
  EXPECT_EQ(AddDecimal("999", "1"), "1000");
  EXPECT_EQ(AddDecimal("111111111111111111110", "99999999999999999999"), "211111111111111111109");
}

}  // namespace
