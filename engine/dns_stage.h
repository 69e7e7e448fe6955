#pragma once
// The DNS stage of a run: in front of the dispatcher, on a thread of its own, it takes names
// from the run's source into a bounded window, puts each valid name of a suffix with a DNS
// zone to the pre-check (net/dns_precheck.h), reports a delegated name as registered at once
// and hands every other name on to the dispatcher, which puts it to WHOIS as before. So the
// pre-check is not bound by the WHOIS worker limit, which is there to protect WHOIS servers.
// Names are handed on in the order their DNS ends, so verdicts come as they come.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/dns_options.h"
#include "engine/name_source.h"
#include "net/attempt_log.h"
#include "net/dns_precheck.h"
#include "platform/mutex.h"

// The names the DNS stage hands on to the dispatcher, and the stage's end: what the stage's
// thread and the dispatcher both touch.
class CStageHandOn {
 public:
  // A name for the dispatcher; wakes Take.
  void Push(std::u16string name, std::uint64_t nPosition) EXCLUDES(m_mutex);
  // The stage has ended with `nEnd`: nothing more comes after the names waiting. Wakes Take.
  void Finish(NameStep nEnd) EXCLUDES(m_mutex);
  // The next name and its position (kName; wakes AwaitRoom), the stage's end once it has ended
  // and no name waits, or kStopped once `fnStopRequested` is true. Looks at `fnStopRequested`
  // every `nPollMs` milliseconds while it waits.
  NameStep Take(std::u16string* pName, std::uint64_t* pPosition,
                const std::function<bool()>& fnStopRequested, int nPollMs) EXCLUDES(m_mutex);
  // Waits up to `nMs` milliseconds until fewer than `nWindow` names wait here or `fnStop` is
  // true.
  void AwaitRoom(std::size_t nWindow, int nMs, const std::function<bool()>& fnStop)
      EXCLUDES(m_mutex);
  void WakeRoom() { m_room.SignalAll(); }
  // Names waiting, read without the lock: the stage's pull needs no more than a bound.
  std::size_t Size() const { return m_nSize.load(); }

 private:
  struct CName {
    std::u16string m_strName;
    std::uint64_t m_nPosition = 0;
  };

  std::atomic<std::size_t> m_nSize{0};  // of m_names: written under the lock, read without it
  lirabo::CMutex m_mutex;
  lirabo::CCondVar m_wake;  // a name or the end, for Take
  lirabo::CCondVar m_room;  // the dispatcher took a name, for AwaitRoom
  std::deque<CName> m_names GUARDED_BY(m_mutex);
  bool m_bDone GUARDED_BY(m_mutex) = false;  // the stage has ended: nothing more comes
  NameStep m_nEnd GUARDED_BY(m_mutex) = NameStep::kEnd;
};

// The DNS zone of each row of the registry table, and the servers asked for it.
class CStageZones {
 public:
  explicit CStageZones(CDnsOptions options) : m_options(std::move(options)) {}
  // Looks the zones' servers up where the options ask it, and adds each zone to `dns`.
  void SetUp(CDnsPrecheck& dns);
  // The pre-check's zone of row `nRow`; -1: none (no DNS for the row).
  int ZoneOf(std::size_t nRow) const { return nRow < m_rowZones.size() ? m_rowZones[nRow] : -1; }
  const DnsServer& FirstServer() const { return m_firstServer; }

 private:
  std::vector<DnsServer> ServersOf(std::size_t nRow,
                                   const std::vector<std::vector<DnsServer>>& found) const;

  const CDnsOptions m_options;
  std::vector<int> m_rowZones;  // the zone of each row of the registry table; -1: no DNS
  DnsServer m_firstServer;
};

class CDnsStage : public CNameSource, private CDnsListener {
 public:
  // A delegated name: the name as the source gave it, its A-label form and how DNS ended.
  using Delegated = std::function<void(const std::u16string& name, const std::string& ascii,
                                       const CDnsResult& result)>;
  // DNS was found not working (once); `server` is the first DNS server of the run.
  using NotWorking = std::function<void(const DnsServer& server)>;

