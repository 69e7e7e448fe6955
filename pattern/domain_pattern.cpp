// The domain pattern enumerator: the validation and build passes of Parse, the odometer of Next
// and the exact count of the names a pattern stands for.

#include "pattern/domain_pattern.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "pattern/name_count.h"
#include "pattern/placeholder.h"

namespace {

// How many characters a placeholder of kinds 1 to 3 runs through.
uint32_t Radix(int nKind) { return nKind == 1 ? 10 : nKind == 2 ? 26 : 36; }

int LastChar(int nKind) { return nKind == 1 ? '9' : 'z'; }

// The character of a placeholder of kinds 1 to 3 at index `nDigit` of its run of characters.
int CharAt(int nKind, uint32_t nDigit) {
  if (nKind == 2) return 'a' + int(nDigit);
  return nDigit < 10 ? '0' + int(nDigit) : 'a' + int(nDigit - 10);
}

// Moves one placeholder of kinds 1 to 3 on by one character. Returns true when it went round
// from its last character to its first, so the carry passes on to the next segment.
bool StepWheel(CPatternSegment* pSegment) {
  int& c = pSegment->m_value.m_nChar;
  switch (pSegment->m_nKind) {
    case 1:
      if (c == 0) {
        c = '0';
        return false;
      }
      if (c == '9') {
        c = '0';
        return true;
      }
      ++c;
      return false;
    case 2:
      if (c == 0) {
        c = 'a';
        return false;
      }
      if (c == 'z') {
        c = 'a';
        return true;
      }
      ++c;
      return false;
    default:  // kind 3: digits, then letters
      if (c == 0) {
        c = '0';
        return false;
      }
      if (c == '9') {
        c = 'a';
        return false;
      }
      if (c == 'z') {
        c = '0';
        return true;
      }
      ++c;
      return false;
  }
}

}  // namespace

CPatternSegment::CPatternSegment() : m_nKind(-1), m_nTextLength(0), m_pNext(nullptr) {
  m_value.m_pszText = nullptr;
}

CPatternSegment::~CPatternSegment() {
  if (m_nKind == 0) delete[] m_value.m_pszText;
  // The successors are unlinked and destroyed one by one rather than through each other's
  // destructors, so a long chain costs no stack depth.
  CPatternSegment* pNext = m_pNext;
  while (pNext != nullptr) {
    CPatternSegment* pAfter = pNext->m_pNext;
    pNext->m_pNext = nullptr;
    delete pNext;
    pNext = pAfter;
  }
  m_nKind = -1;
  m_value.m_pszText = nullptr;
  m_nTextLength = 0;
  m_pNext = nullptr;
}

int CPatternSegment::SetText(const char* text) {
  if (m_nKind != 0) return -1;
  delete[] m_value.m_pszText;
  m_value.m_pszText = nullptr;
  m_nTextLength = 0;
  if (text == nullptr) return 0;
  size_t nLength = std::strlen(text);
  if (nLength >= size_t(INT_MAX)) return -1;  // its length must fit m_nTextLength
  char* pszCopy = new (std::nothrow) char[nLength + 1];
  if (pszCopy == nullptr) return -1;
  std::memcpy(pszCopy, text, nLength + 1);
  m_value.m_pszText = pszCopy;
  m_nTextLength = int(nLength);
  return 0;
}

CDomainPattern::CDomainPattern()
    : m_pHead(nullptr),
      m_pszName(nullptr),
      m_nFinished(0),
      m_nLength(0),
      m_pWheel(nullptr),
      m_nWheelOffset(0),
      m_nWheelLast(0),
      m_bStale(true) {
  Parse(nullptr);
}

CDomainPattern::~CDomainPattern() { Parse(nullptr); }

void CDomainPattern::Reset() {
  delete[] m_pszName;
  delete m_pHead;
  m_pHead = nullptr;
  m_pszName = nullptr;
  m_nFinished = 0;
  m_nLength = 0;
  m_pWheel = nullptr;
  m_nWheelOffset = 0;
  m_nWheelLast = 0;
  m_bStale = true;
}

