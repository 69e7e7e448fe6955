// The patterns of one call of lirabo-cli.

#include "cli/pattern_input.h"

#include <cstdio>

#include "engine/query_engine.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/line_reader.h"
#include "platform/stream_write.h"

// Turns operands and list lines into patterns and words the refusals. CheckOperands decodes each
// operand through ReadOperand, checks it and prints the first refusal, while ForEachListLine only
// reads and hands lines to its callback, leaving the checks to it. Throughout, a null code set
// means the locale's.
std::string ListLabel(const CCliOptions& options) {
  return options.m_strFrom == "-" ? std::string("(standard input)") : options.m_strFrom;
}

std::string EscapeControls(const std::string& text, const char* codeset) {
  const bool bUtf8 = std::string(codeset ? codeset : lirabo::CurrentCodeset()) == "UTF-8";
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    char escaped[16];
    // Doubled so that a backslash typed in the text cannot be mistaken for the start of an escape
    // written here.
    if (c == '\\') {
      shown += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      // In UTF-8 the C1 control U+0085 is the bytes C2 85 and comes out as \xc2\x85. In other code
      // sets C2 may belong to an ordinary character, so the pair is left alone there. At the end
      // of the text `next` is 0, and a lone C2 is copied as it is.
      shown += escaped;
    } else if (bUtf8 && c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      std::snprintf(escaped, sizeof escaped, "\\x%02x\\x%02x", c, next);
      shown += escaped;
      ++i;
    } else {
      shown.push_back(static_cast<char>(c));
    }
  }
  return shown;
}

std::string RefusedLineNotice(const std::string& label, std::uint64_t nLine,
                              const std::string& line, const char* codeset,
                              const CPatternFault& fault) {
  // A list in another code set than the locale's (marked as UTF-8) is shown in the locale's.
  const std::string text =
      codeset ? lirabo::ToCodePage(lirabo::FromCodePage(line.c_str(), codeset)) : line;
  std::string notice = "lirabo-cli: " + label + ":" + std::to_string(nLine) +
                       ": pattern refused: " + EscapeControls(text, nullptr) + "\n";
  if (fault.m_nFault != PatternFault::kNone) {
    // The reason names a character of the line: escaped as the line is.
    notice +=
        EscapeControls(lirabo::ToCodePage(PatternFaultText(fault, lirabo::UserLanguageIsChinese())),
                       nullptr) +
        "\n";
  }
  return notice;
}

void PrintRefusal(const CPatternFault& fault) {
  lirabo::WriteAll(stderr, lirabo::ToCodePage(kInputErrorText));
  lirabo::WriteAll(stderr, "\n");
  if (fault.m_nFault == PatternFault::kNone) return;
  const std::u16string reason = PatternFaultText(fault, lirabo::UserLanguageIsChinese());
  lirabo::WriteAll(stderr, EscapeControls(lirabo::ToCodePage(reason), nullptr));
  lirabo::WriteAll(stderr, "\n");
}

int ReadOperand(const std::string& bytes, std::u16string* pPattern, CPatternFault* pFault,
                const char* codeset) {
  if (DecodePattern(bytes, pPattern, codeset, pFault) != 0) return -1;
  *pPattern = UpperCaseLetters(std::move(*pPattern));
  return 0;
}

int CheckOperands(const CCliOptions& options, bool bRunChecks) {
  for (const std::string& operand : options.m_lstPatterns) {
    CPatternFault fault;
    std::u16string pattern;
    const bool bRefused =
        ReadOperand(operand, &pattern, &fault) != 0 ||
        CheckSuffixedPattern(pattern, options.m_lstSuffixes, bRunChecks, nullptr, &fault) != 0;
    if (bRefused) {
      PrintRefusal(fault);
      return -1;
    }
  }
  return 0;
}

int ForEachListLine(const CCliOptions& options,
                    const std::function<bool(const CListLine&)>& fnPattern, std::string* pError) {
  lirabo::CLineReader reader(options.m_strFrom);
  // One object serves every line and the next read overwrites it, so `fnPattern` must copy
  // whatever it wants to keep.
  CListLine line;
  for (;;) {
    const lirabo::LineRead nRead = reader.Read(&line.text, -1);
    if (nRead == lirabo::LineRead::kEnd) return 0;
    if (nRead == lirabo::LineRead::kTimeout) continue;
    if (nRead == lirabo::LineRead::kError) break;
    // Counted before the line is judged, so skipped lines count too and the number matches the
    // line's place in the list.
    ++line.nLine;
    // A list that begins with a UTF-8 byte-order mark is UTF-8, whatever the locale's set.
    line.codeset = reader.Utf8Marked() ? "UTF-8" : nullptr;
    line.nLongBytes = nRead == lirabo::LineRead::kLongLine ? reader.LineBytes() : 0;
    const bool bPattern = PatternOfLine(&line.text);
    // Only the start of a long line was read: a comment may be any length, any other line is
    // refused whole.
    const bool bTake = bPattern || (line.nLongBytes != 0 && line.text.empty());
    // A stop asked for by the callback returns 0, just as the end of the list does; only a read
    // error reaches the code below the loop.
    if (bTake && !fnPattern(line)) return 0;
  }
  *pError = reader.Error();
  return -1;
}
