// Code-page conversion through the system's own services (GetACP, WideCharToMultiByte,
// MultiByteToWideChar).

#include <windows.h>

#include <cctype>
#include <cstring>
#include <string>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/codepage_convert.h"

namespace lirabo {
namespace {

constexpr UINT kUtf8 = 65001;
constexpr UINT kGb18030 = 54936;

// The code page behind a character-set name as the POSIX form takes it ("GBK", "UTF-8",
// "CP936", "ISO-8859-1"); 0 when the name is unknown.
UINT CodePageOf(const char* codeset) {
  std::string name;
  for (const char* p = codeset; *p; ++p) {
    if (*p != '-' && *p != '_') name.push_back(AsciiUpper(*p));
  }
  struct Named {
    const char* name;
    UINT nCodePage;
  };
  static const Named kNames[] = {
      {"UTF8", kUtf8},       {"GBK", 936},
      {"GB2312", 936},       {"EUCCN", 936},
      {"GB18030", kGb18030}, {"BIG5", 950},
      {"SHIFTJIS", 932},     {"SJIS", 932},
      {"EUCKR", 949},        {"ISO88591", 28591},
      {"LATIN1", 28591},     {"ASCII", 20127},
      {"USASCII", 20127},    {"ANSIX3.41968", 20127},
  };
  for (const Named& n : kNames) {
    if (name == n.name) return n.nCodePage;
  }
  if (name.size() > 2 && name.compare(0, 2, "CP") == 0) {
    UINT nCodePage = 0;
    for (std::size_t i = 2; i < name.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
      nCodePage = nCodePage * 10 + static_cast<UINT>(name[i] - '0');
    }
    return IsValidCodePage(nCodePage) ? nCodePage : 0;
  }
  return 0;
}

UINT CodePageOrCurrent(const char* codeset) {
  return CodePageOf(codeset ? codeset : CurrentCodeset().c_str());
}

// Converts one code point (one or two UTF-16 units); false when the code page lacks it.
bool ConvertOne(UINT nCodePage, const wchar_t* pUnits, int nUnits, std::string& out) {
  char buf[16];
  BOOL bUsedDefault = FALSE;
  // UTF-8 and GB18030 spell every character and take neither flag nor default character.
  const bool bComplete = nCodePage == kUtf8 || nCodePage == kGb18030;
  int n = WideCharToMultiByte(nCodePage, bComplete ? 0 : WC_NO_BEST_FIT_CHARS, pUnits, nUnits, buf,
                              sizeof buf, nullptr, bComplete ? nullptr : &bUsedDefault);
  if (n <= 0 || bUsedDefault) return false;
  out.append(buf, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

const std::string& SystemCodeset() {
  // The ANSI code page: 936 (GBK) on a Chinese-language installation.
  static const std::string s_codeset = "CP" + std::to_string(GetACP());
  return s_codeset;
}

std::string ToCodePage(const std::u16string& text, const char* codeset) {
  const UINT nCodePage = CodePageOrCurrent(codeset);
  return ConvertCharacters(text, [&](const char16_t* pUnits, std::size_t nUnits, std::string& out) {
    return nCodePage != 0 && ConvertOne(nCodePage, reinterpret_cast<const wchar_t*>(pUnits),
                                        static_cast<int>(nUnits), out);
  });
}

int ToCodePageBuffer(const std::u16string& text, char* pBuffer, std::size_t nCapacity,
                     const char* codeset) {
  if (!pBuffer || nCapacity == 0) return -1;
  std::memset(pBuffer, 0, nCapacity);
  std::string bytes = ToCodePage(text, codeset);
  if (bytes.size() + 1 > nCapacity) return -1;
  std::memcpy(pBuffer, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}

std::u16string FromCodePage(const char* bytes, const char* codeset) {
  std::u16string out;
  if (!bytes) return out;
  const std::size_t n = std::strlen(bytes);
  if (AllAscii(bytes, n)) return std::u16string(bytes, bytes + n);
  const UINT nCodePage = CodePageOrCurrent(codeset);
  // Longest valid prefix first; a byte that starts no valid sequence becomes U+FFFD.
  std::size_t i = 0;
  while (i < n) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out.push_back(static_cast<char16_t>(bytes[i++]));
      continue;
    }
    wchar_t units[4];
    int nUnits = 0;
    std::size_t nLen = 1;
    for (; nCodePage != 0 && nLen <= 4 && i + nLen <= n; ++nLen) {
      nUnits = MultiByteToWideChar(nCodePage, MB_ERR_INVALID_CHARS, bytes + i,
                                   static_cast<int>(nLen), units, 4);
      if (nUnits > 0) break;
    }
    if (nUnits <= 0) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    for (int k = 0; k < nUnits; ++k) out.push_back(static_cast<char16_t>(units[k]));
    i += nLen;
  }
  return out;
}

std::u16string Utf16(const std::string& utf8) { return FromCodePage(utf8.c_str(), "UTF-8"); }

std::string Utf8(const std::u16string& utf16) { return ToCodePage(utf16, "UTF-8"); }

}  // namespace lirabo
