// An in-process loopback DNS server for the tests (POSIX sockets, one thread, poll).

#include "tests/support/dns_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace lirabo::test {
namespace {

// Builds DNS messages byte by byte and serves them from a single poll loop. A query from either
// transport goes to Take, which parses it, counts it under m_mutex, picks the scripted answer and
// queues the finished reply with a due time; SendDue later sends what has come due. The connection
// list and the reply queue belong to the loop thread and need no lock, while the script and the
// counters are shared with the test's threads under m_mutex. The sockets must outlive the loop, so
// Stop wakes and joins the thread before it closes them.
constexpr std::uint16_t kTypeNs = 2;
constexpr std::uint16_t kTypeSoa = 6;
constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kClassIn = 1;
constexpr std::uint16_t kFlagReply = 0x8000;
constexpr std::uint16_t kFlagAuthoritative = 0x0400;
constexpr std::uint16_t kFlagTruncated = 0x0200;
constexpr std::uint16_t kFlagRecursionDesired = 0x0100;
constexpr std::uint16_t kFlagRecursionAvailable = 0x0080;
constexpr std::uint32_t kTtl = 172800;  // seconds, as TLD zones give delegations

// High byte first, the DNS wire order, whatever the host's own order: 0x8400 becomes 84 00.
void PutU16(std::string& out, std::uint16_t n) {
  out.push_back(static_cast<char>(n >> 8));
  out.push_back(static_cast<char>(n & 0xFF));
}
void PutU32(std::string& out, std::uint32_t n) {
  PutU16(out, static_cast<std::uint16_t>(n >> 16));
  PutU16(out, static_cast<std::uint16_t>(n & 0xFFFF));
}
// Writes each label behind its length byte and ends with a zero byte: "ns1.ab" becomes 3 n s 1 2 a
// b 0. An empty name gives the zero byte alone, which is the root.
std::string WireName(const std::string& name) {
  std::string out;
  std::size_t nAt = 0;
  while (nAt < name.size()) {
    std::size_t nDot = name.find('.', nAt);
    if (nDot == std::string::npos) nDot = name.size();
    out.push_back(static_cast<char>(nDot - nAt));
    out.append(name, nAt, nDot - nAt);
    nAt = nDot + 1;
  }
  out.push_back('\0');
  return out;
}
// A record whose owner is given in wire form (a name, or a compression pointer).
void PutRecord(std::string& out, const std::string& owner, std::uint16_t nType,
               const std::string& data) {
  out += owner;
  PutU16(out, nType);
  PutU16(out, kClassIn);
  PutU32(out, kTtl);
  PutU16(out, static_cast<std::uint16_t>(data.size()));
  out += data;
}

struct CQuery {
  std::uint16_t nId = 0;
  std::uint16_t nFlags = 0;
  std::string name;  // lower case, no trailing dot
  std::uint16_t nType = 0;
};

// Reads the header and its one question; whatever follows the question is ignored, and the class
// is not looked at. Replies and messages with another question count are refused. On false,
// *pQuery may already be partly filled.
bool ReadQuery(const std::string& msg, CQuery* pQuery) {
  if (msg.size() < 12) return false;
  auto u16 = [&](std::size_t n) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(msg[n]) << 8 |
                                      static_cast<unsigned char>(msg[n + 1]));
  };
  pQuery->nId = u16(0);
  pQuery->nFlags = u16(2);
  if (u16(4) != 1 || (pQuery->nFlags & kFlagReply)) return false;
  std::size_t nAt = 12;
  pQuery->name.clear();
  while (nAt < msg.size() && msg[nAt] != '\0') {
    const auto nLabel = static_cast<unsigned char>(msg[nAt]);
    // A length above 63 is no plain label (compression pointers have the top two bits set), so it
    // is refused. The second test demands a byte after the label, so the loop below stays inside
    // the message.
    if (nLabel > 63 || nAt + 1 + nLabel >= msg.size()) return false;
    if (!pQuery->name.empty()) pQuery->name.push_back('.');
    for (std::size_t i = nAt + 1; i <= nAt + nLabel; ++i) {
      pQuery->name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(msg[i]))));
    }
    nAt += 1u + nLabel;
  }
  // nAt now stands on the closing zero byte, which with two bytes of type and two of class makes
  // 5. A name that ran to the end of the message without its zero byte fails here too.
  if (nAt + 5 > msg.size()) return false;
  pQuery->nType = u16(nAt + 1);
  return true;
}

