#pragma once
// An independent model of the domain pattern enumerator, for the tests: the names of a pattern
// and their number, worked out in closed form rather than as the enumerator's odometer.

#include <cstdint>
#include <string>
#include <vector>

namespace lirabo::test {

// The names of a well-formed pattern in the enumerator's order. Level j holds every
// combination of the first j placeholders of kinds 1 to 3 (the leftmost changing fastest),
// the later ones adding nothing yet; kinds 4 to 9 add nothing. A pattern without such a
// placeholder gives its literal text once, the empty pattern no name.
std::vector<std::string> ModelNames(const std::string& pattern);

// How many names ModelNames gives, exactly, in decimal: r1 + r1*r2 + ... + r1*...*rn for
// placeholders of r1, ..., rn characters, however large.
std::string ModelNameCount(const std::string& pattern);

// The name at position `nPosition` (0: the first) of the order above, worked out level by
// level, into `*pName`. False when the pattern has no more than `nPosition` names.
bool ModelNameAt(const std::string& pattern, std::uint64_t nPosition, std::string* pName);

}  // namespace lirabo::test
