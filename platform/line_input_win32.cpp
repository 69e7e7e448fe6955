// Lines of a file or of standard input on Windows: the C run-time's descriptors, and for a
// pipe or a console a wait on the handle, so that a wait is bounded.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/codepage.h"
#include "platform/line_reader.h"

namespace lirabo {

namespace {

constexpr std::size_t kReadBytes = 64 * 1024;  // one read
constexpr int kPipePollMs = 10;                // a pipe is looked at this often while waiting

// True when a read of `fd` will not block (or the wait of `nWaitMs` ran out: false).
bool AwaitInput(int fd, int nWaitMs) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const DWORD nType = GetFileType(h);
  if (nType == FILE_TYPE_CHAR) {
    return WaitForSingleObject(h, nWaitMs < 0 ? INFINITE : static_cast<DWORD>(nWaitMs)) ==
           WAIT_OBJECT_0;
  }
  if (nType != FILE_TYPE_PIPE) return true;  // a disk file never makes a reader wait
  for (int nWaited = 0;; nWaited += kPipePollMs) {
    DWORD nAvailable = 0;
    // A pipe whose writer has gone fails here: the read then gives its end.
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &nAvailable, nullptr) || nAvailable > 0) {
      return true;
    }
    if (nWaitMs >= 0 && nWaited >= nWaitMs) return false;
    Sleep(kPipePollMs);
  }
}

}  // namespace

CLineReader::CLineReader(const std::string& path) : m_buffer(kReadBytes) {
  if (path == "-") {
    m_fd = 0;
    _setmode(m_fd, _O_BINARY);  // CR LF is taken off by Read, a lone CR kept
    return;
  }
  const std::u16string name = FromCodePage(path.c_str());
  m_fd = _wopen(reinterpret_cast<const wchar_t*>(name.c_str()), _O_RDONLY | _O_BINARY);
  if (m_fd < 0) {
    m_strError = std::strerror(errno);
    return;
  }
  m_bOwned = true;
}

CLineReader::~CLineReader() {
  if (m_bOwned) _close(m_fd);
}

LineRead CLineReader::Fill(int nWaitMs) {
  if (!AwaitInput(m_fd, nWaitMs)) return LineRead::kTimeout;
  return Filled(_read(m_fd, m_buffer.data(), static_cast<unsigned>(m_buffer.size())));
}

}  // namespace lirabo
