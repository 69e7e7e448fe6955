// The command line of lirabo-cli, read with getopt_long.

#include "cli/cli_options.h"

#include <getopt.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "engine/pattern_check.h"
#include "engine/suffix_test.h"
#include "net/public_suffixes.h"
#include "platform/codepage.h"
#ifdef LIRABO_RDAP
#include "net/rdap_url.h"
#endif

namespace {

// Options that have no short form.
enum LongOnlyOption {
  kOptList = 256,
  kOptCount,
  kOptFormat,
  kOptAvailableOnly,
  kOptOutputDir,
  kOptGiveUpAfter,
  kOptAscii,
  kOptSkip,
  kOptLimit,
  kOptProtocol,
  kOptRdapBase,
  kOptCaFile,
  kOptJournal,
  kOptNoJournal,
  kOptResume,
  kOptNoDns,
  kOptDnsServer,
  kOptDnsRate,
  kOptRate,
  kOptSuffixes,
  kOptIanaWhois,
  kOptExplain,
  kOptRdapBootstrap,
};

const option kLongOptions[] = {
    {"threads", required_argument, nullptr, 't'},
    {"server", required_argument, nullptr, 's'},
    {"from", required_argument, nullptr, 'f'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"list", no_argument, nullptr, kOptList},
    {"count", no_argument, nullptr, kOptCount},
    {"format", required_argument, nullptr, kOptFormat},
    {"available-only", no_argument, nullptr, kOptAvailableOnly},
    {"output-dir", required_argument, nullptr, kOptOutputDir},
    {"give-up-after", required_argument, nullptr, kOptGiveUpAfter},
    {"ascii", no_argument, nullptr, kOptAscii},
    {"skip", required_argument, nullptr, kOptSkip},
    {"limit", required_argument, nullptr, kOptLimit},
    {"protocol", required_argument, nullptr, kOptProtocol},
    {"rdap-base", required_argument, nullptr, kOptRdapBase},
    {"ca-file", required_argument, nullptr, kOptCaFile},
    {"journal", required_argument, nullptr, kOptJournal},
    {"no-journal", no_argument, nullptr, kOptNoJournal},
    {"resume", optional_argument, nullptr, kOptResume},
    {"verbose", no_argument, nullptr, 'v'},
    {"no-dns", no_argument, nullptr, kOptNoDns},
    {"dns-server", required_argument, nullptr, kOptDnsServer},
    {"dns-rate", required_argument, nullptr, kOptDnsRate},
    {"rate", required_argument, nullptr, kOptRate},
    {"suffixes", required_argument, nullptr, kOptSuffixes},
    {"iana-whois", required_argument, nullptr, kOptIanaWhois},
    {"explain", no_argument, nullptr, kOptExplain},
    {"rdap-bootstrap", required_argument, nullptr, kOptRdapBootstrap},
    {nullptr, 0, nullptr, 0},
};
// Leading ':' so that a missing value is told apart from an unknown option.
const char kShortOptions[] = ":t:s:f:hVv";

// The options that only a run takes.
const int kRunOnlyOptions[] = {
    't',          's',           kOptFormat,  kOptAvailableOnly, kOptOutputDir, kOptGiveUpAfter,
    kOptProtocol, kOptRdapBase,  kOptCaFile,  kOptJournal,       kOptNoJournal, 'v',
    kOptNoDns,    kOptDnsServer, kOptDnsRate, kOptRate,          kOptIanaWhois, kOptRdapBootstrap};
// The options that may be given once for every name and once per suffix (SUFFIX=VALUE), or
// (--dns-server) several times.
const int kRepeatableOptions[] = {'s', kOptRate, kOptRdapBase, kOptDnsServer};

// What --resume cannot be given with: the run is the journal's.
const int kNotWithResume[] = {'f', kOptList, kOptCount, kOptAscii, kOptExplain};

// Options that may be given again to a resumed run, by long name; also every option of the
// DNS and RDAP sources (their servers), whose names begin with these.
const char* const kAgainOptions[] = {"threads", "format",    "available-only", "give-up-after",
                                     "verbose", "server",    "rate",           "protocol",
                                     "ca-file", "iana-whois"};
const char* const kAgainPrefixes[] = {"dns", "rdap"};

// The long name of an option, for messages.
std::string NameOf(int nOption) {
  for (const option& entry : kLongOptions) {
    if (entry.name && entry.val == nOption) return std::string("--") + entry.name;
  }
  return "?";
}

// A positive decimal integer that fits an int: digits only, no sign, no space.
int ParsePositive(const char* text, int* pValue) {
  if (*text == '\0') return -1;
  long long nValue = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    nValue = nValue * 10 + (*p - '0');
    if (nValue > INT_MAX) return -1;
  }
  if (nValue < 1) return -1;
  *pValue = static_cast<int>(nValue);
  return 0;
}

