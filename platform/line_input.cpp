// Lines of a file or of standard input on POSIX: opened with open, read with poll so that a
// wait is bounded.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/line_reader.h"

namespace lirabo {

namespace {

constexpr std::size_t kReadBytes = 64 * 1024;  // one read

}  // namespace

CLineReader::CLineReader(const std::string& path) : m_buffer(kReadBytes) {
  if (path == "-") {
    m_fd = STDIN_FILENO;
    return;
  }
  // Without O_NONBLOCK the open of a FIFO that no writer has opened yet waits for one, out of
  // reach of a stop request; with it the open returns at once and the wait is Fill's poll, which
  // is bounded. (A FIFO's poll tells no hang-up until a writer has come and gone.)
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (m_fd < 0) {
    m_strError = std::strerror(errno);
    return;
  }
  // A folder opens, and only its first read fails: it is refused here, as a missing file is.
  struct stat info = {};
  if (::fstat(m_fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(m_fd);
    m_fd = -1;
    m_strError = std::strerror(EISDIR);
    return;
  }
  m_bOwned = true;
}

CLineReader::~CLineReader() {
  if (m_bOwned) ::close(m_fd);
}

LineRead CLineReader::Fill(int nWaitMs) {
  pollfd poller{m_fd, POLLIN, 0};
  const int nReady = ::poll(&poller, 1, nWaitMs);
  if (nReady == 0) return LineRead::kTimeout;
  if (nReady < 0) return errno == EINTR ? LineRead::kTimeout : LineRead::kError;
  const ssize_t nRead = ::read(m_fd, m_buffer.data(), m_buffer.size());
  if (nRead < 0 && (errno == EINTR || errno == EAGAIN)) return LineRead::kTimeout;
  return Filled(static_cast<long>(nRead));
}

}  // namespace lirabo
