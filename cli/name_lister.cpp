// The names of a pattern without querying them: --list and --count.

#include "cli/name_lister.h"

#include <cstring>
#include <vector>

#include "engine/query_engine.h"
#include "pattern/domain_pattern.h"
#include "platform/stream_write.h"

namespace {

// Output buffer of --list, bytes: large enough that the cost of a write is spread over tens
// of thousands of names, small enough to stay in the second-level cache.
constexpr std::size_t kListBufferBytes = 1 << 20;

// Parses `bytes` (a writable copy: Parse writes NULs into it) into `*pPattern`.
int ParsePrepared(std::string bytes, CDomainPattern* pPattern) {
  std::vector<char> text(bytes.begin(), bytes.end());
  text.push_back('\0');
  return pPattern->Parse(text.data()) == 0 ? 0 : -1;
}

int Prepare(const std::u16string& pattern, CDomainPattern* pPattern) {
  std::string bytes;
  if (EncodePattern(pattern, &bytes) != 0) return kListRefused;
  if (ParsePrepared(bytes, pPattern) != 0) return kListRefused;
  return kListDone;
}

}  // namespace

int ListNames(const std::u16string& pattern, std::FILE* pOut) {
  CDomainPattern parsed;
  if (Prepare(pattern, &parsed) != kListDone) return kListRefused;

  // Every name fits Length() bytes; with its LF it needs one more.
  const std::size_t nLongest = static_cast<std::size_t>(parsed.Length()) + 1;
  std::vector<char> buffer(kListBufferBytes + nLongest);
  char* const pBegin = buffer.data();
  char* const pFlushAt = pBegin + kListBufferBytes;
  char* pEnd = pBegin;
  // The name's length, carried from one name to the next. Next leaves the name followed by
  // zero bytes to the end of its buffer, so a name whose last byte is where the previous one's
  // was and whose next byte is zero has the previous length: two byte reads instead of a
  // strlen. A wide read of a buffer that Next has just written a byte into stalls until the
  // write is done, so the fewer of them per name, the faster the listing.
  std::size_t nLength = 0;
  for (const char* name = parsed.Next(); name != nullptr; name = parsed.Next()) {
    if (nLength == 0 || name[nLength - 1] == '\0' || name[nLength] != '\0') {
      nLength = std::strlen(name);
    }
    std::memcpy(pEnd, name, nLength);
    pEnd[nLength] = '\n';
    pEnd += nLength + 1;
    if (pEnd >= pFlushAt) {
      std::size_t nBytes = static_cast<std::size_t>(pEnd - pBegin);
      if (lirabo::WriteAll(pOut, std::string_view(pBegin, nBytes)) != 0) return kListWriteFailed;
      pEnd = pBegin;
    }
  }
  std::size_t nBytes = static_cast<std::size_t>(pEnd - pBegin);
  if (lirabo::WriteFlushed(pOut, std::string_view(pBegin, nBytes)) != 0) return kListWriteFailed;
  return kListDone;
}

int CountPatternNames(const std::u16string& pattern, std::string* pCount) {
  CDomainPattern parsed;
  if (Prepare(pattern, &parsed) != kListDone) return kListRefused;
  *pCount = parsed.CountNames();
  return kListDone;
}
