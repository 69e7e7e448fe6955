// The text of the progress line, how it is drawn over itself and taken away, and how a status
// line is printed around it.

#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/codepage.h"

namespace {

TEST(ProgressLine, Text) {
  struct {
    std::uint64_t nChecked;
    const char* total;
    std::uint64_t nAvailable;
    double dElapsed;
    bool bChinese;
    const char* expected;
  } cases[] = {
      {0, "10", 0, 0.0, false, "checked 0/10  available 0  0.0 names/s  left --:--:--"},
      {5, "10", 2, 2.0, false, "checked 5/10  available 2  2.5 names/s  left 0:00:02"},
      {10, "10", 3, 4.0, false, "checked 10/10  available 3  2.5 names/s  left 0:00:00"},
      {100, "1000000", 7, 10.0, false,
       "checked 100/1000000  available 7  10.0 names/s  left 27:46:30"},
      // Beyond 100 hours: whole days.
      {1, "1000000", 0, 1.0, false, "checked 1/1000000  available 0  1.0 names/s  left 11 days"},
      // A total beyond every integer type (33 [3] placeholders).
      {2, "100000000000000000000000000000000000000000000000000", 0, 1.0, false,
       "checked 2/100000000000000000000000000000000000000000000000000  available 0  "
       "2.0 names/s  left >1e12 s"},
      {4, "?", 1, 2.0, false, "checked 4/?  available 1  2.0 names/s  left --:--:--"},
      // In the user's language, as the reasons of refusals are.
      {5, "10", 2, 2.0, true, "已查询 5/10  未注册 2  2.5 个/秒  剩余 0:00:02"},
      {1, "1000000", 0, 1.0, true, "已查询 1/1000000  未注册 0  1.0 个/秒  剩余 11 天"},
      {2, "100000000000000000000000000000000000000000000000000", 0, 1.0, true,
       "已查询 2/100000000000000000000000000000000000000000000000000  未注册 0  "
       "2.0 个/秒  剩余 >1e12 秒"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nChecked) + "/" + c.total);
    EXPECT_EQ(FormatProgress(c.nChecked, c.total, c.nAvailable, c.dElapsed, c.bChinese),
              c.expected);
  }
}

// Everything the line writes, read back from a temporary file.
std::string Written(std::FILE* pFile) {
  std::fflush(pFile);
  std::rewind(pFile);
  std::string text;
  for (int c = std::fgetc(pFile); c != EOF; c = std::fgetc(pFile)) text.push_back(char(c));
  return text;
}

TEST(ProgressLine, DrawnInPlaceCutToTheWidthAndClearedAtTheEnd) {
  struct {
    int nColumns;
    std::size_t nLongest;  // characters of the longest draw
  } cases[] = {{0, 0}, {30, 29}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nColumns);
    std::FILE* pFile = std::tmpfile();
    ASSERT_NE(pFile, nullptr);
    CRunSnapshot tally;
    tally.m_strTotal = "1000";
    CProgressLine line(
        pFile, [&tally] { return tally; }, c.nColumns, false);
    line.Redraw();
    tally.m_nChecked = 500;
    tally.m_nAvailable = 12;
    line.Redraw();
    line.Clear();
    line.Clear();  // nothing more to take away
    std::string text = Written(pFile);
    std::fclose(pFile);

    // Three pieces, each begun with a carriage return: two draws and the blank.
    ASSERT_EQ(text.front(), '\r');
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < text.size();) {
      std::size_t next = text.find('\r', i + 1);
      if (next == std::string::npos) next = text.size();
      pieces.push_back(text.substr(i + 1, next - i - 1));
      i = next;
    }
    ASSERT_EQ(pieces.size(), 4u) << text;  // the blank ends with a carriage return too
    EXPECT_EQ(pieces[0].rfind("checked 0/1000", 0), 0u);
    EXPECT_EQ(pieces[1].rfind(
                  c.nColumns ? "checked 500/1000  avai" : "checked 500/1000  available 12", 0),
              0u)
        << pieces[1];
    if (c.nLongest != 0) {
      EXPECT_LE(pieces[0].size(), c.nLongest);
      EXPECT_EQ(pieces[1].size(), c.nLongest);
    }
    EXPECT_EQ(pieces[2], std::string(pieces[1].size(), ' '));
    EXPECT_EQ(pieces[3], "");
  }
}

TEST(ProgressLine, CountsTheAttemptsWithoutAVerdictOnceThereAreAny) {
  struct {
    std::uint64_t nNoVerdict;
    const char* tail;  // how the line ends
  } cases[] = {{0, "left --:--:--"}, {37, "  no verdict 37"}};
  for (const auto& c : cases) {
    std::FILE* pFile = std::tmpfile();
    ASSERT_NE(pFile, nullptr);
    CRunSnapshot tally;
    tally.m_strTotal = "1000";
    tally.m_nNoVerdict = c.nNoVerdict;
    CProgressLine line(
        pFile, [&tally] { return tally; }, 0, false);
    line.Redraw();
    const std::string text = Written(pFile);
    std::fclose(pFile);
    const std::string tail = c.tail;
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  }
}

