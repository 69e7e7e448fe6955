// The rates lirabo-cli found for throttling servers, kept between calls for a day.

#include "cli/learned_rates.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "platform/locked_file.h"
#include "platform/user_folders.h"

namespace {

// Stores one request rate per server in a small text file: a header line, then a line for each
// server. Reading drops lines that are malformed or too old and takes the rest, so one bad line
// costs only itself, while a wrong header or an overlong file gives no rates. Writing reads the
// file again, merges the new rates into it and puts the result in place by renaming a temporary
// file. Callers pass the time in, and both directions use it to judge age.
constexpr char kHeader[] = "lirabo-rates 1";
constexpr std::size_t kMostBytes = 64 * 1024;  // a longer file is no file of ours
constexpr double kMostPerSecond = 100000;
constexpr std::int64_t kClockSlackSeconds = 300;  // a rate "found" this far ahead still counts

std::string Key(const WhoisServer& server) {
  return server.host + " " + std::to_string(server.port);
}

// A whole decimal number of digits only into `*pValue`.
bool ParseDigits(const std::string& text, std::int64_t nMost, std::int64_t* pValue) {
  if (text.empty() || text.size() > 19) return false;
  std::int64_t nValue = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    nValue = nValue * 10 + (c - '0');
    // Checked after each digit: with a limit of 65535, "70000" is refused at its last digit.
    if (nValue > nMost) return false;
  }
  *pValue = nValue;
  return true;
}

bool ParseRateText(const std::string& text, double* pRate) {
  // The character check comes first because strtod by itself also takes signs, leading blanks,
  // exponents, "inf" and "nan".
  if (text.empty() || text.size() > 20 ||
      text.find_first_not_of("0123456789.") != std::string::npos) {
    return false;
  }
  char* pEnd = nullptr;
  const double dRate = std::strtod(text.c_str(), &pEnd);
  // strtod has to use the whole text: "1.2.3" stops after "1.2", and "." converts nothing. Zero is
  // refused as well.
  if (pEnd != text.c_str() + text.size() || !(dRate > 0) || dRate > kMostPerSecond) return false;
  *pRate = dRate;
  return true;
}

// A host name (letters, digits, dots, hyphens) or an IPv6 literal (hex digits, colons, dots).
bool IsHostText(const std::string& host) {
  // A colon decides which alphabet applies. "ab:43" passes the IPv6 one but holds a single colon,
  // so it is refused below.
  const bool bIpv6 = host.find(':') != std::string::npos;
  const char* pAllowed = bIpv6 ? "0123456789abcdefABCDEF:."
                               : "0123456789abcdefghijklmnopqrstuvwxyz"
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZ.-";
  // Every IPv6 literal holds two colons at least ("::1").
  const bool bColons = !bIpv6 || host.find(':') != host.rfind(':');
  return !host.empty() && host.size() <= 253 && bColons &&
         host.find_first_not_of(pAllowed) == std::string::npos;
}

// One line "HOST PORT RATE FOUND_AT"; false when it is not in that form.
bool ParseLine(const std::string& line, CLearnedRate* pRate) {
  std::istringstream in(line);
  std::string host, port, rate, foundAt, extra;
  // Exactly four fields: a fifth refuses the line.
  if (!(in >> host >> port >> rate >> foundAt) || (in >> extra)) return false;
  std::int64_t nPort = 0;
  WhoisServer server;
  // The host as --server takes it (an IPv6 literal in brackets), nothing else.
  const std::string text = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (!ParseDigits(port, 65535, &nPort) || nPort < 1) return false;
  // The parsed host must equal the text in the file, so a host that the parser would read
  // differently is refused rather than changed.
  if (!IsHostText(host) || ParseWhoisServer(text, &server) != 0 || server.host != host) {
    return false;
  }
  server.port = static_cast<unsigned short>(nPort);
  // The rate is written straight into `*pRate`, which may be half filled when the line is refused;
  // the caller has to drop it then.
  if (!ParseRateText(rate, &pRate->m_dPerSecond)) return false;
  if (!ParseDigits(foundAt, INT64_MAX / 2, &pRate->m_nFoundAt)) return false;
  pRate->m_server = server;
  return true;
}

