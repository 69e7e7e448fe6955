// The sources of a run's names: one pattern's enumerator, or a list of patterns read by line.

#include "engine/name_source.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "engine/pattern_check.h"
#include "pattern/name_count.h"
#include "platform/codepage.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

int PreparePattern(const std::u16string& pattern, const char* codeset, bool bSuffixTest,
                   CDomainPattern* pDomains, CPatternFault* pFault) {
  if (pattern.empty()) return -1;
  // The chain is built from the UTF-16 text, so its placeholders are found as characters.
  if (BuildPattern(pattern, pDomains, codeset, pFault) != 0) return -1;
  if (!bSuffixTest) return 0;
  if (SuffixTestFault(pattern, pFault) != 0) return -1;
  return CheckPatternNames(pattern, pFault) == 0 ? 0 : -1;
}

int ReadLinePattern(const std::string& bytes, const char* codeset, std::u16string* pPattern) {
  if (DecodePattern(bytes, pPattern, codeset, nullptr) != 0) return -1;
  *pPattern = UpperCaseLetters(std::move(*pPattern));
  return 0;
}

std::string NamesInWindow(const std::string& total, const CNameWindow& window) {
  CNameCount taken;
  if (CNameCount::FromDecimal(total, &taken) != 0) return "0";
  taken.SubtractOrZero(CNameCount(window.m_nSkip));
  // kNoLimit: however many are left.
  if (window.m_nLimit != CNameWindow::kNoLimit && taken.Compare(CNameCount(window.m_nLimit)) > 0) {
    taken = CNameCount(window.m_nLimit);
  }
  return taken.ToDecimal();
}

bool PatternOfLine(std::string* pLine) {
  std::string& line = *pLine;
  std::size_t nBegin = 0;
  while (nBegin < line.size() && IsBlank(line[nBegin])) ++nBegin;
  std::size_t nEnd = line.size();
  while (nEnd > nBegin && IsBlank(line[nEnd - 1])) --nEnd;
  line = line.substr(nBegin, nEnd - nBegin);
  return !line.empty() && line[0] != '#';
}

// --- CPatternNames ---

CPatternNames::CPatternNames(std::u16string pattern) : m_strPattern(std::move(pattern)) {}

CPatternNames::~CPatternNames() = default;

int CPatternNames::Open(const char* codeset) {
  m_pCodeset = codeset;
  m_pFault = std::make_unique<CPatternFault>();
  // The query command has applied the suffix test already; the names' test is the run's.
  if (PreparePattern(m_strPattern, codeset, false, &m_domains, m_pFault.get()) != 0) return -1;
  if (CheckPatternNames(m_strPattern, m_pFault.get()) != 0) return -1;
  m_pFault.reset();
  return 0;
}

const CPatternFault* CPatternNames::Refusal() const { return m_pFault.get(); }

NameStep CPatternNames::Next(std::u16string* pName, const std::function<bool()>&) {
  const char* pBytes = m_domains.Next();
  if (!pBytes) return NameStep::kEnd;
  *pName = lirabo::FromCodePage(pBytes, m_pCodeset);
  m_nPosition = m_nNextPosition++;
  return NameStep::kName;
}

std::string CPatternNames::CountNames(const char* codeset) const {
  CDomainPattern domains;
  if (PreparePattern(m_strPattern, codeset, false, &domains) != 0) return std::string();
  return domains.CountNames();
}

// --- CKnownLines, CFileLines ---

CLineInput::Step CKnownLines::Read(std::string* pLine, int) {
  if (m_nNext >= m_lstLines.size()) return Step::kEnd;
  *pLine = m_lstLines[m_nNext++];
  return Step::kLine;
}

CFileLines::CFileLines(const std::string& path, std::function<void(const std::string&)> fnFailed)
    : m_reader(path), m_strOpenError(m_reader.Error()), m_fnFailed(std::move(fnFailed)) {}

CLineInput::Step CFileLines::Read(std::string* pLine, int nWaitMs) {
  if (m_bFailed || !m_strOpenError.empty()) return Step::kEnd;
  switch (m_reader.Read(pLine, nWaitMs)) {
    case lirabo::LineRead::kLine:
      return Step::kLine;
    case lirabo::LineRead::kLongLine:
      return Step::kLongLine;
    case lirabo::LineRead::kTimeout:
      return Step::kWait;
    case lirabo::LineRead::kEnd:
      return Step::kEnd;
    case lirabo::LineRead::kError:
      break;
  }
  m_bFailed = true;
  if (m_fnFailed) m_fnFailed(m_reader.Error());
  return Step::kEnd;
}

// --- CPatternLines ---

CPatternLines::CPatternLines(std::unique_ptr<CLineInput> pInput, Refused fnRefused)
    : m_pInput(std::move(pInput)), m_fnRefused(std::move(fnRefused)) {}

int CPatternLines::Open(const char* codeset) {
  m_pCodeset = codeset;
  return 0;  // each line is judged as it comes
}

NameStep CPatternLines::NextPattern(const std::function<bool()>& fnStopRequested) {
  for (;;) {
    // Looked at before every line too: a list of endless blank, comment or refused lines
    // (`yes '' |`) never waits, and must still end when the run is stopped.
    if (fnStopRequested && fnStopRequested()) return NameStep::kStopped;
    const CLineInput::Step nStep = m_pInput->Read(&m_strLine, kInputPollMs);
    if (nStep == CLineInput::Step::kEnd) return NameStep::kEnd;
    if (nStep == CLineInput::Step::kWait) continue;
    ++m_nLine;
    if (TakePattern(nStep == CLineInput::Step::kLongLine)) return NameStep::kName;
  }
}

