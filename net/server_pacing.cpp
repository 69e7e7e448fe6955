// The pacing gate of each WHOIS server: open while it answers, paced just under the rate it
// allows once it throttles, with that rate found from where its throttles cluster.

#include "net/server_pacing.h"

#include <cstdint>

#include "net/resolve_cache.h"

// kLimited is not among the results, because ReportLimit hands it to the gate directly. A cause
// not named here counts as a failure.
AttemptOutcome OutcomeOfCause(AttemptCause nCause) {
  switch (nCause) {
    case AttemptCause::kAnswered:
      return AttemptOutcome::kAnswered;
    case AttemptCause::kThrottled:
    case AttemptCause::kQuotaUsedUp:  // and the gate holds for the rest of the run
      return AttemptOutcome::kThrottled;
    default:
      // A reply that is not understood costs the server what a silence does.
      return AttemptOutcome::kFailed;
  }
}

void CServerPace::ForgetBefore(TimePoint now) {
  m_gate.ForgetBefore(now);
  m_finder.ForgetBefore(now);
}

// Each turn takes a slot under the lock, sleeps without it so that outcomes and other threads can
// reach the gate, then asks the gate whether the slot still stands. If it does not, the next turn
// places the connection again and sees any hold set meanwhile.
bool CServerPace::Pass(CCheckClock& clock, const std::atomic<bool>* pStop, TimePoint* pStart) {
  for (;;) {
    TimePoint slot;
    std::uint64_t nEpoch = 0;
    bool bPaced = false;
    {
      lirabo::CMutexLock lock(m_mutex);
      if (m_gate.Held()) return false;
      const TimePoint now = clock.Now();
      ForgetBefore(now);
      slot = m_gate.Place(now, &bPaced);
      nEpoch = m_gate.Epoch();
    }
    // Written on each turn before the wait, so it holds the slot let through only when Pass
    // returns true.
    if (pStart) *pStart = slot;
    // An open gate needs neither sleep nor Keep, but a stop still turns the connection away.
    if (!bPaced) return !(pStop && pStop->load(std::memory_order_acquire));
    if (clock.SleepUntil(slot, pStop)) return false;
    lirabo::CMutexLock lock(m_mutex);
    if (m_gate.Keep(slot, nEpoch, clock.Now())) return true;
  }
}

CServerPace::TimePoint CServerPace::NextRoom(TimePoint now) const {
  lirabo::CMutexLock lock(m_mutex);
  return m_gate.NextRoom(now);
}

bool CServerPace::TryPass(TimePoint now) {
  lirabo::CMutexLock lock(m_mutex);
  // A refusal returns before the finder is touched, so asking in vain changes nothing there.
  if (!m_gate.TryPass(now)) return false;
  m_finder.ForgetBefore(now);
  return true;
}

void CServerPace::OnOutcome(AttemptOutcome nOutcome, TimePoint start, TimePoint now) {
  lirabo::CMutexLock lock(m_mutex);
  ForgetBefore(now);
  // The finder works on the gate itself, under the one lock that guards both, so no other thread
  // sees one changed without the other.
  m_finder.OnOutcome(m_gate, nOutcome, start, now);
}

void CServerPace::SetCap(double dPerSecond) {
  lirabo::CMutexLock lock(m_mutex);
  m_gate.SetCap(dPerSecond);
}

void CServerPace::Seed(double dPerSecond) {
  // Written as a negation so that NaN is turned away too. For passes 0 here when no rate was
  // learned.
  if (!(dPerSecond > 0)) return;
  lirabo::CMutexLock lock(m_mutex);
  m_finder.Seed(dPerSecond);
  m_gate.Seed(dPerSecond);
}

void CServerPace::StartAt(double dPerSecond) {
  if (!(dPerSecond > 0)) return;
  lirabo::CMutexLock lock(m_mutex);
  if (m_finder.Limit() > 0) return;  // seeded: the learned rate is the start
  m_gate.Seed(dPerSecond);
  m_finder.StartRamp();
}

void CServerPace::HoldForTheRun() {
  lirabo::CMutexLock lock(m_mutex);
  m_gate.Hold(true);
}

