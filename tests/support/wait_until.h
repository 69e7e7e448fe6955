#pragma once
// A bounded wait of the tests: polls a condition until it holds or a limit passes.

#include <functional>

namespace lirabo::test {

// Polls `fnDone` every millisecond; false when `nLimitMs` passed first (a guard against a
// hanging test, not a measure).
bool WaitUntil(const std::function<bool()>& fnDone, int nLimitMs = 10000);

}  // namespace lirabo::test
