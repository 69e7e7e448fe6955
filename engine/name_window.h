#pragma once
// The dispatcher's window: the names of a run that wait for room at their server's gate or
// for the end of their back-off, held per server in the run's order outside any worker, and
// the inbox through which names come to it from other threads (the run's source, and the
// workers that hand a name back after an attempt without a verdict).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/name_source.h"
#include "net/check_clock.h"
#include "net/name_check.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

class CServerPace;

// A name of a run on its way to a verdict: what the window holds of it while it waits, and
// what a worker is given for one attempt.
struct CWaitingName {
  std::u16string m_strName;       // as the pattern gave it
  std::u16string m_strAsked;      // as it is put to the servers (ASCII)
  std::uint64_t m_nPosition = 0;  // in the run's order (CNameSource::Position)
  std::uint64_t m_nOrder = 0;     // of the names given by the source so far: the window's order
  CNameServices m_services;
  CNameTries m_tries;
  CCheckClock::TimePoint m_retryAt{};  // no attempt before this (the back-off); epoch: at once
};
using WaitingName = std::unique_ptr<CWaitingName>;

// The window's size: while the source has names, at least kWindowNames wait (or are in
// flight). The feed pulls until kWindowNames + kWindowRefill wait, then sleeps until fewer than
// kWindowNames do, so it wakes once for every kWindowRefill names started, not for each.
constexpr std::size_t kWindowNames = 1000;
constexpr std::size_t kWindowRefill = 256;
// The most names that wait. While the gates alone hold the waiting names back (none of them
// can start, yet the limit has room), the feed reads on past kWindowNames + kWindowRefill up to
// this many: the names of a registry that come later in the run's order are found and asked
// while a slower registry's names wait for its gate, instead of that registry's backlog filling
// the window and leaving the others' gates idle.
constexpr std::size_t kMostWindowNames = 8 * kWindowNames;

// Names on their way into the window: from the feed of the run's source and from workers.
// Any thread; the dispatcher takes them.
class CNameInbox {
 public:
  // A name that the source gave. True when the inbox was empty before it: the dispatcher has
  // taken everything before, so it is to be told (names that follow it need no telling).
  bool Feed(WaitingName pName) EXCLUDES(m_mutex);
  // The source gave no more: `nEnd` says why.
  void EndFeed(NameStep nEnd) EXCLUDES(m_mutex);
  // A name whose attempt brought no verdict, back into the window (moved from `pName`). False
  // once the dispatcher has ended: the caller keeps the name.
  bool HandBack(WaitingName& pName) EXCLUDES(m_mutex);
  // The dispatcher: every name that came since the last Take, appended to `*pNames`; true once
  // the feed has ended (`*pEnd` why).
  bool Take(std::vector<WaitingName>* pNames, NameStep* pEnd) EXCLUDES(m_mutex);
  // The dispatcher has ended: what is still here is dropped, and HandBack refuses from now on.
  void Close() EXCLUDES(m_mutex);

  // Names that wait, here or in the dispatcher's window (atomic, no lock).
  std::size_t Waiting() const { return m_nWaiting.load(); }
  // The feed may take one more name: fewer than kWindowNames + kWindowRefill wait, or fewer
  // than kMostWindowNames while the dispatcher reads on.
  bool HasRoom() const;
  // The dispatcher: whether only the gates hold the waiting names back, so the feed is to read
  // on (see kMostWindowNames). Wakes the feed when it comes on.
  void ReadOn(bool bOn) EXCLUDES(m_mutex);
  // A waiting name left the window: a worker took it, or the run ended without it. Wakes the
  // feed when fewer than kWindowNames wait from now on, or fewer than kMostWindowNames while
  // the dispatcher reads on.
  void Left() EXCLUDES(m_mutex);
  // The feed: waits until fewer than kWindowNames wait (kMostWindowNames while the dispatcher
  // reads on), or `fnStopped()` holds after WakeFeed.
  void AwaitRoom(const std::function<bool()>& fnStopped) EXCLUDES(m_mutex);
  void WakeFeed() EXCLUDES(m_mutex);

 private:
  lirabo::CMutex m_mutex;
  // Fewer than kWindowNames wait (kMostWindowNames while reading on), or the feed is to stop.
  lirabo::CCondVar m_room;
  std::vector<WaitingName> m_lstNames GUARDED_BY(m_mutex);
  bool m_bFeedEnded GUARDED_BY(m_mutex) = false;
  NameStep m_nEnd GUARDED_BY(m_mutex) = NameStep::kEnd;
  bool m_bClosed GUARDED_BY(m_mutex) = false;
  std::atomic<std::size_t> m_nWaiting{0};
  std::atomic<bool> m_bReadOn{false};
};

// The dispatcher's own (one thread): the waiting names, each in the queue of every service
// that may answer for it, ready once its back-off has run out.
class CWaitingNames {
 public:
  // The names waiting for one server (a pacing gate's): those ready, in the run's order.
  struct CQueue {
    ServiceId m_server;
    bool m_bRdap = false;
    RdapBase m_base;                     // when m_bRdap
    CServerPace* m_pPace = nullptr;      // the server's gate
    std::set<std::uint64_t> m_setReady;  // orders of the names ready
    std::uint64_t m_nBlockedStep = 0;    // the dispatcher's step at which its gate had no room
  };

  // The queue of `server` (`pBase`: an RDAP base's; null: WHOIS), made at its first use with
  // its gate `pace`.
  CQueue& QueueOf(const ServiceId& server, const RdapBase* pBase, CServerPace& pace);
  // Takes `pName` into the window, in `queues` (one or two), ready at its m_retryAt.
  void Add(WaitingName pName, std::vector<CQueue*> queues, CCheckClock::TimePoint now);
  // The names whose back-off has run out by `now` become ready.
  void Release(CCheckClock::TimePoint now);
  // Takes the name of `nOrder` out of the window, out of all its queues.
  WaitingName Take(std::uint64_t nOrder);

  // The queue whose first ready name comes first in the run's order, of those not blocked at
  // `nStep`; both services' queues of one name: `fnRdapFirst()` says which. Null: none.
  template <typename RdapFirst>
  CQueue* First(std::uint64_t nStep, RdapFirst fnRdapFirst);
  // The end of the earliest back-off; max() when no name waits for one.
  CCheckClock::TimePoint NextRelease() const;
  bool Empty() const { return m_mapNames.empty(); }
  std::size_t Size() const { return m_mapNames.size(); }

 private:
  struct CHeld {
    WaitingName m_pName;
    std::vector<CQueue*> m_lstQueues;
  };
  void MakeReady(std::uint64_t nOrder);

  std::map<std::string, CQueue> m_mapQueues;  // by ServiceId::Key, as the gates are
  std::map<std::uint64_t, CHeld> m_mapNames;  // by order
  std::multimap<CCheckClock::TimePoint, std::uint64_t> m_mapBackoffs;  // orders by their end
};

template <typename RdapFirst>
CWaitingNames::CQueue* CWaitingNames::First(std::uint64_t nStep, RdapFirst fnRdapFirst) {
  CQueue* pFirst = nullptr;
  for (auto& [key, queue] : m_mapQueues) {
    if (queue.m_setReady.empty() || queue.m_nBlockedStep == nStep) continue;
    if (!pFirst || *queue.m_setReady.begin() < *pFirst->m_setReady.begin()) {
      pFirst = &queue;
    } else if (*queue.m_setReady.begin() == *pFirst->m_setReady.begin() &&
               queue.m_bRdap == fnRdapFirst()) {
      pFirst = &queue;  // one name at the head of both its services: they take turns
    }
  }
  return pFirst;
}
