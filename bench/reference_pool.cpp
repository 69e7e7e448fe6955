// The reference client of the throughput benchmark: persistent threads, one exchange at a time.

#include "bench/reference_pool.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pattern/domain_pattern.h"

namespace {

// The names, one at a time, to whichever thread asks.
class CNameSource {
 public:
  explicit CNameSource(const char* pattern) : m_pattern(pattern) {
    // Parse gets the member's own writable buffer, as `pattern` itself is const; a result of 0
    // means it was accepted.
    m_bParsed = m_domains.Parse(m_pattern.data()) == 0;
  }
  bool Parsed() const { return m_bParsed; }
  // The next name into `*pName`; false when none is left.
  bool Next(std::string* pName) {
    // Held until the name is copied, so no other thread can advance m_domains between getting the
    // pointer and reading its text.
    std::lock_guard<std::mutex> lock(m_mutex);
    const char* pNext = m_domains.Next();
    if (!pNext) return false;
    *pName = pNext;
    return true;
  }

 private:
  std::string m_pattern;
  CDomainPattern m_domains;
  bool m_bParsed = false;
  std::mutex m_mutex;
};

// One exchange: 1 available, 0 registered, -1 failed.
int Exchange(const sockaddr_in& addr, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int nResult = -1;
  // A short send counts as a failure. MSG_NOSIGNAL turns a connection closed by the peer into an
  // error return instead of a SIGPIPE that would end the process.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    std::string reply;
    char buffer[10240];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, n);
    // Only an orderly close (n == 0) after some data gives a verdict; a receive error discards the
    // partial reply. Searching the whole reply finds "No match" even when split across two reads.
    if (n == 0 && !reply.empty()) nResult = reply.find("No match") != std::string::npos ? 1 : 0;
  }
  close(fd);
  return nResult;
}

}  // namespace

CPoolFigures RunReferencePool(const char* pattern, int nThreads, unsigned short nPort) {
  CPoolFigures figures;
  CNameSource names(pattern);
  if (!names.Parsed()) {
    figures.nNames = -1;
    return figures;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(nPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::atomic<long> nNames{0}, nAvailable{0}, nRetries{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < nThreads; ++i) {
    threads.emplace_back([&] {
      std::string name;
      while (names.Next(&name)) {
        const std::string request = name + "\r\n";
        // The thread keeps its name until a verdict comes: two failures and then "No match" add 2
        // to nRetries but 1 each to nNames and nAvailable.
        int nVerdict;
        while ((nVerdict = Exchange(addr, request)) < 0) nRetries.fetch_add(1);
        nNames.fetch_add(1);
        if (nVerdict == 1) nAvailable.fetch_add(1);
      }
    });
  }
  // The threads use this function's locals by reference, so they must end before the totals are
  // read and it returns.
  for (std::thread& thread : threads) thread.join();
  figures.nNames = nNames.load();
  figures.nAvailable = nAvailable.load();
  figures.nRetries = nRetries.load();
  return figures;
}
