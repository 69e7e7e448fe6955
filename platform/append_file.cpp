// Results files on POSIX: open(2) with O_EXCL, O_APPEND and O_NOFOLLOW, fstat and ftruncate.

#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/append_system.h"
#include "platform/codepage.h"

namespace lirabo {
namespace {

constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kFileMode = 0666;  // less the process's umask, as fopen gives

}  // namespace

namespace append_system {

int NotOpenError() { return EBADF; }

int FileSize(std::intptr_t nHandle, std::uint64_t* pSize) {
  struct stat info = {};
  if (fstat(static_cast<int>(nHandle), &info) != 0) return errno;
  *pSize = static_cast<std::uint64_t>(info.st_size);
  return 0;
}

std::size_t WriteAtEnd(std::intptr_t nHandle, const char* pBytes, std::size_t nBytes, int* pError) {
  // O_APPEND: every write goes to the end, wherever another writer of the file has left it.
  ssize_t nWritten;
  do {
    nWritten = write(static_cast<int>(nHandle), pBytes, nBytes);
  } while (nWritten < 0 && errno == EINTR);
  if (nWritten > 0) return static_cast<std::size_t>(nWritten);
  *pError = nWritten < 0 ? errno : EIO;
  return 0;
}

void CutBack(std::intptr_t nHandle, std::uint64_t nSize) {
  while (ftruncate(static_cast<int>(nHandle), static_cast<off_t>(nSize)) != 0 && errno == EINTR) {
  }
}

}  // namespace append_system

CAppendFile::~CAppendFile() { Close(); }

FileOpenResult CAppendFile::CreateNew(const std::string& name) {
  if (IsOpen()) return FileOpenResult::kFailed;
  // O_EXCL with O_CREAT fails on any existing name, a link (dangling or not) included.
  const int fd = open(name.c_str(), kAppendFlags | O_CREAT | O_EXCL, kFileMode);
  if (fd < 0) {
    m_nError = errno;
    return m_nError == EEXIST ? FileOpenResult::kTaken : FileOpenResult::kFailed;
  }
  return Adopt(fd, name);
}

FileOpenResult CAppendFile::OpenAppend(const std::string& name) {
  if (IsOpen()) return FileOpenResult::kFailed;
  // O_NONBLOCK: a FIFO of that name fails at once rather than waiting for a reader.
  const int fd = open(name.c_str(), kAppendFlags | O_CREAT | O_NONBLOCK, kFileMode);
  if (fd < 0) {
    m_nError = errno;
    // O_NOFOLLOW gives ELOOP for a link; a folder gives EISDIR; a FIFO without reader ENXIO.
    const bool bRefused = m_nError == ELOOP || m_nError == EISDIR || m_nError == ENXIO;
    return bRefused ? FileOpenResult::kRefused : FileOpenResult::kFailed;
  }
  return Adopt(fd, name);
}

FileOpenResult CAppendFile::Adopt(std::intptr_t nHandle, const std::string& name) {
  const int fd = static_cast<int>(nHandle);
  struct stat info = {};
  if (fstat(fd, &info) != 0) {
    m_nError = errno;
    close(fd);
    return FileOpenResult::kFailed;
  }
  if (!S_ISREG(info.st_mode)) {
    m_nError = EINVAL;
    close(fd);
    return FileOpenResult::kRefused;
  }
  const int nFlags = fcntl(fd, F_GETFL);
  if (nFlags >= 0 && (nFlags & O_NONBLOCK) != 0) fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK);
  m_nHandle = fd;
  m_strName = name;
  return FileOpenResult::kOpened;
}

void CAppendFile::CloseAndRemoveIfEmpty() {
  if (!IsOpen()) return;
  const int fd = static_cast<int>(m_nHandle);
  struct stat open = {};
  struct stat named = {};
  // Only when the name still stands for this very file.
  if (fstat(fd, &open) == 0 && open.st_size == 0 && lstat(m_strName.c_str(), &named) == 0 &&
      named.st_dev == open.st_dev && named.st_ino == open.st_ino) {
    unlink(m_strName.c_str());
  }
  Close();
}

void CAppendFile::Close() {
  if (!IsOpen()) return;
  close(static_cast<int>(m_nHandle));
  m_nHandle = kNoHandle;
  m_strName.clear();
}

std::string FileNameBytes(const std::u16string& name, const char* codeset) {
  return ToCodePage(name, codeset);
}

bool IsRefusal(int nError) { return nError == EACCES || nError == EROFS || nError == EPERM; }

std::string SystemErrorText(int nError) {
  char buffer[256] = {};
  // The GNU strerror_r: returns the text, in `buffer` or elsewhere.
  const char* pText = strerror_r(nError, buffer, sizeof buffer);
  return pText ? std::string(pText) : std::string("error ") + std::to_string(nError);
}

}  // namespace lirabo
