// What is known of RDAP bases, and the checks' turns at probing one.

#include "net/rdap_probes.h"

#include <chrono>

#include "net/rdap_url.h"

namespace {

// Setting a stop flag does not signal m_probeEnd, so waiters wake this often by themselves.
constexpr auto kWaitSlice = std::chrono::milliseconds(20);  // a waiter looks at its stop flag

}  // namespace

const std::string* CRdapProbes::Look(const std::string& url, bool bExplicit, bool* pBelieved) {
  lirabo::CMutexLock lock(m_mutex);
  auto& origins = m_origins[bExplicit ? 1 : 0];
  auto it = origins.find(url);
  if (it == origins.end()) {
    // The origin is worked out without the lock. If another thread adds the same URL meanwhile,
    // emplace keeps that entry; entries are never replaced or erased, so pointers already returned
    // stay valid.
    lock.Unlock();
    std::string origin = RdapBaseOrigin(url, bExplicit);
    lock.Lock();
    it = origins.emplace(url, std::move(origin)).first;
  }
  if (it->second.empty()) return nullptr;
  auto itBase = m_bases.find(url);
  *pBelieved = itBase != m_bases.end() && itBase->second.m_bBelieved;
  return &it->second;
}

bool CRdapProbes::IsBelieved(const std::string& url) {
  lirabo::CMutexLock lock(m_mutex);
  auto it = m_bases.find(url);
  return it != m_bases.end() && it->second.m_bBelieved;
}

CRdapProbes::Turn CRdapProbes::AwaitTurn(const std::string& url, const std::atomic<bool>* pStop) {
  lirabo::CMutexLock lock(m_mutex);
  for (;;) {
    CBase& state = m_bases[url];
    if (state.m_bBelieved) return Turn::kBelieved;
    if (pStop && pStop->load(std::memory_order_acquire)) return Turn::kStopped;
    if (state.m_bProbing) {
      m_probeEnd.WaitFor(m_mutex, kWaitSlice);
      continue;
    }
    // Tested once no probe is running, so checks that waited for a probe that got the base refused
    // return kRefused instead of probing one after another.
    if (m_holds.IsRefusedNow(url)) return Turn::kRefused;
    // Set under the same lock as the tests above, so only one check at a time gets kProbe for a
    // base.
    state.m_bProbing = true;
    return Turn::kProbe;
  }
}

void CRdapProbes::EndProbe(const std::string& url, RdapOutcome nOutcome) {
  lirabo::CMutexLock lock(m_mutex);
  CBase& state = m_bases[url];
  // Cleared for any outcome. A held, stopped or failed probe changes neither belief nor refusal,
  // so a waiting check can take the turn.
  state.m_bProbing = false;
  if (nOutcome == RdapOutcome::kRegistered) {
    state.m_bBelieved = true;
    m_holds.Forgive(url);
  } else if (nOutcome == RdapOutcome::kAvailable || nOutcome == RdapOutcome::kNotUnderstood) {
    m_holds.Refuse(url);
  }
  m_probeEnd.SignalAll();
}

CRdapProbes::Bare CRdapProbes::AwaitBareTurn(const std::string& url,
                                             const std::atomic<bool>* pStop) {
  lirabo::CMutexLock lock(m_mutex);
  for (;;) {
    CBase& state = m_bases[url];
    if (state.m_nBare == BareState::kNotFound) return Bare::kNotFound;
    if (state.m_nBare == BareState::kUnknown) return Bare::kUnknown;
    if (pStop && pStop->load(std::memory_order_acquire)) return Bare::kStopped;
    if (state.m_nBare == BareState::kProbing) {
      // Both kinds of probe, of any base, signal m_probeEnd, so the state is read afresh after
      // each wake-up.
      m_probeEnd.WaitFor(m_mutex, kWaitSlice);
      continue;
    }
    state.m_nBare = BareState::kProbing;
    return Bare::kProbe;
  }
}

void CRdapProbes::EndBareProbe(const std::string& url, bool bAnswered, bool bSame) {
  lirabo::CMutexLock lock(m_mutex);
  CBase& state = m_bases[url];
  // kNotFound and kUnknown are final, as AwaitBareTurn gives no further probe for them; `bSame`
  // counts only when there was an answer.
  state.m_nBare = !bAnswered ? BareState::kUnasked
                  : bSame    ? BareState::kNotFound
                             : BareState::kUnknown;
  m_probeEnd.SignalAll();
}
