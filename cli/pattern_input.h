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

// The notice for a refused line of a list: "lirabo-cli: LIST:N: pattern refused: TEXT" + LF.
std::string RefusedLineNotice(const std::string& label, std::uint64_t nLine,
                              const std::string& line);

// The input-error line on standard error, then a line that says why, in the user's language.
void PrintRefusal(const CPatternFault& fault);

// An operand's bytes, in the locale's character set, as the pattern box would hold them: its
// letters a to z in capitals. 0, or -1 with the reason when they are no text.
int ReadOperand(const std::string& bytes, std::u16string* pPattern, CPatternFault* pFault);

// Every operand as a run (`bRunChecks`) or a listing checks it. 0, or -1 when one is refused,
// with the refusal printed.
int CheckOperands(const CCliOptions& options, bool bRunChecks);

// Reads the list of `options` line by line as it comes and calls `fnPattern` with the number
// and the text of each line that holds a pattern (PatternOfLine); `fnPattern` returns false to
// stop. 0, or -1 when the list could not be opened or read to its end (`*pError`: why).
int ForEachListLine(const CCliOptions& options,
                    const std::function<bool(std::uint64_t, const std::string&)>& fnPattern,
                    std::string* pError);
