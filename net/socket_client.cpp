// A small TCP request client: one request per connection, the reply handed chunk by chunk to
// a receiver on a receive thread of the query's own, while the caller waits with a time-out.

#include "net/socket_client.h"

#include <chrono>
#include <cstring>
#include <utility>

#include "net/no_destructor.h"
#include "net/resolve_cache.h"
#include "platform/socket_lib.h"
#include "platform/thread.h"

namespace {

constexpr unsigned short kSocketLibVersion = 0x0202;  // 2.2: low byte major, high byte minor

class CSystemReplyWait : public CReplyWait {
 public:
  bool Poll(int /*nPoll*/, CReplyEnd& end) override { return end.WaitFor(CSocketClient::kPollMs); }
  int StartReceiver(lirabo::CThread& thread, std::function<void()> fnBody) override {
    return thread.Start(std::move(fnBody));
  }
};

}  // namespace

void CReplyEnd::Set() {
  {
    lirabo::CMutexLock lock(m_mutex);
    m_bDone.store(true, std::memory_order_release);
  }
  m_wake.Signal();
}

bool CReplyEnd::WaitFor(int nMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
  lirabo::CMutexLock lock(m_mutex);
  while (!Done()) {
    if (!m_wake.WaitUntil(m_mutex, deadline)) return Done();
  }
  return true;
}

void CReceiverCall::Set(CSocketCallBack* pCallBack) {
  lirabo::CMutexLock lock(m_mutex);
  m_pCallBack = pCallBack;
}

void CReceiverCall::Begin() {
  lirabo::CMutexLock lock(m_mutex);
  m_bStopped = false;
}

void CReceiverCall::Stop() {
  lirabo::CMutexLock lock(m_mutex);
  m_bStopped = true;
}

bool CReceiverCall::Deliver(const char* pData, std::size_t nLength) {
  lirabo::CMutexLock lock(m_mutex);
  if (m_bStopped) return false;  // timed out
  return !m_pCallBack || m_pCallBack->OnReceiveBytes(pData, nLength) == 0;
}

CReplyWait& CReplyWait::System() {
  static CNoDestructor<CSystemReplyWait> s_wait;  // workers may query during the static destructors
  return s_wait.Get();
}

CSocketClient::CSocketClient()
    : m_nTimeout(kDefaultTimeoutMs),
      m_pStop(nullptr),
      m_bOpened(false),
      m_pReplyWait(&CReplyWait::System()) {}

CSocketClient::~CSocketClient() {
  // Give back one socket-library reference, and only one that an Open of ours took. No socket
  // is open outside Query.
  if (m_bOpened) lirabo::SocketLibCleanup();
}

int CSocketClient::SetCallBack(CSocketCallBack* pCallBack) {
  if (!pCallBack) return -1;
  m_receiver.Set(pCallBack);
  return 0;
}

int CSocketClient::SetTimeout(int ms) {
  if (ms < 0) return -1;
  m_nTimeout = ms;
  return 0;
}

void CSocketClient::SetStopFlag(const std::atomic<bool>* pStop) { m_pStop = pStop; }

void CSocketClient::SetReplyWait(CReplyWait* pWait) {
  m_pReplyWait = pWait ? pWait : &CReplyWait::System();
}

int CSocketClient::Open() {
  // Held by another thread, or a failed wait, goes on: only an abandoned mutex stops the query
  // (the caller now holds it, and Close releases it).
  if (m_hMutex.TryLock() == lirabo::CRecursiveMutex::kAbandoned) return -1;

  unsigned short nGranted = 0;
  if (lirabo::SocketLibStartup(kSocketLibVersion, &nGranted) != 0) return -1;
  if ((nGranted & 0xFF) != 2 || ((nGranted >> 8) & 0xFF) != 2) {
    lirabo::SocketLibCleanup();
    return -1;
  }
  if (m_socket.Create() != 0) {
    lirabo::SocketLibCleanup();
    return -1;
  }
  if (m_socket.SetBlocking(true) != 0) {
    lirabo::SocketLibCleanup();  // the socket stays open until Close
    return -1;
  }
  m_bOpened = true;
  return 0;
}

int CSocketClient::Close() {
  m_socket.Close();
  m_hMutex.Unlock();  // fails harmlessly when Open did not take it
  return 0;
}

