// Reading a TLD server's reply to an NS query: the header, the question, then each section's
// records, every name followed through its compression pointers (RFC 1035 4.1.4).

#include "net/dns_reply.h"

#include <string>

#include "platform/ascii.h"

namespace {

constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kMaxNameBytes = 255;  // RFC 1035 2.3.4, in wire form
constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kTypeNs = 2;
constexpr std::uint16_t kTypeSoa = 6;
constexpr std::uint16_t kClassIn = 1;

// A cursor over the reply; every read fails (false) rather than run past its end.
class CReplyReader {
 public:
  CReplyReader(const std::uint8_t* pData, std::size_t nLength)
      : m_pData(pData), m_nLength(nLength) {}

  bool U16(std::uint16_t* pValue) {
    if (m_nLength - m_nAt < 2) return false;
    *pValue = static_cast<std::uint16_t>(m_pData[m_nAt] << 8 | m_pData[m_nAt + 1]);
    m_nAt += 2;
    return true;
  }
  bool Skip(std::size_t nBytes) {
    if (m_nLength - m_nAt < nBytes) return false;
    m_nAt += nBytes;
    return true;
  }
  std::size_t At() const { return m_nAt; }
  // Reads the name at the cursor into `*pName` (lower case, labels joined by dots, no trailing
  // dot; empty for the root) and moves past its bytes at the cursor.
  bool Name(std::string* pName);

 private:
  // Follows the name that starts at `nAt`; `*pEnd` is where its bytes at `nAt` end.
  bool NameAt(std::size_t nAt, std::string* pName, std::size_t* pEnd) const;