// A number of names: a decimal integer from 0 that fits 64 bits, digits only.
int ParseNameCount(const char* text, std::uint64_t* pValue) {
  if (*text == '\0') return -1;
  std::uint64_t nValue = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return -1;
    const std::uint64_t nDigit = std::uint64_t(*p - '0');
    if (nValue > (UINT64_MAX - nDigit) / 10) return -1;
    nValue = nValue * 10 + nDigit;
  }
  *pValue = nValue;
  return 0;
}

int ParseFormat(const std::string& text, OutputFormat* pFormat) {
  if (text == "text") {
    *pFormat = OutputFormat::kText;
  } else if (text == "tsv") {
    *pFormat = OutputFormat::kTsv;
  } else if (text == "jsonl") {
    *pFormat = OutputFormat::kJsonl;
  } else {
    return -1;
  }
  return 0;
}

int Fail(std::string* pError, const std::string& reason) {
  *pError = reason;
  return -1;
}

int ParseProtocol(const std::string& text, CheckProtocol* pProtocol) {
  if (text == "whois") {
    *pProtocol = CheckProtocol::kWhois;
  } else if (text == "rdap") {
    *pProtocol = CheckProtocol::kRdap;
  } else if (text == "both") {
    *pProtocol = CheckProtocol::kBoth;
  } else {
    return -1;
  }
  return 0;
}

// The RDAP options. 0, or -1 with the reason; a build without RDAP takes only --protocol whois.
int TakeRdapValue(int nOption, const char* value, CCliOptions* pOptions, std::string* pError) {
  const std::string name = NameOf(nOption);
  if (nOption == kOptProtocol) {
    if (ParseProtocol(value, &pOptions->m_nProtocol) != 0) {
      return Fail(pError, name + " needs whois, rdap or both, not: " + value);
    }
#ifndef LIRABO_RDAP
    if (pOptions->m_nProtocol != CheckProtocol::kWhois) {
      return Fail(pError, name + " " + value + ": this build has no RDAP");
    }
#endif
    return 0;
  }
#ifdef LIRABO_RDAP
  if (nOption == kOptRdapBootstrap) {
    // Where the bootstrap file is fetched: an http or https URL with a host, no user part,
    // query or fragment (the file's own bases are held to https all the same).
    bool bExtras = false;
    const std::string origin = RdapOriginOf(value, &bExtras);
    const bool bWeb = origin.rfind("https://", 0) == 0 || origin.rfind("http://", 0) == 0;
    if (!bWeb || bExtras) return Fail(pError, name + " needs an http or https URL, not: " + value);
    pOptions->m_strRdapBootstrap = value;
    return 0;
  }
  if (nOption == kOptRdapBase) {
    pOptions->m_bRdapBase = true;
    if (AddRdapBaseOverride(value, &pOptions->m_rdapChoice) == 0) return 0;
    return Fail(pError, name + " needs URL or SUFFIX=URL (http or https), not: " + value);
  }
  pOptions->m_strCaFile = value;
  if (*value != '\0') return 0;
  return Fail(pError, name + " needs a FILE");
#else
  return Fail(pError, name + ": this build has no RDAP");
#endif
}

