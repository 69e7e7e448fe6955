// The reply rules of registry WHOIS servers outside the registry table, keyed by server.

#include <string_view>

#include "net/reply_rule.h"
#include "platform/ascii.h"

namespace {

constexpr CReplyRule WithHost(CReplyRule rule, const char* pHost) {
  rule.m_pHost = pHost;
  return rule;
}

// Texts of a daily quota used up, as registries word them: a hold until the day ends.
#define LIRABO_DAILY_QUOTA_TEXTS "daily query limit", "queries per day", "daily quota"

// The replies of the registries that answer in the form of ICANN's registration data
// directory services: `Domain Name: X` heads the record, a not-found text stands alone on its
// line (each back end words it its own way), and `>>> Last update of WHOIS database` ends the
// part that matters. Written from the replies of Public Interest Registry, Identity Digital
// (formerly Donuts and Afilias), GoDaddy Registry (formerly Neustar), CentralNic and the
// ccTLD registries that took the form (.AU, .IN, .SG). The CoCCA back end echoes the name on
// a record line above `Domain Status: No Object Found`: evidence both ways, no verdict.
constexpr CReplyRule kRegistryDataRule = {
    .m_pHost = nullptr,
    .m_nFlags = CReplyRule::kAnyCase,
    .m_apAvailable = {"^Domain not found.$", "^NOT FOUND$", "^No Data Found$",
                      "^The queried object does not exist: DOMAIN NOT FOUND$",
                      "^The queried object does not exist: {name}$", "^DOMAIN NOT FOUND$",
                      "^Domain Status: No Object Found$"},
    .m_apRecordLabels = {"Domain Name"},
    .m_apNotRegistrable = {"^Reserved by Registry$", "^This name is reserved by the Registry",
                           "^Domain is reserved", "^The registration of this domain is restricted"},
    .m_apThrottle = {"WHOIS LIMIT EXCEEDED", "Rate limit exceeded", "Exceeded query limit"},
    .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS},
    .m_pEndMarker = ">>> Last update of WHOIS database"};

// DENIC (.DE), asked with `-T dn,ace NAME` so the reply is its short form whatever the name's
// script: `Domain: x.de` names the subject, `Status: free` or `Status: connect` says it.
constexpr CReplyRule kDenicRule = {.m_pHost = "whois.denic.de",
                                   .m_nFlags = CReplyRule::kSubjectNeeded,
                                   .m_apAvailable = {"^Status: free$"},
                                   .m_apSubjectLabels = {"Domain"},
                                   .m_apRegistered = {"^Status: connect$", "^Status: failed$"},
                                   .m_apNotRegistrable = {"^Status: invalid$"},
                                   .m_apThrottle = {"connection limit exceeded"},
                                   .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS},
                                   .m_pRequest = "-T dn,ace {name}"};

// Nominet (.UK): `No match for "x.uk".` and `Domain name:` with the name on the next line.
constexpr CReplyRule kNominetRule = {
    .m_pHost = "whois.nic.uk",
    .m_nFlags = 0,
    .m_apAvailable = {"^No match for \"{name}\".$"},
    .m_apRecordLabels = {"Domain name"},
    .m_apNotRegistrable = {"^This domain cannot be registered",
                           "^The registration of this domain is restricted"},
    .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS}};

// AFNIC (.FR and the French overseas TLDs): RIPE-style objects, `domain: x.fr`.
constexpr CReplyRule kAfnicRule = {
    .m_pHost = "whois.nic.fr",
    .m_nFlags = 0,
    .m_apAvailable = {"^%% No entries found in the AFNIC Database.$"},
    .m_apRecordLabels = {"domain"},
    .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS}};

// SIDN (.NL): `x.nl is free`, `Domain name: x.nl`.
constexpr CReplyRule kSidnRule = {
    .m_pHost = "whois.domain-registry.nl",
    .m_nFlags = 0,
    .m_apAvailable = {"^{name} is free$"},
    .m_apRecordLabels = {"Domain name"},
    .m_apNotRegistrable = {"^{name} is not available", "^{name} is in quarantine"},
    .m_apThrottle = {"maximum number of requests"},
    .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS}};

// DNS Belgium (.BE) and EURid (.EU): `Domain: x` names the subject whatever the status,
// `Status: AVAILABLE` says it is free; a registered .BE says `Status: NOT AVAILABLE`, a
// registered .EU shows its registrar and name servers.
constexpr CReplyRule kDnsBelgiumRule = {
    .m_pHost = "whois.dns.be",
    .m_nFlags = CReplyRule::kSubjectNeeded,
    .m_apAvailable = {"^Status: AVAILABLE$"},
    .m_apSubjectLabels = {"Domain"},
    .m_apRegistered = {"^Status: NOT AVAILABLE$", "^Registrar:$", "^Nameservers:$"},
    .m_apNotRegistrable = {"^Status: NOT ALLOWED$", "^Status: QUARANTINE$"},
    .m_apThrottle = {"Excessive querying"},
    .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS}};