// The question count is fixed at 1, so a caller has to append exactly one Question, and then as
// many records as the three counts announce.
std::string Header(std::uint16_t nId, std::uint16_t nFlags, int nAn, int nNs, int nAr) {
  std::string out;
  PutU16(out, nId);
  PutU16(out, nFlags);
  PutU16(out, 1);
  PutU16(out, static_cast<std::uint16_t>(nAn));
  PutU16(out, static_cast<std::uint16_t>(nNs));
  PutU16(out, static_cast<std::uint16_t>(nAr));
  return out;
}

std::string Question(const std::string& name, std::uint16_t nType = kTypeNs) {
  std::string out = WireName(name);
  PutU16(out, nType);
  PutU16(out, kClassIn);
  return out;
}

// The last label only: "a.b.test" gives "test". A name without a dot gives an empty string, which
// WireName turns into the root.
std::string ZoneOf(const std::string& name) {
  const std::size_t nDot = name.rfind('.');
  return nDot == std::string::npos ? std::string() : name.substr(nDot + 1);
}

// The two top bits mark a pointer and the rest is the offset. It holds because Question directly
// follows the 12-byte header in these replies.
const std::string kQuestionPointer("\xC0\x0C", 2);  // the name of the question (offset 12)

// Two NS records of `name` (owner in wire form) and, when `bGlue`, their addresses.
void PutDelegation(std::string& out, const std::string& owner, const std::string& name,
                   bool bGlue) {
  for (const char* pHost : {"ns1.", "ns2."}) PutRecord(out, owner, kTypeNs, WireName(pHost + name));
  if (!bGlue) return;
  PutRecord(out, WireName("ns1." + name), kTypeA, std::string("\xC0\x00\x02\x01", 4));
  PutRecord(out, WireName("ns2." + name), kTypeA, std::string("\xC0\x00\x02\x02", 4));
}

// The 3 is the response code for a name that does not exist. The SOA data is two names followed by
// five 32-bit numbers: serial, refresh, retry, expire and minimum.
std::string NameError(const CQuery& q, std::uint16_t nRd) {
  std::string out = Header(q.nId, kFlagReply | kFlagAuthoritative | nRd | 3, 0, 1, 0);
  out += Question(q.name);
  std::string soa = WireName("a.nic." + ZoneOf(q.name)) + WireName("hostmaster.nic.test");
  for (std::uint32_t n : {1u, 1800u, 900u, 604800u, 86400u}) PutU32(soa, n);
  PutRecord(out, WireName(ZoneOf(q.name)), kTypeSoa, soa);
  return out;
}

// ID and question name are passed apart from `q` so that a caller can falsify one of them while
// the NS records still name the hosts of q.name. The counts 2 and 2 must match what PutDelegation
// writes.
std::string Referral(const CQuery& q, std::uint16_t nId, const std::string& questionName,
                     std::uint16_t nFlags, const std::string& owner, bool bGlue) {
  std::string out = Header(nId, nFlags, 0, 2, bGlue ? 2 : 0);
  out += Question(questionName);
  PutDelegation(out, owner, q.name, bGlue);
  return out;
}

// An address query (as a resolver looks up a name server) is answered 127.0.0.1 whatever
// the name.
std::string AddressReply(const CQuery& q, std::uint16_t nFlags) {
  std::string out = Header(q.nId, nFlags | kFlagRecursionAvailable, 1, 0, 0);
  out += Question(q.name, kTypeA);
  PutRecord(out, kQuestionPointer, kTypeA, std::string("\x7F\x00\x00\x01", 4));
  return out;
}