void CServerPace::EndHold() {
  lirabo::CMutexLock lock(m_mutex);
  m_gate.Hold(false);
}

bool CServerPace::Paced() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_gate.Paced();
}

double CServerPace::Rate() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_gate.EffectiveRate();
}

double CServerPace::LearnedRate() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_gate.Paced() ? m_gate.PacedRate() : 0;
}

bool CServerPace::PacedForThrottles(TimePoint* pSince) const {
  lirabo::CMutexLock lock(m_mutex);
  return m_finder.PacedForThrottles(m_gate, pSince);
}

double CServerPace::Limit() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_finder.Limit();
}

double CServerPace::Noise() const {
  lirabo::CMutexLock lock(m_mutex);
  return m_finder.Noise();
}

// Finds the server's record or makes it. Its pace key starts as the server's own and is set only
// while empty, so an address key given by Locate stays. Records are never erased, and std::map
// keeps references to them valid as others are added.
CServerPacing::CGate& CServerPacing::GateOf(const ServiceId& server) {
  const std::string key = server.Key();
  CGate& gate = m_gates[key];
  gate.m_server = server;
  if (gate.m_strPace.empty()) gate.m_strPace = key;
  return gate;
}

// Looks through every server with the same pace key: own caps of 5 and 3 give 3. The cap for all
// counts only when none of them has its own, so an own cap of 10 stands even when the cap for all
// is 8.
double CServerPacing::CapOf(const CGate& gate) const {
  double dCap = 0;
  for (const auto& [key, other] : m_gates) {
    if (other.m_strPace != gate.m_strPace || !(other.m_dCap > 0)) continue;
    if (dCap == 0 || other.m_dCap < dCap) dCap = other.m_dCap;
  }
  return dCap > 0 ? dCap : m_dCapAll;
}

CServerPace& CServerPacing::For(const ServiceId& server, CCheckClock& clock,
                                double dStartPerSecond) {
  lirabo::CMutexLock lock(m_mutex);
  CGate& gate = GateOf(server);
  if (!gate.m_pPace) {
    std::unique_ptr<CServerPace>& pPace = m_paces[gate.m_strPace];
    if (!pPace) {
      pPace = std::make_unique<CServerPace>(clock.Now());
      // The seed goes first because StartAt gives way to a known limit. A start of 0 set by
      // StartRate still replaces dStartPerSecond and leaves the gate open.
      pPace->Seed(gate.m_dSeed);
      pPace->StartAt(gate.m_start.value_or(dStartPerSecond));
    }
    gate.m_pPace = pPace.get();
    // Done for a pace that another server made as well: when a server capped at 3 joins a pace
    // capped at 5, the pace drops to 3 now.
    gate.m_pPace->SetCap(CapOf(gate));
  }
  return *gate.m_pPace;
}

void CServerPacing::Locate(const WhoisServer& server) {
  {
    lirabo::CMutexLock lock(m_mutex);
    CGate& gate = GateOf(server);
    if (gate.m_bLocated || gate.m_pPace) return;
    // Marked before the lookup, so a second call returns at once, even while the first is still
    // waiting or after it failed.
    gate.m_bLocated = true;
  }
  // An IPv6 literal is no name to look up, and no key is made of it here.
  if (server.host.find(':') != std::string::npos) return;
  std::uint32_t nAddress = 0;
  unsigned short nPort = 0;
  if (CResolveCache::Process().ResolveEndpoint(server.host.c_str(), server.port, &nAddress,
                                               &nPort) != 0) {
    return;
  }
  const auto* pBytes = reinterpret_cast<const unsigned char*>(&nAddress);
  const std::string key = "@" + std::to_string(pBytes[0]) + "." + std::to_string(pBytes[1]) + "." +
                          std::to_string(pBytes[2]) + "." + std::to_string(pBytes[3]) + ":" +
                          std::to_string(nPort);
  lirabo::CMutexLock lock(m_mutex);
  CGate& gate = GateOf(server);
  // The lock was free during the lookup, so For may have made the pace meanwhile. The key must
  // then stay, since m_pPace belongs to the old key and CapOf groups servers by it.
  if (!gate.m_pPace) gate.m_strPace = key;
}

