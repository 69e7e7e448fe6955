// Code-page conversion in GBK and UTF-8, including characters a set lacks.

#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/code_page_buffer.h"

using lirabo::FromCodePage;
using lirabo::ToCodePage;
using lirabo::Utf16;
using lirabo::test::ToCodePageBuffer;

namespace {

struct ToCase {
  const char* utf8;
  const char* codeset;
  const char* expected;  // bytes
};

TEST(CodePage, ToCodePageTable) {
  const ToCase cases[] = {
      {"QARN0.COM", "GBK", "QARN0.COM"},
      {"未注册域名", "GBK", "\xCE\xB4\xD7\xA2\xB2\xE1\xD3\xF2\xC3\xFB"},
      {"未注册域名", "UTF-8", "未注册域名"},
      {"A未B", "ISO-8859-1", "A?B"},
      {"x\U0001F600y", "GBK", "x?y"},          // outside GBK: one '?' for the pair
      {"x\U0001F600y", "NO-SUCH-SET", "x?y"},  // a set the system does not know: the same
      {"x\U0001F600y", "UTF-8", "x\U0001F600y"},
      {"", "GBK", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToCodePage(Utf16(c.utf8), c.codeset), std::string(c.expected))
        << c.utf8 << " -> " << c.codeset;
  }
}

TEST(CodePage, RoundTripGbk) {
  std::u16string text = Utf16("Lirabo 域名查询系统1.txt");
  std::string gbk = ToCodePage(text, "GBK");
  EXPECT_EQ(FromCodePage(gbk.c_str(), "GBK"), text);
}

// Each thread keeps its own converters between conversions: many threads converting both ways
// in both sets, interleaved, each get every result right (a converter left in a state by one
// conversion, or shared by two threads, would show here).
TEST(CodePage, ManyThreadsInterleavingSetsAndDirections) {
  const std::u16string text = Utf16("QARN0.COM          未注册域名");
  const std::string gbk = "QARN0.COM          \xCE\xB4\xD7\xA2\xB2\xE1\xD3\xF2\xC3\xFB";
  const std::string utf8 = "QARN0.COM          未注册域名";
  std::atomic<int> nWrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (ToCodePage(text, "GBK") != gbk || ToCodePage(text, "UTF-8") != utf8 ||
            FromCodePage(gbk.c_str(), "GBK") != text ||
            FromCodePage(utf8.c_str(), "UTF-8") != text ||
            ToCodePage(text, "NO-SUCH-SET") != "QARN0.COM          ?????") {
          nWrong.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(nWrong.load(), 0);
}

TEST(CodePage, UnpairedSurrogateBecomesQuestionMark) {
  std::u16string text = u"a";
  text.push_back(char16_t(0xD800));
  text += u"b";
  EXPECT_EQ(ToCodePage(text, "UTF-8"), "a?b");
  // A low surrogate first, a high one last, two high ones in a row: each unit its own '?'.
  const std::u16string units = {0xDC00, u'c', 0xD83D, 0xD83D, 0xDE00, 0xD800};
  EXPECT_EQ(ToCodePage(units, "UTF-8"), "?c?\U0001F600?");
  EXPECT_EQ(ToCodePage(units, "GBK"), "?c???");
}

TEST(CodePage, BufferRefusesWhatDoesNotFitWithItsNul) {
  char buf[8];
  EXPECT_EQ(ToCodePageBuffer(u"1234567", buf, sizeof buf, "UTF-8"), 7);
  EXPECT_STREQ(buf, "1234567");
  EXPECT_EQ(ToCodePageBuffer(u"12345678", buf, sizeof buf, "UTF-8"), -1);
  for (char c : buf) EXPECT_EQ(c, 0);
  // Two characters of two bytes each in GBK: 4 bytes + NUL fit in 5.
  char small[5];
  EXPECT_EQ(ToCodePageBuffer(Utf16("域名"), small, sizeof small, "GBK"), 4);
  EXPECT_EQ(ToCodePageBuffer(Utf16("域名x"), small, sizeof small, "GBK"), -1);
}

TEST(CodePage, InvalidBytesBecomeReplacementCharacter) {
  const char kBytes[] = {'a', '\xFF', 'b', '\0'};  // 0xFF starts no UTF-8 sequence
  EXPECT_EQ(FromCodePage(kBytes, "UTF-8"), std::u16string(u"a\uFFFDb"));
}

}  // namespace

// The set of the program's text: the system's where it writes the status texts, otherwise
// UTF-8 (a European Windows, the plain POSIX locale).
TEST(CodePage, TheSystemSetOnlyWhereItWritesTheStatusTexts) {
  const std::u16string texts =
      Utf16("未注册域名已注册域名无效域名输入错误 请检查！！！查询完成！！！");
  const struct {
    const char* system;
    const char* chosen;
    bool bFellBack;
  } cases[] = {
      {"GBK", "GBK", false},     {"CP936", "CP936", false},     {"UTF-8", "UTF-8", false},
      {"CP1252", "UTF-8", true}, {"ISO-8859-1", "UTF-8", true}, {"ANSI_X3.4-1968", "UTF-8", true},
      {"", "UTF-8", true},
  };
  for (const auto& c : cases) {
    bool bFellBack = !c.bFellBack;
    EXPECT_EQ(lirabo::CodesetFor(c.system, texts, &bFellBack), c.chosen) << c.system;
    EXPECT_EQ(bFellBack, c.bFellBack) << c.system;
  }
}
