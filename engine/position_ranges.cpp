// A set of positions kept as ranges of neighbours.

#include "engine/position_ranges.h"

#include <iterator>

CPositionRanges::CPositionRanges(std::initializer_list<std::uint64_t> positions) {
  for (std::uint64_t nPosition : positions) Insert(nPosition);
}

void CPositionRanges::Insert(std::uint64_t nPosition) { InsertRange(nPosition, nPosition); }

void CPositionRanges::InsertRange(std::uint64_t nFirst, std::uint64_t nLast) {
  // The first range that could touch [nFirst, nLast]: the one before nFirst, when it reaches it.
  auto it = m_mapRanges.upper_bound(nFirst);
  if (it != m_mapRanges.begin()) {
    const auto before = std::prev(it);
    if (before->second == UINT64_MAX || before->second + 1 >= nFirst) it = before;
  }
  // Every range from there that overlaps or touches is taken into the new one.
  while (it != m_mapRanges.end() && (nLast == UINT64_MAX || it->first <= nLast + 1)) {
    if (it->first < nFirst) nFirst = it->first;
    if (it->second > nLast) nLast = it->second;
    it = m_mapRanges.erase(it);
  }
  m_mapRanges.emplace_hint(it, nFirst, nLast);
}

bool CPositionRanges::Contains(std::uint64_t nPosition) const {
  auto it = m_mapRanges.upper_bound(nPosition);
  if (it == m_mapRanges.begin()) return false;
  return std::prev(it)->second >= nPosition;
}

void CPositionRanges::EraseBelow(std::uint64_t nPosition) {
  while (!m_mapRanges.empty() && m_mapRanges.begin()->first < nPosition) {
    const auto first = m_mapRanges.begin();
    const std::uint64_t nLast = first->second;
    m_mapRanges.erase(first);
    if (nLast >= nPosition) {
      m_mapRanges.emplace(nPosition, nLast);
      return;
    }
  }
}

void CPositionRanges::AdvanceLow(std::uint64_t* pLow) {
  EraseBelow(*pLow);
  if (m_mapRanges.empty() || m_mapRanges.begin()->first != *pLow) return;
  const std::uint64_t nLast = m_mapRanges.begin()->second;
  m_mapRanges.erase(m_mapRanges.begin());
  // A range that reaches the end of the order leaves the low mark at its last position.
  *pLow = nLast == UINT64_MAX ? nLast : nLast + 1;
}

std::uint64_t CPositionRanges::Count() const {
  std::uint64_t nCount = 0;
  for (const auto& [nFirst, nLast] : m_mapRanges) {
    const std::uint64_t nSpan = nLast - nFirst;
    if (nSpan == UINT64_MAX || nCount > UINT64_MAX - nSpan - 1) return UINT64_MAX;
    nCount += nSpan + 1;
  }
  return nCount;
}
