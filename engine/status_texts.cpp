// The system's status texts.

#include "engine/status_texts.h"

#include <string_view>

const char16_t kInputErrorText[] = u"输入错误 请检查！！！";
const char16_t kCompletionText[] = u"查询完成！！！";
const char16_t kAvailableSuffix[] = u"          未注册域名";
const char16_t kRegisteredSuffix[] = u"          已注册域名";
const char16_t kInvalidNameSuffix[] = u"          无效域名";
const char16_t kSaveFailedText[] = u"结果文件写入失败";
const char16_t kSaveFailedEnglish[] = u"the results file could not be written";

namespace {

// The line of a failed save in each language: its text, what comes before the reason and what
// ends the line.
struct CSaveFailedForm {
  const char16_t* m_pText;
  const char16_t* m_pBeforeReason;
  const char16_t* m_pEnd;
};
constexpr CSaveFailedForm kSaveFailedChinese = {kSaveFailedText, u"：", u"！！！"};
constexpr CSaveFailedForm kSaveFailedInEnglish = {kSaveFailedEnglish, u": ", u""};

}  // namespace

std::u16string SaveFailedLine(const std::u16string& reason, bool bChinese) {
  const CSaveFailedForm& form = bChinese ? kSaveFailedChinese : kSaveFailedInEnglish;
  return form.m_pText + (form.m_pBeforeReason + reason) + form.m_pEnd;
}

std::u16string RefusalReasonLine(const std::u16string& reason) {
  std::u16string line;
  for (const char16_t c : reason) {
    if (c == u'\\') {
      line += u"\\\\";
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      static constexpr char16_t kHex[] = u"0123456789abcdef";
      line += u"\\x";
      line.push_back(kHex[(c >> 4) & 0xF]);
      line.push_back(kHex[c & 0xF]);
    } else {
      line.push_back(c);
    }
  }
  const std::u16string_view kUnshown = u"！！";
  if (line.size() < kUnshown.size() ||
      std::u16string_view(line).substr(line.size() - kUnshown.size()) != kUnshown) {
    line += u"  ";
  }
  return line;
}

// A text added above must join this list too, or its characters play no part in that choice.
std::u16string AllStatusTexts() {
  std::u16string texts;
  for (const char16_t* pText : {kInputErrorText, kCompletionText, kAvailableSuffix,
                                kRegisteredSuffix, kInvalidNameSuffix, kSaveFailedText}) {
    texts += pText;
  }
  return texts;
}
