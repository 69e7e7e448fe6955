#pragma once
// The public suffixes that names are registered under: the ICANN section of the build's Public
// Suffix List (net/public_suffix_data.h), compiled into the programs.

#include <cstddef>
#include <string>
#include <string_view>

// True when `label` (an ASCII label, an A-label for a name in another script; ASCII case
// ignored) is the last label of a rule of the list: a top-level domain.
bool IsTopLevelDomain(std::string_view label);

// The number of labels of the public suffix that `name` ends in (an ASCII name, A-labels,
// ASCII case ignored), by the list's rule: the longest matching rule wins, "*.body" matches one
// label before body, "!rule" wins over both and makes the suffix its rule less its first label.
// 0 when no rule matches the name's end: the list's default rule "*" is not applied, since a
// name of a top-level domain that the list does not hold is no name of a known registry.
std::size_t PublicSuffixLabels(std::string_view name);

// The top-level domains of the list, sorted; i < TopLevelDomainCount().
std::size_t TopLevelDomainCount();
const char* TopLevelDomainAt(std::size_t i);
