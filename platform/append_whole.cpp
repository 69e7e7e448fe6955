// Appending a line to a results file whole, the same on every system: written in as many
// writes as the system needs, or cut back off.

#include "platform/append_file.h"
#include "platform/append_system.h"

namespace lirabo {

int CAppendFile::AppendWhole(const char* pBytes, std::size_t nBytes) {
  if (!IsOpen()) {
    m_nError = append_system::NotOpenError();
    return -1;
  }
  std::uint64_t nSize = 0;  // before this call, bytes
  m_nError = append_system::FileSize(m_nHandle, &nSize);
  if (m_nError != 0) return -1;
  std::size_t nDone = 0;
  while (nDone < nBytes) {
    const std::size_t nWritten =
        append_system::WriteAtEnd(m_nHandle, pBytes + nDone, nBytes - nDone, &m_nError);
    if (nWritten > 0) {
      nDone += nWritten;
      continue;
    }
    // Part of the line is in the file: cut it back to its real end before this call, which
    // is never below what it held when it was opened.
    if (nDone > 0) append_system::CutBack(m_nHandle, nSize);
    return -1;
  }
  return 0;
}

}  // namespace lirabo
