// A loopback WHOIS server for load: epoll threads, many connections each, a fixed latency.

#include "tests/support/epoll_whois_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "tests/support/whois_server.h"

namespace lirabo::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBacklog = 4096;
constexpr std::size_t kMaxRequestBytes = 4096;  // a longer request is answered as it stands
constexpr int kEventsPerWait = 256;

// The connections of one event thread, and its queue of replies waiting for their time.
class CThreadConnections {
 public:
  CThreadConnections(int fdEpoll, CEpollServerCounters& counters)
      : m_fdEpoll(fdEpoll), m_counters(counters) {}
  ~CThreadConnections() {
    for (auto& entry : m_requests) {
      close(entry.first);
      m_counters.nCurrent.fetch_sub(1);
    }
  }
  CThreadConnections(const CThreadConnections&) = delete;
  CThreadConnections& operator=(const CThreadConnections&) = delete;

  void AcceptAll(int fdListen) {
    for (;;) {
      int fd = accept4(fdListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;  // EAGAIN: another thread took it, or none is left
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      epoll_event event{};
      event.events = EPOLLIN | EPOLLRDHUP;
      event.data.fd = fd;
      epoll_ctl(m_fdEpoll, EPOLL_CTL_ADD, fd, &event);
      m_requests[fd];
      const long nNow = m_counters.nCurrent.fetch_add(1) + 1;
      for (long nPeak = m_counters.nPeak.load();
           nNow > nPeak && !m_counters.nPeak.compare_exchange_weak(nPeak, nNow);) {
      }
    }
  }

  // Reads what the peer sent. The name, once its line is complete (or the peer has closed
  // after sending some of it); empty while it is not.
  bool ReadRequest(int fd, std::string* pName) {
    std::string& request = m_requests[fd];
    char buffer[1024];
    bool bClosed = false;
    for (;;) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        request.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      bClosed = n == 0 || (errno != EAGAIN && errno != EINTR);
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    const std::size_t nEnd = request.find("\r\n");
    if (nEnd == std::string::npos && !bClosed && request.size() < kMaxRequestBytes) return false;
    if (request.empty()) {
      Close(fd);  // closed without a request
      return false;
    }
    *pName = request.substr(0, nEnd == std::string::npos ? request.size() : nEnd);
    epoll_ctl(m_fdEpoll, EPOLL_CTL_DEL, fd, nullptr);
    return true;
  }

  void Reply(int fd, const std::string& text) {
    // A reply is a few hundred bytes: one send on an empty socket buffer takes it whole.
    if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
      m_counters.nServed.fetch_add(1);
    }
    Close(fd);
  }

  struct CDue {
    Clock::time_point when;
    int fd;
    std::string text;
  };
  std::deque<CDue> m_due;  // in order of time: every reply waits the same latency

 private:
  void Close(int fd) {
    close(fd);
    m_requests.erase(fd);
    m_counters.nCurrent.fetch_sub(1);
  }

  const int m_fdEpoll;
  CEpollServerCounters& m_counters;
  std::unordered_map<int, std::string> m_requests;  // open connections, with what they sent
};

}  // namespace

CEpollWhoisServer::CEpollWhoisServer(int nThreads, int nLatencyMs, Availability fnIsAvailable,
                                     CEpollServerCounters* pCounters)
    : m_nLatencyMs(nLatencyMs),
      m_fnIsAvailable(std::move(fnIsAvailable)),
      m_pCounters(pCounters ? pCounters : &m_ownCounters) {
  m_fdListen = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  m_fdStop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_fdListen < 0 || m_fdStop < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t nLength = sizeof addr;
  if (bind(m_fdListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(m_fdListen, kBacklog) != 0 ||
      getsockname(m_fdListen, reinterpret_cast<sockaddr*>(&addr), &nLength) != 0) {
    return;
  }
  for (int i = 0; i < nThreads; ++i) m_threads.emplace_back(&CEpollWhoisServer::EventLoop, this);
  m_nPort = ntohs(addr.sin_port);
}

CEpollWhoisServer::~CEpollWhoisServer() { Stop(); }

void CEpollWhoisServer::Stop() {
  if (m_fdStop >= 0) {
    const std::uint64_t one = 1;
    if (write(m_fdStop, &one, sizeof one) != sizeof one) {
      // Cannot fail on a fresh eventfd; the threads would then run until the process ends.
    }
  }
  for (std::thread& thread : m_threads) thread.join();
  m_threads.clear();
  if (m_fdListen >= 0) close(m_fdListen);
  if (m_fdStop >= 0) close(m_fdStop);
  m_fdListen = m_fdStop = -1;
}

void CEpollWhoisServer::EventLoop() {
  const int fdEpoll = epoll_create1(EPOLL_CLOEXEC);
  if (fdEpoll < 0) return;
  epoll_event event{};
  event.events = EPOLLIN | EPOLLEXCLUSIVE;  // one thread woken per new connection
  event.data.fd = m_fdListen;
  epoll_ctl(fdEpoll, EPOLL_CTL_ADD, m_fdListen, &event);
  event.events = EPOLLIN;
  event.data.fd = m_fdStop;
  epoll_ctl(fdEpoll, EPOLL_CTL_ADD, m_fdStop, &event);
  const auto latency = std::chrono::milliseconds(m_nLatencyMs);
  CThreadConnections connections(fdEpoll, *m_pCounters);
  epoll_event events[kEventsPerWait];
  for (bool bStopping = false; !bStopping;) {
    int nWaitMs = -1;
    if (!connections.m_due.empty()) {
      const auto left = connections.m_due.front().when - Clock::now();
      // Rounded up, so the wait never ends before the reply's time.
      nWaitMs = static_cast<int>(
          std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
    const int nEvents = epoll_wait(fdEpoll, events, kEventsPerWait, nWaitMs);
    for (int i = 0; i < nEvents; ++i) {
      const int fd = events[i].data.fd;
      if (fd == m_fdStop) {
        bStopping = true;
      } else if (fd == m_fdListen) {
        connections.AcceptAll(m_fdListen);
      } else if (std::string name; connections.ReadRequest(fd, &name)) {
        std::string text = m_fnIsAvailable(name) ? CLoopbackWhoisServer::NoMatchReply(name)
                                                 : CLoopbackWhoisServer::RegisteredReply(name);
        if (m_nLatencyMs <= 0) {
          connections.Reply(fd, text);
        } else {
          connections.m_due.push_back({Clock::now() + latency, fd, std::move(text)});
        }
      }
    }
    const auto now = Clock::now();
    while (!connections.m_due.empty() && connections.m_due.front().when <= now) {
      connections.Reply(connections.m_due.front().fd, connections.m_due.front().text);
      connections.m_due.pop_front();
    }
  }
  // Connections still open, those waiting for their reply too, close with `connections`.
  close(fdEpoll);
}

}  // namespace lirabo::test