  // Names in the stage at most: waiting for DNS and waiting for the dispatcher together.
  static constexpr std::size_t kWindow = 4096;
  static constexpr int kZoneLookUpMs = 3000;  // milliseconds for the zones' servers at most

  // `pGiveUp` (may be null) stops the stage once true; `pLog` (may be null) is told how DNS
  // ended for each name. Both must outlive the stage. `fnAnswered` (may be empty) is told of
  // every reply a DNS server gave, on the stage's thread.
  CDnsStage(std::unique_ptr<CNameSource> pInner, CDnsOptions options, Delegated fnDelegated,
            NotWorking fnNotWorking, const std::atomic<bool>* pGiveUp, CAttemptLog* pLog = nullptr,
            std::function<void()> fnAnswered = {});
  ~CDnsStage() override;  // stops the stage's thread and joins it
  CDnsStage(const CDnsStage&) = delete;
  CDnsStage& operator=(const CDnsStage&) = delete;

  // Opens the run's own source, then starts the stage's thread.
  int Open(const char* codeset) override;
  // Open refused the names it checks: why.
  const CPatternFault* Refusal() const override { return m_pInner->Refusal(); }
  NameStep Next(std::u16string* pName, const std::function<bool()>& fnStopRequested) override;
  std::string CountNames(const char* codeset) const override;

 private:
  struct CPending {
    std::u16string m_strName;
    std::string m_strAscii;
    std::uint64_t m_nPosition = 0;
  };

  // The names in DNS, each by the tag its query was given. The stage thread's own.
  class CInDns {
   public:
    // Keeps `pending` under a new tag, which it gives.
    std::uint64_t Add(CPending pending);
    // The name of `nTag`, no longer kept; false when none is.
    bool Take(std::uint64_t nTag, CPending* pPending);
    void Drop(std::uint64_t nTag) { m_pending.erase(nTag); }

   private:
    std::unordered_map<std::uint64_t, CPending> m_pending;
    std::uint64_t m_nTag = 0;  // the last tag given
  };

  // What the stage tells of DNS, each to the function it was made with (an empty one, or a null
  // log, is told nothing). Set at the stage's making, told on its thread.
  class CReports {
   public:
    CReports(Delegated fnDelegated, NotWorking fnNotWorking, CAttemptLog* pLog,
             std::function<void()> fnAnswered);
    void TellDelegated(const CPending& pending, const CDnsResult& result) const {
      m_fnDelegated(pending.m_strName, pending.m_strAscii, result);
    }
    void TellNotWorking(const DnsServer& server) const;
    // How DNS ended for `ascii`, and whether a server replied.
    void TellEnded(const std::string& ascii, const CDnsResult& result) const;

   private:
    const CDnsStage::Delegated m_fnDelegated;
    const CDnsStage::NotWorking m_fnNotWorking;
    CAttemptLog* const m_pLog;
    const std::function<void()> m_fnAnswered;
  };

  void OnDnsResult(const CDnsResult& result) override;
  void OnDnsNotWorking() override;

  void Run();       // the stage's thread
  bool PullSome();  // false when no more names can be pulled now
  void Route(std::u16string name, std::uint64_t nPosition);
  void HandOn(std::u16string name, std::uint64_t nPosition);
  bool Stopping() const;

  const std::unique_ptr<CNameSource> m_pInner;  // the stage thread's alone once it runs
  const CReports m_reports;
  const std::atomic<bool>* const m_pGiveUp;
  const std::function<bool()> m_fnStop;
  CDnsPrecheck m_dns;

  // State below is the stage thread's own.
  CStageZones m_zones;
  CInDns m_inDns;
  bool m_bInnerEnded = false;
  bool m_bPassThrough = false;  // the pre-check failed as a whole: every name goes on at once
  NameStep m_nInnerEnd = NameStep::kEnd;  // how the run's source ended

  std::atomic<bool> m_bStop{false};  // the stage stops: set by either thread, read by both
  CStageHandOn m_handOn;             // names for the dispatcher, and the stage's end

  std::thread m_thread;  // last: started after everything above is made
};