// "SUFFIX" of a per-suffix option: a top-level domain of the build's list, with or without its
// dot, ASCII (an IDN one as its A-label), any letter case; `*pSuffix` as the registry writes
// it: u".ORG". 0, or -1 for a text that is no top-level domain.
int ParseTopLevelDomain(const std::string& text, std::u16string* pSuffix) {
  const std::string label = text.substr(!text.empty() && text[0] == '.' ? 1 : 0);
  if (!IsTopLevelDomain(label)) return -1;
  std::u16string suffix = u".";
  for (char c : label)
    suffix.push_back(static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
  *pSuffix = std::move(suffix);
  return 0;
}

// "HOST[:PORT]" for every query, or "SUFFIX=HOST[:PORT]" for the names of one top-level domain
// (".ORG" or "org", any case).
int TakeDnsServer(const std::string& text, CCliOptions* pOptions, std::string* pError) {
  const std::string reason = "--dns-server needs [SUFFIX=]HOST[:PORT] or [SUFFIX=][IPV6][:PORT]";
  const std::size_t nEquals = text.find('=');
  DnsServer server;
  if (ParseDnsServer(nEquals == std::string::npos ? text : text.substr(nEquals + 1), &server) !=
      0) {
    return Fail(pError, reason + ", not: " + text);
  }
  if (nEquals == std::string::npos) {
    pOptions->m_lstDnsServers.push_back(server);
    return 0;
  }
  std::u16string suffix;
  if (ParseTopLevelDomain(text.substr(0, nEquals), &suffix) != 0) {
    return Fail(pError, "--dns-server: " + text.substr(0, nEquals) + " is no top-level domain");
  }
  pOptions->m_lstDnsSuffixServers.emplace_back(suffix, server);
  return 0;
}

// A number of queries a second: a positive decimal number ("40", "0.5"), at most 100000.
int ParseRate(const std::string& text, double* pRate) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
      text.find('.') != text.rfind('.') || text.front() == '.' || text.back() == '.') {
    return -1;
  }
  const double dRate = std::strtod(text.c_str(), nullptr);
  if (!(dRate > 0) || dRate > 100000) return -1;
  *pRate = dRate;
  return 0;
}

// "SUFFIX=VALUE" split at its first '='; the suffix is a top-level domain (ParseTopLevelDomain).
// 0; 1 when `text` has no '=' (the form for every name); -1 for no top-level domain.
int SplitSuffix(const std::string& text, std::u16string* pSuffix, std::string* pValue) {
  const std::size_t nEquals = text.find('=');
  if (nEquals == std::string::npos) return 1;
  if (ParseTopLevelDomain(text.substr(0, nEquals), pSuffix) != 0) return -1;
  *pValue = text.substr(nEquals + 1);
  return 0;
}

// Where a suffix's value goes: one entry per suffix.
template <typename T>
int AddPerSuffix(const std::u16string& suffix, const T& value,
                 std::vector<std::pair<std::u16string, T>>* pList) {
  for (const auto& entry : *pList) {
    if (entry.first == suffix) return -1;
  }
  pList->emplace_back(suffix, value);
  return 0;
}

std::string Utf8Suffix(const std::u16string& suffix) {
  return std::string(suffix.begin(), suffix.end());
}