int CSocketClient::ReceiveThread(CSocketClient* pClient) {
  // One byte beyond the receive size always holds the terminator of the chunk.
  char buffer[kReceiveBufferSize + 1];
  try {
    for (;;) {
      std::memset(buffer, 0, sizeof buffer);
      long n = pClient->m_socket.Recv(buffer, kReceiveBufferSize);
      if (n <= 0) break;  // 0: the peer closed; -1: receiving failed or the socket was shut down
      if (!pClient->m_receiver.Deliver(buffer, static_cast<std::size_t>(n))) break;
    }
  } catch (...) {
    // A receiver that throws leaves the reply unfinished: the query ends at its time-out.
    return -1;
  }
  pClient->m_replyEnd.Set();  // the last access to the client
  return 0;
}

int CSocketClient::Connect(const char* host, unsigned short port) {
  // An IPv6 literal (a host with a colon, as "[::1]:43" gives it) needs no lookup; the socket
  // is made again for its family.
  lirabo::CIPv6Address address6;
  int nConnect = -1;
  if (std::strchr(host, ':')) {
    if (lirabo::ParseIPv6(host, &address6) != 0) return -1;
    nConnect = m_socket.ConnectIPv6(address6, port);
  } else {
    std::uint32_t nAddress = 0;
    unsigned short nPort = port;
    if (CResolveCache::Process().ResolveEndpoint(host, port, &nAddress, &nPort) != 0) {
      m_nFailure = QueryFailure::kNotResolved;
      return -1;
    }
    nConnect = m_socket.Connect(nAddress, nPort);
  }
  if (nConnect != 0 && m_socket.Refused()) m_nFailure = QueryFailure::kRefused;
  return nConnect;
}

int CSocketClient::SendAll(const char* request) {
  // The request up to its NUL, sent whole: a send that takes part of it is followed by more.
  // An empty request sends nothing and fails, as a send of 0 bytes does.
  const std::size_t nLength = std::strlen(request);
  if (nLength == 0) return -1;
  for (std::size_t nSent = 0; nSent < nLength;) {
    long n = m_socket.Send(request + nSent, nLength - nSent);
    if (n <= 0) return -1;
    nSent += static_cast<std::size_t>(n);
  }
  return 0;
}

int CSocketClient::AwaitReply() {
  m_replyEnd.Reset();
  m_receiver.Begin();
  // On a small stack: the 10 KiB buffer and the receiver's call are all it holds. No thread to
  // receive on (the system has none left): nothing will end the reply, so the attempt fails
  // now rather than at the time-out; the caller backs off and tries again.
  lirabo::CThread receiver;
  if (m_pReplyWait->StartReceiver(receiver, [this] { ReceiveThread(this); }) != 0) return -1;

  // The time-out is counted in polls of kPollMs: it has come when n * kPollMs > m_nTimeout,
  // so 0 allows one sleep, 15 two and the default 10000 ms 1001. The flag is looked at before
  // every poll and not between the last poll and the time-out decision, so a reply that ends
  // during the last poll fails the query all the same.
  for (long long n = 0;;) {
    if (m_replyEnd.Done()) {
      receiver.Join();  // the thread has set the flag as its last act: it ends at once
      return 0;
    }
    if (m_pStop && m_pStop->load(std::memory_order_acquire)) break;
    const bool bLastPoll = (n + 1) * kPollMs > m_nTimeout;
    // Woken early by the end of the reply: not a whole poll, so it is not counted and the flag
    // is looked at again at the top, except in the last poll.
    if (m_pReplyWait->Poll(static_cast<int>(n + 1), m_replyEnd) && !bLastPoll) continue;
    ++n;
    if (n * kPollMs > m_nTimeout) break;
  }

  // Time-out or stop: no receiver call after this point, then wake a blocked recv and wait
  // for the thread, so it has let go of the client before the socket is closed.
  m_receiver.Stop();
  m_socket.Shutdown();
  receiver.Join();
  return -1;
}

int CSocketClient::Query(const char* host, const char* request, unsigned short port) {
  m_nFailure = QueryFailure::kNoConnection;  // until the request is sent
  CCloseOnExit close(*this);
  if (Open() != 0 || !host || !request) return -1;
  if (Connect(host, port) != 0) return -1;
  if (SendAll(request) != 0) return -1;
  const int nResult = AwaitReply();
  m_nFailure = nResult == 0 ? QueryFailure::kNone : QueryFailure::kNoReply;
  return nResult;
}
