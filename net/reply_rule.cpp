// Reading a WHOIS reply by its server's rule: a verdict only from evidence about the name asked.

#include "net/reply_rule.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/idna.h"

namespace {

bool StartsWith(std::string_view text, std::string_view prefix, bool bAnyCase) {
  if (text.size() < prefix.size()) return false;
  const std::string_view head = text.substr(0, prefix.size());
  return bAnyCase ? lirabo::EqualIgnoringAsciiCase(head, prefix) : head == prefix;
}

std::string_view TrimSpaces(std::string_view text) {
  // A zero byte around a line's text is padding, as spaces are.
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\0'; };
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
    // Where char is signed, bytes beyond ASCII are negative, and the test against 0x80 would never
    // hold without this cast.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '.') {
      bDot = true;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || u >= 0x80) {
      bLetter = true;
    } else if (!((c >= '0' && c <= '9') || c == '-')) {
      return false;
    }
  }
  // bDot can only be true for a word with a character in it, so front() and back() are not reached
  // for an empty one.
  return bDot && bLetter && word.front() != '.' && word.back() != '.';
}

}  // namespace

namespace {

// Replies that answer nothing about the name: a throttle text in place of the record. A reply
// holding one of these phrases and no record of the name asked is no verdict, and slows the
// server's gate at once; the name is asked again later (any other reply without evidence is no
// verdict too). Matching rule: ASCII letter case ignored, anywhere in a line of the reply, in
// replies read by every rule (a registry's own texts are its rule's m_apThrottle). Keep each
// phrase specific: a phrase that a real record can hold, on a line of a reply that holds no
// record line, would turn that reply into endless retries.
constexpr const char* kNoAnswerPhrases[] = {
    "limit exceeded",
    "quota exceeded",
    "try again later",
    "exceeded the maximum allowable number",
    "can temporarily not be answered",
    "number of allowed queries exceeded",
    "Too many requests",
    "Too many connections",
    "Maximum queries per hour",
    "exceeded your quota",
    "query quota for",
    "Please go away for",
};

constexpr bool PhrasesFit() {
  for (const char* pPhrase : kNoAnswerPhrases) {
    std::size_t n = 0;
    while (pPhrase[n] != '\0') ++n;
    if (n == 0 || n > kMaxReplyPhraseBytes) return false;
  }
  return true;
}
static_assert(PhrasesFit(), "a no-answer phrase is empty or longer than kMaxReplyPhraseBytes");

// Every rule whose own throttle texts a server of the generic rule may send: such a server
// may stand in for any registry.
bool HoldsAnyRulesThrottleText(std::string_view lower);

}  // namespace

bool HoldsNoAnswerPhrase(const char* pText, std::size_t nLength, const CReplyRule& rule) {
  // Every line of every reply is looked at: the text is put in small letters once and each
  // phrase, put in small letters once per process, is found by the library's search.
  static const std::vector<std::string> kLowerPhrases = [] {
    std::vector<std::string> phrases;
    for (const char* pPhrase : kNoAnswerPhrases) phrases.push_back(lirabo::AsciiLower(pPhrase));
    return phrases;
  }();
  const std::string text = lirabo::AsciiLower(std::string_view(pText, nLength));
  for (const std::string& phrase : kLowerPhrases) {
    if (text.find(phrase) != std::string::npos) return true;
  }
  return &rule == &kOtherReplyRule && HoldsAnyRulesThrottleText(text);
}