// With nNow at 1000000, a rate found at 1000300 still counts and one at 1000301 does not. An age
// of exactly kLearnedRateLifeSeconds is already too old.
bool IsFresh(const CLearnedRate& rate, std::int64_t nNow) {
  return rate.m_nFoundAt <= nNow + kClockSlackSeconds &&
         nNow - rate.m_nFoundAt < kLearnedRateLifeSeconds;
}

}  // namespace

std::string LearnedRatesPath() {
  const std::string folder = lirabo::UserCacheFolder();
  // Without a cache folder the path is empty too, not a bare "rates" in the current folder.
  return folder.empty() ? folder : (std::filesystem::path(folder) / "rates").string();
}

std::vector<CLearnedRate> ParseLearnedRates(const std::string& text, std::int64_t nNow) {
  std::vector<CLearnedRate> rates;
  std::istringstream in(text);
  std::string line;
  if (text.size() > kMostBytes || !std::getline(in, line) || line != kHeader) return rates;
  std::map<std::string, std::size_t> seen;  // one rate per server: the newest
  while (std::getline(in, line)) {
    CLearnedRate rate;
    if (!ParseLine(line, &rate) || !IsFresh(rate, nNow)) continue;
    // The map holds each server's index in `rates`. Lines found at 100, 200 and 150 for one server
    // leave the rate of 200 in the first one's place; on equal times the later line wins.
    auto [it, bNew] = seen.emplace(Key(rate.m_server), rates.size());
    if (bNew) {
      rates.push_back(rate);
    } else if (rate.m_nFoundAt >= rates[it->second].m_nFoundAt) {
      rates[it->second] = rate;
    }
  }
  return rates;
}

std::string FormatLearnedRates(const std::vector<CLearnedRate>& rates) {
  std::ostringstream out;
  out << kHeader << '\n';
  for (const CLearnedRate& rate : rates) {
    out << rate.m_server.host << ' ' << rate.m_server.port << ' ' << rate.m_dPerSecond << ' '
        << rate.m_nFoundAt << '\n';
  }
  return out.str();
}

std::vector<CLearnedRate> ReadLearnedRates(const std::string& path, std::int64_t nNow) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // One byte more than allowed, so a longer file shows as too long in ParseLearnedRates instead of
  // being cut and taken. A shorter one ends the read early, and gcount gives its true size.
  std::string text(kMostBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return ParseLearnedRates(text, nNow);
}

int WriteLearnedRates(const std::string& path, const std::vector<CLearnedRate>& rates,
                      std::int64_t nNow) {
  namespace fs = std::filesystem;
  // Read again just before writing, so rates that other calls have saved meanwhile are kept; those
  // too old drop out of the file here.
  std::vector<CLearnedRate> merged = ReadLearnedRates(path, nNow);
  for (const CLearnedRate& rate : rates) {
    bool bFound = false;
    for (CLearnedRate& old : merged) {
      if (Key(old.m_server) != Key(rate.m_server)) continue;
      // On equal times the caller's rate replaces the stored one.
      if (rate.m_nFoundAt >= old.m_nFoundAt) old = rate;
      bFound = true;
    }
    if (!bFound) merged.push_back(rate);
  }
  std::error_code ec;
  // The error is not looked at here: without the folder, opening the temporary file fails and the
  // flush below reports it.
  fs::create_directories(fs::path(path).parent_path(), ec);
  // Beside the target, so the rename stays within one folder; the process id keeps two running
  // processes from sharing a temporary file.
  const std::string temporary = path + "." + std::to_string(lirabo::CurrentProcessId()) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << FormatLearnedRates(merged);
    // Flushed while the result can still be checked, so a full disk ends here and the old file
    // stays in place.
    if (!out.flush()) return -1;
  }
  int nError = 0;
  if (lirabo::RenameOver(temporary, path, &nError) == 0) return 0;
  lirabo::RemoveFile(temporary, &nError);
  return -1;
}
