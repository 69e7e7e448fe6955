// Lines of a file or of standard input: the part that is the same on every system, taking
// whole lines out of what was read.

#include "platform/line_reader.h"

#include <cerrno>
#include <cstring>

namespace lirabo {

bool CLineReader::TakeLine(std::string* pLine) {
  const char* pBegin = m_buffer.data() + m_nStart;
  const std::size_t nBytes = m_nEnd - m_nStart;
  const void* pLf = std::memchr(pBegin, '\n', nBytes);
  const std::size_t nTake = pLf ? static_cast<const char*>(pLf) - pBegin : nBytes;
  const std::size_t nRoom = kMaxLineBytes - m_strLine.size();
  m_strLine.append(pBegin, nTake < nRoom ? nTake : nRoom);
  m_bHasPart = m_bHasPart || nTake != 0;
  m_nStart += pLf ? nTake + 1 : nTake;
  if (!pLf) return false;
  if (!m_strLine.empty() && m_strLine.back() == '\r') m_strLine.pop_back();
  pLine->swap(m_strLine);
  m_strLine.clear();
  m_bHasPart = false;
  return true;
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
  for (;;) {
    if (m_nStart < m_nEnd && TakeLine(pLine)) return LineRead::kLine;
    if (m_bEnd) {
      if (!m_bHasPart) return LineRead::kEnd;
      // The last line, without its LF.
      if (!m_strLine.empty() && m_strLine.back() == '\r') m_strLine.pop_back();
      pLine->swap(m_strLine);
      m_strLine.clear();
      m_bHasPart = false;
      return LineRead::kLine;
    }
    const LineRead nFill = Fill(nWaitMs);
    if (nFill != LineRead::kLine) return nFill;
  }
}

}  // namespace lirabo
