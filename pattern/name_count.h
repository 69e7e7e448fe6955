#pragma once
// Counts of names as exact whole numbers of any size: the products and sums of placeholder
// radices that a pattern stands for, and the totals of several patterns.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CNameCount {
 public:
  explicit CNameCount(std::uint64_t nValue = 0);

  // The number that `decimal` writes (digits only; empty is 0). -1 when it holds anything else.
  static int FromDecimal(std::string_view decimal, CNameCount* pCount);

  void MultiplyBy(std::uint32_t nFactor);
  void Add(const CNameCount& addend);
  // This minus `subtrahend`, or 0 when that is larger.
  void SubtractOrZero(const CNameCount& subtrahend);
  // -1, 0 or 1 as this is less than, equal to or greater than `other`.
  int Compare(const CNameCount& other) const;
  // In decimal, without leading zeros ("0" for zero).
  std::string ToDecimal() const;

 private:
  static constexpr std::uint32_t kLimbBase = 1000000000;  // 10^9: nine decimal digits a limb
  void Trim();                         // drops the zero limbs at the top, keeping one
  std::vector<std::uint32_t> m_limbs;  // base-10^9 digits, least significant first; never empty
};

// The sum of two decimal numbers (digits only; empty counts as 0), in decimal. A text that is
// no decimal number counts as 0.
std::string AddDecimal(std::string_view a, std::string_view b);
