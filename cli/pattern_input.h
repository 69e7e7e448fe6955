#pragma once
// The patterns of one call of lirabo-cli: the operands, or the lines of -f FILE, checked as a
// run (or a listing) checks them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cli/cli_options.h"
#include "engine/name_source.h"
#include "engine/pattern_check.h"

// The list as messages name it: its FILE, or "(standard input)" for "-".
std::string ListLabel(const CCliOptions& options);

// A line of a list as it comes: its number (the first is 1), its bytes (only the start of a
// long one), their code set (nullptr: the locale's) and, for a line too long to be read
// whole, its length in bytes (0 for any other).
struct CListLine {
  std::uint64_t nLine = 0;
  std::string text;
  const char* codeset = nullptr;
  std::size_t nLongBytes = 0;
};

// The notice for a refused line of a list, in the locale's character set: "lirabo-cli:
// LIST:N: pattern refused: TEXT" + LF, then the reason in the user's language, as a refused
// operand gets it. The text's control bytes are written escaped (ESC as \x1b, a backslash
// as \\), so no line of a list can reach the terminal as a command to it.
std::string RefusedLineNotice(const std::string& label, std::uint64_t nLine,
                              const std::string& line, const char* codeset,
                              const CPatternFault& fault);

// `text` with every control byte (below 0x20, DEL, and in UTF-8 the C1 controls U+0080 to
// U+009F) as \xHH and every backslash doubled, as `ls -b` shows a file name.
std::string EscapeControls(const std::string& text, const char* codeset);

// The input-error line on standard error, then a line that says why, in the user's language.
void PrintRefusal(const CPatternFault& fault);

// An operand's bytes, in the locale's character set, as the pattern box would hold them: its
// letters a to z in capitals. 0, or -1 with the reason when they are no text.
// `codeset`: the bytes' code set when it is not the locale's (a list marked as UTF-8).
int ReadOperand(const std::string& bytes, std::u16string* pPattern, CPatternFault* pFault,
                const char* codeset = nullptr);

// Every operand as a run (`bRunChecks`) or a listing checks it. 0, or -1 when one is refused,
// with the refusal printed.
int CheckOperands(const CCliOptions& options, bool bRunChecks);

// Reads the list of `options` line by line as it comes and calls `fnPattern` with each line
// that holds a pattern (PatternOfLine) or is too long to be read whole (and is no comment);
// `fnPattern` returns false to stop. 0, or -1 when the list could not be opened or read to its
// end (`*pError`: why).
int ForEachListLine(const CCliOptions& options,
                    const std::function<bool(const CListLine&)>& fnPattern, std::string* pError);
