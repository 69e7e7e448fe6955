#pragma once
// The command line of lirabo-cli: what to do, with which patterns, worker limit, server and
// output form.

#include <string>
#include <utility>
#include <vector>

#include "cli/exit_status.h"
#include "engine/name_source.h"
#include "net/dns_server.h"
#include "net/name_check.h"
#include "net/rdap_bases.h"
#include "net/run_defaults.h"
#include "net/whois_check.h"

// What the command line asks for.
enum CliMode {
  kCliRun,      // query every name of the patterns
  kCliList,     // print every name of the patterns, no query
  kCliCount,    // print how many names the patterns stand for, no query
  kCliHelp,     // print the usage on standard output
  kCliVersion,  // print the version
  kCliResume,   // go on with the run that a journal describes
  kCliExplain,  // print the services each name would be asked of, and where each came from
};

// How a run prints its verdicts on standard output.
enum class OutputFormat {
  kText,   // the status texts, then the completion line
  kTsv,    // NAME <TAB> available|registered|invalid
  kJsonl,  // one JSON object a line
};

struct CCliOptions {
  CliMode m_nMode = kCliRun;
  std::vector<std::string> m_lstPatterns;  // the operands, in order, in the locale's set
  bool m_bFrom = false;                    // -f / --from was given
  std::string m_strFrom;                   // its FILE; "-" is standard input
  bool m_bAscii = false;                   // --list --ascii: each name as it is asked (A-labels)
  int m_nThreads = kDefaultWorkerLimit;    // the worker limit to put in force (positive)
  bool m_bServer = false;                  // true when --server HOST[:PORT] was given
  WhoisServer m_server;                    // every name to this server when m_bServer
  // --server SUFFIX=HOST[:PORT]: the names of a suffix (as the registry table writes it,
  // u".CN") to that server, each suffix once.
  std::vector<std::pair<std::u16string, WhoisServer>> m_lstSuffixServers;
  double m_dRate = 0;  // --rate N: queries a second to any server at most; 0: no cap
  // --rate SUFFIX=N: queries a second at most to the server of a suffix, each suffix once.
  std::vector<std::pair<std::u16string, double>> m_lstSuffixRates;
  CheckProtocol m_nProtocol = CheckProtocol::kBoth;  // --protocol
  bool m_bRdapBase = false;                          // true when --rdap-base was given
  CRdapBaseChoice m_rdapChoice;                      // the bases --rdap-base gave
  std::string m_strCaFile;  // --ca-file: a CA trusted for RDAP besides the system's
  OutputFormat m_nFormat = OutputFormat::kText;
  bool m_bAvailableOnly = false;  // print only the lines of available names
  bool m_bVerbose = false;        // -v: every WHOIS attempt on standard error
  std::string m_strOutputDir;     // folder of the results files; empty: the current folder
  // Seconds without an answer to any query of the run before it ends with kExitNoAnswer;
  // 0: never.
  int m_nGiveUpAfter = kDefaultGiveUpAfterSeconds;
  // --skip and --limit: the part of the order of all the names that the call takes.
  CNameWindow m_window;
  bool m_bJournal = true;    // keep a journal of the run (not --no-journal)
  std::string m_strJournal;  // --journal FILE; empty: one named for the run in its folder
  std::string m_strResume;   // --resume FILE (or its operand); empty: the newest unfinished one
  // Each option given, as --name=value or --name (a short one by its long name), in order:
  // what a journal records of the run, and what a resumed run puts in place of it.
  std::vector<std::string> m_lstGiven;
  // The DNS pre-check: --no-dns turns it off; --dns-server HOST[:PORT] (every query to these
  // servers, in turn) and --dns-server SUFFIX=HOST[:PORT] (one suffix's), each as often as
  // needed; --dns-rate N queries a second to each DNS server at most.
  bool m_bNoDns = false;
  std::vector<DnsServer> m_lstDnsServers;
  std::vector<std::pair<std::u16string, DnsServer>> m_lstDnsSuffixServers;
  int m_nDnsRate = kDefaultDnsRate;
  // --suffixes: each pattern's names under each of these suffixes (u".COM", as the pattern box
  // holds it), pattern-major: every suffix of a name before the next name. Empty: the
  // patterns end in their own suffixes.
  std::vector<std::u16string> m_lstSuffixes;
  // --iana-whois HOST[:PORT]: the referral server asked where a top-level domain's WHOIS server
  // is, in place of IANA's (whois.iana.org), asked also when --server sends every name to one.
  bool m_bIanaWhois = false;
  WhoisServer m_ianaWhois;
  // --rdap-bootstrap URL: the RDAP bootstrap file read in place of IANA's, also when --server
  // sends every name to one server; empty: IANA's (where the run may read it).
  std::string m_strRdapBootstrap;
};

// Whether the option of long name `name` (without its dashes) may be given again to a resumed
// run in place of the stopped run's own: the worker limit, the output form, the verbosity,
// the give-up time, the rate and the servers. Any other would make it another run.
bool MayBeGivenAgain(const std::string& name);

// The long name of an option as CCliOptions::m_lstGiven holds it: "--threads=5" gives "threads".
std::string OptionName(const std::string& given);

// Reads argv[1..nArgs-1] as getopt_long does: short and long forms, "--opt=value", options
// before and after the operands, "--" ending the options. Returns 0 and fills `*pOptions`, or
// -1 with a one-line reason in `*pError` (the caller prints it with the usage and exits
// kExitUsage).
int ParseCliOptions(int nArgs, const char* const* ppArgs, CCliOptions* pOptions,
                    std::string* pError);

// The options of a resumed run: `recorded` (the stopped run's m_lstGiven and operands, as it
// was started) with every option that `given` names again taken out and `given`'s options put
// after them. The result is an argument list for ParseCliOptions, without the program's name.
std::vector<std::string> ResumedArguments(const std::vector<std::string>& recordedOptions,
                                          const std::vector<std::string>& recordedOperands,
                                          const std::vector<std::string>& givenOptions);

// The usage text (several lines, each ending in LF).
std::string CliUsage();
