#pragma once
// A small TCP request client: one request per connection, the reply handed chunk by chunk to
// a receiver on a receive thread of the query's own, while the caller waits with a time-out.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>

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
  static constexpr int kDefaultTimeoutMs = 10000;   // milliseconds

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
  // One poll of the reply wait (1-based `nPoll`): true when the reply ended during it.
  bool WaitOnePoll(int nPoll);
  static int ReceiveThread(CSocketClient* pClient);

  CSocketCallBack* m_pCallBack;      // not owned; null: chunks are received and dropped
  lirabo::CSocketHandle m_socket;    // the connection of the query in progress
  lirabo::CRecursiveMutex m_hMutex;  // taken by Open, released by Close
  std::atomic<int> m_bDone;          // set by the receive thread as its last act (release)
  std::atomic<bool> m_bStopReceive;  // set at a time-out: the receiver is called no more
  int m_nTimeout;                    // milliseconds
  const std::atomic<bool>* m_pStop;  // give-up request from outside, or null
  bool m_bOpened;                    // a successful Open has taken a socket-library reference
  std::mutex m_receiveLock;          // held around each receiver call and while a time-out stops it
  // The end of the reply wakes the waiting poll at once instead of at the end of its 10 ms, so
  // a check costs the server's latency and not the next multiple of a poll. m_bDone is set
  // under this mutex; the time-out is still counted in whole polls, and a reply that ends in
  // the last poll still fails.
  std::mutex m_doneMutex;
  std::condition_variable m_doneWake;
  int m_nPolls;                                   // sleeps of the reply wait in the latest Query
  QueryFailure m_nFailure = QueryFailure::kNone;  // of the latest Query

  // --- Test hooks: used only by the tests, empty in the program ---
 public:
  // Sleeps of the reply wait in the latest Query.
  int TEST_Polls() const { return m_nPolls; }
  // Runs `fnSleep(n)` in place of the 10 ms wait of poll n; null restores the wait.
  void TEST_SetPollSleep(std::function<void(int)> fnSleep) { m_fnPollSleep = std::move(fnSleep); }
  // Runs `fnBegin(n)` as poll n begins its real wait (which the end of a reply cuts short).
  void TEST_SetPollBegin(std::function<void(int)> fnBegin) { m_fnPollBegin = std::move(fnBegin); }
  // True once the receive thread of the running Query has finished the reply.
  bool TEST_ReplyDone() const { return m_bDone.load(std::memory_order_acquire) != 0; }
  lirabo::CRecursiveMutex& TEST_Mutex() { return m_hMutex; }
  // Runs `fn` just before each receive thread is started; it may throw std::system_error, as
  // the system does when it has no thread left. Null: nothing runs.
  void TEST_SetBeforeReceiveStart(std::function<void()> fn) {
    m_fnBeforeReceiveStart = std::move(fn);
  }

 private:
  std::function<void(int)> m_fnPollSleep;        // TEST_SetPollSleep
  std::function<void(int)> m_fnPollBegin;        // TEST_SetPollBegin
  std::function<void()> m_fnBeforeReceiveStart;  // TEST_SetBeforeReceiveStart
};
