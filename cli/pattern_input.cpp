// The patterns of one call of lirabo-cli.

#include "cli/pattern_input.h"

#include <cstdio>

#include "engine/query_engine.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/line_reader.h"
#include "platform/stream_write.h"

std::string ListLabel(const CCliOptions& options) {
  return options.m_strFrom == "-" ? std::string("(standard input)") : options.m_strFrom;
}

std::string RefusedLineNotice(const std::string& label, std::uint64_t nLine,
                              const std::string& line) {
  return "lirabo-cli: " + label + ":" + std::to_string(nLine) + ": pattern refused: " + line + "\n";
}

void PrintRefusal(const CPatternFault& fault) {
  lirabo::WriteAll(stderr, lirabo::ToCodePage(kInputErrorText));
  lirabo::WriteAll(stderr, "\n");
  if (fault.m_nFault == PatternFault::kNone) return;
  const std::u16string reason = PatternFaultText(fault, lirabo::UserLanguageIsChinese());
  lirabo::WriteAll(stderr, lirabo::ToCodePage(reason));
  lirabo::WriteAll(stderr, "\n");
}

int ReadOperand(const std::string& bytes, std::u16string* pPattern, CPatternFault* pFault) {
  if (DecodePattern(bytes, pPattern, nullptr, pFault) != 0) return -1;
  *pPattern = UpperCaseLetters(std::move(*pPattern));
  return 0;
}

int CheckOperands(const CCliOptions& options, bool bRunChecks) {
  for (const std::string& operand : options.m_lstPatterns) {
    CPatternFault fault;
    std::u16string pattern;
    CDomainPattern domains;
    const bool bRefused = ReadOperand(operand, &pattern, &fault) != 0 ||
                          (bRunChecks ? CheckRunPattern(pattern, nullptr, &fault)
                                      : BuildPattern(pattern, &domains, nullptr, &fault)) != 0;
    if (bRefused) {
      PrintRefusal(fault);
      return -1;
    }
  }
  return 0;
}

int ForEachListLine(const CCliOptions& options,
                    const std::function<bool(std::uint64_t, const std::string&)>& fnPattern,
                    std::string* pError) {
  lirabo::CLineReader reader(options.m_strFrom);
  std::string line;
  std::uint64_t nLine = 0;
  for (;;) {
    const lirabo::LineRead nRead = reader.Read(&line, -1);
    if (nRead == lirabo::LineRead::kEnd) return 0;
    if (nRead == lirabo::LineRead::kTimeout) continue;
    if (nRead == lirabo::LineRead::kError) break;
    ++nLine;
    if (PatternOfLine(&line) && !fnPattern(nLine, line)) return 0;
  }
  *pError = reader.Error();
  return -1;
}
