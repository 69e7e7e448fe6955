// The pacing gate of one DNS server.

#include "net/dns_pace.h"

#include <algorithm>

namespace {

// A rate of 1000 gives 10 queries; below 100 the floor of 1 holds, as NextSlot needs a whole token
// to open.
double Capacity(double dRate) { return std::max(1.0, dRate / 100.0); }  // 10 ms of queries

}  // namespace

CDnsPace::CDnsPace(double dCeilingPerSecond, TimePoint now)
    : m_dCeiling(std::max(kFloorPerSecond, dCeilingPerSecond)),
      m_dRate(m_dCeiling),
      m_dTokens(Capacity(m_dCeiling)),
      m_refilled(now) {}

void CDnsPace::Refill(TimePoint now) {
  if (now <= m_refilled) return;
  const double dSeconds = std::chrono::duration<double>(now - m_refilled).count();
  m_dTokens = std::min(Capacity(m_dRate), m_dTokens + dSeconds * m_dRate);
  m_refilled = now;
}

CDnsPace::TimePoint CDnsPace::NextSlot(TimePoint now) {
  Refill(now);
  if (m_dTokens >= 1.0) return now;
  const std::chrono::duration<double> wait((1.0 - m_dTokens) / m_dRate);
  return now + std::chrono::ceil<CCheckClock::TimePoint::duration>(wait);
}

void CDnsPace::Take(TimePoint now) {
  Refill(now);
  m_dTokens -= 1.0;
}

void CDnsPace::OnGoodReply() {
  m_nShedInRow = 0;
  if (m_dRate < m_dCeiling) {
    // With a ceiling of 1000 and a rate of 500, each reply adds 0.1, so 500 replies add about 50.
    m_dRate = std::min(m_dCeiling, m_dRate + kRaiseShare * m_dCeiling / m_dRate);
  }
}

void CDnsPace::OnShed(TimePoint now) {
  if (++m_nShedInRow < kBadInRow) return;
  // The count is kept here, so the next shed after the spacing cuts at once, unless a good reply
  // came between.
  if (m_bCut && now - m_lastCut < std::chrono::milliseconds(kCutSpacingMs)) return;
  m_dRate = std::max(kFloorPerSecond, m_dRate * kCutFactor);
  // A cut from 1000 to 700 also trims a full bucket from 10 to 7.
  m_dTokens = std::min(m_dTokens, Capacity(m_dRate));
  m_bCut = true;
  m_lastCut = now;
  m_nShedInRow = 0;
}
