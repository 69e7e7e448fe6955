// Exact counts of names: decimal in and out, products and sums across limb borders.

#include "pattern/name_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Checks an unsigned count of unbounded size through its decimal text, since the values soon
// outgrow any built-in integer. The tests build a count from an integer or with FromDecimal,
// change it in place by multiplying, adding or subtracting, then compare ToDecimal with the exact
// digits. Many rows sit where a tenth digit appears or vanishes, so a lost carry, borrow or inner
// zero shows.
TEST(NameCount, ReadsAndWritesDecimal) {
  struct {
    const char* decimal;
    int nExpected;
    const char* written;  // when read
  } const cases[] = {
      {"0", 0, "0"},
      {"", 0, "0"},
      {"000", 0, "0"},
      {"7", 0, "7"},
      {"999999999", 0, "999999999"},
      {"1000000000", 0, "1000000000"},
      {"0001000000000", 0, "1000000000"},
      {"123456789012345678901234567890", 0, "123456789012345678901234567890"},
      {"12a", -1, nullptr},
      {"-1", -1, nullptr},
      {" 1", -1, nullptr},
      {"1 ", -1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decimal);
    // Starts at 5, not 0, so a refused text that still cleared the count can be told from one that
    // left it alone.
    CNameCount count(5);
    ASSERT_EQ(CNameCount::FromDecimal(c.decimal, &count), c.nExpected);
    EXPECT_EQ(count.ToDecimal(), c.written ? c.written : "5");  // a refusal leaves it alone
  }
}

TEST(NameCount, MultipliesAndAddsAcrossLimbs) {
  // 36^k for k = 1..20, added up: the count of [3] written 20 times.
  CNameCount product(1);
  CNameCount sum;
  for (int k = 0; k < 20; ++k) {
    // Multiplying comes before adding, so the first term is 36 and not 1; the total is (36^21 -
    // 36) / 35.
    product.MultiplyBy(36);
    sum.Add(product);
  }
  EXPECT_EQ(product.ToDecimal(), "13367494538843734067838845976576");
  EXPECT_EQ(sum.ToDecimal(), "13749422954239269326919955861620");
  // A factor that overflows one limb's carry into two new limbs.
  CNameCount big(999999999);
  big.MultiplyBy(4294967295u);
  EXPECT_EQ(big.ToDecimal(), "4294967290705032705");
  EXPECT_EQ(CNameCount(4000000000u).ToDecimal(), "4000000000");
}

TEST(NameCount, SubtractsDownToZeroAndCompares) {
  struct {
    const char* a;
    const char* b;
    int nCompare;            // a against b
    const char* difference;  // a - b, or 0
  } const cases[] = {
      {"0", "0", 0, "0"},
      {"7", "3", 1, "4"},
      {"3", "7", -1, "0"},
      {"1000000000", "1", 1, "999999999"},
      {"1000000000000000000", "999999999999999999", 1, "1"},
      {"1000000000000000000", "1000000000000000000", 0, "0"},
      {"123456789012345678901", "123456789012345678902", -1, "0"},
      {"18446744073709551616", "18446744073709551615", 1, "1"},
      {"000012", "12", 0, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " - " + c.b);
    CNameCount a;
    CNameCount b;
    ASSERT_EQ(CNameCount::FromDecimal(c.a, &a), 0);
    ASSERT_EQ(CNameCount::FromDecimal(c.b, &b), 0);
    EXPECT_EQ(a.Compare(b), c.nCompare);
    // Swapping the sides must flip the sign exactly, so Compare has to return -1, 0 or 1 and not
    // just any negative or positive number.
    EXPECT_EQ(b.Compare(a), -c.nCompare);
    // Changes a in place, so both comparisons have to come first. A larger b gives zero: 3 - 7
    // ends as "0".
    a.SubtractOrZero(b);
    EXPECT_EQ(a.ToDecimal(), c.difference);
  }
  // Every 64-bit value is taken exactly.
  EXPECT_EQ(CNameCount(18446744073709551615u).ToDecimal(), "18446744073709551615");
  EXPECT_EQ(CNameCount(1000000000u).ToDecimal(), "1000000000");
}

TEST(NameCount, AddsDecimalTexts) {
  struct {
    const char* a;
    const char* b;
    const char* sum;
  } const cases[] = {
      {"0", "0", "0"},
      {"", "", "0"},
      {"", "12", "12"},
      {"999", "1", "1000"},
      {"999999999", "1", "1000000000"},
      {"1", "999999999999999999", "1000000000000000000"},
      {"111111111111111111110", "99999999999999999999", "211111111111111111109"},
      {"x", "5", "5"},
  };
  for (const auto& c : cases) {
    // A text that is not a number adds nothing: "x" and "5" give "5".
    EXPECT_EQ(AddDecimal(c.a, c.b), c.sum) << c.a << " + " << c.b;
    // The swapped order puts the shorter, empty or unreadable text on the other side too.
    EXPECT_EQ(AddDecimal(c.b, c.a), c.sum) << c.b << " + " << c.a;
  }
}

}  // namespace