constexpr CReplyRule kEuridRule = {
    .m_pHost = "whois.eu",
    .m_nFlags = CReplyRule::kSubjectNeeded,
    .m_apAvailable = {"^Status: AVAILABLE$"},
    .m_apSubjectLabels = {"Domain"},
    .m_apRegistered = {"^Registrar:$", "^Name servers:$"},
    .m_apNotRegistrable = {"^Status: NOT ALLOWED$", "^Status: RESERVED$", "^Status: BLOCKED$"},
    .m_apThrottle = {"Excessive querying"},
    .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS}};

// Registro.it (.IT): `Domain: x.it` names the subject, `Status: AVAILABLE` or a record with
// its dates.
constexpr CReplyRule kNicItRule = {
    .m_pHost = "whois.nic.it",
    .m_nFlags = CReplyRule::kSubjectNeeded,
    .m_apAvailable = {"^Status: AVAILABLE$"},
    .m_apSubjectLabels = {"Domain"},
    .m_apRegistered = {"^Created:", "^Expire Date:", "^Registrar$"},
    .m_apNotRegistrable = {"^Status: UNASSIGNABLE$", "^Status: RESERVED$"},
    .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS}};

// NASK (.PL): the not-found text names the name; `DOMAIN NAME: x.pl`.
constexpr CReplyRule kNaskRule = {
    .m_pHost = "whois.dns.pl",
    .m_nFlags = CReplyRule::kAnyCase,
    .m_apAvailable = {"^No information available about domain name {name} in the Registry"},
    .m_apRecordLabels = {"DOMAIN NAME"},
    .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS}};

// CZ.NIC (.CZ): `%ERROR:101: no entries found`, `domain: x.cz`.
constexpr CReplyRule kCzNicRule = {.m_pHost = "whois.nic.cz",
                                   .m_nFlags = 0,
                                   .m_apAvailable = {"^%ERROR:101: no entries found$"},
                                   .m_apRecordLabels = {"domain"},
                                   .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS}};

// JPRS (.JP), asked with `NAME/e` for the English form (else ISO-2022-JP): `No match!!` and
// `[Domain Name]   X`.
constexpr CReplyRule kJprsRule = {.m_pHost = "whois.jprs.jp",
                                  .m_nFlags = 0,
                                  .m_apAvailable = {"^No match!!$"},
                                  .m_apRecordLabels = {"[Domain Name]", "a. [Domain Name]"},
                                  .m_apThrottle = {"Exceeded the limit of queries"},
                                  .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS},
                                  .m_pRequest = "{name}/e",
                                  .m_pCharset = "ISO-2022-JP"};

// KISA (.KR): the English part of the reply, `Domain Name : x.kr`; `query : x.kr` names the
// subject of every reply.
constexpr CReplyRule kKisaRule = {
    .m_pHost = "whois.kr",
    .m_nFlags = CReplyRule::kAnyCase,
    .m_apAvailable = {"^The requested domain was not found in the Registry",
                      "^The domain name does not exist"},
    .m_apRecordLabels = {"Domain Name"},
    .m_apSubjectLabels = {"query"},
    .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS}};

// Coordination Center / TCI (.RU, .SU, .РФ): `No entries found for the selected source(s).`,
// `domain: X.RU`.
constexpr CReplyRule kTciRule = {
    .m_pHost = "whois.tcinet.ru",
    .m_nFlags = 0,
    .m_apAvailable = {"^No entries found for the selected source(s).$"},
    .m_apRecordLabels = {"domain"},
    .m_apThrottle = {"exceeded allowed connection rate"},
    .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS}};

// Registro.br (.BR): `% No match for x.com.br`, `domain: x.com.br`.
constexpr CReplyRule kRegistroBrRule = {.m_pHost = "whois.registro.br",
                                        .m_nFlags = 0,
                                        .m_apAvailable = {"^% No match for {name}$"},
                                        .m_apRecordLabels = {"domain"},
                                        .m_apThrottle = {"%ERROR:308"},
                                        .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS}};

// InternetNZ (.NZ): the older form (`domain_name: x.nz` naming the subject, `query_status:
// 220 Available` or `200 Active`) and the newer one of the registration data services.
constexpr CReplyRule kInternetNzRule = {
    .m_pHost = "whois.srs.net.nz",
    .m_nFlags = CReplyRule::kAnyCase,
    .m_apAvailable = {"^query_status: 220 Available$", "^Domain not found.$", "^No Data Found$"},
    .m_apRecordLabels = {"Domain Name"},
    .m_apSubjectLabels = {"domain_name"},
    .m_apRegistered = {"^query_status: 200 Active$"},
    .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS}};