// Address queries are settled before the switch, so a script such as kRefused affects the other
// types only. The client's RD bit is copied into the reply.
std::string Reply(const CQuery& q, DnsAnswer answer, bool bTcp) {
  const std::uint16_t nRd = q.nFlags & kFlagRecursionDesired;
  const std::uint16_t nFlags = kFlagReply | nRd;
  if (q.nType == kTypeA && answer != DnsAnswer::kDrop) return AddressReply(q, nFlags);
  switch (answer) {
    case DnsAnswer::kReferral:
      return Referral(q, q.nId, q.name, nFlags, kQuestionPointer, true);
    case DnsAnswer::kNameError:
      return NameError(q, nRd);
    case DnsAnswer::kServerFailure:
      return Header(q.nId, nFlags | 2, 0, 0, 0) + Question(q.name);
    case DnsAnswer::kRefused:
      return Header(q.nId, nFlags | 5, 0, 0, 0) + Question(q.name);
    case DnsAnswer::kDrop:
      return {};
    case DnsAnswer::kWrongId:
      // XOR with a value other than zero changes any ID: 0x1234 becomes 0x486E.
      return Referral(q, static_cast<std::uint16_t>(q.nId ^ 0x5A5A), q.name, nFlags,
                      kQuestionPointer, true);
    case DnsAnswer::kWrongQuestion:
      // The owner is written out in full here, since a pointer to the question would yield the
      // name with the added "x".
      return Referral(q, q.nId, "x" + q.name, nFlags, WireName(q.name), true);
    case DnsAnswer::kOtherOwner:
      return Referral(q, q.nId, q.name, nFlags, WireName(ZoneOf(q.name)), false);
    case DnsAnswer::kTruncated:
      if (bTcp) return Referral(q, q.nId, q.name, nFlags, kQuestionPointer, true);
      return Header(q.nId, nFlags | kFlagTruncated, 0, 0, 0) + Question(q.name);
    case DnsAnswer::kAnswerNs: {
      std::string out = Header(q.nId, nFlags | kFlagRecursionAvailable, 2, 0, 0) + Question(q.name);
      PutDelegation(out, kQuestionPointer, q.name, false);
      return out;
    }
    case DnsAnswer::kAuthoritative:
      return Referral(q, q.nId, q.name, nFlags | kFlagAuthoritative, kQuestionPointer, false);
    case DnsAnswer::kMalformed: {
      std::string out = Referral(q, q.nId, q.name, nFlags, kQuestionPointer, false);
      // Without glue the second NS record comes last, and its data is at least 5 bytes long. Its
      // length field still announces the full size, so a reader is led past the end of the
      // message.
      out.resize(out.size() - 5);  // inside the second NS record's data
      return out;
    }
  }
  return {};
}

}  // namespace

// Needs no server or socket. The result carries no TCP length prefix even when `bTcp` is set; Take
// adds that for real connections.
std::string DnsReplyFor(const std::string& query, DnsAnswer answer, bool bTcp) {
  CQuery q;
  if (!ReadQuery(query, &q)) return {};
  return Reply(q, answer, bTcp);
}

// The loop writes the answer, authority and additional counts, all zero, which completes the
// 12-byte header.
std::string DnsQueryFor(const std::string& name, std::uint16_t nId, bool bRecursion) {
  std::string out;
  PutU16(out, nId);
  PutU16(out, bRecursion ? kFlagRecursionDesired : 0);
  PutU16(out, 1);
  for (int i = 0; i < 3; ++i) PutU16(out, 0);
  return out + Question(name);
}

// The thread starts only once both sockets are open. After a failure Stop closes whatever Open
// left behind, and port 0 makes IsRunning false.
CLoopbackDnsServer::CLoopbackDnsServer(DnsAnswer defaultAnswer) : m_nDefault(defaultAnswer) {
  if (Open() != 0) {
    Stop();
    m_nPort = 0;
    return;
  }
  m_thread = std::thread([this] { Loop(); });
}

CLoopbackDnsServer::~CLoopbackDnsServer() { Stop(); }

