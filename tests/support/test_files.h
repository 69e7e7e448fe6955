#pragma once
// Real files for the tests: a fresh temporary folder, whole files read and written, and the
// CR LF lines of results files.

#include <string>
#include <vector>

namespace lirabo::test {

// A fresh, empty folder under the system's temporary folder, removed with all it holds when
// the object goes. Path() is empty (and the test failed) when no folder could be made.
class CTempFolder {
 public:
  CTempFolder();
  ~CTempFolder();
  CTempFolder(const CTempFolder&) = delete;
  CTempFolder& operator=(const CTempFolder&) = delete;
  const std::string& Path() const { return m_strPath; }
  // The names of the entries in the folder (files and folders), sorted.
  std::vector<std::string> Entries() const;

 private:
  std::string m_strPath;
};

// The whole content of `path`, bytes; empty when it cannot be read. `pExists` (optional) tells
// whether it could be read.
std::string ReadFileBytes(const std::string& path, bool* pExists = nullptr);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Removes file `path` (UTF-8, as every path of the tests; a results file's name is Chinese).
// False when it was not removed.
bool RemoveFile(const std::string& path);

// The pieces of `text` split at `end` (CR LF, as in results files, unless told), without it;
// a final piece without `end` is returned as it is.
std::vector<std::string> SplitLines(const std::string& text, const std::string& end = "\r\n");
// The CR LF lines of results file `path`, without their line ends. Fails the test on a line
// that does not end CR LF (and leaves that line out).
std::vector<std::string> ReadResultLines(const std::string& path);

// The UTF-8 name of results file `nNumber`: "Lirabo 域名查询系统N.txt".
std::string ResultFileName(int nNumber);

}  // namespace lirabo::test
