// Speed of the domain pattern enumerator: names per second handed out by CDomainPattern::Next,
// after a Parse of the bytes or after the build from the text that a run uses.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/pattern_check.h"
#include "pattern/domain_pattern.h"
#include "platform/codepage.h"

namespace {

const char* const kPatterns[] = {
    "ABC.COM",       "A[1].COM",       "QARN[1].COM",   "[1][1].COM",
    "[3].CC",        "AB[2]CD[1].NET", "QARN[1][2].CN", "[1]X[1].COM",
    "[2][3][1].COM", "QARN[7].COM",    "[7]",           "QARN[3][3][3][3][3].COM",
};

int ParseCopy(CDomainPattern& domain, const char* pattern, std::vector<char>& copy) {
  copy.assign(pattern, pattern + std::strlen(pattern) + 1);
  return domain.Parse(copy.data());
}

// One iteration parses the pattern afresh and takes every name it stands for, so short
// patterns include the cost of their Parse.
void BM_Enumerate(benchmark::State& state, const char* pattern) {
  CDomainPattern domain;
  std::vector<char> copy;
  int64_t nNames = 0;
  for (auto _ : state) {
    if (ParseCopy(domain, pattern, copy) != 0) {
      state.SkipWithError("Parse failed");
      break;
    }
    while (const char* name = domain.Next()) {
      benchmark::DoNotOptimize(name);
      ++nNames;
    }
  }
  state.SetItemsProcessed(nNames);
}

// One iteration is one call of Next in the middle of a long enumeration; when the names run out
// the pattern is parsed again outside the timing.
void BM_Next(benchmark::State& state, const char* pattern) {
  CDomainPattern domain;
  std::vector<char> copy;
  if (ParseCopy(domain, pattern, copy) != 0) {
    state.SkipWithError("Parse failed");
    return;
  }
  for (auto _ : state) {
    const char* name = domain.Next();
    if (name == nullptr) {
      state.PauseTiming();
      ParseCopy(domain, pattern, copy);
      state.ResumeTiming();
      name = domain.Next();
    }
    benchmark::DoNotOptimize(name);
  }
  state.SetItemsProcessed(state.iterations());
}

// As BM_Enumerate, but the chain is built from the UTF-16 text as a run builds it
// (BuildPattern: the placeholders found as characters, each literal run in the code page).
void BM_EnumerateFromText(benchmark::State& state, const char* pattern) {
  CDomainPattern domain;
  const std::u16string text = lirabo::Utf16(pattern);
  int64_t nNames = 0;
  for (auto _ : state) {
    if (BuildPattern(text, &domain, "UTF-8", nullptr) != 0) {
      state.SkipWithError("BuildPattern failed");
      break;
    }
    while (const char* name = domain.Next()) {
      benchmark::DoNotOptimize(name);
      ++nNames;
    }
  }
  state.SetItemsProcessed(nNames);
}

const bool g_bRegistered = [] {
  for (const char* pattern : kPatterns) {
    benchmark::RegisterBenchmark(("Enumerate/" + std::string(pattern)).c_str(), BM_Enumerate,
                                 pattern);
  }
  for (const char* pattern : {kPatterns[2], kPatterns[6], kPatterns[8], kPatterns[11]}) {
    benchmark::RegisterBenchmark(("EnumerateFromText/" + std::string(pattern)).c_str(),
                                 BM_EnumerateFromText, pattern);
  }
  benchmark::RegisterBenchmark("Next/QARN[3][3][3][3][3].COM", BM_Next, kPatterns[11]);
  benchmark::RegisterBenchmark("Next/[2][3][1].COM", BM_Next, kPatterns[8]);
  return true;
}();

}  // namespace
