// The domain pattern enumerator: parsing, the order and count of names, the name buffer.

#include "pattern/domain_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tests/support/pattern_model.h"

using lirabo::test::ModelNameAt;
using lirabo::test::ModelNameCount;
using lirabo::test::ModelNames;
using namespace std::string_literals;

namespace {

// The pattern allocates through the nothrow forms of new; a test arms this to make one of those
// allocations fail: 0 fails the next one, n lets n succeed first, -1 never fails.
int g_nAllocationsBeforeFailure = -1;

void* CountedAllocation(std::size_t nSize, bool bArray) noexcept {
  if (g_nAllocationsBeforeFailure == 0) {
    g_nAllocationsBeforeFailure = -1;
    return nullptr;
  }
  if (g_nAllocationsBeforeFailure > 0) --g_nAllocationsBeforeFailure;
  try {
    return bArray ? ::operator new[](nSize) : ::operator new(nSize);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t nSize, const std::nothrow_t&) noexcept {
  return CountedAllocation(nSize, false);
}
void* operator new[](std::size_t nSize, const std::nothrow_t&) noexcept {
  return CountedAllocation(nSize, true);
}

namespace {

// A writable copy of a pattern, as the caller of Parse holds it.
std::vector<char> Writable(const std::string& pattern) {
  std::vector<char> bytes(pattern.begin(), pattern.end());
  bytes.push_back('\0');
  return bytes;
}

// Takes every name; stops after `nLimit` so that a pattern that never finishes fails the test
// instead of hanging it.
std::vector<std::string> Drain(CDomainPattern& domain, size_t nLimit = 1000000) {
  std::vector<std::string> names;
  while (const char* name = domain.Next()) {
    names.emplace_back(name);
    if (names.size() > nLimit) break;
  }
  return names;
}

struct Probe {
  size_t nIndex;
  std::string name;
};

struct WorkedCase {
  std::string pattern;
  int nLength;    // longest name: literal bytes plus one per placeholder
  size_t nCount;  // names given
  std::vector<Probe> probes;
};

const WorkedCase kWorkedCases[] = {
    {"ABC.COM", 7, 1, {{0, "ABC.COM"}}},
    {"A[1].COM",
     6,
     10,
     {{0, "A0.COM"},
      {1, "A1.COM"},
      {2, "A2.COM"},
      {3, "A3.COM"},
      {4, "A4.COM"},
      {5, "A5.COM"},
      {6, "A6.COM"},
      {7, "A7.COM"},
      {8, "A8.COM"},
      {9, "A9.COM"}}},
    {"QARN[1].COM", 9, 10, {{0, "QARN0.COM"}, {1, "QARN1.COM"}, {9, "QARN9.COM"}}},
    {"[1][1].COM",
     6,
     110,
     {{0, "0.COM"},
      {1, "1.COM"},
      {9, "9.COM"},
      {10, "00.COM"},
      {11, "10.COM"},
      {12, "20.COM"},
      {19, "90.COM"},
      {20, "01.COM"},
      {21, "11.COM"},
      {109, "99.COM"}}},
    {"[3].CC", 4, 36, {{0, "0.CC"}, {9, "9.CC"}, {10, "a.CC"}, {35, "z.CC"}}},
    {"AB[2]CD[1].NET",
     10,
     286,
     {{0, "ABaCD.NET"},
      {25, "ABzCD.NET"},
      {26, "ABaCD0.NET"},
      {27, "ABbCD0.NET"},
      {51, "ABzCD0.NET"},
      {52, "ABaCD1.NET"},
      {285, "ABzCD9.NET"}}},
    {"QARN[1][2].CN",
     9,
     270,
     {{0, "QARN0.CN"}, {9, "QARN9.CN"}, {10, "QARN0a.CN"}, {11, "QARN1a.CN"}, {269, "QARN9z.CN"}}},
    {"[1]X[1].COM",
     7,
     110,
     {{0, "0X.COM"}, {9, "9X.COM"}, {10, "0X0.COM"}, {11, "1X0.COM"}, {109, "9X9.COM"}}},
    {"[2][3][1].COM",
     7,
     10322,
     {{0, "a.COM"},
      {25, "z.COM"},
      {26, "a0.COM"},
      {51, "z0.COM"},
      {52, "a1.COM"},
      {961, "zz.COM"},
      {962, "a00.COM"},
      {963, "b00.COM"},
      {10321, "zz9.COM"}}},
    {"QARN[7].COM", 9, 1, {{0, "QARN.COM"}}},
    {"[7]", 1, 1, {{0, ""}}},
    {"A[1]].COM",
     7,
     10,
     {{0, "A0].COM"},
      {1, "A1].COM"},
      {2, "A2].COM"},
      {3, "A3].COM"},
      {4, "A4].COM"},
      {5, "A5].COM"},
      {6, "A6].COM"},
      {7, "A7].COM"},
      {8, "A8].COM"},
      {9, "A9].COM"}}},
    {"[4]A[1][9]B[2]", 6, 270, {{0, "A0B"}, {9, "A9B"}, {10, "A0Ba"}, {269, "A9Bz"}}},
    {"\xD3\xF2[1].CN",
     6,
     10,
     {{0,
       "\xD3\xF2"
       "0.CN"},
      {9,
       "\xD3\xF2"
       "9.CN"}}},  // GBK text
    {"", 0, 0, {}},
};

TEST(DomainPattern, WorkedExamples) {
  for (const WorkedCase& c : kWorkedCases) {
    SCOPED_TRACE("pattern \"" + c.pattern + "\"");
    std::vector<char> bytes = Writable(c.pattern);
    CDomainPattern domain;
    ASSERT_EQ(domain.Parse(bytes.data()), 0);
    EXPECT_EQ(domain.Length(), c.nLength);
    EXPECT_EQ(domain.CountNames(), std::to_string(c.nCount));
    std::vector<std::string> names = Drain(domain);
    ASSERT_EQ(names.size(), c.nCount);
    for (const Probe& probe : c.probes) EXPECT_EQ(names[probe.nIndex], probe.name) << probe.nIndex;
    EXPECT_EQ(names, ModelNames(c.pattern));
    // Finished for good: every further call gives none.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(domain.Next(), nullptr);
  }
}

// Every position of each worked example: the name there and the one after it come as the model
// has them, whatever the pattern did before the seek; at and past the count nothing comes, and
// the positions beyond the last name are handed back.
TEST(DomainPatternSeek, EveryPositionOfTheWorkedExamples) {
  for (const WorkedCase& c : kWorkedCases) {
    SCOPED_TRACE("pattern \"" + c.pattern + "\"");
    const std::vector<std::string> names = ModelNames(c.pattern);
    std::vector<char> bytes = Writable(c.pattern);
    CDomainPattern domain;
    ASSERT_EQ(domain.Parse(bytes.data()), 0);
    for (size_t n = 0; n < names.size(); ++n) {
      SCOPED_TRACE(n);
      // Disturb the state first: a few names from wherever the last probe left it.
      for (size_t k = 0; k < n % 3; ++k) domain.Next();
      ASSERT_EQ(domain.Seek(n), 0u);
      const char* name = domain.Next();
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(name, names[n]);
      // Zero bytes after it to the end of the buffer, as after any call of Next.
      for (int k = int(std::strlen(name)); k <= domain.Length(); ++k) EXPECT_EQ(name[k], '\0');
      // Next builds the name after the seek whole; the fast path of the name after it must
      // start from what the seek set.
      name = domain.Next();
      if (n + 1 < names.size()) {
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name, names[n + 1]);
      } else {
        EXPECT_EQ(name, nullptr);
      }
    }
    EXPECT_EQ(domain.Seek(names.size()), 0u);
    EXPECT_EQ(domain.Next(), nullptr);
    EXPECT_EQ(domain.Seek(names.size() + 5), 5u);
    EXPECT_EQ(domain.Next(), nullptr);
    // A seek back to the start after the end gives the whole order again.
    EXPECT_EQ(domain.Seek(0), 0u);
    EXPECT_EQ(Drain(domain), names);
  }
}

// Far positions of long patterns, against the model's name at each and against the count: the
// last name, the ten before the end, the end itself and beyond it.
TEST(DomainPatternSeek, FarPositionsOfLongPatterns) {
  const std::string nine = "F[3][3][3][3][3][3][3][3][3].COM";  // about 1.04e14 names
  const std::string mixed = "X[1][2][3][1][2][3][1][2][3][1][2]";
  std::string wide;  // more names than 64 bits count
  for (int i = 0; i < 20; ++i) wide += "[3]";
  struct FarCase {
    std::string pattern;
    std::vector<uint64_t> positions;
  } cases[] = {
      {nine, {1000000000000ull, 36, 35, 1332, 1331, 123456789012ull}},
      {mixed, {0, 9, 10, 259, 260, 99999999999ull, 4000000000000ull}},
      {wide, {0, 1ull << 40, 1ull << 63, UINT64_MAX - 1}},  // and UINT64_MAX after it
  };
  for (const FarCase& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::vector<char> bytes = Writable(c.pattern);
    CDomainPattern domain;
    ASSERT_EQ(domain.Parse(bytes.data()), 0);
    for (uint64_t n : c.positions) {
      SCOPED_TRACE(n);
      std::string expected;
      ASSERT_TRUE(ModelNameAt(c.pattern, n, &expected));
      ASSERT_EQ(domain.Seek(n), 0u);
      const char* name = domain.Next();
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(name, expected);
      ASSERT_TRUE(ModelNameAt(c.pattern, n + 1, &expected));
      name = domain.Next();
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(name, expected);
    }
  }
  for (const std::string& pattern : {nine, mixed}) {
    SCOPED_TRACE(pattern);
    const uint64_t nCount = std::stoull(ModelNameCount(pattern));
    std::vector<char> bytes = Writable(pattern);
    CDomainPattern domain;
    ASSERT_EQ(domain.Parse(bytes.data()), 0);
    ASSERT_EQ(domain.Seek(nCount - 10), 0u);
    std::vector<std::string> tail = Drain(domain, 100);
    ASSERT_EQ(tail.size(), 10u);
    for (size_t k = 0; k < tail.size(); ++k) {
      std::string expected;
      ASSERT_TRUE(ModelNameAt(pattern, nCount - 10 + k, &expected));
      EXPECT_EQ(tail[k], expected);
    }
    std::string beyond;
    EXPECT_FALSE(ModelNameAt(pattern, nCount, &beyond));
    EXPECT_EQ(domain.Seek(nCount), 0u);
    EXPECT_EQ(domain.Next(), nullptr);
    EXPECT_EQ(domain.Seek(nCount + 1000000), 1000000u);
    EXPECT_EQ(domain.Next(), nullptr);
    EXPECT_EQ(domain.Seek(UINT64_MAX), UINT64_MAX - nCount);
  }
}

// Patterns with one name or none: the positions beyond are handed back as they are.
TEST(DomainPatternSeek, PatternsWithoutWheels) {
  struct {
    const char* pattern;  // null: never parsed
    uint64_t nPosition;
    uint64_t nBeyond;
    const char* name;  // the next name after the seek; null: none
  } cases[] = {
      {nullptr, 0, 0, nullptr},   {nullptr, 7, 7, nullptr},     {"", 0, 0, nullptr},
      {"", 3, 3, nullptr},        {"ABC.COM", 0, 0, "ABC.COM"}, {"ABC.COM", 1, 0, nullptr},
      {"ABC.COM", 9, 8, nullptr}, {"Q[7]", 0, 0, "Q"},          {"Q[7]", 2, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern ? c.pattern : "(none)") + " at " +
                 std::to_string(c.nPosition));
    CDomainPattern domain;
    std::vector<char> bytes = Writable(c.pattern ? c.pattern : "");
    if (c.pattern) {
      ASSERT_EQ(domain.Parse(bytes.data()), 0);
    }
    domain.Next();  // whatever state the pattern is in
    EXPECT_EQ(domain.Seek(c.nPosition), c.nBeyond);
    const char* name = domain.Next();
    if (c.name) {
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(name, c.name);
    } else {
      EXPECT_EQ(name, nullptr);
    }
  }
}

// Names after a seek, one pattern after another, as a run's order seeks through several: the
// rest handed back by one pattern's seek is the position in the next.
TEST(DomainPatternSeek, SeekCarriesThroughPatternsInARow) {
  const std::vector<std::string> patterns = {"A[1].COM", "ABC.COM", "[2][1].NET", "Q[7].CN"};
  std::vector<std::string> whole;
  for (const std::string& pattern : patterns) {
    for (const std::string& name : ModelNames(pattern)) whole.push_back(name);
  }
  for (uint64_t nSkip = 0; nSkip <= whole.size() + 2; ++nSkip) {
    SCOPED_TRACE(nSkip);
    std::vector<std::string> names;
    uint64_t nLeft = nSkip;
    for (const std::string& pattern : patterns) {
      std::vector<char> bytes = Writable(pattern);
      CDomainPattern domain;
      ASSERT_EQ(domain.Parse(bytes.data()), 0);
      nLeft = domain.Seek(nLeft);
      for (const std::string& name : Drain(domain)) names.push_back(name);
    }
    const size_t nFrom = std::min<size_t>(nSkip, whole.size());
    EXPECT_EQ(names, std::vector<std::string>(whole.begin() + long(nFrom), whole.end()));
    EXPECT_EQ(nLeft, nSkip - nFrom);
  }
}

TEST(DomainPattern, BufferAfterEveryCallIsNameThenZeros) {
  // Names that grow as further wheels start, wheels behind literals and behind kinds 4 to 9.
  const char* patterns[] = {"[1][1].COM", "[2][3][1].COM",  "x[3][4][3]y[1]",
                            "[5]Z[2][2]", "QARN[3][3].COM", "[1]"};
  for (const char* pattern : patterns) {
    SCOPED_TRACE(pattern);
    std::vector<char> bytes = Writable(pattern);
    CDomainPattern domain;
    ASSERT_EQ(domain.Parse(bytes.data()), 0);
    const size_t nBuffer = size_t(domain.Length()) + 1;
    size_t nIndex = 0;
    for (const std::string& expected : ModelNames(pattern)) {
      const char* name = domain.Next();
      ASSERT_NE(name, nullptr) << "name " << nIndex;
      ASSERT_LE(expected.size(), nBuffer - 1);
      std::string whole = expected + std::string(nBuffer - expected.size(), '\0');
      ASSERT_EQ(std::string(name, nBuffer), whole) << "name " << nIndex;
      ++nIndex;
    }
    EXPECT_EQ(domain.Next(), nullptr);
  }
}

TEST(DomainPattern, MalformedPatternsBuildNothing) {
  const std::string cases[] = {
      "A[0].COM",    "A[12].COM", "A[1.COM",  "A[a].COM",       "A[", "[", "A[\x80].COM",
      "A[\xB1].COM", "A[/].COM",  "A[:].COM", "AB[1]CD[0].COM",  // '/' and ':' border '1'..'9'
      "[1]B[",       "[9]x[1",
  };
  for (const std::string& pattern : cases) {
    SCOPED_TRACE(testing::PrintToString(pattern));
    std::vector<char> bytes = Writable(pattern);
    const std::vector<char> before = bytes;
    CDomainPattern domain;
    EXPECT_EQ(domain.Parse(bytes.data()), -1);
    EXPECT_EQ(bytes, before);  // refused before the build pass writes anything
    EXPECT_EQ(domain.Next(), nullptr);
    EXPECT_EQ(domain.Length(), 0);
    EXPECT_EQ(domain.CountNames(), "0");

    // A refused pattern also empties a pattern that was parsed before.
    std::vector<char> good = Writable("A[1].COM");
    ASSERT_EQ(domain.Parse(good.data()), 0);
    ASSERT_NE(domain.Next(), nullptr);
    EXPECT_EQ(domain.Parse(bytes.data()), -1);
    EXPECT_EQ(domain.Next(), nullptr);
  }
}

TEST(DomainPattern, ParseWritesNulOverEachBracketThatEndsALiteral) {
  struct {
    std::string pattern;
    std::string after;  // the caller's bytes after Parse, without the final NUL
  } cases[] = {
      {"A[1].COM",
       "A\0"
       "1].COM"s},
      {"[1][1].COM", "[1][1].COM"},
      {"AB[2]CD[1].NET",
       "AB\0"
       "2]CD\0"
       "1].NET"s},
      {"[1]X[1].COM",
       "[1]X\0"
       "1].COM"s},
      {"ABC.COM", "ABC.COM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::vector<char> bytes = Writable(c.pattern);
    CDomainPattern domain;
    ASSERT_EQ(domain.Parse(bytes.data()), 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.after + '\0');
  }
}

TEST(DomainPattern, KeepsNoPointerIntoTheCallersString) {
  std::vector<char> bytes = Writable("AB[2]CD[1].NET");
  CDomainPattern domain;
  ASSERT_EQ(domain.Parse(bytes.data()), 0);
  std::fill(bytes.begin(), bytes.end(), 'x');
  bytes.clear();
  bytes.shrink_to_fit();
  EXPECT_EQ(Drain(domain), ModelNames("AB[2]CD[1].NET"));
}

TEST(DomainPattern, NextReusesOneBuffer) {
  std::vector<char> bytes = Writable("A[1].COM");
  CDomainPattern domain;
  ASSERT_EQ(domain.Parse(bytes.data()), 0);
  const char* kept = domain.Next();
  ASSERT_NE(kept, nullptr);
  EXPECT_STREQ(kept, "A0.COM");
  EXPECT_EQ(domain.Next(), kept);
  EXPECT_STREQ(kept, "A1.COM");  // the name kept without copying has been overwritten
  for (int i = 2; i < 10; ++i) EXPECT_EQ(domain.Next(), kept) << i;
  EXPECT_STREQ(kept, "A9.COM");
  EXPECT_EQ(domain.Next(), nullptr);
}

TEST(DomainPattern, ParseMidEnumerationStartsOver) {
  std::vector<char> first = Writable("A[1].COM");
  CDomainPattern domain;
  ASSERT_EQ(domain.Parse(first.data()), 0);
  for (int i = 0; i < 4; ++i) ASSERT_NE(domain.Next(), nullptr);

  std::vector<char> second = Writable("[2][1]X");
  ASSERT_EQ(domain.Parse(second.data()), 0);
  EXPECT_EQ(Drain(domain), ModelNames("[2][1]X"));  // from "aX", every wheel not started

  // The same pattern again, from a fresh copy, starts from its first name.
  std::vector<char> again = Writable("[2][1]X");
  ASSERT_EQ(domain.Parse(again.data()), 0);
  for (int i = 0; i < 30; ++i) ASSERT_NE(domain.Next(), nullptr);
  std::vector<char> third = Writable("[2][1]X");
  ASSERT_EQ(domain.Parse(third.data()), 0);
  const char* name = domain.Next();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "aX");
}

TEST(DomainPattern, NoPatternOrEmptyPatternGivesNoNames) {
  CDomainPattern fresh;
  EXPECT_EQ(fresh.Next(), nullptr);
  EXPECT_EQ(fresh.CountNames(), "0");

  CDomainPattern domain;
  std::vector<char> bytes = Writable("A[1]");
  ASSERT_EQ(domain.Parse(bytes.data()), 0);
  EXPECT_EQ(domain.Parse(nullptr), 0);  // a reset
  EXPECT_EQ(domain.Next(), nullptr);
  EXPECT_EQ(domain.Length(), 0);
}

TEST(DomainPattern, CountNamesOfManyWheelsIsExact) {
  for (int n : {1, 2, 3, 12, 33}) {
    std::string pattern;
    for (int i = 0; i < n; ++i) pattern += "[3]";
    SCOPED_TRACE(pattern);
    std::vector<char> bytes = Writable(pattern);
    CDomainPattern domain;
    ASSERT_EQ(domain.Parse(bytes.data()), 0);
    EXPECT_EQ(domain.CountNames(), ModelNameCount(pattern));
  }
  EXPECT_EQ(ModelNameCount("[3][3][3]"), "47988");  // the model itself: 36 + 1296 + 46656
}

TEST(DomainPattern, CountNamesWithoutWheels) {
  for (const char* pattern : {"ABC.COM", "[4]", "Q[9]R[5]"}) {
    SCOPED_TRACE(pattern);
    std::vector<char> bytes = Writable(pattern);
    CDomainPattern domain;
    ASSERT_EQ(domain.Parse(bytes.data()), 0);
    EXPECT_EQ(domain.CountNames(), "1");
    EXPECT_EQ(Drain(domain).size(), 1u);
  }
}

TEST(DomainPattern, FailedAllocationInParseResets) {
  const std::string pattern = "AB[2]CD[1].NET";
  CDomainPattern domain;
  int nFailures = 0;
  for (int nAllowed = 0;; ++nAllowed) {
    SCOPED_TRACE(nAllowed);
    std::vector<char> earlier = Writable("Q[1]");
    ASSERT_EQ(domain.Parse(earlier.data()), 0);
    ASSERT_NE(domain.Next(), nullptr);

    std::vector<char> bytes = Writable(pattern);
    g_nAllocationsBeforeFailure = nAllowed;
    int result = domain.Parse(bytes.data());
    bool bFailed = g_nAllocationsBeforeFailure == -1;
    g_nAllocationsBeforeFailure = -1;
    if (!bFailed) {
      ASSERT_EQ(result, 0);
      break;
    }
    ++nFailures;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(domain.Next(), nullptr);
    EXPECT_EQ(domain.Length(), 0);
    EXPECT_EQ(domain.CountNames(), "0");
    ASSERT_LT(nAllowed, 100);
  }
  EXPECT_GT(nFailures, 0);
  EXPECT_EQ(Drain(domain), ModelNames(pattern));
}

TEST(DomainPattern, AppendSegmentBuildsAPatternByHand) {
  CDomainPattern domain;
  ASSERT_EQ(domain.AppendSegment(0, "QARN"), 0);
  ASSERT_EQ(domain.AppendSegment(1, nullptr), 0);
  ASSERT_EQ(domain.AppendSegment(0, ".COM"), 0);
  EXPECT_EQ(domain.Length(), 9);
  EXPECT_EQ(domain.CountNames(), "10");
  EXPECT_EQ(Drain(domain), ModelNames("QARN[1].COM"));

  // Segments appended to a parsed pattern lengthen every name; the buffer grows with them.
  std::vector<char> bytes = Writable("A[1]");
  ASSERT_EQ(domain.Parse(bytes.data()), 0);
  ASSERT_EQ(domain.AppendSegment(2, nullptr), 0);
  ASSERT_EQ(domain.AppendSegment(0, ".COM"), 0);
  EXPECT_EQ(domain.Length(), 7);
  EXPECT_EQ(Drain(domain), ModelNames("A[1][2].COM"));
}

TEST(DomainPattern, AppendSegmentAllocationFailure) {
  struct {
    int nAllowed;  // allocations that succeed before the failing one
    const char* what;
    bool bNamesLeft;
  } cases[] = {
      {0, "the segment", true},
      {1, "the copy of its text", true},  // linked without text, it adds nothing to names
      {2, "the larger name buffer", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CDomainPattern domain;
    std::vector<char> bytes = Writable("A[1]");
    ASSERT_EQ(domain.Parse(bytes.data()), 0);
    g_nAllocationsBeforeFailure = c.nAllowed;
    EXPECT_EQ(domain.AppendSegment(0, ".COM"), -1);
    EXPECT_EQ(g_nAllocationsBeforeFailure, -1);  // the armed failure was reached
    g_nAllocationsBeforeFailure = -1;
    EXPECT_EQ(Drain(domain), c.bNamesLeft ? ModelNames("A[1]") : std::vector<std::string>{});
  }
}

TEST(PatternSegment, SetText) {
  CPatternSegment placeholder;
  placeholder.m_nKind = 1;
  placeholder.m_value.m_nChar = 0;
  EXPECT_EQ(placeholder.SetText("X"), -1);
  EXPECT_EQ(placeholder.m_value.m_nChar, 0);

  CPatternSegment literal;
  literal.m_nKind = 0;
  char text[] = "QARN";
  ASSERT_EQ(literal.SetText(text), 0);
  text[0] = 'Z';  // the segment holds its own copy
  ASSERT_NE(literal.m_value.m_pszText, nullptr);
  EXPECT_STREQ(literal.m_value.m_pszText, "QARN");
  EXPECT_NE(literal.m_value.m_pszText, text);
  ASSERT_EQ(literal.SetText(".COM"), 0);
  EXPECT_STREQ(literal.m_value.m_pszText, ".COM");
  EXPECT_EQ(literal.SetText(nullptr), 0);
  EXPECT_EQ(literal.m_value.m_pszText, nullptr);
}

TEST(PatternSegment, NewSegmentIsUnset) {
  CPatternSegment segment;
  EXPECT_EQ(segment.m_nKind, -1);
  EXPECT_EQ(segment.m_value.m_pszText, nullptr);
  EXPECT_EQ(segment.m_pNext, nullptr);
  EXPECT_EQ(segment.SetText("X"), -1);  // not a literal yet
}

}  // namespace
