// Lines of a file: LF and CR LF ends, a last line without an end, empty lines, an overlong line
// given as such with its length, a UTF-8 byte-order mark at the start taken off, a file that
// cannot be opened or is a folder, a pipe that gives nothing yet, and endless bytes without a line
// end.

#include "platform/line_reader.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

// Every read of `reader` to its end, waits passed over.
struct CRead {
  lirabo::LineRead nRead;
  std::string text;
  std::size_t nBytes;
  bool operator==(const CRead& other) const {
    return nRead == other.nRead && text == other.text && nBytes == other.nBytes;
  }
};
std::vector<CRead> ReadAll(lirabo::CLineReader& reader) {
  std::vector<CRead> reads;
  std::string line;
  for (;;) {
    const lirabo::LineRead nRead = reader.Read(&line, -1);
    if (nRead == lirabo::LineRead::kTimeout) continue;
    if (nRead != lirabo::LineRead::kLine && nRead != lirabo::LineRead::kLongLine) break;
    reads.push_back({nRead, line, reader.LineBytes()});
  }
  return reads;
}

TEST(LineReader, LinesOfAFile) {
  constexpr std::size_t kMax = lirabo::CLineReader::kMaxLineBytes;
  const std::string longLine(kMax + 10000, 'x');
  const std::string fullLine(kMax, 'y');  // exactly the limit, with a CR LF end
  const auto kLine = lirabo::LineRead::kLine;
  const auto kLong = lirabo::LineRead::kLongLine;
  struct {
    const char* name;
    std::string bytes;
    bool bMarked;  // a UTF-8 byte-order mark was seen
    std::vector<CRead> expected;
  } cases[] = {
      {"ends, an empty line, a long line and a last line without an end",
       "one\r\n\ntwo\n" + longLine + "\n" + fullLine + "\r\nthree",
       false,
       {{kLine, "one", 3},
        {kLine, "", 0},
        {kLine, "two", 3},
        {kLong, longLine.substr(0, kMax), kMax + 10000},
        {kLine, fullLine, kMax},
        {kLine, "three", 5}}},
      {"one byte over the limit",
       std::string(kMax + 1, 'z') + "\nok",
       false,
       {{kLong, std::string(kMax, 'z'), kMax + 1}, {kLine, "ok", 2}}},
      {"a byte-order mark at the start",
       "\xEF\xBB\xBF中文[1].CN\r\n\xEF\xBB\xBF"
       "B.CN\n",
       true,
       {{kLine, "中文[1].CN", 12},
        {kLine,
         "\xEF\xBB\xBF"
         "B.CN",
         7}}},
      {"a byte-order mark alone", "\xEF\xBB\xBF", true, {{kLine, "", 0}}},
      {"no mark",
       "\xEF\xBB"
       "A.CN\n",
       false,
       {{kLine,
         "\xEF\xBB"
         "A.CN",
         6}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lirabo::test::CTempFolder folder;
    const std::string path = folder.Path() + "/list.txt";
    lirabo::test::WriteFileBytes(path, c.bytes);
    lirabo::CLineReader reader(path);
    ASSERT_EQ(reader.Error(), "");
    EXPECT_TRUE(ReadAll(reader) == c.expected);
    EXPECT_EQ(reader.Utf8Marked(), c.bMarked);
    std::string line;
    EXPECT_EQ(reader.Read(&line, -1), lirabo::LineRead::kEnd);
  }
}

#ifndef _WIN32  // /dev/zero: POSIX only
// Bytes that never hold a line end (a device of zeros) hand control back after each read, so
// a reader that has been asked to stop can.
TEST(LineReader, EndlessBytesWithoutALineEndGiveTheCallerItsTurn) {
  lirabo::CLineReader reader("/dev/zero");
  ASSERT_EQ(reader.Error(), "");
  std::string line;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reader.Read(&line, -1), lirabo::LineRead::kTimeout);
}
#endif

// A file that is not there and a folder are both refused at the open, with the system's reason.
TEST(LineReader, MissingFileOrAFolder) {
  const lirabo::test::CTempFolder folder;
  for (const std::string& path : {std::string("/nonexistent/list.txt"), folder.Path()}) {
    SCOPED_TRACE(path);
    lirabo::CLineReader missing(path);
    EXPECT_NE(missing.Error(), "");
    std::string line;
    EXPECT_EQ(missing.Read(&line, 0), lirabo::LineRead::kError);
  }
#ifndef _WIN32
  EXPECT_EQ(lirabo::CLineReader(folder.Path()).Error(), "Is a directory");
#endif
}

#ifndef _WIN32  // standard input replaced by a pipe: POSIX only
TEST(LineReader, AQuietPipeMakesTheWaitEndThenGivesItsLines) {
  std::string line;

  // Standard input as a pipe with nothing in it yet: the wait ends, then a line comes.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int nSaved = dup(STDIN_FILENO);
  ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
  {
    lirabo::CLineReader reader("-");
    EXPECT_EQ(reader.Read(&line, 10), lirabo::LineRead::kTimeout);
    ASSERT_EQ(write(fds[1], "a\nb", 3), 3);
    close(fds[1]);
    EXPECT_EQ(reader.Read(&line, -1), lirabo::LineRead::kLine);
    EXPECT_EQ(line, "a");
    EXPECT_EQ(reader.Read(&line, -1), lirabo::LineRead::kLine);
    EXPECT_EQ(line, "b");
    EXPECT_EQ(reader.Read(&line, -1), lirabo::LineRead::kEnd);
  }
  dup2(nSaved, STDIN_FILENO);
  close(nSaved);
  close(fds[0]);
}
#endif

}  // namespace
