// Real files for the tests: temporary folders, whole files, results-file lines.

#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace lirabo::test {

CTempFolder::CTempFolder() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / "lirabo-test-XXXXXX").string();
  if (mkdtemp(pattern.data())) {
    m_strPath = pattern;
  } else {
    ADD_FAILURE() << "no temporary folder could be made under " << base;
  }
}

CTempFolder::~CTempFolder() {
  if (m_strPath.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(m_strPath, error);
}

std::vector<std::string> CTempFolder::Entries() const {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(m_strPath, error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  // A folder that cannot be listed is no empty folder.
  if (error) ADD_FAILURE() << "cannot list " << m_strPath << ": " << error.message();
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFileBytes(const std::string& path, bool* pExists) {
  std::ifstream in(path, std::ios::binary);
  if (pExists) *pExists = static_cast<bool>(in);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return text.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t nStart = 0;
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
