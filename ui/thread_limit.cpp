// The "%d" read of the typed worker limit, bounded by the 100-byte conversion buffer.

#include "ui/thread_limit.h"

#include <climits>
#include <cstring>

#include "platform/codepage.h"

namespace {

// White space as "%d" skips it in the C locale.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int ReadThreadLimit(const std::u16string& text, int* pValue) {
  char buffer[kThreadTextBufferBytes];
  std::memset(buffer, 0, sizeof buffer);
  // A text longer than the buffer keeps only what fits before the NUL: nothing is ever read
  // beyond the buffer, and a number at the start of a long text is still read.
  std::string bytes = lirabo::ToCodePage(text);
  std::size_t nKeep = bytes.size() < sizeof buffer - 1 ? bytes.size() : sizeof buffer - 1;
  std::memcpy(buffer, bytes.data(), nKeep);

  const char* p = buffer;
  while (IsSpace(*p)) ++p;
  bool bNegative = false;
  if (*p == '+' || *p == '-') {
    bNegative = *p == '-';
    ++p;
  }
  if (!IsDigit(*p)) return -1;
  // Accumulate in 64 bits and stop as soon as the magnitude leaves the int range, so a run
  // of 99 digits cannot overflow the accumulator.
  long long nMagnitude = 0;
  const long long nLimit = bNegative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; IsDigit(*p); ++p) {
    nMagnitude = nMagnitude * 10 + (*p - '0');
    if (nMagnitude > nLimit) return -1;
  }
  *pValue = static_cast<int>(bNegative ? -nMagnitude : nMagnitude);
  return 0;
}
