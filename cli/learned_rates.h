#pragma once
// The rates lirabo-cli found for throttling servers, kept between calls for a day.

#include <cstdint>
#include <string>
#include <vector>

#include "net/whois_check.h"

struct CLearnedRate {
  WhoisServer m_server;
  double m_dPerSecond = 0;      // the rate the server's gate was paced at
  std::int64_t m_nFoundAt = 0;  // when, seconds since 1970 (UTC)
};

// How long a rate is kept, seconds.
constexpr std::int64_t kLearnedRateLifeSeconds = 24 * 60 * 60;

// The file: $XDG_CACHE_HOME/lirabo/rates, else $HOME/.cache/lirabo/rates
// (%LOCALAPPDATA%\lirabo\rates on Windows); empty when none of those is set.
std::string LearnedRatesPath();

// The form of the file, a line each: "lirabo-rates 1", then "HOST PORT RATE FOUND_AT" per
// server. Reads the rates of `text` that are fresh at `nNow` (found in the last day, not in
// the future). A text not in that form gives none; a line not in it is left out. Nothing in
// the file is believed beyond its numbers: a host as ParseWhoisServer takes it, a port of
// 1..65535, a rate above 0 and at most 100000.
std::vector<CLearnedRate> ParseLearnedRates(const std::string& text, std::int64_t nNow);
// The text of `rates` in that form.
std::string FormatLearnedRates(const std::vector<CLearnedRate>& rates);

// Reads the fresh rates of the file `path` (none when it cannot be read).
std::vector<CLearnedRate> ReadLearnedRates(const std::string& path, std::int64_t nNow);
// Writes `rates` over the fresh rates already in `path` (the newer of two for one server
// wins), through a temporary file renamed into place, making the folder if need be. 0, or -1.
int WriteLearnedRates(const std::string& path, const std::vector<CLearnedRate>& rates,
                      std::int64_t nNow);