int CDomainPattern::Parse(char* pattern) {
  Reset();
  if (pattern == nullptr) return 0;

  // Validation pass: nothing is built, and the caller's string is not touched, unless every '['
  // is followed by one of '1' to '9' and then ']' (PlaceholderAt: the NUL and every byte of
  // 0x80 or above are no digit).
  const std::string_view text(pattern);
  for (std::size_t i = text.find('['); i != std::string_view::npos;
       i = text.find('[', i + kPlaceholderLength)) {
    if (PlaceholderAt(text, i) < 0) return -1;
  }

  // Build pass. A NUL written over the '[' that ends a literal run lets the segment copy the
  // run straight from the caller's string.
  char* pszLiteral = pattern;
  for (char* p = std::strstr(pszLiteral, "["); p != nullptr; p = std::strstr(pszLiteral, "[")) {
    if (p != pszLiteral) {
      *p = '\0';
      if (LinkSegment(0, pszLiteral) != 0) {
        Reset();
        return -1;
      }
    }
    if (LinkSegment(p[1] - '0', nullptr) != 0) {
      Reset();
      return -1;
    }
    pszLiteral = p + 3;  // the byte after the ']'
  }
  if (*pszLiteral != '\0' && LinkSegment(0, pszLiteral) != 0) {
    Reset();
    return -1;
  }

  m_pszName = new (std::nothrow) char[size_t(m_nLength) + 1]();
  if (m_pszName == nullptr) {
    Reset();
    return -1;
  }
  return 0;
}

int CDomainPattern::LinkSegment(int kind, const char* text) {
  // m_nLength + 1 must stay an int: a segment that would overflow it is refused unlinked.
  size_t nAdds = kind != 0 ? 1 : text != nullptr ? std::strlen(text) : 0;
  if (nAdds > size_t(INT_MAX - 1 - m_nLength)) return -1;
  CPatternSegment* pSegment = new (std::nothrow) CPatternSegment;
  if (pSegment == nullptr) return -1;

  // Walk to the tail, adding up the literal text in front of the first wheel on the way.
  int nLiteralBytes = 0;
  CPatternSegment** ppLink = &m_pHead;
  while (*ppLink != nullptr) {
    if ((*ppLink)->m_nKind == 0) nLiteralBytes += (*ppLink)->m_nTextLength;
    ppLink = &(*ppLink)->m_pNext;
  }
  *ppLink = pSegment;
  pSegment->m_nKind = kind;
  m_bStale = true;

  if (kind == 0) {
    // The segment stays linked when its text cannot be stored; it then adds nothing to names.
    if (pSegment->SetText(text) != 0) return -1;
    m_nLength += pSegment->m_nTextLength;
    return 0;
  }

  pSegment->m_value.m_nChar = 0;  // not started
  ++m_nLength;
  if (m_pWheel == nullptr && IsWheelKind(kind)) {
    m_pWheel = pSegment;
    m_nWheelOffset = nLiteralBytes;
    m_nWheelLast = LastChar(kind);
  }
  return 0;
}

int CDomainPattern::AppendSegment(int kind, const char* text) {
  if (LinkSegment(kind, text) != 0) return -1;
  // A chain grown from outside Parse must still fit its names into the buffer.
  char* pszName = new (std::nothrow) char[size_t(m_nLength) + 1]();
  delete[] m_pszName;
  m_pszName = pszName;
  return pszName != nullptr ? 0 : -1;
}

void CDomainPattern::BuildName() {
  char* pOut = m_pszName;
  for (const CPatternSegment* p = m_pHead; p != nullptr; p = p->m_pNext) {
    if (p->m_nKind == 0) {
      if (p->m_nTextLength != 0) std::memcpy(pOut, p->m_value.m_pszText, size_t(p->m_nTextLength));
      pOut += p->m_nTextLength;
    } else if (IsWheelKind(p->m_nKind) && p->m_value.m_nChar != 0) {
      *pOut++ = static_cast<char>(p->m_value.m_nChar);
    }
  }
  // The rest of the buffer is cleared, as if the whole buffer had been cleared first.
  std::memset(pOut, 0, size_t(m_pszName + m_nLength + 1 - pOut));
}

bool CDomainPattern::AtLastName() const {
  for (const CPatternSegment* p = m_pHead; p != nullptr; p = p->m_pNext) {
    if (IsWheelKind(p->m_nKind) && p->m_value.m_nChar != LastChar(p->m_nKind)) return false;
  }
  return true;
}