// CIRA (.CA): `Not found: x.ca`, `Domain Name: x.ca`.
constexpr CReplyRule kCiraRule = {.m_pHost = "whois.cira.ca",
                                  .m_nFlags = CReplyRule::kAnyCase,
                                  .m_apAvailable = {"^Not found: {name}$", "^Domain not found.$"},
                                  .m_apRecordLabels = {"Domain Name"},
                                  .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS},
                                  .m_pEndMarker = ">>> Last update of WHOIS database"};

// SWITCH (.CH, .LI): `We do not have an entry in our database matching your query.` and
// `Domain name:` with the name on the next line; the newer form `The domain name is not
// registered.` and `Domain name<TAB>x.ch`; a client it refuses is refused for the day.
constexpr CReplyRule kSwitchRule = {
    .m_pHost = "whois.nic.ch",
    .m_nFlags = 0,
    .m_apAvailable = {"^We do not have an entry in our database matching your query.$",
                      "^The domain name is not registered.$"},
    .m_apRecordLabels = {"Domain name"},
    .m_apQuota = {"Requests of this client are not permitted", LIRABO_DAILY_QUOTA_TEXTS}};

// nic.at (.AT): `% nothing found`, `domain: x.at`.
constexpr CReplyRule kNicAtRule = {.m_pHost = "whois.nic.at",
                                   .m_nFlags = 0,
                                   .m_apAvailable = {"^% nothing found$"},
                                   .m_apRecordLabels = {"domain"},
                                   .m_apQuota = {"% Quota exceeded", LIRABO_DAILY_QUOTA_TEXTS}};

// The Swedish Internet Foundation (.SE, .NU): `domain "x.se" not found.`, `domain: x.se`.
constexpr CReplyRule kIisRule = {.m_pHost = "whois.iis.se",
                                 .m_nFlags = 0,
                                 .m_apAvailable = {"^domain \"{name}\" not found"},
                                 .m_apRecordLabels = {"domain"},
                                 .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS}};

// Punktum dk (.DK): `No entries found for the selected source.`, `Domain: x.dk`, Latin-1.
constexpr CReplyRule kDkRule = {.m_pHost = "whois.dk-hostmaster.dk",
                                .m_nFlags = 0,
                                .m_apAvailable = {"^No entries found for the selected source.$"},
                                .m_apRecordLabels = {"Domain"},
                                .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS},
                                .m_pCharset = "ISO-8859-1"};

// Norid (.NO): `% No match`, `Domain Name................: x.no`.
constexpr CReplyRule kNoridRule = {.m_pHost = "whois.norid.no",
                                   .m_nFlags = 0,
                                   .m_apAvailable = {"^% No match$", "^% no matches$"},
                                   .m_apRecordLabels = {"Domain Name"},
                                   .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS}};

// Traficom (.FI): `Domain not found`, `domain.............: x.fi`.
constexpr CReplyRule kFicoraRule = {.m_pHost = "whois.fi",
                                    .m_nFlags = CReplyRule::kAnyCase,
                                    .m_apAvailable = {"^Domain not found$"},
                                    .m_apRecordLabels = {"domain"},
                                    .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS}};

// HKIRC (.HK): `The domain has not been registered.`, `Domain Name: X.HK`.
constexpr CReplyRule kHkircRule = {.m_pHost = "whois.hkirc.hk",
                                   .m_nFlags = 0,
                                   .m_apAvailable = {"^The domain has not been registered.$"},
                                   .m_apRecordLabels = {"Domain Name"},
                                   .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS}};

// Estonian Internet Foundation (.EE): `Domain not found`; its record is not read (its name
// line's label is also its contacts').
constexpr CReplyRule kEeRule = {.m_pHost = "whois.tld.ee",
                                .m_nFlags = 0,
                                .m_apAvailable = {"^Domain not found$"},
                                .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS}};

// TWNIC (.TW): `No Found`, `Domain Name: x.tw`.
constexpr CReplyRule kTwnicRule = {.m_pHost = "whois.twnic.net.tw",
                                   .m_nFlags = 0,
                                   .m_apAvailable = {"^No Found$"},
                                   .m_apRecordLabels = {"Domain Name"},
                                   .m_apQuota = {LIRABO_DAILY_QUOTA_TEXTS}};

