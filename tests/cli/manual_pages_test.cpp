// The manual pages give every text the programs show a user: each notice of the server-state
// table, each status text and each word of the progress line has a .TP entry whose tag is the
// text (its placeholders written as capitalised words such as HOST) and whose paragraph says
// in English what it means.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "cli/progress_line.h"
#include "engine/status_texts.h"
#include "net/server_state.h"
#include "platform/codepage.h"
#include "tests/support/test_files.h"

namespace {

// A .TP entry of a page: its tag and its paragraph, as plain text with white space folded.
struct CEntry {
  std::string tag;
  std::string body;
};

// The UTF-8 of one code point.
std::string Utf8Of(unsigned long nCode) {
  return lirabo::Utf8(std::u16string(1, static_cast<char16_t>(nCode)));
}

// A line of roff as the reader sees it: \[uXXXX] as its character, the quotes, dashes and
// spaces of roff as themselves, font changes and the zero-width mark dropped, white space
// folded to single spaces.
std::string PlainText(const std::string& roff) {
  std::string text;
  const std::regex unicode(R"(\\\[u([0-9A-Fa-f]{4})\])");
  std::size_t nFrom = 0;
  for (auto it = std::sregex_iterator(roff.begin(), roff.end(), unicode);
       it != std::sregex_iterator(); ++it) {
    text += roff.substr(nFrom, static_cast<std::size_t>(it->position()) - nFrom);
    text += Utf8Of(std::stoul((*it)[1].str(), nullptr, 16));
    nFrom = static_cast<std::size_t>(it->position() + it->length());
  }
  text += roff.substr(nFrom);
  const struct {
    const char* pRoff;
    const char* pText;
  } escapes[] = {{R"(\(lq)", "\""}, {R"(\(rq)", "\""}, {R"(\(aq)", "'"}, {R"(\-)", "-"},
                 {R"(\ )", " "},    {R"(\~)", " "},    {R"(\&)", ""},    {R"(\e)", "\\"}};
  for (const auto& escape : escapes) {
    const std::string from = escape.pRoff;
    for (std::size_t n; (n = text.find(from)) != std::string::npos;) {
      text.replace(n, from.size(), escape.pText);
    }
  }
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  text = std::regex_replace(text, std::regex(R"(\s+)"), " ");
  return std::regex_replace(text, std::regex(R"(^ | $)"), "");
}

// A request line of the man macros that ends a paragraph.
bool EndsParagraph(const std::string& line) {
  return std::regex_search(line, std::regex(R"(^\.(TP|SH|SS|PP|LP|P|IP|HP)\b)"));
}

// Every .TP entry of `page`. A tag written for two kinds of device (".ie \n(Zh TEXT", then
// ".el OTHER") is its first form; a tag given by a font macro (".B TEXT") its text.
std::vector<CEntry> Entries(const std::string& page) {
  std::vector<std::string> lines;
  std::size_t nFrom = 0;
  for (std::size_t nEnd; (nEnd = page.find('\n', nFrom)) != std::string::npos; nFrom = nEnd + 1) {
    lines.push_back(page.substr(nFrom, nEnd - nFrom));
  }
  std::vector<CEntry> entries;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != ".TP") continue;
    std::size_t nLine = i + 1;
    std::string tag = lines[nLine++];
    if (tag.rfind(".ie \\n(Zh ", 0) == 0) {
      tag = tag.substr(10);
      if (nLine < lines.size() && lines[nLine].rfind(".el ", 0) == 0) ++nLine;
    } else if (std::regex_search(tag, std::regex(R"(^\.(B|I|BR|IR) )"))) {
      tag = std::regex_replace(tag.substr(tag.find(' ') + 1), std::regex("\""), "");
    }
    std::string body;
    // The paragraph: text written for both kinds of device is its first form, comments none.
    for (; nLine < lines.size() && !EndsParagraph(lines[nLine]); ++nLine) {
      const std::string& line = lines[nLine];
      if (line.rfind(".ie \\n(Zh ", 0) == 0) {
        body += line.substr(10) + "\n";
      } else if (line.rfind(".el ", 0) != 0 && line.rfind(".\\\"", 0) != 0) {
        body += line + "\n";
      }
    }
    entries.push_back({PlainText(tag), PlainText(body)});
  }
  return entries;
}

// The pattern of a text as a page writes it: each {placeholder} a capitalised word (HOST,
// HOST:PORT, SECONDS), white space any, a text that begins with spaces (after a name) may have
// the word NAME before it.
std::string TextPattern(const std::string& text) {
  std::string pattern = text.find_first_not_of(' ') != 0 ? "(?:NAME +)?" : "";
  const std::string trimmed = std::regex_replace(text, std::regex(R"(^\s+|\s+$)"), "");
  for (std::size_t i = 0; i < trimmed.size();) {
    if (trimmed[i] == '{') {
      pattern += "[A-Z][A-Z:]*";
      i = trimmed.find('}', i) + 1;
    } else if (trimmed[i] == ' ') {
      pattern += " +";
      i = trimmed.find_first_not_of(' ', i);
    } else {
      if (std::string(R"(\^$.|?*+()[]{}/)").find(trimmed[i]) != std::string::npos) {
        pattern += '\\';
      }
      pattern += trimmed[i++];
    }
  }
  return pattern;
}

