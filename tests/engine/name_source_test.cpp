// The sources of a run's names: the lines of a list as patterns (blank, comment and refused
// lines skipped, refused ones told with their numbers), the count known in advance, and the
// decimal sum that the count of several patterns needs.

#include "engine/name_source.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "tests/support/pattern_model.h"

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

TEST(NameSource, PatternLinesGiveEveryNameOfEveryAcceptedLineInOrder) {
  const std::vector<std::string> lines = {"# a comment", "A[1].COM", "",        " \t ",
                                          "  B.NET\t",   "A[0].COM", "c.org",   "  # another",
                                          "D[2].CC",     "X[1]",     "A[1].COM"};
  std::vector<std::pair<std::uint64_t, std::string>> refused;
  CPatternLines source(
      std::make_unique<CKnownLines>(lines),
      [&](std::uint64_t nLine, const std::string& line) { refused.emplace_back(nLine, line); });
  std::vector<std::string> expected = lirabo::test::ModelNames("A[1].COM");
  expected.push_back("B.NET");
  for (const std::string& name : lirabo::test::ModelNames("D[2].CC")) expected.push_back(name);
  for (const std::string& name : lirabo::test::ModelNames("A[1].COM")) expected.push_back(name);
  EXPECT_EQ(source.CountNames("UTF-8"), std::to_string(expected.size()));
  EXPECT_EQ(Pull(source), expected);
  const std::vector<std::pair<std::uint64_t, std::string>> wanted = {
      {6, "A[0].COM"}, {7, "c.org"}, {10, "X[1]"}};
  EXPECT_EQ(refused, wanted);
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
