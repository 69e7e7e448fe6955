#pragma once
// The DNS stage of a run: in front of the dispatcher, on a thread of its own, it takes names
// from the run's source into a bounded window, puts each valid name of a suffix with a DNS
// zone to the pre-check (net/dns_precheck.h), reports a delegated name as registered at once
// and hands every other name on to the dispatcher, which puts it to WHOIS as before. So the
// pre-check is not bound by the WHOIS worker limit, which is there to protect WHOIS servers.
// Names are handed on in the order their DNS ends, so verdicts come as they come.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/dns_options.h"
#include "engine/name_source.h"
#include "net/dns_precheck.h"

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

  // `pGiveUp` (may be null) stops the stage once true; it must outlive the stage.
  CDnsStage(std::unique_ptr<CNameSource> pInner, CDnsOptions options, Delegated fnDelegated,
            NotWorking fnNotWorking, const std::atomic<bool>* pGiveUp);
  ~CDnsStage() override;  // stops the stage's thread and joins it
  CDnsStage(const CDnsStage&) = delete;
  CDnsStage& operator=(const CDnsStage&) = delete;

  // Opens the run's own source, then starts the stage's thread.
  int Open(const char* codeset) override;
  NameStep Next(std::u16string* pName, const std::function<bool()>& fnStopRequested) override;
  std::string CountNames(const char* codeset) const override;

 private:
  struct CPending {
    std::u16string m_strName;
    std::string m_strAscii;
    std::uint64_t m_nPosition = 0;
  };

  void OnDnsResult(const CDnsResult& result) override;
  void OnDnsNotWorking() override;

  void Run();         // the stage's thread
  void SetUpZones();  // the zone of each registry row that has one
  std::vector<DnsServer> ServersOf(std::size_t nRow,
                                   const std::vector<std::vector<DnsServer>>& found) const;
  bool PullSome();  // false when no more names can be pulled now
  void Route(std::u16string name, std::uint64_t nPosition);
  void HandOn(std::u16string name, std::uint64_t nPosition);
  bool Stopping() const;

  const std::unique_ptr<CNameSource> m_pInner;  // the stage thread's alone once it runs
  const CDnsOptions m_options;
  const Delegated m_fnDelegated;
  const NotWorking m_fnNotWorking;
  const std::atomic<bool>* const m_pGiveUp;
  const std::function<bool()> m_fnStop;
  CDnsPrecheck m_dns;

  // State below is the stage thread's own.
  std::vector<int> m_rowZones;  // the zone of each row of the registry table; -1: no DNS
  std::unordered_map<std::uint64_t, CPending> m_pending;  // names in DNS, by tag
  std::uint64_t m_nTag = 0;
  DnsServer m_firstServer;
  bool m_bInnerEnded = false;
  bool m_bPassThrough = false;  // the pre-check failed as a whole: every name goes on at once

  std::atomic<bool> m_bStop{false};
  std::atomic<std::size_t> m_nHandedOn{0};  // size of m_handOn, read without the lock
  // State below is protected by m_mutex; m_wake tells the dispatcher of a name or the end.
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_room;  // tells the stage that the dispatcher took a name
  std::deque<CPending> m_handOn;   // names for the dispatcher (their m_strAscii unused)
  bool m_bDone = false;            // the stage has ended: nothing more comes
  NameStep m_nInnerEnd = NameStep::kEnd;

  std::thread m_thread;  // last: started after everything above is made
};
