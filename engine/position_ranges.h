#pragma once
// A set of positions of a run's order kept as ranges of neighbours: memory grows with the gaps
// between the positions held (the names still waiting between names done), never with the
// positions themselves, so a run of millions of names done around one that waits stays small.

#include <cstdint>
#include <initializer_list>
#include <map>

class CPositionRanges {
 public:
  CPositionRanges() = default;
  CPositionRanges(std::initializer_list<std::uint64_t> positions);

  // Adds `nPosition`, joining it to the ranges beside it.
  void Insert(std::uint64_t nPosition);
  // Adds every position from `nFirst` to `nLast` (both held; nFirst <= nLast).
  void InsertRange(std::uint64_t nFirst, std::uint64_t nLast);
  bool Contains(std::uint64_t nPosition) const;
  // Drops every position below `nPosition`.
  void EraseBelow(std::uint64_t nPosition);
  // Moves `*pLow` on over the positions held from it on, and drops every position below the
  // new low: what is left lies above a gap.
  void AdvanceLow(std::uint64_t* pLow);

  bool Empty() const { return m_mapRanges.empty(); }
  std::size_t RangeCount() const { return m_mapRanges.size(); }
  // How many positions are held (a range of 2^64 positions counts as UINT64_MAX).
  std::uint64_t Count() const;
  // The highest position held; Empty() must be false.
  std::uint64_t Last() const { return m_mapRanges.rbegin()->second; }

  // The ranges, each first -> last, in order.
  const std::map<std::uint64_t, std::uint64_t>& Ranges() const { return m_mapRanges; }

  friend bool operator==(const CPositionRanges& a, const CPositionRanges& b) {
    return a.m_mapRanges == b.m_mapRanges;
  }

 private:
  std::map<std::uint64_t, std::uint64_t> m_mapRanges;  // first -> last, neither overlapping nor
                                                       // touching another range
};
