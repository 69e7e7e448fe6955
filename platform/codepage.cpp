// Code-page conversion through glibc iconv.

#include "platform/codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/codepage_convert.h"

namespace lirabo {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The conversion descriptors of the calling thread, one per pair of sets, opened the first
// time the thread converts between them and closed when it ends. A descriptor carries shift
// state, so it must not be shared between threads; opening one costs far more than a short
// conversion, so it is not opened per conversion either.
class CThreadConverters {
 public:
  CThreadConverters() = default;
  ~CThreadConverters() {
    for (const CEntry& entry : m_entries) {
      if (entry.cd != kNoConverter) iconv_close(entry.cd);
    }
  }
  CThreadConverters(const CThreadConverters&) = delete;
  CThreadConverters& operator=(const CThreadConverters&) = delete;

  // The descriptor from `from` to `to`, in its initial state; kNoConverter when the system
  // knows no such conversion.
  iconv_t Get(const char* to, const char* from) {
    for (const CEntry& entry : m_entries) {
      if (entry.to == to && entry.from == from) return Reset(entry.cd);
    }
    m_entries.push_back({to, from, iconv_open(to, from)});
    return m_entries.back().cd;
  }

 private:
  static iconv_t Reset(iconv_t cd) {
    if (cd != kNoConverter) iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
  }

  struct CEntry {
    std::string to;
    std::string from;
    iconv_t cd;
  };
  std::vector<CEntry> m_entries;  // a handful: the sets of one program
};

iconv_t ThreadConverter(const char* to, const char* from) {
  thread_local CThreadConverters t_converters;
  return t_converters.Get(to, from);
}

// Converts one character (one UTF-16 unit, or a surrogate pair) with `cd`; appends to `out`.
// Returns false when the set lacks the character.
bool ConvertOne(iconv_t cd, const char16_t* pUnits, std::size_t nUnits, std::string& out) {
  char in[4];  // the units as UTF-16LE bytes
  for (std::size_t k = 0; k < nUnits; ++k) {
    in[2 * k] = static_cast<char>(pUnits[k] & 0xFF);
    in[2 * k + 1] = static_cast<char>(pUnits[k] >> 8);
  }
  std::size_t nIn = 2 * nUnits;
  char buf[16];
  char* pInMut = in;
  char* pOut = buf;
  std::size_t nOut = sizeof buf;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &pInMut, &nIn, &pOut, &nOut) == static_cast<std::size_t>(-1)) return false;
  // Flush any shift state (stateful sets).
  if (iconv(cd, nullptr, nullptr, &pOut, &nOut) == static_cast<std::size_t>(-1)) return false;
  out.append(buf, static_cast<std::size_t>(pOut - buf));
  return true;
}

}  // namespace

const std::string& SystemCodeset() {
  static const std::string s_codeset = [] {
    const char* cs = nl_langinfo(CODESET);
    return std::string(cs ? cs : "");
  }();
  return s_codeset;
}

std::string ToCodePage(const std::u16string& text, const char* codeset) {
  const char* to = codeset ? codeset : CurrentCodeset().c_str();
  iconv_t cd = kNoConverter;
  bool bOpened = false;  // the converter is looked up at the first character beyond ASCII
  return ConvertCharacters(text, [&](const char16_t* pUnits, std::size_t nUnits, std::string& out) {
    if (!bOpened) {
      cd = ThreadConverter(to, "UTF-16LE");
      bOpened = true;
    }
    return cd != kNoConverter && ConvertOne(cd, pUnits, nUnits, out);
  });
}

std::u16string FromCodePage(const char* bytes, const char* codeset) {
  std::u16string out;
  if (!bytes) return out;
  std::size_t n = std::strlen(bytes);
  if (AllAscii(bytes, n)) return std::u16string(bytes, bytes + n);
  const char* from = codeset ? codeset : CurrentCodeset().c_str();
  const iconv_t cd = ThreadConverter("UTF-16LE", from);
  if (cd == kNoConverter) {
    for (std::size_t i = 0; i < n; ++i) {
      unsigned char b = static_cast<unsigned char>(bytes[i]);
      out.push_back(b < 0x80 ? b : 0xFFFD);
    }
    return out;
  }
  char* pIn = const_cast<char*>(bytes);
  std::size_t nIn = n;
  std::vector<char> buf(4 * n + 8);
  while (nIn > 0) {
    char* pOut = buf.data();
    std::size_t nOut = buf.size();
    std::size_t r = iconv(cd, &pIn, &nIn, &pOut, &nOut);
    std::size_t produced = buf.size() - nOut;
    for (std::size_t k = 0; k + 1 < produced; k += 2) {
      out.push_back(static_cast<char16_t>(static_cast<unsigned char>(buf[k]) |
                                          (static_cast<unsigned char>(buf[k + 1]) << 8)));
    }
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // Invalid or incomplete sequence: replace one byte and go on.
      out.push_back(0xFFFD);
      ++pIn;
      --nIn;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

std::u16string Utf16(const std::string& utf8) { return FromCodePage(utf8.c_str(), "UTF-8"); }

std::string Utf8(const std::u16string& utf16) { return ToCodePage(utf16, "UTF-8"); }

}  // namespace lirabo
