#pragma once
// Pausing the calling thread.

namespace lirabo {

// Sleeps for `nMilliseconds` (0 or less: yields once).
void SleepMs(int nMilliseconds);

}  // namespace lirabo
