// The rates kept between calls: what a file must hold to be believed, and a write that keeps
// the other servers' rates.

#include "cli/learned_rates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

// A fixed clock lets ages be worked out by hand: a line stamped 1799999000 is 1000 seconds old.
constexpr std::int64_t kNow = 1'800'000'000;  // seconds since 1970

// Keeps the order of the rates, so a comparison with its text checks the order too. The age is
// kNow minus the time found, hence negative for a later time: 1800000100 gives "@-100".
// std::to_string writes six decimals, so 38 shows as "38.000000".
std::string Described(const std::vector<CLearnedRate>& rates) {
  std::string text;
  for (const CLearnedRate& rate : rates) {
    text += rate.m_server.host + ":" + std::to_string(rate.m_server.port) + "=" +
            std::to_string(rate.m_dPerSecond) + "@" + std::to_string(kNow - rate.m_nFoundAt) + ";";
  }
  return text;
}

// The age cases sit on the limit: 1799913600 is 86400 seconds old and dropped, 1799913601 is 86399
// and kept. The broken lines end with a good one, which shows that a bad line does not stop the
// reading.
TEST(LearnedRates, OnlyAFileOfOursAndItsFreshLinesAreBelieved) {
  struct {
    const char* label;
    std::string text;
    const char* expected;  // HOST:PORT=RATE@AGE; ...
  } const cases[] = {
      {"one rate", "lirabo-rates 1\nwhois.cnnic.cn 43 38 1799999000\n",
       "whois.cnnic.cn:43=38.000000@1000;"},
      {"several, and an IPv6 literal",
       "lirabo-rates 1\na 43 1.5 1800000000\n::1 4343 200 1799990000\n",
       "a:43=1.500000@0;::1:4343=200.000000@10000;"},
      {"the newer of two for one server",
       "lirabo-rates 1\na 43 10 1799999000\na 43 20 1799999500\n", "a:43=20.000000@500;"},
      {"older than a day", "lirabo-rates 1\na 43 10 1799913600\nb 43 10 1799913601\n",
       "b:43=10.000000@86399;"},
      {"found in the future", "lirabo-rates 1\na 43 10 1800001000\nb 43 10 1800000100\n",
       "b:43=10.000000@-100;"},
      {"a foreign file", "whois.cnnic.cn 43 38 1799999000\n", ""},
      {"another version", "lirabo-rates 2\na 43 10 1799999000\n", ""},
      {"an empty file", "", ""},
      {"broken lines are left out",
       "lirabo-rates 1\na 43\na 0 10 1799999000\na 65536 10 1799999000\na 43 0 1799999000\n"
       "a 43 -1 1799999000\na 43 1e3 1799999000\na 43 100001 1799999000\na 43 nan 1799999000\n"
       "a 43 10 -5\na 43 10 1799999000 extra\na:1 43 10 1799999000\n[::1] 43 10 1799999000\n"
       "a/b 43 10 1799999000\nok 43 10 1799999000\n",
       "ok:43=10.000000@1000;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Described(ParseLearnedRates(c.text, kNow)), c.expected);
  }
  // A file far longer than any of ours is not read at all.
  std::string huge = "lirabo-rates 1\nok 43 10 1799999000\n";
  // The padding is line ends after a good header and rate, so the size is what this tries.
  huge.resize(200000, '\n');
  EXPECT_EQ(Described(ParseLearnedRates(huge, kNow)), "");
}

TEST(LearnedRates, WhatIsWrittenIsReadBackWithTheOtherServersRatesKept) {
  lirabo::test::CTempFolder folder;
  const std::string path = folder.Path() + "/cache/lirabo/rates";  // the folders are made
  ASSERT_EQ(
      WriteLearnedRates(path, {{{"a", 43}, 38, kNow - 100}, {{"b", 4343}, 5, kNow - 100}}, kNow),
      0);
  // Server b is not named here, so its rate and its age of 100 seconds must come from the file,
  // while a's 38 gives way to 19.
  ASSERT_EQ(WriteLearnedRates(path, {{{"a", 43}, 19, kNow}, {{"c", 43}, 0.5, kNow}}, kNow), 0);
  EXPECT_EQ(Described(ReadLearnedRates(path, kNow)),
            "a:43=19.000000@0;b:4343=5.000000@100;c:43=0.500000@0;");
  // A foreign file in its place is neither believed nor kept.
  { std::ofstream(path, std::ios::trunc) << "not ours\na 43 1 1800000000\n"; }
  // The braces above close the stream, so its bytes are in the file before this read.
  EXPECT_EQ(Described(ReadLearnedRates(path, kNow)), "");
  ASSERT_EQ(WriteLearnedRates(path, {{{"d", 43}, 7, kNow}}, kNow), 0);
  // Neither the foreign line for a nor the rates written earlier come back.
  EXPECT_EQ(Described(ReadLearnedRates(path, kNow)), "d:43=7.000000@0;");
}

}  // namespace
