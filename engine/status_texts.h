#pragma once
// The system's status texts, as the status lines and the results files show them.

#include <string>

// Whole lines.
extern const char16_t kInputErrorText[];  // "输入错误 请检查！！！"
extern const char16_t kCompletionText[];  // "查询完成！！！"
// After a name: ten spaces and the verdict. The notices of a server's state are the state
// table's (net/server_state.h).
extern const char16_t kAvailableSuffix[];   // ten spaces, "未注册域名"
extern const char16_t kRegisteredSuffix[];  // ten spaces, "已注册域名"
// Ten spaces, "无效域名": a name of the pattern that is no valid host name, asked of no server.
extern const char16_t kInvalidNameSuffix[];
extern const char16_t kSaveFailedText[];  // "结果文件写入失败", begins the line of a failed save
// The same in English, for the CLI under a language that is not Chinese.
extern const char16_t kSaveFailedEnglish[];  // "the results file could not be written"

// The line of a failed save, `reason` the system's words for the fault: in Chinese,
// "结果文件写入失败：REASON！！！", or with `bChinese` false in English,
// "the results file could not be written: REASON".
std::u16string SaveFailedLine(const std::u16string& reason, bool bChinese = true);

// The status text of a refused pattern's reason (`reason` as PatternFaultText gives it), drawn
// whole: its control characters written as \xHH (a backslash as \\), and ended in the two
// characters a status line never shows: a reason ending in "！！" as it is, any other with two
// spaces after it.
std::u16string RefusalReasonLine(const std::u16string& reason);

// Every status text above in one string: what the program's character set must be able to
// write (lirabo::ChooseCodeset).
std::u16string AllStatusTexts();