  const std::uint8_t* m_pData;
  std::size_t m_nLength;
  std::size_t m_nAt = 0;
};

bool CReplyReader::Name(std::string* pName) {
  std::size_t nEnd = 0;
  if (!NameAt(m_nAt, pName, &nEnd)) return false;
  m_nAt = nEnd;
  return true;
}

bool CReplyReader::NameAt(std::size_t nAt, std::string* pName, std::size_t* pEnd) const {
  pName->clear();
  std::size_t nWire = 1;  // the root label's length byte
  bool bJumped = false;
  // A pointer must point before the name that holds it, so each jump goes strictly back and
  // a loop of pointers cannot go on.
  std::size_t nLimit = nAt;
  for (;;) {
    if (nAt >= m_nLength) return false;
    const std::uint8_t nLabel = m_pData[nAt];
    if ((nLabel & 0xC0) == 0xC0) {
      if (nAt + 1 >= m_nLength) return false;
      const std::size_t nTarget = static_cast<std::size_t>(nLabel & 0x3F) << 8 | m_pData[nAt + 1];
      if (!bJumped) *pEnd = nAt + 2;
      bJumped = true;
      if (nTarget >= nLimit) return false;
      nAt = nLimit = nTarget;
      continue;
    }
    if (nLabel & 0xC0) return false;  // the extended label types are not for replies
    if (nLabel == 0) break;
    nWire += 1u + nLabel;
    if (nWire > kMaxNameBytes || nAt + 1 + nLabel > m_nLength) return false;
    if (!pName->empty()) pName->push_back('.');
    for (std::size_t i = nAt + 1; i <= nAt + nLabel; ++i) {
      const char c = static_cast<char>(m_pData[i]);
      pName->push_back(lirabo::AsciiLower(c));
    }
    nAt += 1u + nLabel;
  }
  if (!bJumped) *pEnd = nAt + 1;
  return true;
}

// The name as a reply spells it: lower case, no trailing dot.
std::string Canonical(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return lirabo::AsciiLower(name);
}

struct CHeader {
  std::uint16_t nId = 0;
  std::uint16_t nFlags = 0;
  std::uint16_t nQuestions = 0;
  std::uint16_t nAnswers = 0;
  std::uint16_t nAuthority = 0;
  std::uint16_t nAdditional = 0;
};

// What the authority section held.
struct CAuthority {
  int nOwnNs = 0;     // NS records owned by the name asked
  int nOtherNs = 0;   // NS records owned by another name
  bool bSoa = false;  // an SOA record: a negative reply
};

// Reads one resource record; `pAuthority` (null outside the authority section) counts it.
bool ReadRecord(CReplyReader& reader, const std::string& asked, CAuthority* pAuthority) {
  std::string owner;
  std::uint16_t nType = 0, nClass = 0, nLength = 0;
  if (!reader.Name(&owner) || !reader.U16(&nType) || !reader.U16(&nClass) || !reader.Skip(4) ||
      !reader.U16(&nLength)) {
    return false;
  }
  const std::size_t nDataAt = reader.At();
  if (nType == kTypeNs) {
    std::string target;  // the name server's name must itself be a well-formed name
    if (!reader.Name(&target) || reader.At() - nDataAt != nLength || target.empty()) return false;
  } else if (!reader.Skip(nLength)) {
    return false;
  }
  if (pAuthority && nClass == kClassIn) {
    if (nType == kTypeNs) ++(owner == asked ? pAuthority->nOwnNs : pAuthority->nOtherNs);
    if (nType == kTypeSoa) pAuthority->bSoa = true;
  }
  return true;
}

DnsReply ReadHeader(CReplyReader& reader, std::optional<std::uint16_t> nId, CHeader* pHeader) {
  if (!reader.U16(&pHeader->nId) || !reader.U16(&pHeader->nFlags) ||
      !reader.U16(&pHeader->nQuestions) || !reader.U16(&pHeader->nAnswers) ||
      !reader.U16(&pHeader->nAuthority) || !reader.U16(&pHeader->nAdditional)) {
    return DnsReply::kMalformed;
  }
  const std::uint16_t nFlags = pHeader->nFlags;
  if (!(nFlags & 0x8000)) return DnsReply::kMalformed;  // QR clear: a query, not a reply
  if (nId && *nId != pHeader->nId) return DnsReply::kWrongId;
  if (nFlags & 0x0200) return DnsReply::kTruncated;
  if ((nFlags >> 11 & 0xF) != 0) return DnsReply::kOtherCode;  // not a standard query's reply
  switch (nFlags & 0xF) {
    case 0:
      return DnsReply::kReferral;  // read on
    case 2:
      return DnsReply::kServerFailure;
    case 3:
      return DnsReply::kNameError;
    case 5:
      return DnsReply::kRefused;
    default:
      return DnsReply::kOtherCode;
  }
}

DnsReply ReadQuestion(CReplyReader& reader, const CHeader& header, const std::string& asked) {
  if (header.nQuestions != 1) return DnsReply::kWrongQuestion;
  std::string name;
  std::uint16_t nType = 0, nClass = 0;
  if (!reader.Name(&name) || !reader.U16(&nType) || !reader.U16(&nClass)) {
    return DnsReply::kMalformed;
  }
  if (name != asked || nType != kTypeNs || nClass != kClassIn) return DnsReply::kWrongQuestion;
  return DnsReply::kReferral;
}

// Reads every record of the three sections, so that a reply cut short is never taken for a
// referral however much of it was there.
DnsReply ReadSections(CReplyReader& reader, const CHeader& header, const std::string& asked) {
  CAuthority authority;
  for (int i = 0; i < header.nAnswers; ++i) {
    if (!ReadRecord(reader, asked, nullptr)) return DnsReply::kMalformed;
  }
  for (int i = 0; i < header.nAuthority; ++i) {
    if (!ReadRecord(reader, asked, &authority)) return DnsReply::kMalformed;
  }
  for (int i = 0; i < header.nAdditional; ++i) {
    if (!ReadRecord(reader, asked, nullptr)) return DnsReply::kMalformed;
  }
  if (header.nAnswers > 0) return DnsReply::kAnswer;
  if (header.nFlags & 0x0400) return DnsReply::kAuthoritative;
  if (authority.nOtherNs > 0) return DnsReply::kOtherOwner;
  if (authority.bSoa || authority.nOwnNs == 0) return DnsReply::kNoReferral;
  return DnsReply::kReferral;
}

}  // namespace