void CServerPacing::StartRate(const ServiceId& server, double dPerSecond) {
  lirabo::CMutexLock lock(m_mutex);
  CGate& gate = GateOf(server);
  // A rate that is not positive is stored as 0 rather than left unset, because only an unset start
  // lets For use its own argument.
  if (!gate.m_pPace) gate.m_start = dPerSecond > 0 ? dPerSecond : 0;
}

void CServerPacing::Cap(const ServiceId& server, double dPerSecond) {
  lirabo::CMutexLock lock(m_mutex);
  CGate& gate = GateOf(server);
  gate.m_dCap = dPerSecond > 0 ? dPerSecond : 0;
  // The cap is worked out anew instead of passing dPerSecond on: a server sharing the pace may
  // have a lower one, and lifting this one may bring back the cap for all.
  if (gate.m_pPace) gate.m_pPace->SetCap(CapOf(gate));
}

void CServerPacing::CapAll(double dPerSecond) {
  lirabo::CMutexLock lock(m_mutex);
  m_dCapAll = dPerSecond > 0 ? dPerSecond : 0;
  for (auto& [key, gate] : m_gates) {
    if (gate.m_pPace) gate.m_pPace->SetCap(CapOf(gate));
  }
}

void CServerPacing::SeedRate(const ServiceId& server, double dPerSecond) {
  lirabo::CMutexLock lock(m_mutex);
  CGate& gate = GateOf(server);
  if (!gate.m_pPace) gate.m_dSeed = dPerSecond;
}

std::vector<std::pair<ServiceId, double>> CServerPacing::LearnedRates() const {
  lirabo::CMutexLock lock(m_mutex);
  std::vector<std::pair<ServiceId, double>> rates;
  for (const auto& [key, gate] : m_gates) {
    // A limit alone is not enough: the gate must also be paced now, or there is no rate to hand
    // on.
    if (!gate.m_pPace || gate.m_pPace->Limit() <= 0 || !gate.m_pPace->Paced()) continue;
    rates.emplace_back(gate.m_server, gate.m_pPace->LearnedRate());
  }
  return rates;
}

void CServerPacing::Report(const ServiceId& server, CServerPace& pace, AttemptCause nCause,
                           CCheckClock::TimePoint start, CCheckClock& clock) {
  const CCheckClock::TimePoint now = clock.Now();
  // The gate takes the outcome before the table is told, so the Paced() passed below already
  // reflects this attempt.
  pace.OnOutcome(OutcomeOfCause(nCause), start, now);
  if (nCause == AttemptCause::kQuotaUsedUp) pace.HoldForTheRun();
  m_states.Report(server, nCause, pace.Paced(), start, now);
}

void CServerPacing::ReportLimit(const ServiceId& server, CServerPace& pace,
                                CCheckClock::TimePoint start, CCheckClock& clock) {
  const CCheckClock::TimePoint now = clock.Now();
  pace.OnOutcome(AttemptOutcome::kLimited, start, now);
  m_states.Report(server, AttemptCause::kThrottled, pace.Paced(), start, now);
}

void CServerPacing::BeginRun() {
  m_states.BeginRun();
  lirabo::CMutexLock lock(m_mutex);
  // Goes through the paces, not the servers, so a shared one is released once.
  for (auto& [key, pPace] : m_paces) pPace->EndHold();
}

bool CServerPacing::LatestPaced(ServiceId* pServer, double* pRate) const {
  lirabo::CMutexLock lock(m_mutex);
  bool bFound = false;
  CCheckClock::TimePoint latest;
  for (const auto& [key, gate] : m_gates) {
    CCheckClock::TimePoint since;
    if (!gate.m_pPace || !gate.m_pPace->PacedForThrottles(&since)) continue;
    // On equal times the server earlier in key order stays, which decides between servers that
    // share one pace. Both outputs are left alone when none qualifies.
    if (bFound && since <= latest) continue;
    bFound = true;
    latest = since;
    *pServer = gate.m_server;
    *pRate = gate.m_pPace->Rate();
  }
  return bFound;
}
