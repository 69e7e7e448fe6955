#pragma once
// What keeps an RDAP check from sending anything: its server's hold (the last Retry-After the
// server gave) and a refused base's wait for its next probe.

#include <map>
#include <string>

#include "net/check_clock.h"
#include "platform/mutex.h"

class CRdapHolds {
 public:
  static constexpr int kReprobeAfterMs = 60000;  // a refused base is probed again after this
  static constexpr int kMaxHoldSeconds = 3600;   // the longest Retry-After taken

  explicit CRdapHolds(CCheckClock& clock) : m_clock(clock) {}
  CRdapHolds(const CRdapHolds&) = delete;
  CRdapHolds& operator=(const CRdapHolds&) = delete;

  // Holds the server of `origin` ("scheme://host:port") for `nSeconds` from now (at most
  // kMaxHoldSeconds; never shortens a hold).
  void Hold(const std::string& origin, long nSeconds) EXCLUDES(m_mutex);
  bool IsHeldNow(const std::string& origin) EXCLUDES(m_mutex);
  // The end of the hold of `origin`; the clock's epoch when it has given none.
  CCheckClock::TimePoint HeldUntil(const std::string& origin) EXCLUDES(m_mutex);

  // The base `url` answered its probe with something else than its probe name's domain
  // object: it waits kReprobeAfterMs from now for its next probe.
  void Refuse(const std::string& url) EXCLUDES(m_mutex);
  void Forgive(const std::string& url) EXCLUDES(m_mutex);  // its probe was believed
  // Refused, whether its wait has passed or not (it stays refused until a probe tells more).
  bool IsRefused(const std::string& url) EXCLUDES(m_mutex);
  // Refused and still waiting for its next probe.
  bool IsRefusedNow(const std::string& url) EXCLUDES(m_mutex);

  // The earliest time at which a check of the base `url` on `origin` would send anything:
  // the end of its server's hold, or of a refused base's wait; the clock's epoch when neither.
  CCheckClock::TimePoint ReadyAt(const std::string& origin, const std::string& url)
      EXCLUDES(m_mutex);

  CCheckClock& Clock() const { return m_clock; }

 private:
  // Their locks are taken before this one (they name it in their lock order).
  friend class CRdapTransfers;
  friend class CRdapProbes;

  CCheckClock& m_clock;
  lirabo::CMutex m_mutex;
  std::map<std::string, CCheckClock::TimePoint> m_holdUntil GUARDED_BY(m_mutex);  // by origin
  // The refused bases, by URL: when each is probed again.
  std::map<std::string, CCheckClock::TimePoint, std::less<>> m_reprobeAt GUARDED_BY(m_mutex);
};
