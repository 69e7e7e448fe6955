// Real files for the tests: temporary folders, whole files, results-file lines.

#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "platform/socket.h"

namespace lirabo::test {
namespace {

// Every test program that uses a loopback server connects to loopback servers alone.
[[maybe_unused]] const bool g_bLoopbackOnly = (lirabo::AllowLoopbackOnly(), true);

#ifdef _WIN32
// The tests spell paths in UTF-8; Windows takes a narrow path in its ANSI code page.
std::filesystem::path NativePath(const std::string& utf8) {
  // A path built from char8_t text is decoded as UTF-8, whatever the code page.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
std::string Utf8Name(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}
// A new folder named from `pattern` with its XXXXXX replaced; false when none could be made.
bool MakeTempFolder(std::string& pattern) {
  std::random_device random;
  // The last match is taken, so an XXXXXX in the base folder's own name stays as it is. The
  // pattern must contain one.
  const std::size_t nAt = pattern.rfind("XXXXXX");
  for (int nTry = 0; nTry < 100; ++nTry) {
    for (std::size_t i = 0; i < 6; ++i) {
      pattern[nAt + i] = "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
    }
    std::error_code error;
    // create_directory gives false without an error when the folder already exists, so a name in
    // use simply leads to the next try.
    if (std::filesystem::create_directory(NativePath(pattern), error)) return true;
  }
  return false;
}
#else
std::filesystem::path NativePath(const std::string& bytes) { return bytes; }
std::string Utf8Name(const std::filesystem::path& path) { return path.string(); }
// mkdtemp replaces the XXXXXX in place, so on success the pattern is the new folder's path.
bool MakeTempFolder(std::string& pattern) { return mkdtemp(pattern.data()) != nullptr; }
#endif

}  // namespace

CTempFolder::CTempFolder() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = Utf8Name(base / "lirabo-test-XXXXXX");
  if (MakeTempFolder(pattern)) {
    m_strPath = pattern;
  } else {
    ADD_FAILURE() << "no temporary folder could be made under " << base;
  }
}

CTempFolder::~CTempFolder() {
  if (m_strPath.empty()) return;
  std::error_code error;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(NativePath(m_strPath), error);
}

std::vector<std::string> CTempFolder::Entries() const {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(NativePath(m_strPath), error), end;
       !error && it != end; it.increment(error)) {
    names.push_back(Utf8Name(it->path().filename()));
  }
  // A folder that cannot be listed is no empty folder.
  if (error) ADD_FAILURE() << "cannot list " << m_strPath << ": " << error.message();
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFileBytes(const std::string& path, bool* pExists) {
  std::ifstream in(NativePath(path), std::ios::binary);
  if (pExists) *pExists = static_cast<bool>(in);
  std::ostringstream text;
  // An empty file inserts nothing, which sets failbit on the string stream, but str() still gives
  // the empty string.
  if (in) text << in.rdbuf();
  return text.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  // Binary, so that the CR LF and LF of the bytes reach the disk unchanged on Windows too. An
  // existing file is replaced.
  std::ofstream out(NativePath(path), std::ios::binary);
  out << bytes;
}

bool RemoveFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::remove(NativePath(path), error);
}

std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t nStart = 0;
  // "a\r\nb" gives "a" and "b"; "a\r\n" gives just "a", because nStart is then 3, the size;
  // "\r\n\r\n" gives two empty lines. The separator must not be empty, or nStart would not
  // advance.
  while (nStart < text.size()) {
    const std::size_t nEnd = text.find(end, nStart);
    if (nEnd == std::string::npos) {
      lines.push_back(text.substr(nStart));
      break;
    }
    lines.push_back(text.substr(nStart, nEnd - nStart));
    nStart = nEnd + end.size();
  }
  return lines;
}

std::vector<std::string> ReadResultLines(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  std::vector<std::string> lines = SplitLines(bytes);
  // Just the last piece can lack its CR LF, so checking the end of the file is enough: "a\r\nb\n"
  // splits into "a" and "b\n", and the second is reported and dropped. The size test keeps size()
  // - 2 from wrapping below zero.
  if (!lines.empty() && (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0)) {
    ADD_FAILURE() << "line without CR LF in " << path << ": " << lines.back();
    lines.pop_back();
  }
  return lines;
}

std::string ResultFileName(int nNumber) {
  return "Lirabo 域名查询系统" + std::to_string(nNumber) + ".txt";
}

}  // namespace lirabo::test
