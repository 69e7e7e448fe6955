// The small disk of the tests: tmpfs through mount(2), or RLIMIT_FSIZE.

#include "tests/support/small_disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace lirabo::test {
namespace {

// Gives a test a folder whose disk can run out of room and get it back. The constructor settles
// the form once, a tmpfs of 256 KB or a plain folder under RLIMIT_FSIZE, and Fill, MakeRoom and
// FullError then branch on m_bTmpfs. In the second form the state saved by Fill is kept in globals
// and the limit holds for the whole process, so one such disk may be full at a time.
const char kFiller[] = ".filler";  // the file that takes the tmpfs's last page
const char kTmpfsOptions[] = "size=256k,mode=0700";

rlimit g_savedLimit;                // the process's limit before Fill
struct sigaction g_savedXfsz = {};  // SIGXFSZ's disposition before Fill

}  // namespace

CSmallDisk::CSmallDisk() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / "lirabo-disk-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    ADD_FAILURE() << "no temporary folder could be made under " << base;
    return;
  }
  m_strPath = pattern;
  m_bTmpfs = geteuid() == 0 &&
             mount("tmpfs", m_strPath.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, kTmpfsOptions) == 0;
}

CSmallDisk::~CSmallDisk() {
  if (m_strPath.empty()) return;
  // A test may end with the disk still full: the process's limit and signal disposition have to be
  // given back whatever happens to the folder.
  MakeRoom();
  // MNT_DETACH unmounts even while files on the tmpfs are still open; remove_all then finds just
  // the bare mount point.
  if (m_bTmpfs) umount2(m_strPath.c_str(), MNT_DETACH);
  std::error_code error;
  std::filesystem::remove_all(m_strPath, error);
}

std::vector<std::string> CSmallDisk::Entries() const {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(m_strPath, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name != kFiller) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void CSmallDisk::Fill() {
  if (m_bFull || m_strPath.empty()) return;
  m_bFull = true;
  if (!m_bTmpfs) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    // Ignored before the limit drops: by default SIGXFSZ ends the process, whereas ignored it lets
    // the write fail with EFBIG.
    sigaction(SIGXFSZ, &ignore, &g_savedXfsz);
    getrlimit(RLIMIT_FSIZE, &g_savedLimit);
    rlimit limit = g_savedLimit;
    // The hard limit stays as it was, so MakeRoom can raise the soft one again without privileges.
    limit.rlim_cur = 0;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) ADD_FAILURE() << "no file-size limit";
    return;
  }
  const std::string filler = m_strPath + "/" + kFiller;
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << filler;
  const std::string block(PageBytes(), 'f');
  // Whole pages until none is left: then no page of the tmpfs is free.
  while (write(fd, block.data(), block.size()) > 0) {
  }
  // Saved at once, since close may change errno.
  const int nError = errno;
  close(fd);
  EXPECT_EQ(nError, ENOSPC) << "filling " << filler;
}

void CSmallDisk::MakeRoom() {
  if (!m_bFull) return;
  m_bFull = false;
  if (!m_bTmpfs) {
    setrlimit(RLIMIT_FSIZE, &g_savedLimit);
    sigaction(SIGXFSZ, &g_savedXfsz, nullptr);
    return;
  }
  unlink((m_strPath + "/" + kFiller).c_str());
}

int CSmallDisk::FullError() const { return m_bTmpfs ? ENOSPC : EFBIG; }

std::size_t CSmallDisk::PageBytes() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace lirabo::test
