// Locked files on POSIX: open(2) with O_NOFOLLOW, flock(2) on the open file, fsync of the file
// and of its folder, rename(2).

#include "platform/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lirabo {
namespace {

constexpr int kOpenFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kFileMode = 0666;  // less the process's umask, as fopen gives
// How often OpenExisting tries again when the name was given a new file while it waited.
constexpr int kOpenAttempts = 100;

// Whether `fd` is still the file that `name` stands for.
bool StillNamed(int fd, const std::string& name) {
  struct stat held = {};
  struct stat named = {};
  if (fstat(fd, &held) != 0 || stat(name.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

CLockedFile::~CLockedFile() { Close(); }

LockOpenResult CLockedFile::Create(const std::string& name) {
  if (IsOpen()) return LockOpenResult::kFailed;
  const int fd = open(name.c_str(), kOpenFlags | O_CREAT | O_TRUNC, kFileMode);
  if (fd < 0) {
    m_nError = errno;
    return LockOpenResult::kFailed;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    m_nError = errno;
    close(fd);
    return m_nError == EWOULDBLOCK ? LockOpenResult::kLocked : LockOpenResult::kFailed;
  }
  m_nHandle = fd;
  m_nSize = 0;
  return LockOpenResult::kOpened;
}

LockOpenResult CLockedFile::OpenExisting(const std::string& name) {
  if (IsOpen()) return LockOpenResult::kFailed;
  for (int nAttempt = 0; nAttempt < kOpenAttempts; ++nAttempt) {
    const int fd = open(name.c_str(), kOpenFlags);
    if (fd < 0) {
      m_nError = errno;
      return m_nError == ENOENT ? LockOpenResult::kMissing : LockOpenResult::kFailed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      m_nError = errno;
      close(fd);
      return m_nError == EWOULDBLOCK ? LockOpenResult::kLocked : LockOpenResult::kFailed;
    }
    // The holder that let the lock go may have renamed a new file over the name just before:
    // the lock of a file that no name stands for any more holds nothing.
    struct stat info = {};
    if (StillNamed(fd, name) && fstat(fd, &info) == 0) {
      m_nHandle = fd;
      m_nSize = static_cast<std::uint64_t>(info.st_size);
      return LockOpenResult::kOpened;
    }
    close(fd);
  }
  m_nError = EAGAIN;
  return LockOpenResult::kFailed;
}

int CLockedFile::Append(std::string_view bytes) {
  if (!IsOpen()) {
    m_nError = EBADF;
    return -1;
  }
  const int fd = static_cast<int>(m_nHandle);
  ssize_t nWritten = write(fd, bytes.data(), bytes.size());
  if (nWritten == static_cast<ssize_t>(bytes.size())) {
    m_nSize += bytes.size();
    return 0;
  }
  m_nError = errno;
  // A short write says nothing of why: the rest, written again, fails with the reason.
  if (nWritten > 0) {
    const ssize_t nMore = write(fd, bytes.data() + nWritten, bytes.size() - size_t(nWritten));
    m_nError = nMore < 0 ? errno : ENOSPC;
    if (nMore > 0) nWritten += nMore;
  }
  // Part of it went in (no room, a size limit): cut it back off, so the next append begins
  // where this one did and no torn record stands between whole ones.
  if (nWritten > 0 && ftruncate(fd, static_cast<off_t>(m_nSize)) != 0) m_nSize += nWritten;
  return -1;
}

int CLockedFile::ReadAll(std::string* pBytes) {
  if (!IsOpen()) {
    m_nError = EBADF;
    return -1;
  }
  const int fd = static_cast<int>(m_nHandle);
  pBytes->clear();
  char buffer[65536];
  for (off_t nOffset = 0;;) {
    const ssize_t nRead = pread(fd, buffer, sizeof buffer, nOffset);
    if (nRead < 0) {
      if (errno == EINTR) continue;
      m_nError = errno;
      return -1;
    }
    if (nRead == 0) return 0;
    pBytes->append(buffer, static_cast<std::size_t>(nRead));
    nOffset += nRead;
  }
}

int CLockedFile::Sync() {
  if (!IsOpen()) {
    m_nError = EBADF;
    return -1;
  }
  if (fsync(static_cast<int>(m_nHandle)) == 0) return 0;
  m_nError = errno;
  return -1;
}

void CLockedFile::Close() {
  if (!IsOpen()) return;
  close(static_cast<int>(m_nHandle));  // gives the lock back with the last descriptor
  m_nHandle = kNoHandle;
}

int RenameOver(const std::string& from, const std::string& to, int* pError) {
  if (rename(from.c_str(), to.c_str()) == 0) return 0;
  *pError = errno;
  return -1;
}

int ReplaceHeldFile(CLockedFile*, const std::string& from, const std::string& to, int* pError) {
  return RenameOver(from, to, pError);
}

int SyncFolder(const std::string& folder, int* pError) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *pError = errno;
    return -1;
  }
  const int nResult = fsync(fd);
  if (nResult != 0) *pError = errno;
  close(fd);
  return nResult == 0 ? 0 : -1;
}

int RemoveFile(const std::string& name, int* pError) {
  if (unlink(name.c_str()) == 0) return 0;
  *pError = errno;
  return -1;
}

int ReadFileStamp(const std::string& name, CFileStamp* pStamp, int* pError) {
  struct stat info = {};
  if (stat(name.c_str(), &info) != 0) {
    *pError = errno;
    return -1;
  }
  pStamp->nSize = static_cast<std::uint64_t>(info.st_size);
  pStamp->nModifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                        static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  return 0;
}

bool IsPipe(const std::string& name) {
  struct stat info = {};
  return stat(name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

long CurrentProcessId() { return static_cast<long>(getpid()); }

}  // namespace lirabo
