// Build-time generator: the ICANN section of the Public Suffix List turned into the C++ tables
// of net/public_suffix_data.h, every label an A-label (RFC 5890, Punycode of RFC 3492).
//
//   public_suffix_gen LIST.dat OUT.cpp
//
// It runs on the build machine (a cross build too), so it needs nothing but the standard
// library. Reading rule of the list (publicsuffix.org/list/): one rule per line, its first
// word; lines beginning "//" are comments; "*." before a rule is a wildcard, "!" an exception.
// Only the rules between "===BEGIN ICANN DOMAINS===" and "===END ICANN DOMAINS===" are taken.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Flags of one rule body, as net/public_suffix_data.h has them.
constexpr int kSuffix = 1;     // "body"
constexpr int kWildcard = 2;   // "*.body"
constexpr int kException = 4;  // "!body"

// UTF-8 text into code points; false on a malformed sequence.
bool DecodeUtf8(const std::string& text, std::u32string* pOut) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int nMore = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F, nMore = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F, nMore = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07, nMore = 3;
    } else {
      return false;
    }
    if (nMore > 0 && i + nMore >= text.size()) return false;
    for (int k = 1; k <= nMore; ++k) {
      const unsigned char t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    out.push_back(cp);
    i += 1 + nMore;
  }
  *pOut = std::move(out);
  return true;
}

// RFC 3492 section 6.1: bias adaptation.
std::uint32_t Adapt(std::uint32_t delta, std::uint32_t nPoints, bool bFirst) {
  delta = bFirst ? delta / 700 : delta / 2;
  delta += delta / nPoints;
  std::uint32_t k = 0;
  while (delta > ((36 - 1) * 26) / 2) {
    delta /= 36 - 1;
    k += 36;
  }
  return k + (36 * delta) / (delta + 38);
}

char Digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// RFC 3492 section 6.3: the Punycode of `input` (the part after "xn--").
std::string Punycode(const std::u32string& input) {
  std::string out;
  for (char32_t c : input) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
  }
  const std::uint32_t nBasic = static_cast<std::uint32_t>(out.size());
  std::uint32_t h = nBasic;
  if (nBasic > 0) out.push_back('-');
  std::uint32_t n = 0x80, delta = 0, bias = 72;
  while (h < input.size()) {
    std::uint32_t m = UINT32_MAX;
    for (char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    delta += (m - n) * (h + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n) ++delta;
      if (c != n) continue;
      std::uint32_t q = delta;
      for (std::uint32_t k = 36;; k += 36) {
        const std::uint32_t t = k <= bias ? 1 : (k >= bias + 26 ? 26 : k - bias);
        if (q < t) break;
        out.push_back(Digit(t + (q - t) % (36 - t)));
        q = (q - t) / (36 - t);
      }
      out.push_back(Digit(q));
      bias = Adapt(delta, h + 1, h == nBasic);
      delta = 0;
      ++h;
    }
    ++delta;
    ++n;
  }
  return out;
}

// One label as its A-label: ASCII in small letters as it is, any other label "xn--" and its
// Punycode. The list writes its labels in small letters, NFC, as IDNA2008 wants them.
bool ToALabel(const std::string& label, std::string* pOut) {
  std::u32string points;
  if (label.empty() || !DecodeUtf8(label, &points)) return false;
  bool bAscii = true;
  for (char32_t& c : points) {
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    if (c >= 0x80) bAscii = false;
  }
  if (bAscii) {
    pOut->assign(points.begin(), points.end());
    return true;
  }
  *pOut = "xn--" + Punycode(points);
  return true;
}

bool ToAsciiRule(const std::string& rule, std::string* pOut) {
  std::string out;
  std::stringstream labels(rule);
  std::string label;
  while (std::getline(labels, label, '.')) {
    std::string ascii;
    if (!ToALabel(label, &ascii)) return false;
    if (!out.empty()) out += '.';
    out += ascii;
  }
  *pOut = std::move(out);
  return !pOut->empty() && rule.back() != '.';
}

// The ICANN rules of the list: each rule's body in A-labels and its flags.
int ReadIcannRules(std::istream& in, std::map<std::string, int>* pRules) {
  std::string line;
  bool bIcann = false, bEnded = false;
  while (std::getline(in, line)) {
    if (line.find("===BEGIN ICANN DOMAINS===") != std::string::npos) bIcann = true;
    if (line.find("===END ICANN DOMAINS===") != std::string::npos) bEnded = true;
    if (!bIcann || bEnded || line.rfind("//", 0) == 0) continue;
    std::stringstream words(line);
    std::string rule;
    if (!(words >> rule)) continue;
    int nFlag = kSuffix;
    if (rule.rfind("*.", 0) == 0) {
      nFlag = kWildcard, rule.erase(0, 2);
    } else if (rule[0] == '!') {
      nFlag = kException, rule.erase(0, 1);
    }
    std::string ascii;
    if (!ToAsciiRule(rule, &ascii) || ascii.find_first_of("*!") != std::string::npos) {
      std::cerr << "public_suffix_gen: rule not understood: " << line << "\n";
      return -1;
    }
    (*pRules)[ascii] |= nFlag;
  }
  if (!bIcann || !bEnded || pRules->empty()) {
    std::cerr << "public_suffix_gen: no ICANN section in the list\n";
    return -1;
  }
  return 0;
}

void WriteTables(const std::map<std::string, int>& rules, std::ostream& out) {
  std::set<std::string> tlds;
  for (const auto& [body, nFlags] : rules) tlds.insert(body.substr(body.rfind('.') + 1));
  out << "// Generated by tools/public_suffix_gen.cpp from the Public Suffix List (MPL-2.0),\n"
         "// its ICANN section: do not edit.\n\n#include \"net/public_suffix_data.h\"\n\n"
         "const CPublicSuffixRule kPublicSuffixRules[] = {\n";
  for (const auto& [body, nFlags] : rules) {
    out << "    {\"" << body << "\", " << nFlags << "},\n";
  }
  out << "};\nconst std::size_t kPublicSuffixRuleCount = std::size(kPublicSuffixRules);\n\n"
         "const char* const kTopLevelDomains[] = {\n";
  for (const std::string& tld : tlds) out << "    \"" << tld << "\",\n";
  out << "};\nconst std::size_t kTopLevelDomainCount = std::size(kTopLevelDomains);\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: public_suffix_gen LIST.dat OUT.cpp\n";
    return 64;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "public_suffix_gen: cannot read " << argv[1] << "\n";
    return 66;
  }
  std::map<std::string, int> rules;  // std::map: the bodies sorted byte by byte
  if (ReadIcannRules(in, &rules) != 0) return 65;
  std::ostringstream text;
  WriteTables(rules, text);
  const std::string tmp = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << text.str();
    if (!out) return 73;
  }
  return std::rename(tmp.c_str(), argv[2]) == 0 ? 0 : 73;
}
