#pragma once
// A small TCP request client: one request per connection, the reply handed chunk by chunk to
// a receiver on a receive thread of the query's own, while the caller waits with a time-out.

#include <atomic>
#include <cstddef>
#include <functional>

#include "net/run_defaults.h"
#include "platform/mutex.h"
#include "platform/recursive_mutex.h"
#include "platform/socket.h"

// The receiver of a reply. Made and destroyed by its owner under its own type.
class CSocketCallBack {
 public:
  // Called on the receive thread once per chunk: the bytes of one receive followed by a zero
  // byte, valid only during the call. 0 goes on receiving; nonzero ends the reply.
  virtual int OnReceive(const char* chunk) = 0;
  // The same chunk with its length, which is what the client calls: every byte of the chunk
  // is data, a zero byte too. A receiver that reads text up to the terminator keeps the form
  // above; this one hands it the chunk as it always did.
  virtual int OnReceiveBytes(const char* pData, std::size_t nLength) {
    (void)nLength;
    return OnReceive(pData);
  }
};

namespace lirabo {
class CThread;
}

// The end of a reply: set by the receive thread as its last act, waited for by the query.
class CReplyEnd {
 public:
  CReplyEnd() = default;
  CReplyEnd(const CReplyEnd&) = delete;
  CReplyEnd& operator=(const CReplyEnd&) = delete;

  void Reset() { m_bDone.store(false, std::memory_order_release); }
  // Sets the end and wakes the waiter.
  void Set() EXCLUDES(m_mutex);
  bool Done() const { return m_bDone.load(std::memory_order_acquire); }
  // Waits at most `nMs` milliseconds for the end; true when it has come.
  bool WaitFor(int nMs) EXCLUDES(m_mutex);

 private:
  // Set under m_mutex so a waiter cannot miss it; an atomic as the query's poll reads it
  // without the lock.
  std::atomic<bool> m_bDone{false};
  lirabo::CMutex m_mutex;
  lirabo::CCondVar m_wake;
};

// The receiver's calls, and their end at a time-out: what a query and its receive thread both
// touch (beside the socket, which the query opens before the thread starts and closes only
// after it has joined it).
class CReceiverCall {
 public:
  // The receiver of every reply from now on; not owned; null: chunks are dropped.
  void Set(CSocketCallBack* pCallBack) EXCLUDES(m_mutex);
  // A new reply: the receiver is called again.
  void Begin() EXCLUDES(m_mutex);
  // No receiver call after this returns (a call in progress has ended by then).
  void Stop() EXCLUDES(m_mutex);
  // Hands a chunk to the receiver. False once the reply is over: the receiver ended it or the
  // calls were stopped.
  bool Deliver(const char* pData, std::size_t nLength) EXCLUDES(m_mutex);

 private:
  lirabo::CMutex m_mutex;  // held around each receiver call
  CSocketCallBack* m_pCallBack GUARDED_BY(m_mutex) = nullptr;
  bool m_bStopped GUARDED_BY(m_mutex) = false;
};

// How a query waits for its reply and starts the thread that receives it: the system's own,
// or a test's. A client is given one before its first query and keeps it.
class CReplyWait {
 public:
  virtual ~CReplyWait() = default;
  // Poll `nPoll` of a query's wait for `end` (1-based; the same number again after a poll that
  // the end cut short): waits up to CSocketClient::kPollMs milliseconds, or less once the end
  // has come. True when the end came during the poll.
  virtual bool Poll(int nPoll, CReplyEnd& end) = 0;
  // Starts `fnBody` on `thread`. 0, or -1 when the system has no thread for it.
  virtual int StartReceiver(lirabo::CThread& thread, std::function<void()> fnBody) = 0;

  // Real waits and real threads; the one every client starts with.
  static CReplyWait& System();
};

// Why the latest Query failed.
enum class QueryFailure {
  kNone,          // it did not fail
  kNotResolved,   // the host name does not resolve
  kRefused,       // the server refused the connection
  kNoConnection,  // any other failure before the request was sent
  kNoReply,       // the reply did not end in time, or the query was given up
};

class CSocketClient {
 public:
  static constexpr int kReceiveBufferSize = 10240;  // bytes per receive
  static constexpr int kPollMs = 10;                // milliseconds per poll of the reply wait
  static constexpr int kDefaultTimeoutMs = kDefaultWhoisTimeoutMs;  // milliseconds

  CSocketClient();
  ~CSocketClient();
  CSocketClient(const CSocketClient&) = delete;
  CSocketClient& operator=(const CSocketClient&) = delete;

  // A null receiver is refused with -1 and the earlier one stays; otherwise stored, 0.
  int SetCallBack(CSocketCallBack* pCallBack);
  // Milliseconds to wait for the end of the reply; negative is refused with -1; 0 is allowed.
  int SetTimeout(int ms);
  // A flag that, once true, makes a waiting Query give up at its next poll (program exit).
  // Null: none. Not owned; must outlive every Query made while it is set.
  void SetStopFlag(const std::atomic<bool>* pStop);
  // The waits and the receive thread of every Query from now on; null: the system's. Not
  // owned; must outlive every Query made while it is set.
  void SetReplyWait(CReplyWait* pWait);

  // One whole exchange with host:port: connect, send `request` (up to its NUL), receive until
  // the receiver ends the reply, the peer closes or receiving fails. 0 when the reply ended,
  // -1 on any failure, at the time-out and when the stop flag was raised.
  int Query(const char* host, const char* request, unsigned short port);
  QueryFailure LastFailure() const { return m_nFailure; }

 private:
  // Closes the connection and lets go of the mutex when a query ends, on every path.
  class CCloseOnExit {
   public:
    explicit CCloseOnExit(CSocketClient& client) : m_client(client) {}
    ~CCloseOnExit() { m_client.Close(); }
    CCloseOnExit(const CCloseOnExit&) = delete;
    CCloseOnExit& operator=(const CCloseOnExit&) = delete;

   private:
    CSocketClient& m_client;
  };

  int Open();
  int Close();
  int Connect(const char* host, unsigned short port);
  int SendAll(const char* request);
  // Starts the receive thread and waits for the end of the reply, the time-out or the stop
  // flag. 0 when the reply ended in time.
  int AwaitReply();
  static int ReceiveThread(CSocketClient* pClient);

  CReceiverCall m_receiver;          // the receiver, called on the receive thread
  lirabo::CSocketHandle m_socket;    // the connection of the query in progress
  lirabo::CRecursiveMutex m_hMutex;  // taken by Open, released by Close
  int m_nTimeout;                    // milliseconds
  const std::atomic<bool>* m_pStop;  // give-up request from outside, or null
  bool m_bOpened;                    // a successful Open has taken a socket-library reference
  // The end of the reply wakes the waiting poll at once instead of at the end of its 10 ms, so
  // a check costs the server's latency and not the next multiple of a poll. The time-out is
  // still counted in whole polls, and a reply that ends in the last poll still fails.
  CReplyEnd m_replyEnd;
  CReplyWait* m_pReplyWait;                       // never null; not owned
  QueryFailure m_nFailure = QueryFailure::kNone;  // of the latest Query

  // --- Test hooks: used only by the tests ---
 public:
  lirabo::CRecursiveMutex& TEST_Mutex() { return m_hMutex; }
};
