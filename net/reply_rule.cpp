// Reading a WHOIS reply by its server's rule: a verdict only from evidence about the name asked.

#include "net/reply_rule.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "platform/idna.h"

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool StartsWith(std::string_view text, std::string_view prefix, bool bAnyCase) {
  if (text.size() < prefix.size()) return false;
  const std::string_view head = text.substr(0, prefix.size());
  return bAnyCase ? EqualIgnoringCase(head, prefix) : head == prefix;
}

std::string_view TrimSpaces(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// A word that names a domain: a dot inside, letters, digits, hyphens or bytes beyond ASCII
// around it, and at least one letter (so a version or a time is no domain).
bool IsDomainWord(std::string_view word) {
  bool bDot = false;
  bool bLetter = false;
  for (char c : word) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '.') {
      bDot = true;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || u >= 0x80) {
      bLetter = true;
    } else if (!((c >= '0' && c <= '9') || c == '-')) {
      return false;
    }
  }
  return bDot && bLetter && word.front() != '.' && word.back() != '.';
}

}  // namespace

namespace {

// Replies that answer nothing about the name: a throttle text in place of the record. A reply
// holding one of these phrases is no verdict, and slows the server's gate at once; the name is
// asked again later (any other reply without evidence is no verdict too).
// Matching rule: ASCII letter case ignored, anywhere in a line of the reply. A row with a rule
// is looked for in replies read by that rule only (the replies of its registry's servers); a
// row without one in every reply. Replies read by the generic rule (a server given on the
// command line or by the build, which may stand in for any registry) are looked at for every
// row. Keep each phrase specific: a phrase that a real record can hold would turn that record
// into endless retries.
struct CNoAnswerPhrase {
  const CReplyRule* pRule;  // the rule of the registry that sends it; nullptr: any server
  const char* pPhrase;
};
constexpr CNoAnswerPhrase kNoAnswerPhrases[] = {
    {&kCnnicReplyRule, "Queried interval is too short."},
    {&kCnnicReplyRule, "Your access is too fast,please try again later."},
    {&kVerisignReplyRule, "Sorry, the Whois database is currently down."},
    {nullptr, "limit exceeded"},
    {nullptr, "quota exceeded"},
    {nullptr, "try again later"},
    {nullptr, "exceeded the maximum allowable number"},
    {nullptr, "can temporarily not be answered"},
    {nullptr, "number of allowed queries exceeded"},
    {nullptr, "Too many requests"},
    {nullptr, "Too many connections"},
    {nullptr, "Maximum queries per hour"},
    {nullptr, "exceeded your quota"},
    {nullptr, "query quota for"},
    {nullptr, "Please go away for"},
};

constexpr bool PhrasesFit() {
  for (const CNoAnswerPhrase& row : kNoAnswerPhrases) {
    std::size_t n = 0;
    while (row.pPhrase[n] != '\0') ++n;
    if (n == 0 || n > kMaxReplyPhraseBytes) return false;
  }
  return true;
}
static_assert(PhrasesFit(), "a no-answer phrase is empty or longer than kMaxReplyPhraseBytes");

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = Lower(c);
  return lower;
}

}  // namespace

bool HoldsNoAnswerPhrase(const char* pText, std::size_t nLength, const CReplyRule& rule) {
  // Every line of every reply is looked at: the text is put in small letters once and each
  // phrase, put in small letters once per process, is found by the library's search.
  static const std::vector<std::string> kLowerPhrases = [] {
    std::vector<std::string> phrases;
    for (const CNoAnswerPhrase& row : kNoAnswerPhrases) phrases.push_back(LowerAscii(row.pPhrase));
    return phrases;
  }();
  const bool bAllRows = &rule == &kOtherReplyRule;
  const std::string text = LowerAscii(std::string_view(pText, nLength));
  for (std::size_t i = 0; i < std::size(kNoAnswerPhrases); ++i) {
    const CNoAnswerPhrase& row = kNoAnswerPhrases[i];
    if (row.pRule && !bAllRows && row.pRule != &rule) continue;
    if (text.find(kLowerPhrases[i]) != std::string::npos) return true;
  }
  return false;
}

void CReplyReader::SetQuestion(const CReplyRule& rule, const std::string& name) {
  m_pRule = &rule;
  m_strName = name;
  m_strUnicode.clear();
  std::string unicode;
  if (m_pRule->m_bUnicodeRecord && lirabo::ToUnicodeDomain(name, &unicode) == 0 &&
      !EqualIgnoringCase(unicode, name)) {
    m_strUnicode = std::move(unicode);
  }
  BeginReply();
}

void CReplyReader::BeginReply() {
  m_strLine.clear();
  m_strHead.clear();
  m_nHeadLines = 0;
  m_bEnded = false;
  m_bAvailable = false;
  m_bRegistered = false;
  m_bOtherRecord = false;
  m_bListed = false;
  m_bThrottled = false;
}

bool CReplyReader::IsNameAsked(std::string_view text) const {
  return EqualIgnoringCase(text, m_strName) ||
         (!m_strUnicode.empty() && EqualIgnoringCase(text, m_strUnicode));
}