// --server and --rate: "VALUE" for every name, or "SUFFIX=VALUE" once per suffix, the two
// forms not mixed. 0, or -1 with the reason.
int TakePerSuffix(int nOption, const char* value, CCliOptions* pOptions, std::string* pError) {
  const std::string name = NameOf(nOption);
  std::u16string suffix;
  std::string text;
  const int nSplit = SplitSuffix(value, &suffix, &text);
  if (nSplit < 0) {
    return Fail(pError, name + " names no top-level domain before its =: " + value);
  }
  const bool bAll = nSplit == 1;
  if (bAll) text = value;
  const bool bHadAll = nOption == 's' ? pOptions->m_bServer : pOptions->m_dRate > 0;
  const bool bHadSuffix =
      nOption == 's' ? !pOptions->m_lstSuffixServers.empty() : !pOptions->m_lstSuffixRates.empty();
  if ((bAll && bHadSuffix) || (!bAll && bHadAll)) {
    return Fail(pError, name + " given both for every name and as SUFFIX=");
  }
  if (bAll && bHadAll) return Fail(pError, name + " given twice");
  int nAdded = 0;
  if (nOption == 's') {
    WhoisServer server;
    if (ParseWhoisServer(text, &server) != 0) {
      return Fail(pError, name + " needs HOST[:PORT] or [IPV6][:PORT], not: " + value +
                              " (SUFFIX= before it for the names of one suffix)");
    }
    pOptions->m_bServer = pOptions->m_bServer || bAll;
    if (bAll) pOptions->m_server = server;
    if (!bAll) nAdded = AddPerSuffix(suffix, server, &pOptions->m_lstSuffixServers);
  } else {
    double dRate = 0;
    if (ParseRate(text, &dRate) != 0) {
      return Fail(pError, name + " needs [SUFFIX=]N, N queries a second above 0, not: " + value);
    }
    if (bAll) pOptions->m_dRate = dRate;
    if (!bAll) nAdded = AddPerSuffix(suffix, dRate, &pOptions->m_lstSuffixRates);
  }
  if (nAdded != 0) return Fail(pError, name + " given twice for " + Utf8Suffix(suffix));
  return 0;
}

// --suffixes: public suffixes with or without their dots, comma between ("COM,NET,CO.UK"), in
// the locale's character set, each once; each as the pattern box would hold it (u".COM"). 0,
// or -1 with the reason.
int ParseSuffixList(const std::string& text, std::vector<std::u16string>* pSuffixes,
                    std::string* pError) {
  std::vector<std::u16string> suffixes;
  std::size_t nBegin = 0;
  for (;;) {
    const std::size_t nComma = text.find(',', nBegin);
    std::string one = text.substr(nBegin, nComma == std::string::npos ? nComma : nComma - nBegin);
    if (!one.empty() && one[0] == '.') one.erase(0, 1);
    std::u16string suffix = u"." + UpperCaseLetters(lirabo::FromCodePage(one.c_str()));
    CSuffixFinding finding;
    // The suffix must be one whole public suffix: a name one label below it is accepted.
    if (one.empty() || TestSuffix(u"QARN" + suffix, &finding) != SuffixFault::kNone ||
        finding.m_strSuffix != suffix) {
      return Fail(pError, "--suffixes needs public suffixes such as COM,NET,CO.UK, not: " + one);
    }
    if (std::find(suffixes.begin(), suffixes.end(), suffix) != suffixes.end()) {
      return Fail(pError, "--suffixes names " + one + " twice");
    }
    suffixes.push_back(std::move(suffix));
    if (nComma == std::string::npos) break;
    nBegin = nComma + 1;
  }
  *pSuffixes = std::move(suffixes);
  return 0;
}

// What the options said, before the modes are weighed against each other.
struct CParsed {
  CCliOptions options;
  std::set<int> seen;  // every option given
};

// The value of --skip or --limit: a number of names. 0, or -1 with the reason.
int TakeWindowValue(int nOption, const char* value, CCliOptions* pOptions, std::string* pError) {
  CNameWindow& window = pOptions->m_window;
  if (ParseNameCount(value, nOption == kOptSkip ? &window.m_nSkip : &window.m_nLimit) == 0) {
    return 0;
  }
  return Fail(pError, NameOf(nOption) +
                          " needs a number of names from 0 to 18446744073709551615, "
                          "not: " +
                          value);
}