// Reading rule: a server's rule is the row naming its host (ASCII case ignored); a host no row
// names is read by kOtherReplyRule. Each row is written from the registry's published replies
// (tests/fixtures/whois/README.md names them).
constexpr CReplyRule kHostReplyRules[] = {
    // Verisign's registry servers, as the referral names them (.COM, .NET; .TV).
    WithHost(kVerisignReplyRule, "whois.verisign-grs.com"),
    WithHost(kVerisignReplyRule, "tvwhois.verisign-grs.com"),
    WithHost(kVerisignReplyRule, "whois.nic.tv"),
    // Public Interest Registry (.ORG).
    WithHost(kRegistryDataRule, "whois.pir.org"),
    WithHost(kRegistryDataRule, "whois.publicinterestregistry.org"),
    // Identity Digital (.INFO, .PRO, the former Donuts TLDs; the back end of .IO, .AI, .ME).
    WithHost(kRegistryDataRule, "whois.identity.digital"),
    WithHost(kRegistryDataRule, "whois.donuts.co"),
    WithHost(kRegistryDataRule, "whois.afilias.net"),
    WithHost(kRegistryDataRule, "whois.afilias-srs.net"),
    WithHost(kRegistryDataRule, "whois.nic.info"),
    WithHost(kRegistryDataRule, "whois.nic.io"),
    WithHost(kRegistryDataRule, "whois.nic.ai"),
    WithHost(kRegistryDataRule, "whois.nic.me"),
    WithHost(kRegistryDataRule, "whois.nic.asia"),
    WithHost(kRegistryDataRule, "whois.nic.mobi"),
    // CentralNic (.XYZ and its second-level domains such as .UK.COM).
    WithHost(kRegistryDataRule, "whois.centralnic.com"),
    WithHost(kRegistryDataRule, "whois.nic.xyz"),
    WithHost(kRegistryDataRule, "whois.nic.la"),
    // GoDaddy Registry (.BIZ, .US, .CO, .CLUB).
    WithHost(kRegistryDataRule, "whois.nic.biz"),
    WithHost(kRegistryDataRule, "whois.nic.us"),
    WithHost(kRegistryDataRule, "whois.nic.co"),
    WithHost(kRegistryDataRule, "whois.nic.club"),
    // ZDNS (the back end of .TOP and of Chinese-script gTLDs).
    WithHost(kRegistryDataRule, "whois.zdnsgtld.com"),
    WithHost(kRegistryDataRule, "whois.nic.top"),
    // ccTLDs in the same form.
    WithHost(kRegistryDataRule, "whois.auda.org.au"),
    WithHost(kRegistryDataRule, "whois.registry.in"),
    WithHost(kRegistryDataRule, "whois.sgnic.sg"),
    kDenicRule,
    kNominetRule,
    kAfnicRule,
    kSidnRule,
    kDnsBelgiumRule,
    kEuridRule,
    kNicItRule,
    kNaskRule,
    kCzNicRule,
    kJprsRule,
    kKisaRule,
    kTciRule,
    kRegistroBrRule,
    kInternetNzRule,
    WithHost(kInternetNzRule, "whois.irs.net.nz"),
    kCiraRule,
    kSwitchRule,
    kNicAtRule,
    kIisRule,
    WithHost(kIisRule, "whois.iis.nu"),
    kDkRule,
    WithHost(kDkRule, "whois.punktum.dk"),
    kNoridRule,
    kFicoraRule,
    kHkircRule,
    kTwnicRule,
    kEeRule,
};

#undef LIRABO_DAILY_QUOTA_TEXTS

// Every list of a rule ends in nullptr, so the reader knows where it ends.
constexpr bool ListsEnd(const char* const (&apList)[kMaxRuleWordings]) {
  return apList[kMaxRuleWordings - 1] == nullptr;
}
constexpr bool RulesFit() {
  for (const CReplyRule& rule : kHostReplyRules) {
    if (rule.m_pHost == nullptr) return false;
    for (const auto* pList :
         {&rule.m_apAvailable, &rule.m_apRecordLabels, &rule.m_apSubjectLabels,
          &rule.m_apRegistered, &rule.m_apNotRegistrable, &rule.m_apThrottle, &rule.m_apQuota}) {
      if (!ListsEnd(*pList)) return false;
    }
  }
  return true;
}
static_assert(RulesFit(), "a host rule without its host, or a list of it without room to end");

}  // namespace

const CReplyRule* HostReplyRule(std::string_view host) {
  for (const CReplyRule& rule : kHostReplyRules) {
    if (lirabo::EqualIgnoringAsciiCase(host, std::string_view(rule.m_pHost))) return &rule;
  }
  return nullptr;
}

const CReplyRule& ReplyRuleForHost(std::string_view host) {
  const CReplyRule* pRule = HostReplyRule(host);
  return pRule ? *pRule : kOtherReplyRule;
}
