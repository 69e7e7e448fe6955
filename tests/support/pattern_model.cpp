// An independent model of the domain pattern enumerator, for the tests.

#include "tests/support/pattern_model.h"

#include <cstddef>

namespace lirabo::test {
namespace {

struct CPiece {
  std::string literal;   // for a literal
  std::string alphabet;  // for a placeholder of kind 1 to 3; empty for a literal
};

// Splits a well-formed pattern into literals and placeholders; kinds 4 to 9 are left out.
std::vector<CPiece> Pieces(const std::string& pattern) {
  const std::string digits = "0123456789";
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  std::vector<CPiece> pieces;
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern[i] == '[' && i + 2 < pattern.size()) {
      const char kind = pattern[i + 1];
      if (kind == '1') pieces.push_back({"", digits});
      if (kind == '2') pieces.push_back({"", letters});
      if (kind == '3') pieces.push_back({"", digits + letters});
      i += 3;
    } else {
      pieces.push_back({std::string(1, pattern[i]), ""});
      ++i;
    }
  }
  return pieces;
}

// Name number `nIndex` of level `nLevel`: the first `nLevel` placeholders read `nIndex` as a
// number whose leftmost placeholder is the lowest digit.
std::string NameAt(const std::vector<CPiece>& pieces, std::size_t nLevel, std::uint64_t nIndex) {
  std::string name;
  std::size_t nWheel = 0;
  for (const CPiece& piece : pieces) {
    if (piece.alphabet.empty()) {
      name += piece.literal;
    } else if (nWheel++ < nLevel) {
      name += piece.alphabet[nIndex % piece.alphabet.size()];
      nIndex /= piece.alphabet.size();
    }
  }
  return name;
}

// Little-endian decimal digits: `digits` *= nFactor.
void MultiplyBy(std::vector<int>& digits, int nFactor) {
  int nCarry = 0;
  for (int& d : digits) {
    const int v = d * nFactor + nCarry;
    d = v % 10;
    nCarry = v / 10;
  }
  for (; nCarry != 0; nCarry /= 10) digits.push_back(nCarry % 10);
}

// Little-endian decimal digits: `sum` += `addend`.
void Add(std::vector<int>& sum, const std::vector<int>& addend) {
  if (sum.size() < addend.size()) sum.resize(addend.size(), 0);
  int nCarry = 0;
  for (std::size_t k = 0; k < sum.size(); ++k) {
    const int v = sum[k] + (k < addend.size() ? addend[k] : 0) + nCarry;
    sum[k] = v % 10;
    nCarry = v / 10;
  }
  if (nCarry != 0) sum.push_back(nCarry);
}

}  // namespace

std::vector<std::string> ModelNames(const std::string& pattern) {
  std::vector<std::string> names;
  if (pattern.empty()) return names;
  const std::vector<CPiece> pieces = Pieces(pattern);
  std::vector<std::size_t> radices;
  for (const CPiece& piece : pieces) {
    if (!piece.alphabet.empty()) radices.push_back(piece.alphabet.size());
  }
  if (radices.empty()) return {NameAt(pieces, 0, 0)};
  std::size_t nCombinations = 1;
  for (std::size_t nLevel = 1; nLevel <= radices.size(); ++nLevel) {
    nCombinations *= radices[nLevel - 1];
    for (std::size_t nIndex = 0; nIndex < nCombinations; ++nIndex) {
      names.push_back(NameAt(pieces, nLevel, nIndex));
    }
  }
  return names;
}

bool ModelNameAt(const std::string& pattern, std::uint64_t nPosition, std::string* pName) {
  if (pattern.empty()) return false;
  const std::vector<CPiece> pieces = Pieces(pattern);
  std::vector<std::uint64_t> radices;
  for (const CPiece& piece : pieces) {
    if (!piece.alphabet.empty()) radices.push_back(piece.alphabet.size());
  }
  if (radices.empty()) {
    if (nPosition != 0) return false;
    *pName = NameAt(pieces, 0, 0);
    return true;
  }
  // Level after level, each r1*...*rj names long, until the position falls inside one. A level
  // too long for 64 bits holds every position that is left.
  std::uint64_t nLevelSize = 1;
  for (std::size_t nLevel = 1; nLevel <= radices.size(); ++nLevel) {
    const bool bOverflow = __builtin_mul_overflow(nLevelSize, radices[nLevel - 1], &nLevelSize);
    if (bOverflow || nPosition < nLevelSize) {
      *pName = NameAt(pieces, nLevel, nPosition);
      return true;
    }
    nPosition -= nLevelSize;
  }
  return false;
}

std::string ModelNameCount(const std::string& pattern) {
  if (pattern.empty()) return "0";
  std::vector<int> product = {1};  // r1 * ... * rj
  std::vector<int> sum = {0};
  bool bWheels = false;
  for (const CPiece& piece : Pieces(pattern)) {
    if (piece.alphabet.empty()) continue;
    bWheels = true;
    MultiplyBy(product, static_cast<int>(piece.alphabet.size()));
    Add(sum, product);
  }
  if (!bWheels) return "1";
  std::string text;
  for (auto it = sum.rbegin(); it != sum.rend(); ++it) text.push_back(static_cast<char>('0' + *it));
  return text;
}

}  // namespace lirabo::test
