// Helpers of the GUI tests: temporary folders, results files, bounded waits.

#include "tests/gui/gui_test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace lirabo::test {

CTempFolder::CTempFolder() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / "lirabo-gui-XXXXXX").string();
  if (mkdtemp(pattern.data())) m_strPath = pattern;
}

CTempFolder::~CTempFolder() {
  if (m_strPath.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(m_strPath, error);
}

std::vector<std::string> CTempFolder::Files() const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(m_strPath, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

CRefusingPort::CRefusingPort() {
  m_fd = socket(AF_INET, SOCK_STREAM, 0);
  if (m_fd < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t nLength = sizeof address;
  if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
    return;
  }
  m_nPort = ntohs(address.sin_port);
}

CRefusingPort::~CRefusingPort() {
  if (m_fd >= 0) close(m_fd);
}

std::string CRefusingPort::StartPage() const {
  return "127.0.0.1:" + std::to_string(m_nPort) + "/lirabo/start.html";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t nStart = 0;
  while (nStart < text.size()) {
    std::size_t nEnd = text.find("\r\n", nStart);
    if (nEnd == std::string::npos) {
      lines.push_back(text.substr(nStart));
      break;
    }
    lines.push_back(text.substr(nStart, nEnd - nStart));
    nStart = nEnd + 2;
  }
  return lines;
}

std::string ResultFileName(int nNumber) {
  return "Lirabo 域名查询系统" + std::to_string(nNumber) + ".txt";
}

bool WaitUntil(const std::function<bool()>& fnDone, const std::function<void()>& fnBetween,
               int nLimitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nLimitMs);
  while (!fnDone()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    fnBetween();
  }
  return true;
}

}  // namespace lirabo::test
