#pragma once
// Conversion between UTF-16 text and the locale's character set (the "code page").

#include <string>

namespace lirabo {

// The system's own character set: the locale's (nl_langinfo(CODESET)), e.g. "GBK" on
// zh_CN.GBK, "UTF-8", or "ANSI_X3.4-1968" under the plain POSIX locale; on Windows the ANSI
// code page ("CP936" on a Chinese installation, "CP1252" on an English one). Read once.
const std::string& SystemCodeset();

// Decides, once at start, the character set of the program's text: the system's where it can
// write every character of `required` (the program's own status texts), otherwise UTF-8
// (CodesetFellBack() then tells so). A front end calls it first thing, before any other
// thread runs and before any conversion.
void ChooseCodeset(const std::u16string& required);
// The rule of ChooseCodeset for a given system set: `system`, or "UTF-8" with *pFellBack set.
std::string CodesetFor(const std::string& system, const std::u16string& required, bool* pFellBack);
// True when ChooseCodeset found that the system's set cannot write the program's texts and
// chose UTF-8 in its place: a results file then begins with a UTF-8 byte-order mark, so that
// the system's editors read it as UTF-8.
bool CodesetFellBack();

// The character set that text is converted to at the edges of the system: the one
// ChooseCodeset chose; before that (or without it) the system's, but UTF-8 under the plain
// POSIX locale, whose set is ASCII and would turn every Chinese character into '?'.
const std::string& CurrentCodeset();

// Converts `text` whole into `codeset` (nullptr: CurrentCodeset()). A character that the set
// cannot represent becomes '?'. An unpaired surrogate also becomes '?'.
std::string ToCodePage(const std::u16string& text, const char* codeset = nullptr);

// Converts a NUL-terminated byte string in `codeset` (nullptr: CurrentCodeset()) to UTF-16.
// A byte sequence that is not valid in the set becomes U+FFFD.
std::u16string FromCodePage(const char* bytes, const char* codeset = nullptr);

// UTF-8 <-> UTF-16 helpers for source literals and tests.
std::u16string Utf16(const std::string& utf8);
std::string Utf8(const std::u16string& utf16);

}  // namespace lirabo
