#pragma once
// The query command's suffix test, shared by the command and the pattern checks.

#include <string>

// The suffix test of the query command: the pattern's names end in a suffix of the registry
// table (".COM", ".CN", ".NET" or ".CC"), case as written (names ending ".COM.CN" are .CN
// names). A suffix elsewhere in the pattern does not count: X[1].COM.HK and QARN.COM[1] are
// refused.
bool HasAcceptedSuffix(const std::u16string& pattern);
