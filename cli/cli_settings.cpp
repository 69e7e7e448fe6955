// The settings of a lirabo-cli run: the settings file's, then the command line's.

#include "cli/cli_settings.h"

#include <algorithm>

#include "net/run_defaults.h"
#include "platform/ascii.h"

namespace {

// The options that take SUFFIX=VALUE as well as VALUE: a setting of one suffix is replaced only
// by an option of the same suffix.
const char* const kPerSuffixOptions[] = {"server", "rate", "rdap-base", "dns-server"};

// What an option replaces: its name, and for a per-suffix option the suffix it is given for
// ("" for every name). `argument` is "--name=value" or "--name".
std::string KeyOf(const std::string& argument) {
  const std::string name = OptionName(argument);
  const std::size_t nValue = argument.find('=');
  if (nValue == std::string::npos ||
      std::find(std::begin(kPerSuffixOptions), std::end(kPerSuffixOptions), name) ==
          std::end(kPerSuffixOptions)) {
    return name;
  }
  const std::string value = argument.substr(nValue + 1);
  const std::size_t nEquals = value.find('=');
  // A suffix is what comes before an '=' that no host, address or URL part comes before.
  if (nEquals == std::string::npos || value.find_first_of(":/[") < nEquals) return name;
  std::string suffix = value.substr(0, nEquals);
  if (!suffix.empty() && suffix[0] == '.') suffix.erase(0, 1);
  return name + " " + lirabo::AsciiLower(suffix);
}

// The settings as the options of a run of one name: the parser judges a run's options only
// beside a pattern.
int Parse(const std::vector<std::string>& args, CCliOptions* pOptions, std::string* pError) {
  std::vector<const char*> argv = {"lirabo-cli"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back("--");
  argv.push_back(kSettingsPattern);
  return ParseCliOptions(static_cast<int>(argv.size()), argv.data(), pOptions, pError);
}

// One line of --show-settings for a setting that nothing gave.
struct CDefault {
  const char* name;
  std::string value;
};

}  // namespace

int TakeSettingsChoice(std::vector<std::string>* pArgs, CSettingsChoice* pChoice,
                       std::string* pError) {
  std::vector<std::string> kept;
  bool bConfig = false;
  for (std::size_t i = 0; i < pArgs->size(); ++i) {
    const std::string& arg = (*pArgs)[i];
    if (arg == "--") {
      kept.insert(kept.end(), pArgs->begin() + static_cast<std::ptrdiff_t>(i), pArgs->end());
      break;
    }
    const bool bTwice = (arg == "--no-config" && pChoice->m_bNoConfig) ||
                        (arg == "--show-settings" && pChoice->m_bShowSettings) ||
                        ((arg == "--config" || arg.rfind("--config=", 0) == 0) && bConfig);
    if (bTwice) {
      *pError = arg.substr(0, arg.find('=')) + " given twice";
      return -1;
    }
    if (arg == "--no-config") {
      pChoice->m_bNoConfig = true;
    } else if (arg == "--show-settings") {
      pChoice->m_bShowSettings = true;
    } else if (arg.rfind("--config=", 0) == 0) {
      pChoice->m_strConfig = arg.substr(9);
      bConfig = true;
    } else if (arg == "--config") {
      if (i + 1 == pArgs->size()) {
        *pError = "--config needs a value";
        return -1;
      }
      pChoice->m_strConfig = (*pArgs)[++i];
      bConfig = true;
    } else {
      kept.push_back(arg);
    }
  }
  if (bConfig && pChoice->m_strConfig.empty()) {
    *pError = "--config needs a FILE";
    return -1;
  }
  if (bConfig && pChoice->m_bNoConfig) {
    *pError = "--config and --no-config cannot be given together";
    return -1;
  }
  *pArgs = std::move(kept);
  return 0;
}

std::vector<std::string> MergeSettings(const std::vector<CFileSetting>& settings,
                                       const std::string& path, const CCliOptions& given,
                                       const std::vector<std::string>& args,
                                       std::vector<CSettingInForce>* pInForce) {
  std::vector<std::string> replaced;
  for (const std::string& option : given.m_lstGiven) replaced.push_back(KeyOf(option));
  std::vector<std::string> merged;
  for (const CFileSetting& setting : settings) {
    const std::string argument = setting.Argument();
    if (std::find(replaced.begin(), replaced.end(), KeyOf(argument)) != replaced.end()) continue;
    merged.push_back(argument);
    if (pInForce)
      pInForce->push_back({argument, "file " + path + ":" + std::to_string(setting.m_nLine)});
  }
  if (pInForce) {
    for (const std::string& option : given.m_lstGiven) pInForce->push_back({option, "option"});
  }
  merged.insert(merged.end(), args.begin(), args.end());
  return merged;
}

int CheckFileSettings(const std::vector<CFileSetting>& settings, const std::string& path,
                      std::string* pError) {
  // The lines one more at a time: the first set the parser refuses ends at the line at fault.
  std::vector<std::string> args;
  for (const CFileSetting& setting : settings) {
    args.push_back(setting.Argument());
    CCliOptions options;
    std::string reason;
    if (Parse(args, &options, &reason) != 0) {
      *pError = path + ":" + std::to_string(setting.m_nLine) + ": " + reason;
      return -1;
    }
  }
  return 0;
}

SettingsRead ReadSettingsOptions(const std::string& path, CCliOptions* pOptions,
                                 std::string* pError) {
  std::vector<CFileSetting> settings;
  const SettingsRead nRead = ReadSettingsFile(path, &settings, pError);
  if (nRead != SettingsRead::kRead) return nRead;
  if (CheckFileSettings(settings, path, pError) != 0) return SettingsRead::kRefused;
  std::vector<std::string> args;
  for (const CFileSetting& setting : settings) args.push_back(setting.Argument());
  if (Parse(args, pOptions, pError) != 0) return SettingsRead::kRefused;
  return SettingsRead::kRead;
}

std::string SettingsText(const std::vector<CSettingInForce>& inForce) {
  const CDefault defaults[] = {
      {"threads", std::to_string(kDefaultWorkerLimit)},
      {"server", "(each name's registry)"},
      {"rate", "(as each server allows)"},
      {"protocol", "both"},
      {"rdap-base", "(each name's registry)"},
      {"ca-file", "(the system's certificates)"},
      {"dns", "on"},
      {"dns-server", "(each name's zone servers)"},
      {"dns-rate", std::to_string(kDefaultDnsRate)},
      {"give-up-after", std::to_string(kDefaultGiveUpAfterSeconds)},
      {"rdap-bootstrap", "(IANA's)"},
      {"iana-whois", "(IANA's)"},
  };
  std::string text;
  for (const CDefault& setting : defaults) {
    bool bGiven = false;
    for (const CSettingInForce& given : inForce) {
      std::string name = OptionName(given.m_strArgument);
      std::string value;
      const std::size_t nValue = given.m_strArgument.find('=');
      if (nValue != std::string::npos) value = given.m_strArgument.substr(nValue + 1);
      if (name == "no-dns") {
        name = "dns";
        value = "off";
      }
      if (name != setting.name) continue;
      text += name + " " + value + " (" + given.m_strSource + ")\n";
      bGiven = true;
    }
    if (!bGiven) text += std::string(setting.name) + " " + setting.value + " (default)\n";
  }
  return text;
}
