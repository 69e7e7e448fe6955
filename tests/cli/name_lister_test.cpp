// The pieces --list writes: every name in order, in pieces no larger than a pipe's buffer, so
// that making names and a reader taking them overlap instead of taking turns.

#include "cli/name_lister.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "tests/support/pattern_model.h"

namespace {

#ifdef __GLIBC__  // fopencookie: a stream whose every write is seen
// What reached the stream: its bytes, and the size of each write.
struct CWrites {
  std::string bytes;
  std::vector<std::size_t> sizes;
};

ssize_t Record(void* pCookie, const char* pData, std::size_t nBytes) {
  auto* pWrites = static_cast<CWrites*>(pCookie);
  pWrites->bytes.append(pData, nBytes);
  pWrites->sizes.push_back(nBytes);
  return static_cast<ssize_t>(nBytes);
}

TEST(NameLister, ListWritesEveryNameInPiecesThatFitAPipe) {
  constexpr std::size_t kPipeBytes = 64 * 1024;  // a Linux pipe's buffer
  struct {
    const char* pattern;
    bool bAscii;
  } cases[] = {{"QARN[3][3][3].COM", false}, {"中文[3][3].CN", true}, {"A.COM", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    CWrites writes;
    cookie_io_functions_t io = {};
    io.write = Record;
    std::FILE* pOut = fopencookie(&writes, "w", io);
    ASSERT_NE(pOut, nullptr);
    // Unbuffered: each write of the lister reaches the stream as it is, never gathered.
    std::setvbuf(pOut, nullptr, _IONBF, 0);
    ASSERT_EQ(ListNames(lirabo::Utf16(c.pattern), pOut, nullptr, c.bAscii), kListDone);
    std::fclose(pOut);
    std::string expected;
    if (!c.bAscii) {
      for (const std::string& name : lirabo::test::ModelNames(c.pattern)) expected += name + "\n";
      EXPECT_EQ(writes.bytes, expected);
    }
    ASSERT_FALSE(writes.sizes.empty());
    EXPECT_LE(*std::max_element(writes.sizes.begin(), writes.sizes.end()), kPipeBytes);
    // Pieces, not a write a name: all but the last fill most of a pipe.
    for (std::size_t i = 0; i + 1 < writes.sizes.size(); ++i) {
      EXPECT_GE(writes.sizes[i], kPipeBytes - 256) << i;
    }
  }
}
#endif

}  // namespace