DnsReply ReadNsReply(const std::uint8_t* pReply, std::size_t nLength,
                     std::optional<std::uint16_t> nId, std::string_view name) {
  if (!pReply || nLength < kHeaderBytes) return DnsReply::kMalformed;
  const std::string asked = Canonical(name);
  CReplyReader reader(pReply, nLength);
  CHeader header;
  DnsReply nRead = ReadHeader(reader, nId, &header);
  if (nRead != DnsReply::kReferral) return nRead;
  nRead = ReadQuestion(reader, header, asked);
  if (nRead != DnsReply::kReferral) return nRead;
  return ReadSections(reader, header, asked);
}

namespace {

// One answer record into `*pRecords` when it is of `nType`.
bool ReadAnswer(CReplyReader& reader, std::uint16_t nWanted, std::vector<std::string>* pRecords) {
  std::string owner, value;
  std::uint16_t nType = 0, nClass = 0, nLength = 0;
  if (!reader.Name(&owner) || !reader.U16(&nType) || !reader.U16(&nClass) || !reader.Skip(4) ||
      !reader.U16(&nLength)) {
    return false;
  }
  const std::size_t nDataAt = reader.At();
  if (nType != nWanted || nClass != kClassIn) return reader.Skip(nLength);
  if (nType == kTypeNs) {
    if (!reader.Name(&value) || reader.At() - nDataAt != nLength) return false;
  } else if (nType == kTypeA && nLength == 4) {
    std::uint16_t nHigh = 0, nLow = 0;
    if (!reader.U16(&nHigh) || !reader.U16(&nLow)) return false;
    value = std::to_string(nHigh >> 8) + "." + std::to_string(nHigh & 0xFF) + "." +
            std::to_string(nLow >> 8) + "." + std::to_string(nLow & 0xFF);
  } else {
    return reader.Skip(nLength);
  }
  pRecords->push_back(value);
  return true;
}

}  // namespace

std::vector<std::string> ReadAnswerRecords(const std::uint8_t* pReply, std::size_t nLength,
                                           std::uint16_t nType) {
  if (!pReply || nLength < kHeaderBytes) return {};
  CReplyReader reader(pReply, nLength);
  CHeader header;
  if (ReadHeader(reader, std::nullopt, &header) != DnsReply::kReferral) return {};
  std::string name;
  for (int i = 0; i < header.nQuestions; ++i) {
    if (!reader.Name(&name) || !reader.Skip(4)) return {};
  }
  std::vector<std::string> records;
  for (int i = 0; i < header.nAnswers; ++i) {
    if (!ReadAnswer(reader, nType, &records)) return {};
  }
  return records;
}

const char* DnsReplyText(DnsReply nReply) {
  switch (nReply) {
    case DnsReply::kReferral:
      return "referral";
    case DnsReply::kNameError:
      return "NXDOMAIN";
    case DnsReply::kServerFailure:
      return "SERVFAIL";
    case DnsReply::kRefused:
      return "REFUSED";
    case DnsReply::kOtherCode:
      return "other response code";
    case DnsReply::kTruncated:
      return "truncated";
    case DnsReply::kAnswer:
      return "answer section";
    case DnsReply::kAuthoritative:
      return "authoritative";
    case DnsReply::kNoReferral:
      return "no referral";
    case DnsReply::kOtherOwner:
      return "other owner name";
    case DnsReply::kWrongId:
      return "wrong ID";
    case DnsReply::kWrongQuestion:
      return "wrong question";
    case DnsReply::kMalformed:
      return "malformed";
  }
  return "?";
}
