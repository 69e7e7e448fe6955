#pragma once
// A folder on a disk that a test can fill up and give room again: a small tmpfs mounted on a
// fresh temporary folder when the test runs as root and may mount, otherwise a plain temporary
// folder, with the process's file-size limit (ulimit -f) standing in for the full disk.

#include <cstddef>
#include <string>
#include <vector>

namespace lirabo::test {

class CSmallDisk {
 public:
  CSmallDisk();
  ~CSmallDisk();  // room given back, the limit restored, unmounted and removed
  CSmallDisk(const CSmallDisk&) = delete;
  CSmallDisk& operator=(const CSmallDisk&) = delete;

  // Empty (and the test failed) when no folder could be made.
  const std::string& Path() const { return m_strPath; }
  bool IsTmpfs() const { return m_bTmpfs; }
  // The names in the folder, sorted, without the filler of a full tmpfs.
  std::vector<std::string> Entries() const;

  // Makes the disk full. On the tmpfs no page is left: a file grows only within its last page
  // (a file whose size is a multiple of PageBytes() cannot grow at all), a new file takes no
  // byte. With the size limit no file of this process, or of a child started meanwhile, can
  // grow at all; SIGXFSZ is ignored in this process meanwhile. Also for the children: a
  // child started while the limit holds inherits it.
  void Fill();
  void MakeRoom();
  // The system's error number of a write while full: ENOSPC (tmpfs) or EFBIG (the limit).
  int FullError() const;
  // The unit in which a file on the tmpfs takes room, bytes.
  static std::size_t PageBytes();

 private:
  std::string m_strPath;
  bool m_bTmpfs = false;
  bool m_bFull = false;
};

}  // namespace lirabo::test