// A Chinese line is cut by the cells it takes (two a character), never inside a character,
// in the terminal's character set; the blank covers exactly the cells drawn.
TEST(ProgressLine, ChineseLineCutByDisplayWidth) {
  struct {
    int nColumns;
    const char* codeset;
    const char* expected;  // UTF-8: what the draw shows
  } cases[] = {
      // 19 cells: "已查询 500/1000  " is 17, and 未 would end at 19.
      {20, "UTF-8", "已查询 500/1000  未"},
      // 20 cells: 注 would end at 21, so it is left out and the line is 19 cells.
      {21, "UTF-8", "已查询 500/1000  未"},
      {22, "GBK", "已查询 500/1000  未注"},
      {0, "UTF-8", "已查询 500/1000  未注册 12  0.0 个/秒  剩余 --:--:--"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nColumns) + " " + c.codeset);
    std::FILE* pFile = std::tmpfile();
    ASSERT_NE(pFile, nullptr);
    CRunSnapshot tally;
    tally.m_strTotal = "1000";
    tally.m_nChecked = 500;
    tally.m_nAvailable = 12;
    CProgressLine line(
        pFile, [&tally] { return tally; }, c.nColumns, false, true, c.codeset);
    line.Redraw();
    line.Clear();
    const std::string text = Written(pFile);
    std::fclose(pFile);
    const std::string shown = lirabo::ToCodePage(lirabo::Utf16(c.expected), c.codeset);
    // The cells of the draw: ASCII one, each Chinese character two.
    std::size_t nCells = 0;
    for (char16_t ch : lirabo::Utf16(c.expected)) nCells += ch < 0x1100 ? 1 : 2;
    EXPECT_EQ(text, "\r" + shown + "\r" + std::string(nCells, ' ') + "\r");
  }
}

// A status line printed around the progress line: the bytes, in the order they reach a screen
// that both streams share (one file stands for it), are the blank that takes the line away,
// the status line, and the line drawn again with counts that include the status line.
TEST(ProgressLine, PrintAroundClearsPrintsAndRedrawsInOrder) {
  // 30 columns keep 29 characters: "checked N/1000  available M  ", cut before the rate,
  // which depends on the clock.
  const std::string kDraw0 = "\rchecked 0/1000  available 0  ";
  const std::string kDraw1 = "\rchecked 1/1000  available 1  ";
  const std::string kBlank = "\r" + std::string(29, ' ') + "\r";
  const std::string kLine = "QARN3.COM          available\n";
  struct {
    const char* name;
    bool bSharesScreen;
    bool bDrawnBefore;  // a progress line is on screen when the status line comes
    bool bOnOwnStream;  // the status line goes to the progress line's stream (stderr)
    bool bDrawAgain;
    std::string expected;     // on the shared file: the progress line's stream
    std::string expectedOut;  // on a separate standard output, when not bOnOwnStream
  } cases[] = {
      {"verdict on a shared screen", true, true, false, true, kDraw0 + kBlank + kLine + kDraw1, ""},
      {"completion line: not drawn again", true, true, false, false, kDraw0 + kBlank + kLine, ""},
      {"nothing shown yet: nothing to take away", true, false, false, true, kLine + kDraw1, ""},
      {"input error on the line's own stream", false, true, true, false, kDraw0 + kBlank + kLine,
       ""},
      {"standard output elsewhere: the line is left alone", false, true, false, true, kDraw0,
       kLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* pErr = std::tmpfile();
    std::FILE* pOther = std::tmpfile();
    ASSERT_NE(pErr, nullptr);
    ASSERT_NE(pOther, nullptr);
    // Sharing a screen: standard output and standard error are the one file.
    std::FILE* pOut = c.bOnOwnStream || c.bSharesScreen ? pErr : pOther;
    CRunSnapshot tally;
    tally.m_strTotal = "1000";
    CProgressLine line(
        pErr, [&tally] { return tally; }, 30, c.bSharesScreen);
    if (c.bDrawnBefore) line.Redraw();
    tally.m_nChecked = 1;
    tally.m_nAvailable = 1;
    EXPECT_EQ(line.PrintAround(pOut, kLine, c.bDrawAgain), 0);
    EXPECT_EQ(Written(pErr), c.expected);
    EXPECT_EQ(Written(pOther), c.expectedOut);
    std::fclose(pErr);
    std::fclose(pOther);
  }
}

// A status line that cannot be written is reported, and the progress line is still drawn.
TEST(ProgressLine, PrintAroundReportsAFailedWrite) {
  std::FILE* pErr = std::tmpfile();
  std::FILE* pFull = std::fopen("/dev/full", "w");
  ASSERT_NE(pErr, nullptr);
  ASSERT_NE(pFull, nullptr);
  CRunSnapshot tally;
  tally.m_strTotal = "1000";
  CProgressLine line(
      pErr, [&tally] { return tally; }, 30, true);
  line.Redraw();
  EXPECT_EQ(line.PrintAround(pFull, "QARN3.COM          available\n", true), -1);
  EXPECT_EQ(Written(pErr), "\rchecked 0/1000  available 0  \r" + std::string(29, ' ') +
                               "\r\rchecked 0/1000  available 0  ");
  std::fclose(pFull);
  std::fclose(pErr);
}

}  // namespace
