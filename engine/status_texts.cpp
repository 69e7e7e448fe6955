// The system's status texts.

#include "engine/status_texts.h"

// Holds the fixed status texts, whole lines and endings for a name, and joins them for the choice
// of a character set.
const char16_t kInputErrorText[] = u"输入错误 请检查！！！";
const char16_t kCompletionText[] = u"查询完成！！！";
const char16_t kAvailableSuffix[] = u"          未注册域名";
const char16_t kRegisteredSuffix[] = u"          已注册域名";
const char16_t kInvalidNameSuffix[] = u"          无效域名";
const char16_t kSaveFailedText[] = u"结果文件写入失败";

// A text added above must join this list too, or its characters play no part in that choice.
std::u16string AllStatusTexts() {
  std::u16string texts;
  for (const char16_t* pText : {kInputErrorText, kCompletionText, kAvailableSuffix,
                                kRegisteredSuffix, kInvalidNameSuffix, kSaveFailedText}) {
    texts += pText;
  }
  return texts;
}
