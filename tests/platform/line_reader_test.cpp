// Lines of a file: LF and CR LF ends, a last line without an end, empty lines, an overlong line
// cut to its first bytes, a file that cannot be opened, and a pipe that gives nothing yet.

#include "platform/line_reader.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

TEST(LineReader, LinesOfAFile) {
  lirabo::test::CTempFolder folder;
  const std::string path = folder.Path() + "/list.txt";
  const std::string longLine(lirabo::CLineReader::kMaxLineBytes + 10000, 'x');
  lirabo::test::WriteFileBytes(path, "one\r\n\ntwo\n" + longLine + "\nthree");
  lirabo::CLineReader reader(path);
  ASSERT_EQ(reader.Error(), "");
  std::vector<std::string> lines;
  std::string line;
  while (reader.Read(&line, -1) == lirabo::LineRead::kLine) lines.push_back(line);
  const std::vector<std::string> expected = {
      "one", "", "two", longLine.substr(0, lirabo::CLineReader::kMaxLineBytes), "three"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(reader.Read(&line, -1), lirabo::LineRead::kEnd);
}

TEST(LineReader, MissingFile) {
  lirabo::CLineReader missing("/nonexistent/list.txt");
  EXPECT_NE(missing.Error(), "");
  std::string line;
  EXPECT_EQ(missing.Read(&line, 0), lirabo::LineRead::kError);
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