// The value of an option that names a file or a folder. 0, or -1 with the reason.
int TakePathValue(int nOption, const char* value, CCliOptions* pOptions, std::string* pError) {
  const std::string name = NameOf(nOption);
  switch (nOption) {
    case 'f':
      pOptions->m_bFrom = true;
      pOptions->m_strFrom = value;
      if (*value != '\0') return 0;
      return Fail(pError, name + " needs a FILE (- for standard input)");
    case kOptJournal:
      pOptions->m_strJournal = value;
      if (*value != '\0') return 0;
      return Fail(pError, name + " needs a FILE");
    case kOptResume:
      pOptions->m_strResume = value;
      if (*value != '\0') return 0;
      return Fail(pError, name + "= needs a FILE");
    default:  // kOptOutputDir
      pOptions->m_strOutputDir = value;
      if (*value != '\0') return 0;
      return Fail(pError, name + " needs a folder");
  }
}

// The value of an option that takes one. 0, or -1 with the reason.
int TakeValue(int nOption, const char* value, CCliOptions* pOptions, std::string* pError) {
  const std::string name = NameOf(nOption);
  const bool bRdap = nOption == kOptProtocol || nOption == kOptRdapBase ||
                     nOption == kOptRdapBootstrap || nOption == kOptCaFile;
  if (bRdap) return TakeRdapValue(nOption, value, pOptions, pError);
  switch (nOption) {
    case 't':
      if (ParsePositive(value, &pOptions->m_nThreads) == 0) return 0;
      return Fail(pError, name + " needs a positive integer, not: " + value);
    case 's':
    case kOptRate:
      return TakePerSuffix(nOption, value, pOptions, pError);
    case kOptFormat:
      if (ParseFormat(value, &pOptions->m_nFormat) == 0) return 0;
      return Fail(pError, name + " needs text, tsv or jsonl, not: " + value);
    case kOptGiveUpAfter:
      if (std::string(value) == "0") {
        pOptions->m_nGiveUpAfter = 0;  // never give up
        return 0;
      }
      if (ParsePositive(value, &pOptions->m_nGiveUpAfter) == 0) return 0;
      return Fail(pError, name + " needs a number of seconds, not: " + value);
    case kOptSkip:
    case kOptLimit:
      return TakeWindowValue(nOption, value, pOptions, pError);
    case kOptDnsServer:
      return TakeDnsServer(value, pOptions, pError);
    case kOptDnsRate:
      if (ParsePositive(value, &pOptions->m_nDnsRate) == 0) return 0;
      return Fail(pError, name + " needs a positive number of queries a second, not: " + value);
    case kOptSuffixes:
      return ParseSuffixList(value, &pOptions->m_lstSuffixes, pError);
    case kOptIanaWhois:
      pOptions->m_bIanaWhois = true;
      if (ParseWhoisServer(value, &pOptions->m_ianaWhois) == 0) return 0;
      return Fail(pError, name + " needs HOST[:PORT] or [IPV6][:PORT], not: " + value);
    case 'f':
    case kOptJournal:
    case kOptResume:
    case kOptOutputDir:
      return TakePathValue(nOption, value, pOptions, pError);
    default:
      return 0;
  }
}

// One option as getopt_long gave it. 0, or -1 with the reason.
int TakeOption(int nOption, const char* arg, CParsed* pParsed, std::string* pError) {
  if (nOption == '?') {
    return Fail(pError, std::string("unknown option: ") + arg);
  }
  if (nOption == ':') return Fail(pError, std::string(arg) + " needs a value");
  // --server, --rate and --rdap-base may be given once for all and once for each suffix;
  // --dns-server for several suffixes (or several servers); any other option once.
  const bool bRepeatable = std::find(std::begin(kRepeatableOptions), std::end(kRepeatableOptions),
                                     nOption) != std::end(kRepeatableOptions);
  if (!pParsed->seen.insert(nOption).second && !bRepeatable) {
    return Fail(pError, NameOf(nOption) + " given twice");
  }
  if (nOption == kOptAvailableOnly) pParsed->options.m_bAvailableOnly = true;
  if (nOption == kOptNoDns) pParsed->options.m_bNoDns = true;
  if (nOption == kOptAscii) pParsed->options.m_bAscii = true;
  if (nOption == 'v') pParsed->options.m_bVerbose = true;
  if (nOption == kOptNoJournal) pParsed->options.m_bJournal = false;
  pParsed->options.m_lstGiven.push_back(NameOf(nOption) +
                                        (optarg ? "=" + std::string(optarg) : ""));
  return optarg ? TakeValue(nOption, optarg, &pParsed->options, pError) : 0;
}