bool CReplyReader::RecordValue(std::string_view line, std::string_view* pValue) const {
  std::string_view rest = TrimSpaces(line);
  const std::string_view label = m_pRule->m_pRecordLabel;
  if (!StartsWith(rest, label, true)) return false;
  rest = TrimSpaces(rest.substr(label.size()));
  if (rest.empty() || rest.front() != ':') return false;
  *pValue = TrimSpaces(rest.substr(1));
  return true;
}

namespace {

// `wording` anywhere in `line`, "{name}" standing for `name` (ASCII case ignored).
bool HoldsWording(std::string_view line, std::string_view wording, bool bAnyCase,
                  std::string_view name) {
  const std::size_t nMark = wording.find("{name}");
  const std::string_view before = wording.substr(0, nMark);
  const std::string_view after =
      nMark == std::string_view::npos ? std::string_view() : wording.substr(nMark + 6);
  for (std::size_t i = 0; i + before.size() <= line.size(); ++i) {
    if (!StartsWith(line.substr(i), before, bAnyCase)) continue;
    if (nMark == std::string_view::npos) return true;
    const std::string_view rest = line.substr(i + before.size());
    if (StartsWith(rest, name, true) && StartsWith(rest.substr(name.size()), after, bAnyCase)) {
      return true;
    }
  }
  return false;
}

// The line names no domain, or names `name` among the ones it names.
template <typename FnIsName>
bool NamesNoOtherDomainOnly(std::string_view line, FnIsName fnIsName) {
  constexpr std::string_view kBetweenWords = " \t\"'`()<>[]{},;";
  bool bNamesDomain = false;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t nStart = line.find_first_not_of(kBetweenWords, i);
    if (nStart == std::string_view::npos) break;
    std::size_t nEnd = line.find_first_of(kBetweenWords, nStart);
    if (nEnd == std::string_view::npos) nEnd = line.size();
    std::string_view word = line.substr(nStart, nEnd - nStart);
    while (!word.empty() && std::strchr(".:!?", word.back())) word.remove_suffix(1);
    if (!word.empty() && IsDomainWord(word)) {
      if (fnIsName(word)) return true;
      bNamesDomain = true;
    }
    i = nEnd;
  }
  return !bNamesDomain;
}

}  // namespace

void CReplyReader::LookAtLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const CReplyRule& rule = *m_pRule;
  if (HoldsNoAnswerPhrase(line.data(), line.size(), rule)) {
    m_bThrottled = true;
    m_bEnded = true;
    return;
  }
  if (HoldsWording(line, rule.m_pAvailable, rule.m_bAvailableAnyCase, m_strName) &&
      (!rule.m_bAvailableNamesChecked ||
       NamesNoOtherDomainOnly(line, [this](std::string_view word) { return IsNameAsked(word); }))) {
    m_bAvailable = true;
  }
  std::string_view value;
  if (RecordValue(line, &value)) {
    if (IsNameAsked(value)) {
      m_bRegistered = true;
    } else if (!value.empty()) {
      m_bOtherRecord = true;
    }
  }
  for (const char* const* ppWording = rule.m_apNotRegistrable; *ppWording; ++ppWording) {
    if (HoldsWording(line, *ppWording, true, m_strName)) m_bRegistered = true;
  }
  if (rule.m_pListEnd) {
    const std::string_view trimmed = TrimSpaces(line);
    if (IsNameAsked(trimmed)) m_bListed = true;
    if (m_bListed && StartsWith(trimmed, rule.m_pListEnd, false)) m_bRegistered = true;
  }
  if (rule.m_pEndMarker && line.find(rule.m_pEndMarker) != std::string_view::npos) {
    m_bEnded = true;
  }
}

bool CReplyReader::Take(const char* pData, std::size_t nLength) {
  for (std::size_t i = 0; i < nLength && !m_bEnded;) {
    const void* pLf = std::memchr(pData + i, '\n', nLength - i);
    const std::size_t nEnd =
        pLf ? static_cast<std::size_t>(static_cast<const char*>(pLf) - pData) : nLength;
    const std::string_view piece(pData + i, nEnd - i);
    if (m_nHeadLines < kHeadLines && m_strHead.size() < kMaxHeadBytes) {
      m_strHead.append(piece.substr(0, kMaxHeadBytes - m_strHead.size()));
      if (pLf && m_strHead.size() < kMaxHeadBytes) m_strHead += '\n';
      if (pLf) ++m_nHeadLines;
    }
    if (m_strLine.size() < kMaxLineBytes) {
      m_strLine.append(piece.substr(0, kMaxLineBytes - m_strLine.size()));
    }
    if (!pLf) break;
    LookAtLine(m_strLine);
    m_strLine.clear();
    i = nEnd + 1;
  }
  return m_bEnded;
}

ReplyReading CReplyReader::Finish() {
  // The last line of a reply closed without a line end.
  if (!m_bEnded && !m_strLine.empty()) LookAtLine(m_strLine);
  m_strLine.clear();
  if (m_bThrottled) return ReplyReading::kThrottled;
  if (m_bOtherRecord || m_bAvailable == m_bRegistered) return ReplyReading::kNotUnderstood;
  return m_bAvailable ? ReplyReading::kAvailable : ReplyReading::kRegistered;
}