namespace {

bool HoldsAnyRulesThrottleText(std::string_view lower) {
  static const std::vector<std::string> kLowerTexts = [] {
    std::vector<std::string> texts;
    for (const CReplyRule* pRule : {&kVerisignReplyRule, &kCnnicReplyRule}) {
      for (const char* const* pp = pRule->m_apThrottle; *pp; ++pp) {
        texts.push_back(lirabo::AsciiLower(*pp));
      }
    }
    return texts;
  }();
  for (const std::string& text : kLowerTexts) {
    if (lower.find(text) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

void CReplyQuestion::Set(const CReplyRule& rule, const std::string& name) {
  m_pRule = &rule;
  m_strName = name;
  m_strUnicode.clear();
  std::string unicode;
  if ((m_pRule->m_nFlags & CReplyRule::kUnicodeRecord) &&
      lirabo::ToUnicodeDomain(name, &unicode) == 0 &&
      !lirabo::EqualIgnoringAsciiCase(unicode, name)) {
    m_strUnicode = std::move(unicode);
  }
}

bool CReplyQuestion::IsNameAsked(std::string_view text) const {
  return lirabo::EqualIgnoringAsciiCase(text, m_strName) ||
         (!m_strUnicode.empty() && lirabo::EqualIgnoringAsciiCase(text, m_strUnicode));
}

void CReplyLines::Clear() {
  m_strLine.clear();
  m_strHead.clear();
  m_nHeadLines = 0;
}

void CReplyLines::Append(std::string_view piece, bool bLineEnd) {
  if (m_nHeadLines < kHeadLines && m_strHead.size() < kMaxHeadBytes) {
    m_strHead.append(piece.substr(0, kMaxHeadBytes - m_strHead.size()));
    if (bLineEnd && m_strHead.size() < kMaxHeadBytes) m_strHead += '\n';
    if (bLineEnd) ++m_nHeadLines;
  }
  if (m_strLine.size() < kMaxLineBytes) {
    m_strLine.append(piece.substr(0, kMaxLineBytes - m_strLine.size()));
  }
}

void CReplyReader::SetQuestion(const CReplyRule& rule, const std::string& name) {
  m_question.Set(rule, name);
  BeginReply();
}

void CReplyReader::BeginReply() {
  m_lines.Clear();
  m_bEnded = false;
  m_nValueNext = 0;
  m_bSubjectAsked = false;
  m_bOtherRecord = false;
  m_bListed = false;
  m_bRecord = false;
  m_nAvailable = 0;
  m_nRegistered = 0;
  m_bThrottled = false;
  m_bQuota = false;
}

bool CReplyReader::LabelValue(std::string_view line, const char* const* apLabels,
                              std::string_view* pValue) {
  const std::string_view trimmed = TrimSpaces(line);
  for (const char* const* ppLabel = apLabels; *ppLabel; ++ppLabel) {
    const std::string_view label = *ppLabel;
    if (!StartsWith(trimmed, label, true)) continue;
    std::string_view rest = trimmed.substr(label.size());
    // A label in brackets stands alone before its value: `[Domain Name]   X`.
    if (label.back() == ']') {
      *pValue = TrimSpaces(rest);
      return true;
    }
    // A tab alone may stand for the colon: `Domain name<TAB>x.ch`.
    if (!rest.empty() && rest.front() == '\t' && rest.find(':') == std::string_view::npos) {
      *pValue = TrimSpaces(rest);
      return true;
    }
    // Dots may fill the room up to the colon: `Domain Name..........: x`.
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '.')) {
      rest.remove_prefix(1);
    }
    if (rest.empty() || rest.front() != ':') continue;
    *pValue = TrimSpaces(rest.substr(1));
    return true;
  }
  return false;
}

namespace {

// A wording of a rule taken apart: its text before and after "{name}", and its anchors.
struct CWordingParts {
  bool bAtStart = false;  // "^": the line begins with it
  bool bAtEnd = false;    // "$": the line ends with it
  bool bNamed = false;    // it holds "{name}"
  std::string_view before;
  std::string_view after;
};

CWordingParts PartsOf(std::string_view wording) {
  CWordingParts parts;
  if (!wording.empty() && wording.front() == '^') {
    parts.bAtStart = true;
    wording.remove_prefix(1);
  }
  if (!wording.empty() && wording.back() == '$') {
    parts.bAtEnd = true;
    wording.remove_suffix(1);
  }
  const std::size_t nMark = wording.find("{name}");
  parts.bNamed = nMark != std::string_view::npos;
  parts.before = wording.substr(0, nMark);
  if (parts.bNamed) parts.after = wording.substr(nMark + 6);
  return parts;
}

// `wording` in `line` (the rule of net/reply_rule.h), "{name}" standing for one of `names`
// (ASCII case ignored); a wording with "{name}" and no names is never held.
// How many bytes at the start of `text` the wording text `part` matches (a space in it stands
// for one or more spaces or tabs, as registries line up their columns); npos: it does not.
std::size_t MatchLength(std::string_view text, std::string_view part, bool bAnyCase) {
  std::size_t nAt = 0;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] == ' ') {
      const std::size_t nStart = nAt;
      while (nAt < text.size() && (text[nAt] == ' ' || text[nAt] == '\t')) ++nAt;
      if (nAt == nStart) return std::string_view::npos;
      while (i + 1 < part.size() && part[i + 1] == ' ') ++i;
      continue;
    }
    if (nAt >= text.size()) return std::string_view::npos;
    const bool bSame = bAnyCase ? lirabo::AsciiLower(text[nAt]) == lirabo::AsciiLower(part[i])
                                : text[nAt] == part[i];
    if (!bSame) return std::string_view::npos;
    ++nAt;
  }
  return nAt;
}