// The option getopt_long has just refused, as the user wrote it.
std::string RefusedArgument(const std::vector<char*>& args, int nOptopt) {
  const char* arg = args[static_cast<std::size_t>(optind - 1)];
  // A short option (also one inside a group such as -xt) is named by its letter.
  if (nOptopt > 0 && nOptopt < 256 && arg[0] == '-' && arg[1] != '-') {
    return std::string("-") + static_cast<char>(nOptopt);
  }
  const std::string text(arg);
  return text.substr(0, text.find('='));
}

// Reads every option; the operands, in order, into the options. 0, or -1 with the reason.
int ReadOptions(int nArgs, const char* const* ppArgs, CParsed* pParsed, std::string* pError) {
  // getopt_long moves the pointers (not the strings) as it permutes: a copy of the array.
  std::vector<char*> args;
  for (int i = 0; i < nArgs; ++i) args.push_back(const_cast<char*>(ppArgs[i]));
  args.push_back(nullptr);
  optind = 0;  // a fresh scan, also for a second call in the same process
  opterr = 0;  // the reasons are ours
  for (;;) {
    const int nOption = getopt_long(nArgs, args.data(), kShortOptions, kLongOptions, nullptr);
    if (nOption == -1) break;
    const bool bRefused = nOption == '?' || nOption == ':';
    const std::string arg = bRefused ? RefusedArgument(args, optopt) : std::string();
    if (TakeOption(nOption, arg.c_str(), pParsed, pError) != 0) return -1;
  }
  for (int i = optind; i < nArgs; ++i) pParsed->options.m_lstPatterns.push_back(args[i]);
  return 0;
}

// --resume and what it allows: one journal FILE at most, the options that may be given again.
// 0, or -1 with the reason.
int SettleResume(CParsed* pParsed, std::string* pError) {
  CCliOptions& options = pParsed->options;
  options.m_nMode = kCliResume;
  for (int nOption : kNotWithResume) {
    if (pParsed->seen.count(nOption)) {
      return Fail(pError, NameOf(nOption) +
                              " cannot be given with --resume: the run is the "
                              "journal's");
    }
  }
  for (const std::string& given : options.m_lstGiven) {
    const std::string name = OptionName(given);
    // --output-dir says where to look for the newest journal; the run's folder is the journal's.
    if (name != "resume" && name != "output-dir" && !MayBeGivenAgain(name)) {
      return Fail(pError, "--" + name + " cannot be given again with --resume");
    }
  }
  std::vector<std::string>& operands = options.m_lstPatterns;
  const bool bTooMany = operands.size() > (options.m_strResume.empty() ? 1u : 0u);
  // A journal's name holds no placeholder: an operand with one is a pattern.
  if (bTooMany || (operands.size() == 1 && operands[0].find('[') != std::string::npos)) {
    return Fail(pError, "--resume takes one journal FILE, not patterns");
  }
  if (operands.size() == 1) options.m_strResume = operands[0];
  operands.clear();
  return 0;
}