bool CPatternLines::TakePattern(bool bLong) {
  // A list that begins with a UTF-8 byte-order mark is UTF-8, whatever the run's code page.
  const char* lineCodeset = m_pInput->Codeset() ? m_pInput->Codeset() : m_pCodeset;
  const bool bPattern = PatternOfLine(&m_strLine);
  CPatternFault fault;
  if (bLong) {
    // Only the start of the line was read: a comment may be any length, any other line is
    // refused whole, as a pattern longer than the conversion buffer is.
    if (!bPattern && !m_strLine.empty()) return false;
    fault.m_nFault = PatternFault::kTooLong;
    fault.m_nBytes = m_pInput->LineBytes();
    fault.m_strCodeset = lineCodeset ? lineCodeset : lirabo::CurrentCodeset();
  } else {
    if (!bPattern) return false;
    std::u16string pattern;
    if (DecodePattern(m_strLine, &pattern, lineCodeset, &fault) == 0 &&
        ReadPattern(std::move(pattern), &fault) == 0) {
      return true;
    }
  }
  if (m_fnRefused) m_fnRefused(m_nLine, m_strLine, lineCodeset, fault);
  return false;
}

int CPatternLines::ReadPattern(std::u16string pattern, CPatternFault* pFault) {
  m_nSuffix = SIZE_MAX;
  if (m_lstSuffixes.empty()) {
    return PreparePattern(UpperCaseLetters(std::move(pattern)), m_pCodeset, true, &m_domains,
                          pFault);
  }
  pattern = UpperCaseLetters(std::move(pattern));
  if (CheckSuffixedPattern(pattern, m_lstSuffixes, true, m_pCodeset, pFault) != 0) return -1;
  return BuildPattern(pattern, &m_domains, m_pCodeset, pFault);
}

bool CPatternLines::NextOfOrder(std::u16string* pName) {
  if (m_lstSuffixes.empty() || m_nSuffix >= m_lstSuffixes.size()) {
    const char* pBytes = m_domains.Next();
    if (!pBytes) {
      // A skip that ended inside the suffixes of a name beyond the pattern's last: the next
      // pattern passes over them.
      m_window.m_nSkip += m_nSuffixSkip;
      m_nNextPosition -= m_nSuffixSkip;
      m_nSuffixSkip = 0;
      return false;
    }
    *pName = lirabo::FromCodePage(pBytes, m_pCodeset);
    if (m_lstSuffixes.empty()) return true;
    m_strBase = std::move(*pName);
    m_nSuffix = m_nSuffixSkip;
    m_nSuffixSkip = 0;
  }
  *pName = m_strBase + m_lstSuffixes[m_nSuffix++];
  return true;
}

void CPatternLines::SkipInPattern() {
  // The names to pass over are worked out, not enumerated: a pattern shorter than what is
  // left is passed over whole, the next one seeks into itself. Under suffixes each name of the
  // pattern stands for one name of the order per suffix.
  const std::uint64_t nPer = m_lstSuffixes.empty() ? 1 : m_lstSuffixes.size();
  const std::uint64_t nWhole = m_window.m_nSkip / nPer;
  const std::uint64_t nBeyond = m_domains.Seek(nWhole);
  std::uint64_t nSkipped = (nWhole - nBeyond) * nPer;
  if (nBeyond == 0) {
    m_nSuffixSkip = static_cast<std::size_t>(m_window.m_nSkip % nPer);
    nSkipped += m_nSuffixSkip;
  }
  m_nNextPosition += nSkipped;
  m_window.m_nSkip -= nSkipped;
}

NameStep CPatternLines::Next(std::u16string* pName, const std::function<bool()>& fnStopRequested) {
  if (m_window.m_nLimit == 0) return NameStep::kEnd;  // no further line is read
  for (;;) {
    if (NextOfOrder(pName)) {
      const std::uint64_t nPosition = m_nNextPosition++;
      --m_window.m_nLimit;
      if (m_doneBefore.Holds(nPosition, *pName)) {
        if (m_window.m_nLimit == 0) return NameStep::kEnd;
        continue;
      }
      m_nPosition = nPosition;
      return NameStep::kName;
    }
    const NameStep nStep = NextPattern(fnStopRequested);
    if (nStep != NameStep::kName) return nStep;
    SkipInPattern();
  }
}

std::string CPatternLines::CountNames(const char* codeset) const {
  const std::vector<std::string>* pLines = m_pInput->Known();
  if (!pLines) return std::string();
  std::string total = "0";
  for (std::string line : *pLines) {
    CDomainPattern domains;
    std::u16string pattern;
    if (!PatternOfLine(&line) || ReadLinePattern(line, codeset, &pattern) != 0) continue;
    if (m_lstSuffixes.empty()
            ? PreparePattern(pattern, codeset, true, &domains) != 0
            : CheckSuffixedPattern(pattern, m_lstSuffixes, true, codeset, nullptr) != 0 ||
                  BuildPattern(pattern, &domains, codeset, nullptr) != 0) {
      continue;
    }
    // Each name of the pattern once under each suffix.
    for (std::size_t i = 0; i < std::max<std::size_t>(m_lstSuffixes.size(), 1); ++i) {
      total = AddDecimal(total, domains.CountNames());
    }
  }
  // The positions passed over lie within the window.
  return NamesInWindow(NamesInWindow(total, m_window),
                       {m_doneBefore.PositionCount(), CNameWindow::kNoLimit});
}

bool CPatternLines::CDoneBefore::Holds(std::uint64_t nPosition, const std::u16string& name) {
  if (!m_positions.Empty() && m_positions.Contains(nPosition)) {
    m_positions.EraseBelow(nPosition);  // the order only goes on: what is behind goes
    return true;
  }
  return m_fnSaved && m_fnSaved(name);
}
