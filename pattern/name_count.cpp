// Exact counts of names: base-10^9 limbs, multiplied by small factors and added.

#include "pattern/name_count.h"

#include <cstdio>

// Holds each number as base-10^9 digits, lowest first, with at least one limb present, so zero is
// a single 0 limb. Construction and FromDecimal fill the limbs, the arithmetic changes them in
// place, and ToDecimal prints them. Leading zeros in a text or a factor of 0 can leave zero limbs
// on top, so Compare and ToDecimal disregard those.
CNameCount::CNameCount(std::uint64_t nValue) {
  do {
    m_limbs.push_back(static_cast<std::uint32_t>(nValue % kLimbBase));
    nValue /= kLimbBase;
  } while (nValue != 0);
}

void CNameCount::Trim() {
  while (m_limbs.size() > 1 && m_limbs.back() == 0) m_limbs.pop_back();
}

// Works on a local vector, so `*pCount` stays unchanged when a character is rejected.
// "12345678901" gives the limbs 345678901 and 12.
int CNameCount::FromDecimal(std::string_view decimal, CNameCount* pCount) {
  std::vector<std::uint32_t> limbs;
  // Nine digits a limb, from the right.
  for (std::size_t nEnd = decimal.size(); nEnd > 0;) {
    const std::size_t nBegin = nEnd > 9 ? nEnd - 9 : 0;
    std::uint32_t nLimb = 0;
    for (std::size_t i = nBegin; i < nEnd; ++i) {
      if (decimal[i] < '0' || decimal[i] > '9') return -1;
      nLimb = nLimb * 10 + static_cast<std::uint32_t>(decimal[i] - '0');
    }
    limbs.push_back(nLimb);
    nEnd = nBegin;
  }
  if (limbs.empty()) limbs.push_back(0);
  pCount->m_limbs = std::move(limbs);
  return 0;
}

void CNameCount::MultiplyBy(std::uint32_t nFactor) {
  std::uint64_t nCarry = 0;
  for (std::uint32_t& nLimb : m_limbs) {
    // Cannot overflow: a limb below 10^9 times a 32-bit factor, plus the carry, stays under 2^64.
    const std::uint64_t n = std::uint64_t(nLimb) * nFactor + nCarry;
    nLimb = std::uint32_t(n % kLimbBase);
    nCarry = n / kLimbBase;
  }
  // A factor above 10^9 can leave a carry of 10^9 or more, which needs more than one new limb.
  while (nCarry != 0) {
    m_limbs.push_back(std::uint32_t(nCarry % kLimbBase));
    nCarry /= kLimbBase;
  }
}

void CNameCount::Add(const CNameCount& addend) {
  if (m_limbs.size() < addend.m_limbs.size()) m_limbs.resize(addend.m_limbs.size(), 0);
  std::uint32_t nCarry = 0;
  for (std::size_t i = 0; i < m_limbs.size(); ++i) {
    // Below 2^32: two limbs under 10^9 and a carry of 1.
    const std::uint32_t n =
        m_limbs[i] + (i < addend.m_limbs.size() ? addend.m_limbs[i] : 0) + nCarry;
    nCarry = n >= kLimbBase ? 1 : 0;
    m_limbs[i] = n - nCarry * kLimbBase;
  }
  if (nCarry != 0) m_limbs.push_back(nCarry);
}

void CNameCount::SubtractOrZero(const CNameCount& subtrahend) {
  // Past this check this number is the larger, so the last borrow is 0 and any extra limbs of the
  // subtrahend are zeros.
  if (Compare(subtrahend) <= 0) {
    m_limbs.assign(1, 0);
    return;
  }
  std::uint32_t nBorrow = 0;
  for (std::size_t i = 0; i < m_limbs.size(); ++i) {
    // For 1000000000 minus 1, limb 0 borrows and becomes 999999999, limb 1 pays the borrow and
    // becomes 0, and Trim drops it.
    const std::uint64_t nTake =
        std::uint64_t(i < subtrahend.m_limbs.size() ? subtrahend.m_limbs[i] : 0) + nBorrow;
    nBorrow = m_limbs[i] < nTake ? 1 : 0;
    m_limbs[i] =
        static_cast<std::uint32_t>(m_limbs[i] + nBorrow * std::uint64_t(kLimbBase) - nTake);
  }
  Trim();
}

int CNameCount::Compare(const CNameCount& other) const {
  CNameCount a = *this;
  CNameCount b = other;
  a.Trim();
  b.Trim();
  // With both copies trimmed, more limbs means a larger number.
  if (a.m_limbs.size() != b.m_limbs.size()) return a.m_limbs.size() < b.m_limbs.size() ? -1 : 1;
  for (std::size_t i = a.m_limbs.size(); i-- > 0;) {
    if (a.m_limbs[i] != b.m_limbs[i]) return a.m_limbs[i] < b.m_limbs[i] ? -1 : 1;
  }
  return 0;
}

std::string CNameCount::ToDecimal() const {
  std::size_t nTop = m_limbs.size();
  while (nTop > 1 && m_limbs[nTop - 1] == 0) --nTop;
  char limb[16];
  std::snprintf(limb, sizeof limb, "%u", unsigned(m_limbs[nTop - 1]));
  std::string text = limb;
  for (std::size_t i = nTop - 1; i-- > 0;) {
    // Lower limbs keep their leading zeros: limbs 5 and 1 print as 1000000005, not 15.
    std::snprintf(limb, sizeof limb, "%09u", unsigned(m_limbs[i]));
    text += limb;
  }
  return text;
}

std::string AddDecimal(std::string_view a, std::string_view b) {
  CNameCount sum;
  CNameCount addend;
  if (CNameCount::FromDecimal(a, &sum) != 0) sum = CNameCount();
  if (CNameCount::FromDecimal(b, &addend) != 0) addend = CNameCount();
  sum.Add(addend);
  return sum.ToDecimal();
}