const char* CDomainPattern::Next() {
  if (m_pHead == nullptr || m_nFinished != 0 || m_pszName == nullptr) return nullptr;

  CPatternSegment* pWheel = m_pWheel;
  if (pWheel != nullptr && !m_bStale) {
    int c = pWheel->m_value.m_nChar;
    if (c != 0 && c != m_nWheelLast) {
      // No carry: the name keeps its length and only the fastest wheel's byte changes.
      c = c == '9' ? 'a' : c + 1;  // '9' is not last only for kind 3
      pWheel->m_value.m_nChar = c;
      m_pszName[m_nWheelOffset] = static_cast<char>(c);
      if (c == m_nWheelLast && AtLastName()) ++m_nFinished;
      return m_pszName;
    }
  }

  // Advance: everything before the fastest wheel passes the step on, so the walk starts there;
  // literals and kinds 4 to 9 pass every carry on.
  for (CPatternSegment* p = pWheel; p != nullptr; p = p->m_pNext) {
    if (IsWheelKind(p->m_nKind) && !StepWheel(p)) break;
  }
  BuildName();
  m_bStale = false;
  if (AtLastName()) ++m_nFinished;
  return m_pszName;
}

std::uint64_t CDomainPattern::Seek(std::uint64_t nPosition) {
  if (m_pHead == nullptr || m_pszName == nullptr) return nPosition;  // no names at all
  for (CPatternSegment* p = m_pHead; p != nullptr; p = p->m_pNext) {
    if (IsWheelKind(p->m_nKind)) p->m_value.m_nChar = 0;
  }
  m_nFinished = 0;
  m_bStale = true;
  if (nPosition == 0) return 0;  // every wheel not started: Next gives the first name

  // The state to set is that of name nPosition - 1, which Next then advances from. Round j of
  // the order holds r1*...*rj names, in which the first j wheels read a number whose lowest
  // digit is the leftmost wheel and the later wheels have not started.
  std::uint64_t nIndex = nPosition - 1;   // of the name to stand at, within its round
  std::uint64_t nRound = 1;               // names in the round being looked at
  CPatternSegment* pLastWheel = nullptr;  // the last wheel that has started in that round
  for (CPatternSegment* p = m_pWheel; p != nullptr; p = p->m_pNext) {
    if (!IsWheelKind(p->m_nKind)) continue;
    const uint64_t nRadix = Radix(p->m_nKind);
    // nRound * nRadix > nIndex, without the product overflowing.
    if (nIndex / nRadix < nRound) {
      pLastWheel = p;
      break;
    }
    nRound *= nRadix;
    nIndex -= nRound;
  }
  if (pLastWheel == nullptr) {
    // Past the last name. Without wheels the one name is position 0, so nIndex is already
    // nPosition minus the count; with wheels it is nPosition - 1 minus every name of the
    // pattern, and position count itself was found above, in the last round.
    m_nFinished = 1;
    return m_pWheel == nullptr ? nIndex : nIndex + 1;
  }
  for (CPatternSegment* p = m_pWheel;; p = p->m_pNext) {
    if (!IsWheelKind(p->m_nKind)) continue;
    const uint64_t nRadix = Radix(p->m_nKind);
    p->m_value.m_nChar = CharAt(p->m_nKind, uint32_t(nIndex % nRadix));
    nIndex /= nRadix;
    if (p == pLastWheel) break;
  }
  if (AtLastName()) m_nFinished = 1;
  return 0;
}

std::string CDomainPattern::CountNames() const {
  if (m_pHead == nullptr) return "0";
  // r1 + r1*r2 + ... + r1*...*rk: each further wheel adds a round of names in which it has
  // started, as many as the product of the radices up to it.
  CNameCount product(1);
  CNameCount sum(0);
  bool bAnyWheel = false;
  for (const CPatternSegment* p = m_pHead; p != nullptr; p = p->m_pNext) {
    if (!IsWheelKind(p->m_nKind)) continue;
    bAnyWheel = true;
    product.MultiplyBy(Radix(p->m_nKind));
    sum.Add(product);
  }
  return bAnyWheel ? sum.ToDecimal() : "1";
}
