// The system's status texts.

#include "engine/status_texts.h"

const char16_t kInputErrorText[] = u"输入错误 请检查！！！";
const char16_t kCompletionText[] = u"查询完成！！！";
const char16_t kAvailableSuffix[] = u"          未注册域名";
const char16_t kRegisteredSuffix[] = u"          已注册域名";
const char16_t kInvalidNameSuffix[] = u"          无效域名";
const char16_t kSaveFailedText[] = u"结果文件写入失败";