// A sentence in English: a capital letter, three lower-case words in a row, a full stop.
bool HoldsEnglishSentence(const std::string& text) {
  return std::regex_search(text, std::regex(R"([A-Z][^.]*\b[a-z]+ [a-z]+ [a-z]+\b[^.]*\.)"));
}

// A text a page must give: its entry's tag is `text` or `other` (the same text in the other
// language: then the paragraph holds `text`); the paragraph holds `other` and `also` (when
// not empty) too.
struct CDocumented {
  std::string text;
  std::string other;
  std::string also;
};

void ExpectDocumented(const std::vector<CEntry>& entries, const CDocumented& wanted) {
  SCOPED_TRACE(wanted.text);
  const std::regex text("^" + TextPattern(wanted.text) + "$");
  const std::regex other("^" + TextPattern(wanted.other) + "$");
  for (const CEntry& entry : entries) {
    const bool bTextTag = std::regex_match(entry.tag, text);
    if (!bTextTag && (wanted.other.empty() || !std::regex_match(entry.tag, other))) continue;
    EXPECT_TRUE(HoldsEnglishSentence(entry.body)) << entry.tag << ": " << entry.body;
    const std::string inBody = bTextTag ? wanted.other : wanted.text;
    for (const std::string& held : {inBody, wanted.also}) {
      if (held.empty()) continue;
      EXPECT_TRUE(std::regex_search(entry.body, std::regex(TextPattern(held))))
          << held << " is not in the entry of " << entry.tag << ": " << entry.body;
    }
    return;
  }
  ADD_FAILURE() << "no .TP entry for it";
}

std::string Utf8Text(const char16_t* pText) { return lirabo::Utf8(pText); }

// The status texts of both programs, the save failure's line with its reason as a placeholder.
std::vector<CDocumented> StatusTexts(bool bWithEnglish) {
  const std::u16string reason = u"{reason}";
  return {{Utf8Text(kAvailableSuffix), "", ""},
          {Utf8Text(kRegisteredSuffix), "", ""},
          {Utf8Text(kInvalidNameSuffix), "", ""},
          {Utf8Text(kCompletionText), "", ""},
          {Utf8Text(kInputErrorText), "", ""},
          {lirabo::Utf8(SaveFailedLine(reason, true)),
           bWithEnglish ? lirabo::Utf8(SaveFailedLine(reason, false)) : "", ""}};
}

// Every notice of the server-state table; with `bCli` its English and its give-up message too.
std::vector<CDocumented> ServerStateTexts(bool bCli) {
  std::vector<CDocumented> texts;
  for (const CServerStateRow& row : kServerStateTable) {
    texts.push_back({row.m_pNotice, bCli ? row.m_pEnglishNotice : "",
                     bCli && row.m_pGiveUp ? row.m_pGiveUp : ""});
  }
  return texts;
}

// The words of the progress line, Chinese with English beside them (`bWithEnglish`) or alone.
std::vector<CDocumented> ProgressTexts(bool bWithEnglish) {
  // Every word of the struct is below: a word added to it fails here until it is.
  static_assert(sizeof(CProgressWords) == 7 * sizeof(const char*));
  const CProgressWords& zh = ProgressWords(true);
  const CProgressWords& en = ProgressWords(false);
  std::vector<CDocumented> texts;
  for (const auto& [pChinese, pEnglish] : {std::pair{zh.checked, en.checked},
                                           {zh.available, en.available},
                                           {zh.rate, en.rate},
                                           {zh.left, en.left},
                                           {zh.days, en.days},
                                           {zh.seconds, en.seconds},
                                           {zh.noVerdict, en.noVerdict}}) {
    texts.push_back({pChinese, bWithEnglish ? pEnglish : "", ""});
  }
  return texts;
}

std::string Page(const char* pName) {
  return lirabo::test::ReadFileBytes(std::string(LIRABO_SOURCE_DIR) + "/man/" + pName);
}

// The texts the tests take from the code are all of them: the status texts the character set
// is chosen for (AllStatusTexts) are the ones listed above.
TEST(ManualPages, TheTextsTakenFromTheCodeAreEveryStatusText) {
  std::u16string listed;
  for (const char16_t* pText : {kInputErrorText, kCompletionText, kAvailableSuffix,
                                kRegisteredSuffix, kInvalidNameSuffix, kSaveFailedText}) {
    listed += pText;
  }
  EXPECT_EQ(lirabo::Utf8(listed), lirabo::Utf8(AllStatusTexts()));
}

