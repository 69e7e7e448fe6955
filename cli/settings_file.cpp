// The settings file lirabo.conf: its lines read into the options they stand for.

#include "cli/settings_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/user_folders.h"

namespace {

// The settings the file takes, by the long names of their options.
const char* const kValueSettings[] = {
    "threads",  "server",     "rate",          "protocol",       "rdap-base",  "ca-file",
    "dns-rate", "dns-server", "give-up-after", "rdap-bootstrap", "iana-whois",
};
// Settings without a value, as NAME on|off: the option each "off" stands for ("on" is the
// default, no option).
struct COnOffSetting {
  const char* name;
  const char* offOption;
};
const COnOffSetting kOnOffSettings[] = {{"dns", "no-dns"}};

constexpr std::size_t kMostBytes = 1 << 20;  // a settings file is a few lines; more is no such file

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(const std::string& text) {
  std::size_t nBegin = 0;
  std::size_t nEnd = text.size();
  while (nBegin < nEnd && IsBlank(text[nBegin])) ++nBegin;
  while (nEnd > nBegin && IsBlank(text[nEnd - 1])) --nEnd;
  return text.substr(nBegin, nEnd - nBegin);
}

// One line's setting. 0 (nothing in `*pSetting` for a comment, a blank line or an "on"), 1 for
// a setting, or -1 with the reason.
int ReadLine(const std::string& raw, CFileSetting* pSetting, std::string* pError) {
  const std::string line = Trimmed(raw);
  if (line.empty() || line[0] == '#') return 0;
  for (char c : line) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
      *pError = "a control character in the line";
      return -1;
    }
  }
  const std::size_t nBlank = std::find_if(line.begin(), line.end(), IsBlank) - line.begin();
  const std::string name = line.substr(0, nBlank);
  const std::string value = nBlank < line.size() ? Trimmed(line.substr(nBlank)) : std::string();
  for (const COnOffSetting& setting : kOnOffSettings) {
    if (name != setting.name) continue;
    if (value == "on") return 0;
    if (value != "off") {
      *pError = name + " takes on or off, not: " + value;
      return -1;
    }
    pSetting->m_strName = setting.offOption;
    return 1;
  }
  if (std::find(std::begin(kValueSettings), std::end(kValueSettings), name) ==
      std::end(kValueSettings)) {
    *pError = "no setting of the file: " + name;
    return -1;
  }
  if (value.empty()) {
    *pError = name + " needs a value";
    return -1;
  }
  pSetting->m_strName = name;
  pSetting->m_strValue = value;
  return 1;
}

}  // namespace

std::string CFileSetting::Argument() const {
  return "--" + m_strName + (m_strValue.empty() ? std::string() : "=" + m_strValue);
}

int ParseSettings(const std::string& text, std::vector<CFileSetting>* pSettings, int* pLine,
                  std::string* pError) {
  std::vector<CFileSetting> settings;
  // A byte-order mark, as Windows editors write UTF-8, is no part of the first line.
  std::size_t nBegin = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  for (int nLine = 1; nBegin < text.size(); ++nLine) {
    std::size_t nEnd = text.find('\n', nBegin);
    if (nEnd == std::string::npos) nEnd = text.size();
    std::string line = text.substr(nBegin, nEnd - nBegin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    CFileSetting setting;
    setting.m_nLine = nLine;
    const int nRead = ReadLine(line, &setting, pError);
    if (nRead < 0) {
      *pLine = nLine;
      return -1;
    }
    if (nRead > 0) settings.push_back(std::move(setting));
    nBegin = nEnd + 1;
  }
  *pSettings = std::move(settings);
  return 0;
}

std::string DefaultSettingsPath() {
  const std::string folder = lirabo::UserConfigFolder();
  return folder.empty() ? folder : (std::filesystem::path(folder) / "lirabo.conf").string();
}

SettingsRead ReadSettingsFile(const std::string& path, std::vector<CFileSetting>* pSettings,
                              std::string* pError) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) return SettingsRead::kMissing;
  std::ifstream in(path, std::ios::binary);
  if (std::filesystem::is_directory(path, ec) || !in) {
    *pError = path + ": cannot be read as a settings file";
    return SettingsRead::kRefused;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad() || text.str().size() > kMostBytes) {
    *pError = path + ": cannot be read as a settings file";
    return SettingsRead::kRefused;
  }
  int nLine = 0;
  std::string reason;
  if (ParseSettings(text.str(), pSettings, &nLine, &reason) != 0) {
    *pError = path + ":" + std::to_string(nLine) + ": " + reason;
    return SettingsRead::kRefused;
  }
  return SettingsRead::kRead;
}