bool HoldsWording(std::string_view line, std::string_view wording, bool bAnyCase,
                  std::initializer_list<std::string_view> names) {
  constexpr std::size_t npos = std::string_view::npos;
  const CWordingParts parts = PartsOf(wording);
  const std::string_view text = parts.bAtStart || parts.bAtEnd ? TrimSpaces(line) : line;
  const std::size_t nLast = parts.bAtStart ? 0 : text.size();
  for (std::size_t i = 0; i <= nLast && i + parts.before.size() <= text.size(); ++i) {
    const std::size_t nBefore = MatchLength(text.substr(i), parts.before, bAnyCase);
    if (nBefore == npos) continue;
    const std::string_view rest = text.substr(i + nBefore);
    if (!parts.bNamed) {
      if (!parts.bAtEnd || rest.empty()) return true;
      continue;
    }
    for (std::string_view name : names) {
      if (name.empty() || !StartsWith(rest, name, true)) continue;
      const std::string_view after = rest.substr(name.size());
      const std::size_t nAfter = MatchLength(after, parts.after, bAnyCase);
      if (nAfter == npos) continue;
      if (!parts.bAtEnd || after.size() == nAfter) return true;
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
    // Closing punctuation comes off before the test, because IsDomainWord refuses a word that ends
    // in a dot: "A.COM." is read as A.COM.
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

// `line` from `pCharset` into UTF-8 (nullptr: as it is). A zero byte, which the conversion
// would take for the line's end, becomes a space first.
std::string InUtf8(std::string_view line, const char* pCharset) {
  std::string text(line);
  if (pCharset == nullptr) return text;
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return lirabo::Utf8(lirabo::FromCodePage(text.c_str(), pCharset));
}

}  // namespace

int CReplyReader::WordingAbout(std::string_view line, const char* const* apWordings) const {
  const bool bAnyCase = (m_question.Rule().m_nFlags & CReplyRule::kAnyCase) != 0;
  const auto isName = [this](std::string_view word) { return m_question.IsNameAsked(word); };
  int nFound = 0;
  for (const char* const* ppWording = apWordings; *ppWording; ++ppWording) {
    if (!HoldsWording(line, *ppWording, bAnyCase, {m_question.Name(), m_question.Unicode()})) {
      continue;
    }
    if (PartsOf(*ppWording).bNamed) return 2;
    if (NamesNoOtherDomainOnly(line, isName)) nFound = 1;
  }
  return nFound;
}

void CReplyReader::TakeRecordValue(std::string_view value, bool bRecord) {
  if (m_question.IsNameAsked(value)) {
    m_bSubjectAsked = true;
    if (bRecord) m_bRecord = true;
  } else {
    m_bOtherRecord = true;
  }
}

void CReplyReader::LookForRecord(std::string_view line) {
  if (m_nValueNext != 0) {
    if (TrimSpaces(line).empty()) return;
    TakeRecordValue(TrimSpaces(line), m_nValueNext == 2);
    m_nValueNext = 0;
    return;
  }
  const CReplyRule& rule = m_question.Rule();
  std::string_view value;
  for (const bool bRecord : {true, false}) {
    const char* const* apLabels = bRecord ? rule.m_apRecordLabels : rule.m_apSubjectLabels;
    if (!LabelValue(line, apLabels, &value)) continue;
    if (value.empty()) {
      m_nValueNext = bRecord ? 2 : 1;
    } else {
      TakeRecordValue(value, bRecord);
    }
    break;
  }
  if (rule.m_pListEnd) {
    const std::string_view trimmed = TrimSpaces(line);
    if (m_question.IsNameAsked(trimmed)) m_bListed = true;
    if (m_bListed && StartsWith(trimmed, rule.m_pListEnd, false)) m_bRecord = true;
  }
}

void CReplyReader::LookForWordings(std::string_view line) {
  const CReplyRule& rule = m_question.Rule();
  m_nAvailable = std::max(m_nAvailable, WordingAbout(line, rule.m_apAvailable));
  m_nRegistered = std::max({m_nRegistered, WordingAbout(line, rule.m_apRegistered),
                            WordingAbout(line, rule.m_apNotRegistrable)});
  // A throttle or quota text counts in any letter case.
  for (const char* const* pp = rule.m_apThrottle; *pp; ++pp) {
    if (HoldsWording(line, *pp, true, {m_question.Name()})) m_bThrottled = true;
  }
  for (const char* const* pp = rule.m_apQuota; *pp; ++pp) {
    if (HoldsWording(line, *pp, true, {m_question.Name()})) m_bQuota = true;
  }
  if (HoldsNoAnswerPhrase(line.data(), line.size(), rule)) m_bThrottled = true;
}

void CReplyReader::LookAtLine(std::string_view received) {
  if (!received.empty() && received.back() == '\r') received.remove_suffix(1);
  const CReplyRule& rule = m_question.Rule();
  const std::string converted = InUtf8(received, rule.m_pCharset);
  const std::string_view line = converted;
  LookForRecord(line);
  LookForWordings(line);
  if (rule.m_pEndMarker && line.find(rule.m_pEndMarker) != std::string_view::npos) {
    m_bEnded = true;
  }
}

bool CReplyReader::Take(const char* pData, std::size_t nLength) {
  for (std::size_t i = 0; i < nLength && !m_bEnded;) {
    const void* pLf = std::memchr(pData + i, '\n', nLength - i);
    const std::size_t nEnd =
        pLf ? static_cast<std::size_t>(static_cast<const char*>(pLf) - pData) : nLength;
    m_lines.Append(std::string_view(pData + i, nEnd - i), pLf != nullptr);
    if (!pLf) break;
    LookAtLine(m_lines.Line());
    m_lines.EndLine();
    i = nEnd + 1;
  }
  return m_bEnded;
}

ReplyReading CReplyReader::Finish() {
  // The last line of a reply closed without a line end.
  if (!m_bEnded && !m_lines.Line().empty()) LookAtLine(m_lines.Line());
  m_lines.EndLine();
  const bool bSubjectNeeded = (m_question.Rule().m_nFlags & CReplyRule::kSubjectNeeded) != 0;
  const bool bRecord = m_bRecord;
  // A wording naming no domain is about the name asked where nothing names another, and where
  // the rule's replies name their subject, only once they named the name asked.
  const auto about = [&](int nWording) {
    return nWording == 2 ||
           (nWording == 1 && !m_bOtherRecord && (!bSubjectNeeded || m_bSubjectAsked));
  };
  const bool bAvailable = about(m_nAvailable);
  const bool bRegistered = bRecord || about(m_nRegistered);
  if (bRecord && !bAvailable && !m_bOtherRecord) return ReplyReading::kRegistered;
  if (m_bQuota) return ReplyReading::kQuotaUsedUp;
  if (m_bThrottled) return ReplyReading::kThrottled;
  if (m_bOtherRecord || bAvailable == bRegistered) return ReplyReading::kNotUnderstood;
  return bAvailable ? ReplyReading::kAvailable : ReplyReading::kRegistered;
}
