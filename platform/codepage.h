#pragma once
// Conversion between UTF-16 text and the locale's character set (the "code page").

#include <string>

namespace lirabo {

// The character set that text is converted to at the edges of the system: the locale's
// (nl_langinfo(CODESET)), e.g. "GBK" on zh_CN.GBK or "UTF-8". Under the plain POSIX locale,
// whose set is ASCII and would turn every Chinese character into '?', UTF-8 is used.
// The result is read once, the first time it is asked for.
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
