// The set of positions kept as ranges: neighbours join, the low mark moves over what is held,
// and memory is counted in ranges, not positions.

#include "engine/position_ranges.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace {

using Ranges = std::map<std::uint64_t, std::uint64_t>;

// Ranges join when they overlap or merely touch: {4, 9} closes the gap between {1, 3} and {10, 12}
// and leaves {1, 12}. The cases at UINT64_MAX guard the search for a neighbour, because the last
// position plus one wraps to 0 and must not join the range at 0.
TEST(PositionRanges, InsertionsJoinNeighboursAndOverlaps) {
  struct {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> inserted;  // first, last
    Ranges expected;
  } cases[] = {
      {{}, {}},
      {{{5, 5}}, {{5, 5}}},
      {{{5, 5}, {6, 6}}, {{5, 6}}},
      {{{6, 6}, {5, 5}}, {{5, 6}}},
      {{{5, 5}, {7, 7}}, {{5, 5}, {7, 7}}},
      {{{5, 5}, {7, 7}, {6, 6}}, {{5, 7}}},
      {{{1, 3}, {10, 12}, {2, 11}}, {{1, 12}}},
      {{{1, 3}, {10, 12}, {4, 9}}, {{1, 12}}},
      {{{1, 3}, {10, 12}, {20, 30}, {0, 25}}, {{0, 30}}},
      {{{10, 12}, {10, 12}}, {{10, 12}}},
      {{{10, 20}, {12, 14}}, {{10, 20}}},
      {{{0, 0}, {UINT64_MAX, UINT64_MAX}}, {{0, 0}, {UINT64_MAX, UINT64_MAX}}},
      {{{UINT64_MAX - 1, UINT64_MAX}, {5, UINT64_MAX - 2}}, {{5, UINT64_MAX}}},
      {{{0, UINT64_MAX}, {7, 9}}, {{0, UINT64_MAX}}},
  };
  for (const auto& c : cases) {
    CPositionRanges ranges;
    for (const auto& [nFirst, nLast] : c.inserted) ranges.InsertRange(nFirst, nLast);
    EXPECT_EQ(ranges.Ranges(), c.expected) << "case with " << c.inserted.size() << " inserts";
  }
}

TEST(PositionRanges, ContainsAndCount) {
  // Six positions in three ranges: 3 to 5, 9 alone, and 11 to 12.
  const CPositionRanges ranges = {3, 4, 5, 9, 11, 12};
  for (std::uint64_t n : {3, 4, 5, 9, 11, 12}) EXPECT_TRUE(ranges.Contains(n)) << n;
  for (std::uint64_t n : {0, 2, 6, 8, 10, 13, 100}) EXPECT_FALSE(ranges.Contains(n)) << n;
  EXPECT_EQ(ranges.Count(), 6u);
  EXPECT_EQ(ranges.RangeCount(), 3u);
  EXPECT_EQ(ranges.Last(), 12u);
  CPositionRanges whole;
  whole.InsertRange(0, UINT64_MAX);
  // The full set has 2^64 positions, one more than the type can hold, so the count stops at the
  // maximum instead of wrapping to 0.
  EXPECT_EQ(whole.Count(), UINT64_MAX);
}

TEST(PositionRanges, TheLowMarkMovesOverWhatIsHeldAndDropsWhatIsBehind) {
  struct {
    Ranges held;
    // The low mark is the first position not yet passed. With {1, 7} and {9, 9} held, a mark of 5
    // moves to 8 and stops there, since 8 is missing.
    std::uint64_t nLow;
    // At UINT64_MAX the mark has no next value, so it stays there although that position was held.
    std::uint64_t nLowAfter;
    Ranges left;
  } cases[] = {
      {{}, 5, 5, {}},
      {{{6, 9}}, 5, 5, {{6, 9}}},
      {{{5, 9}}, 5, 10, {}},
      {{{5, 9}, {11, 11}}, 5, 10, {{11, 11}}},
      {{{1, 3}, {6, 9}}, 5, 5, {{6, 9}}},
      {{{1, 7}, {9, 9}}, 5, 8, {{9, 9}}},
      {{{0, UINT64_MAX}}, 5, UINT64_MAX, {}},
  };
  for (const auto& c : cases) {
    CPositionRanges ranges;
    for (const auto& [nFirst, nLast] : c.held) ranges.InsertRange(nFirst, nLast);
    std::uint64_t nLow = c.nLow;
    ranges.AdvanceLow(&nLow);
    EXPECT_EQ(nLow, c.nLowAfter);
    EXPECT_EQ(ranges.Ranges(), c.left);
  }
}

// One position that waits and a million done after it: one range, not a million entries.
TEST(PositionRanges, AMillionPositionsAroundAGapAreOneRange) {
  CPositionRanges ranges;
  std::uint64_t nLow = 0;
  // Position 0 is missing, so the mark cannot move, and each new position only lengthens the one
  // range.
  for (std::uint64_t n = 1; n <= 1000000; ++n) {
    ranges.Insert(n);
    ranges.AdvanceLow(&nLow);
  }
  EXPECT_EQ(nLow, 0u);
  EXPECT_EQ(ranges.RangeCount(), 1u);
  // Filling the gap makes the range 0 to 1000000, which a single call then passes and drops.
  ranges.Insert(0);
  ranges.AdvanceLow(&nLow);
  EXPECT_EQ(nLow, 1000001u);
  EXPECT_TRUE(ranges.Empty());
}

}  // namespace
