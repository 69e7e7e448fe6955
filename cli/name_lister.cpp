// The names of a pattern without querying them: --list and --count.

#include "cli/name_lister.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/host_name.h"
#include "engine/pattern_check.h"
#include "pattern/domain_pattern.h"
#include "pattern/name_count.h"
#include "platform/codepage.h"
#include "platform/stream_write.h"

namespace {

// Output buffer of --list, bytes: the size of a pipe's buffer (64 KiB on Linux), so that into a
// pipe each write fits at once and the names are made while the reader takes the last piece;
// a larger piece makes the two take turns. Large enough that the cost of a write is spread
// over thousands of names.
constexpr std::size_t kListBufferBytes = 64 * 1024;

// The suffix test first, as a run applies it (`bSuffixTest`; false for a pattern whose names
// take the suffixes of --suffixes, checked with them): a listing holds only names a run asks.
int Prepare(const std::u16string& pattern, CDomainPattern* pPattern, CPatternFault* pFault,
            bool bSuffixTest = true) {
  if (bSuffixTest && SuffixTestFault(pattern, pFault) != 0) return kListRefused;
  return BuildPattern(pattern, pPattern, nullptr, pFault) == 0 ? kListDone : kListRefused;
}

// Appends `name` and a LF to `*pOut`: as the pattern gave it, or its ASCII form when it has
// one. A name that is no valid host name has none and is listed as given.
void AppendAsciiName(const char* name, std::string* pOut) {
  std::string ascii;
  if (ToQueryName(lirabo::FromCodePage(name), &ascii) != HostNameFault::kNone) ascii = name;
  *pOut += ascii;
  pOut->push_back('\n');
}

// The names in their ASCII form, through the same large buffer.
int ListAsciiNames(CDomainPattern& parsed, std::FILE* pOut, std::uint64_t* pLimit) {
  // A name's ASCII form is a host name: at most 253 bytes, 254 with its LF.
  constexpr std::size_t kFlushAt = kListBufferBytes - 254;
  std::string buffer;
  buffer.reserve(kListBufferBytes);
  for (const char* name = nullptr; *pLimit != 0 && (name = parsed.Next()) != nullptr;) {
    --*pLimit;
    AppendAsciiName(name, &buffer);
    if (buffer.size() > kFlushAt) {  // the next name might not fit the piece
      if (lirabo::WriteAll(pOut, buffer) != 0) return kListWriteFailed;
      buffer.clear();
    }
  }
  return lirabo::WriteFlushed(pOut, buffer) == 0 ? kListDone : kListWriteFailed;
}

bool IsAscii(const std::u16string& text) {
  for (char16_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

int ListNames(const std::u16string& pattern, std::FILE* pOut, CPatternFault* pFault, bool bAscii,
              CNameWindow* pWindow) {
  CDomainPattern parsed;
  if (Prepare(pattern, &parsed, pFault) != kListDone) return kListRefused;
  CNameWindow whole;
  CNameWindow& window = pWindow ? *pWindow : whole;
  window.m_nSkip = parsed.Seek(window.m_nSkip);
  std::uint64_t& nLimit = window.m_nLimit;
  // An ASCII pattern gives ASCII names only, which are asked as they are.
  if (bAscii && !IsAscii(pattern)) return ListAsciiNames(parsed, pOut, &nLimit);

  // Every name fits Length() bytes; with its LF it needs one more. A piece is written once the
  // next name might not fit it, so no write is larger than kListBufferBytes.
  const std::size_t nLongest = static_cast<std::size_t>(parsed.Length()) + 1;
  std::vector<char> buffer(kListBufferBytes + nLongest);
  char* const pBegin = buffer.data();
  char* const pFlushAt = pBegin + kListBufferBytes - std::min(nLongest, kListBufferBytes);
  char* pEnd = pBegin;
  // The name's length, carried from one name to the next. Next leaves the name followed by
  // zero bytes to the end of its buffer, so a name whose last byte is where the previous one's
  // was and whose next byte is zero has the previous length: two byte reads instead of a
  // strlen. A wide read of a buffer that Next has just written a byte into stalls until the
  // write is done, so the fewer of them per name, the faster the listing.
  std::size_t nLength = 0;
  for (const char* name = nullptr; nLimit != 0 && (name = parsed.Next()) != nullptr;) {
    --nLimit;
    if (nLength == 0 || name[nLength - 1] == '\0' || name[nLength] != '\0') {
      nLength = std::strlen(name);
    }
    std::memcpy(pEnd, name, nLength);
    pEnd[nLength] = '\n';
    pEnd += nLength + 1;
    if (pEnd > pFlushAt) {
      std::size_t nBytes = static_cast<std::size_t>(pEnd - pBegin);
      if (lirabo::WriteAll(pOut, std::string_view(pBegin, nBytes)) != 0) return kListWriteFailed;
      pEnd = pBegin;
    }
  }
  std::size_t nBytes = static_cast<std::size_t>(pEnd - pBegin);
  if (lirabo::WriteFlushed(pOut, std::string_view(pBegin, nBytes)) != 0) return kListWriteFailed;
  return kListDone;
}

int CountPatternNames(const std::u16string& pattern, std::string* pCount, CPatternFault* pFault) {
  CDomainPattern parsed;
  if (Prepare(pattern, &parsed, pFault) != kListDone) return kListRefused;
  *pCount = parsed.CountNames();
  return kListDone;
}

int ListSuffixedNames(const std::u16string& pattern, const std::vector<std::u16string>& suffixes,
                      std::FILE* pOut, CPatternFault* pFault, bool bAscii, CNameWindow* pWindow) {
  CDomainPattern parsed;
  if (CheckSuffixedPattern(pattern, suffixes, false, nullptr, pFault) != 0 ||
      Prepare(pattern, &parsed, pFault, false) != kListDone) {
    return kListRefused;
  }
  CNameWindow whole;
  CNameWindow& window = pWindow ? *pWindow : whole;
  // Each name of the pattern stands for one name of the order per suffix.
  const std::uint64_t nPer = suffixes.size();
  const std::uint64_t nBeyond = parsed.Seek(window.m_nSkip / nPer);
  std::size_t nFirst = nBeyond == 0 ? static_cast<std::size_t>(window.m_nSkip % nPer) : 0;
  window.m_nSkip = nBeyond == 0 ? 0 : window.m_nSkip - (window.m_nSkip / nPer - nBeyond) * nPer;
  constexpr std::size_t kFlushAt = kListBufferBytes - 512;  // a name and its suffix, with a LF
  std::string buffer;
  buffer.reserve(kListBufferBytes);
  for (const char* name = nullptr; window.m_nLimit != 0 && (name = parsed.Next()) != nullptr;) {
    const std::u16string base = lirabo::FromCodePage(name);
    for (std::size_t i = nFirst; i < suffixes.size() && window.m_nLimit != 0; ++i) {
      --window.m_nLimit;
      const std::string text = lirabo::ToCodePage(base + suffixes[i]);
      if (bAscii) {
        AppendAsciiName(text.c_str(), &buffer);
      } else {
        buffer += text;
        buffer.push_back('\n');
      }
    }
    nFirst = 0;
    if (buffer.size() > kFlushAt) {
      if (lirabo::WriteAll(pOut, buffer) != 0) return kListWriteFailed;
      buffer.clear();
    }
  }
  window.m_nSkip += nFirst;  // the pattern ended within a skip: the next pattern passes over it
  return lirabo::WriteFlushed(pOut, buffer) == 0 ? kListDone : kListWriteFailed;
}

int CountSuffixedNames(const std::u16string& pattern, const std::vector<std::u16string>& suffixes,
                       std::string* pCount, CPatternFault* pFault) {
  CDomainPattern parsed;
  if (CheckSuffixedPattern(pattern, suffixes, false, nullptr, pFault) != 0 ||
      Prepare(pattern, &parsed, pFault, false) != kListDone) {
    return kListRefused;
  }
  const std::string count = parsed.CountNames();
  std::string total = "0";
  for (std::size_t i = 0; i < suffixes.size(); ++i) total = AddDecimal(total, count);
  *pCount = std::move(total);
  return kListDone;
}
