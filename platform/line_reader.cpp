// Lines of a file or of standard input: the part that is the same on every system, taking
// whole lines out of what was read.

#include "platform/line_reader.h"

#include <cerrno>
#include <cstring>

namespace lirabo {

namespace {

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";  // U+FEFF in UTF-8
constexpr std::size_t kUtf8MarkBytes = 3;

}  // namespace

bool CLineReader::TakeLine() {
  const char* pBegin = m_buffer.data() + m_nStart;
  const std::size_t nBytes = m_nEnd - m_nStart;
  const void* pLf = std::memchr(pBegin, '\n', nBytes);
  const std::size_t nTake = pLf ? static_cast<const char*>(pLf) - pBegin : nBytes;
  // One byte beyond the limit is kept: a CR there may still be the line's end.
  const std::size_t nRoom = kMaxLineBytes + 1 - m_strLine.size();
  m_strLine.append(pBegin, nTake < nRoom ? nTake : nRoom);
  m_nLineBytes += nTake;
  m_bHasPart = m_bHasPart || nTake != 0;
  m_nStart += pLf ? nTake + 1 : nTake;
  return pLf != nullptr;
}

LineRead CLineReader::GiveLine(std::string* pLine) {
  if (!m_strLine.empty() && m_strLine.back() == '\r' && m_nLineBytes == m_strLine.size()) {
    m_strLine.pop_back();
    --m_nLineBytes;
  }
  if (m_bFirstLine && m_strLine.compare(0, kUtf8MarkBytes, kUtf8Mark) == 0) {
    m_strLine.erase(0, kUtf8MarkBytes);
    m_nLineBytes -= kUtf8MarkBytes;
    m_bUtf8Mark = true;
  }
  m_bFirstLine = false;
  m_nLastLineBytes = m_nLineBytes;
  const bool bLong = m_nLineBytes > kMaxLineBytes;
  if (m_strLine.size() > kMaxLineBytes) m_strLine.resize(kMaxLineBytes);
  pLine->swap(m_strLine);
  m_strLine.clear();
  m_nLineBytes = 0;
  m_bHasPart = false;
  return bLong ? LineRead::kLongLine : LineRead::kLine;
}

LineRead CLineReader::Filled(long nRead) {
  if (nRead < 0) {
    m_strError = std::strerror(errno);
    return LineRead::kError;
  }
  m_nStart = 0;
  m_nEnd = static_cast<std::size_t>(nRead);
  if (nRead == 0) m_bEnd = true;
  return LineRead::kLine;
}

LineRead CLineReader::Read(std::string* pLine, int nWaitMs) {
  if (m_fd < 0) return LineRead::kError;
  bool bFilled = false;
  for (;;) {
    if (m_nStart < m_nEnd && TakeLine()) return GiveLine(pLine);
    if (m_bEnd) {
      if (!m_bHasPart) return LineRead::kEnd;
      return GiveLine(pLine);  // the last line, without its LF
    }
    // A read that brought no line end (endless bytes without one, /dev/zero) hands control
    // back, so the caller can still be asked to stop.
    if (bFilled) return LineRead::kTimeout;
    const LineRead nFill = Fill(nWaitMs);
    if (nFill != LineRead::kLine) return nFill;
    bFilled = true;
  }
}

}  // namespace lirabo
