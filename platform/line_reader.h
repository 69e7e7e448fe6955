#pragma once
// Lines read from a file or from standard input one at a time, as they come, with a bounded
// wait, so a reader of a pipe or a terminal can still be asked to stop.

#include <cstddef>
#include <string>
#include <vector>

namespace lirabo {

enum class LineRead {
  kLine,     // a line, its LF (and a CR before it) taken off
  kEnd,      // the end of the input: no more lines
  kTimeout,  // no whole line came within the wait; ask again
  kError,    // the input could not be read (Error() says why)
};

class CLineReader {
 public:
  // Bytes kept of one line; the rest of a longer line is read and dropped.
  static constexpr std::size_t kMaxLineBytes = 4096;

  // Opens `path` for reading; "-" is standard input. Check Error() for failure.
  explicit CLineReader(const std::string& path);
  ~CLineReader();  // closes what it opened (never standard input)
  CLineReader(const CLineReader&) = delete;
  CLineReader& operator=(const CLineReader&) = delete;

  // The next line into `*pLine`. Waits at most `nWaitMs` milliseconds for input (-1: without
  // a limit). The last line needs no LF.
  LineRead Read(std::string* pLine, int nWaitMs);
  // The system's reason for the last failure (opening or reading), or empty.
  const std::string& Error() const { return m_strError; }

 private:
  bool TakeLine(std::string* pLine);  // a whole line from the buffer, if one is there
  LineRead Fill(int nWaitMs);         // more bytes into the buffer (line_input*.cpp)
  // What one read of `nRead` bytes into the buffer makes of it (-1: the read failed, errno
  // says why; 0: the end of the input), for Fill of every system.
  LineRead Filled(long nRead);

  int m_fd = -1;
  bool m_bOwned = false;
  bool m_bEnd = false;
  std::string m_strError;
  std::vector<char> m_buffer;  // bytes read and not yet taken: [m_nStart, m_nEnd)
  std::size_t m_nStart = 0;
  std::size_t m_nEnd = 0;
  std::string m_strLine;    // the line being gathered, at most kMaxLineBytes
  bool m_bHasPart = false;  // m_strLine holds the start of a line
};

}  // namespace lirabo