TEST(ManualPages, TheCliPageGivesEveryNoticeStatusTextAndProgressWordInEnglish) {
  const std::vector<CEntry> entries = Entries(Page("lirabo-cli.1"));
  for (const auto& texts : {StatusTexts(true), ServerStateTexts(true), ProgressTexts(true)}) {
    for (const CDocumented& text : texts) ExpectDocumented(entries, text);
  }
}

TEST(ManualPages, TheDialogPageGivesEveryNoticeStatusTextAndProgressWordInEnglish) {
  const std::vector<CEntry> entries = Entries(Page("lirabo.1"));
  for (const auto& texts : {StatusTexts(false), ServerStateTexts(false), ProgressTexts(false)}) {
    for (const CDocumented& text : texts) ExpectDocumented(entries, text);
  }
}

// The rows of the README's tables: their cells, code marks dropped.
std::vector<std::vector<std::string>> ReadmeRows() {
  const std::string readme =
      lirabo::test::ReadFileBytes(std::string(LIRABO_SOURCE_DIR) + "/README.md");
  std::vector<std::vector<std::string>> rows;
  const std::regex row(R"(^\| (.*) \|$)");
  std::size_t nFrom = 0;
  for (std::size_t nEnd; (nEnd = readme.find('\n', nFrom)) != std::string::npos; nFrom = nEnd + 1) {
    std::smatch match;
    const std::string line = readme.substr(nFrom, nEnd - nFrom);
    if (!std::regex_match(line, match, row)) continue;
    std::vector<std::string> cells;
    const std::string inner = std::regex_replace(match[1].str(), std::regex("`"), "");
    for (std::size_t nCell = 0;;) {
      const std::size_t nBar = inner.find(" | ", nCell);
      cells.push_back(inner.substr(nCell, nBar == std::string::npos ? nBar : nBar - nCell));
      if (nBar == std::string::npos) break;
      nCell = nBar + 3;
    }
    rows.push_back(cells);
  }
  return rows;
}

// What the output means, in the README: each status text and each notice in a row of its own
// with its English (a notice's English as lirabo-cli prints it) in the next cell.
TEST(Readme, GivesEveryStatusTextAndNoticeWithItsEnglish) {
  const std::vector<std::vector<std::string>> rows = ReadmeRows();
  std::vector<CDocumented> texts = StatusTexts(false);
  for (const CDocumented& notice : ServerStateTexts(true)) {
    texts.push_back({notice.text, notice.other, ""});
  }
  for (const CDocumented& wanted : texts) {
    SCOPED_TRACE(wanted.text);
    const std::regex text("^" + TextPattern(wanted.text) + "$");
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& cells) {
      return cells.size() == 2 && std::regex_match(cells[0], text);
    });
    ASSERT_TRUE(found != rows.end()) << "no row for it";
    const std::string& meaning = (*found)[1];
    if (wanted.other.empty()) {
      EXPECT_TRUE(std::regex_search(meaning, std::regex(R"(\b[a-z]+ [a-z]+ [a-z]+\b)"))) << meaning;
    } else {
      EXPECT_TRUE(std::regex_search(meaning, std::regex("^" + TextPattern(wanted.other))))
          << meaning;
    }
  }
}

// The reader of the pages finds what it must and misses what is not there: a page of three
// entries, one without an English sentence, one whose tag is another text.
TEST(ManualPages, TheReaderTellsADocumentedTextFromOneThatIsNot) {
  const std::string page =
      ".SH NOTICES\n"
      ".TP\n"
      ".ie \\n(Zh \\fIHOST\\fR \\[u5DF2]\\[u6062]\\[u590D]\\[u54CD]\\[u5E94]\n"
      ".el \\fIHOST\\fR (answering)\n"
      "The server answers again after a fault.\n"
      "In English: \\(lq\\fIHOST\\fR answers again\\(rq.\n"
      ".TP\n"
      ".B checked\n"
      "checked\n"
      ".TP\n"
      ".B left\n"
      "The time the run still needs at its rate.\n"
      ".SH END\n";
  const std::vector<CEntry> entries = Entries(page);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].tag, "HOST 已恢复响应");
  EXPECT_TRUE(HoldsEnglishSentence(entries[0].body));
  EXPECT_FALSE(HoldsEnglishSentence(entries[1].body));
  EXPECT_TRUE(
      std::regex_match(entries[0].tag, std::regex("^" + TextPattern("{host} 已恢复响应") + "$")));
  EXPECT_FALSE(std::regex_match(entries[2].tag, std::regex("^" + TextPattern("days") + "$")));
  EXPECT_TRUE(std::regex_search(entries[0].body, std::regex(TextPattern("{host} answers again"))));
}

}  // namespace