// A UDP socket on a port the system picks, then a TCP listener on the same port (another
// program may hold that TCP port: then another UDP port is tried).
int CLoopbackDnsServer::Open() {
  m_fdWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_fdWake < 0) return -1;
  for (int nTry = 0; nTry < 20; ++nTry) {
    m_fdUdp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    m_fdTcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // One of the two may be open at this point; it stays in its member for Stop to close.
    if (m_fdUdp < 0 || m_fdTcp < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLen = sizeof addr;
    const int nOn = 1;
    ::setsockopt(m_fdTcp, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn);
    // Port 0 in the first bind lets the system choose; getsockname then writes the chosen port
    // into `addr`, and the TCP bind reuses it.
    if (::bind(m_fdUdp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(m_fdUdp, reinterpret_cast<sockaddr*>(&addr), &nLen) == 0 &&
        ::bind(m_fdTcp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(m_fdTcp, 128) == 0) {
      m_nPort = ntohs(addr.sin_port);
      return 0;
    }
    ::close(m_fdUdp);
    ::close(m_fdTcp);
    // Forget the closed descriptors, or a failure on the next try would have Stop close the same
    // numbers again.
    m_fdUdp = m_fdTcp = -1;
  }
  return -1;
}

// The flag is set under the lock, so a second call returns at once. Counters and recorded queries
// stay readable afterwards.
void CLoopbackDnsServer::Stop() {
  {
    lirabo::CMutexLock lock(m_mutex);
    if (m_bStopped) return;
    m_bStopped = true;
  }
  if (m_fdWake >= 0) {
    const std::uint64_t nOne = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_fdWake, &nOne, sizeof nOne);
  }
  // Join before closing: the loop may still be using these descriptors.
  if (m_thread.joinable()) m_thread.join();
  for (const CTcpConnection& conn : m_tcp) ::close(conn.m_fd);
  m_tcp.clear();
  for (int fd : {m_fdUdp, m_fdTcp, m_fdWake}) {
    if (fd >= 0) ::close(fd);
  }
  m_fdUdp = m_fdTcp = m_fdWake = -1;
  // Wakes a WaitForQueries call, which gives up once m_bStopped is set.
  m_cv.SignalAll();
}

void CLoopbackDnsServer::Loop() {
  for (;;) {
    // The set is rebuilt each round: slots 0 to 2 are fixed and connection k sits in slot k + 3.
    std::vector<pollfd> fds = {{m_fdWake, POLLIN, 0}, {m_fdUdp, POLLIN, 0}, {m_fdTcp, POLLIN, 0}};
    for (const CTcpConnection& conn : m_tcp) fds.push_back({conn.m_fd, POLLIN, 0});
    int nTimeoutMs = -1;
    const auto now = std::chrono::steady_clock::now();
    if (!m_due.empty()) {
      const auto first =
          std::min_element(m_due.begin(), m_due.end(),
                           [](const CDue& a, const CDue& b) { return a.m_due < b.m_due; });
      // Rounded up: a reply due in 0.4 ms would otherwise give a timeout of 0 and spin until it is
      // due. An overdue reply gives 0, since a negative timeout would wait without limit.
      nTimeoutMs = static_cast<int>(std::max<long long>(
          0, std::chrono::ceil<std::chrono::milliseconds>(first->m_due - now).count()));
    }
    if (::poll(fds.data(), fds.size(), nTimeoutMs) < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    if (fds[1].revents) ReadUdp();
    if (fds[2].revents) Accept();
    // Connections just accepted are not in `fds` and wait for the next round. Going backwards
    // keeps the lower indices valid when an entry is erased.
    for (std::size_t i = fds.size(); i-- > 3;) {
      if (fds[i].revents && !ReadTcp(m_tcp[i - 3])) {
        ::close(m_tcp[i - 3].m_fd);
        // Replies still queued for this connection must go too, as the system may give the same
        // descriptor number to a later connection.
        m_due.erase(std::remove_if(m_due.begin(), m_due.end(),
                                   [&](const CDue& d) { return d.m_fd == m_tcp[i - 3].m_fd; }),
                    m_due.end());
        m_tcp.erase(m_tcp.begin() + static_cast<long>(i - 3));
      }
    }
    SendDue(std::chrono::steady_clock::now());
  }
}

// Reads until the non-blocking socket has nothing left. The sender's address travels as raw bytes
// with the reply, so SendDue can use it later.
void CLoopbackDnsServer::ReadUdp() {
  for (;;) {
    char buf[65536];
    sockaddr_storage peer{};
    socklen_t nPeer = sizeof peer;
    const ssize_t n =
        ::recvfrom(m_fdUdp, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &nPeer);
    if (n < 0) return;
    Take(std::string(buf, static_cast<std::size_t>(n)), -1,
         std::string(reinterpret_cast<const char*>(&peer), nPeer));
  }
}

// The listener is non-blocking, which ends the loop. The accepted sockets are not, hence
// MSG_DONTWAIT in ReadTcp.
void CLoopbackDnsServer::Accept() {
  for (;;) {
    const int fd = ::accept4(m_fdTcp, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    m_tcp.push_back({fd, {}});
  }
}

// One read per round is enough, because poll reports leftover data again. Queries may arrive split
// or several at once: with the prefix 00 1D, nothing is taken until 2 + 29 bytes are there.
bool CLoopbackDnsServer::ReadTcp(CTcpConnection& conn) {
  char buf[4096];
  const ssize_t n = ::recv(conn.m_fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
  if (n > 0) conn.m_in.append(buf, static_cast<std::size_t>(n));
  while (conn.m_in.size() >= 2) {
    const std::size_t nLength =
        static_cast<unsigned char>(conn.m_in[0]) << 8 | static_cast<unsigned char>(conn.m_in[1]);
    if (conn.m_in.size() < 2 + nLength) break;
    Take(conn.m_in.substr(2, nLength), conn.m_fd, {});
    conn.m_in.erase(0, 2 + nLength);
  }
  return true;
}

// A per-name answer wins over the callback, and the callback over the default. Names arrive here
// in lower case, so a key with capitals would not match.
DnsAnswer CLoopbackDnsServer::AnswerOf(const std::string& name) {
  const auto found = m_answers.find(name);
  if (found != m_answers.end()) return found->second;
  if (m_fnAnswerFor) return m_fnAnswerFor(name);
  return m_nDefault;
}

// An unreadable query is neither counted nor answered, while one scripted as kDrop is counted and
// recorded. Counting comes before the reply is queued, so a client holding its reply finds its
// query already counted.
void CLoopbackDnsServer::Take(const std::string& query, int fd, const std::string& peer) {
  CQuery q;
  if (!ReadQuery(query, &q)) return;
  std::string reply;
  int nLatencyMs = 0;
  {
    lirabo::CMutexLock lock(m_mutex);
    const bool bRecursion = (q.nFlags & kFlagRecursionDesired) != 0;
    if (m_bRecord) m_queries.push_back({q.name, q.nType, bRecursion, fd >= 0});
    ++m_nQueries;
    m_nRecursion += bRecursion ? 1 : 0;
    m_nTcpQueries += fd >= 0 ? 1 : 0;
    reply = Reply(q, AnswerOf(q.name), fd >= 0);
    nLatencyMs = m_nLatencyMs;
  }
  m_cv.SignalAll();
  if (reply.empty()) return;
  if (fd >= 0) {
    std::string framed;
    PutU16(framed, static_cast<std::uint16_t>(reply.size()));
    reply = framed + reply;
  }
  m_due.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(nLatencyMs), fd,
                   peer, std::move(reply)});
}

// Sends what is due and closes the gaps in place, keeping the order of the rest. With A and C due
// and B not, A and C are sent and B moves to the front.
void CLoopbackDnsServer::SendDue(std::chrono::steady_clock::time_point now) {
  auto keep = m_due.begin();
  for (auto it = m_due.begin(); it != m_due.end(); ++it) {
    if (it->m_due > now) {
      if (keep != it) *keep = std::move(*it);  // a string moved onto itself would be emptied
      ++keep;
      continue;
    }
    if (it->m_fd >= 0) {
      // Loopback TCP takes a small reply whole; a peer that went away just loses it.
      [[maybe_unused]] const ssize_t n =
          ::send(it->m_fd, it->m_reply.data(), it->m_reply.size(), MSG_NOSIGNAL);
    } else {
      ::sendto(m_fdUdp, it->m_reply.data(), it->m_reply.size(), 0,
               reinterpret_cast<const sockaddr*>(it->m_peer.data()),
               static_cast<socklen_t>(it->m_peer.size()));
    }
  }
  m_due.erase(keep, m_due.end());
}

void CLoopbackDnsServer::SetDefaultAnswer(DnsAnswer answer) {
  lirabo::CMutexLock lock(m_mutex);
  m_nDefault = answer;
}
void CLoopbackDnsServer::SetAnswer(const std::string& name, DnsAnswer answer) {
  lirabo::CMutexLock lock(m_mutex);
  m_answers[name] = answer;
}
// The callback runs on the server's thread with m_mutex held, so it should be quick and not call
// back into the server's locking methods.
void CLoopbackDnsServer::SetAnswerFor(AnswerFor fnAnswerFor) {
  lirabo::CMutexLock lock(m_mutex);
  m_fnAnswerFor = std::move(fnAnswerFor);
}
// Applies to queries taken from now on; replies already queued keep their due time.
void CLoopbackDnsServer::SetLatencyMs(int nMs) {
  lirabo::CMutexLock lock(m_mutex);
  m_nLatencyMs = nMs;
}
void CLoopbackDnsServer::SetRecordQueries(bool bRecord) {
  lirabo::CMutexLock lock(m_mutex);
  m_bRecord = bRecord;
}
std::vector<CDnsQueryRecord> CLoopbackDnsServer::Queries() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_queries;
}
int CLoopbackDnsServer::QueryCount() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_nQueries;
}
int CLoopbackDnsServer::RecursionQueries() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_nRecursion;
}
int CLoopbackDnsServer::TcpQueries() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_nTcpQueries;
}
// The deadline is fixed once, so repeated wake-ups do not prolong the wait. The result comes from
// the count itself: it is true even after Stop if enough queries had arrived.
bool CLoopbackDnsServer::WaitForQueries(int n, int nLimitMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nLimitMs);
  lirabo::CMutexLock lock(m_mutex);
  while (m_nQueries < n && !m_bStopped && std::chrono::steady_clock::now() < deadline) {
    m_cv.WaitUntil(m_mutex, deadline);
  }
  return m_nQueries >= n;
}

}  // namespace lirabo::test
