#pragma once
// Lines read from a file or from standard input one at a time, as they come, with a bounded
// wait, so a reader of a pipe or a terminal can still be asked to stop.

#include <cstddef>
#include <string>
#include <vector>

namespace lirabo {

enum class LineRead {
  kLine,      // a line, its LF (and a CR before it) taken off
  kLongLine,  // a line longer than kMaxLineBytes: its first kMaxLineBytes bytes, the rest
              // read and dropped; LineBytes() gives its whole length
  kEnd,       // the end of the input: no more lines
  kTimeout,   // no whole line came within the wait, or a whole read held no line end; ask
              // again (a caller looks at its stop request in between)
  kError,     // the input could not be read (Error() says why)
};

class CLineReader {
 public:
  // Bytes kept of one line; the rest of a longer line is read and dropped, and the line is
  // given as kLongLine so that its start is never taken for the whole.
  static constexpr std::size_t kMaxLineBytes = 4096;

  // Opens `path` for reading; "-" is standard input. Check Error() for failure.
  explicit CLineReader(const std::string& path);
  ~CLineReader();  // closes what it opened (never standard input)
  CLineReader(const CLineReader&) = delete;
  CLineReader& operator=(const CLineReader&) = delete;

  // The next line into `*pLine`. Waits at most `nWaitMs` milliseconds for input (-1: without
  // a limit), and reads at most once. The last line needs no LF. A UTF-8 byte-order mark at
  // the start of the input is taken off (see Utf8Marked).
  LineRead Read(std::string* pLine, int nWaitMs);
  // The system's reason for the last failure (opening or reading), or empty.
  const std::string& Error() const { return m_strError; }
  // The length of the last line given, bytes, also of a kLongLine (without its line end).
  std::size_t LineBytes() const { return m_nLastLineBytes; }
  // True once the input has been seen to begin with a UTF-8 byte-order mark (EF BB BF, as
  // Windows editors write it): its lines are UTF-8, whatever the locale's character set.
  bool Utf8Marked() const { return m_bUtf8Mark; }

 private:
  bool TakeLine();  // a whole line from the buffer into m_strLine, if one is there
  LineRead GiveLine(std::string* pLine);  // the line gathered, to the caller
  LineRead Fill(int nWaitMs);             // more bytes into the buffer (line_input*.cpp)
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
  std::string m_strLine;         // the line being gathered, at most kMaxLineBytes
  std::size_t m_nLineBytes = 0;  // bytes of that line so far, those dropped included
  std::size_t m_nLastLineBytes = 0;
  bool m_bHasPart = false;   // m_strLine holds the start of a line
  bool m_bFirstLine = true;  // no line has been given yet
  bool m_bUtf8Mark = false;
};

}  // namespace lirabo