// The mode, and the options and operands it allows. 0, or -1 with the reason.
int SettleMode(CParsed* pParsed, std::string* pError) {
  CCliOptions& options = pParsed->options;
  const std::set<int>& seen = pParsed->seen;
  if (seen.count('h') || seen.count('V')) {
    options.m_nMode = seen.count('h') ? kCliHelp : kCliVersion;
    return 0;
  }
  if (seen.count(kOptResume)) return SettleResume(pParsed, pError);
  if (seen.count(kOptJournal) && seen.count(kOptNoJournal)) {
    return Fail(pError, "--journal and --no-journal cannot be given together");
  }
  if (seen.count(kOptList) && seen.count(kOptCount)) {
    return Fail(pError, "--list and --count cannot be given together");
  }
  if (seen.count(kOptExplain)) {
    if (seen.count(kOptList) || seen.count(kOptCount) || seen.count('f')) {
      return Fail(pError, "--explain takes NAME operands alone, not --list, --count or --from");
    }
    options.m_nMode = kCliExplain;
  }
  if (seen.count(kOptList) || seen.count(kOptCount)) {
    const int nMode = seen.count(kOptList) ? kOptList : kOptCount;
    options.m_nMode = nMode == kOptList ? kCliList : kCliCount;
    for (int nOption : kRunOnlyOptions) {
      if (seen.count(nOption))
        return Fail(pError, NameOf(nOption) + " has no use with " + NameOf(nMode));
    }
  }
  if (options.m_bAscii && options.m_nMode != kCliList) return Fail(pError, "--ascii needs --list");
  if (seen.count(kOptNoDns) && (seen.count(kOptDnsServer) || seen.count(kOptDnsRate))) {
    return Fail(pError, "--no-dns cannot be given with --dns-server or --dns-rate");
  }
  if (options.m_bFrom && !options.m_lstPatterns.empty()) {
    return Fail(pError, "give PATTERN operands or --from, not both");
  }
  if (!options.m_bFrom && options.m_lstPatterns.empty()) return Fail(pError, "no pattern given");
  for (const std::string& pattern : options.m_lstPatterns) {
    if (pattern.empty()) return Fail(pError, "the pattern is empty");
  }
  return 0;
}

}  // namespace

int ParseCliOptions(int nArgs, const char* const* ppArgs, CCliOptions* pOptions,
                    std::string* pError) {
  CParsed parsed;
  if (ReadOptions(nArgs, ppArgs, &parsed, pError) != 0) return -1;
  if (SettleMode(&parsed, pError) != 0) return -1;
  *pOptions = parsed.options;
  return 0;
}

bool MayBeGivenAgain(const std::string& name) {
  for (const char* again : kAgainOptions) {
    if (name == again) return true;
  }
  for (const char* prefix : kAgainPrefixes) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

std::string OptionName(const std::string& given) {
  const std::size_t nBegin = given.rfind("--", 0) == 0 ? 2 : 0;
  return given.substr(nBegin, given.find('=') - nBegin);
}

std::vector<std::string> ResumedArguments(const std::vector<std::string>& recordedOptions,
                                          const std::vector<std::string>& recordedOperands,
                                          const std::vector<std::string>& givenOptions) {
  std::set<std::string> again;
  for (const std::string& given : givenOptions) again.insert(OptionName(given));
  std::vector<std::string> args;
  for (const std::string& recorded : recordedOptions) {
    if (!again.count(OptionName(recorded))) args.push_back(recorded);
  }
  for (const std::string& given : givenOptions) {
    if (OptionName(given) != "resume") args.push_back(given);
  }
  args.push_back("--");  // what follows is operands, whatever they begin with
  for (const std::string& operand : recordedOperands) args.push_back(operand);
  return args;
}

std::string CliUsage() {
  return "usage: lirabo-cli [options] PATTERN...\n"
         "       lirabo-cli [options] -f FILE\n"
         "       lirabo-cli --list [--ascii] PATTERN... | --list [--ascii] -f FILE\n"
         "       lirabo-cli --count PATTERN... | --count -f FILE\n"
         "       lirabo-cli --resume [FILE] [options]\n"
         "       lirabo-cli -h | --help | -V | --version\n";
}
