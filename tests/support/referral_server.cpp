// The loopback stand-in for IANA's WHOIS server.

#include "tests/support/referral_server.h"

#include <utility>

namespace lirabo::test {

std::string ReferralRecord(const std::string& tld, const std::string& referred) {
  // The layout of IANA's replies: a comment head, the domain, its organisation, then refer:.
  std::string record =
      "% IANA WHOIS server\r\n% for more information on IANA, visit http://www.iana.org\r\n"
      "% This query returned 1 object\r\n\r\n";
  if (!referred.empty()) record += "refer:        " + referred + "\r\n\r\n";
  record += "domain:       " + tld +
            "\r\n\r\norganisation: Example Registry\r\n"
            "status:       ACTIVE\r\n\r\nsource:       IANA\r\n";
  return record;
}

void ServeReferrals(CLoopbackWhoisServer& server, std::map<std::string, std::string> referrals) {
  server.SetScriptFor([referrals = std::move(referrals)](const std::string& request, int) {
    CReplyScript script;
    const auto found = referrals.find(request);
    script.chunks.push_back(
        {found == referrals.end()
             ? "% IANA WHOIS server\r\n%\r\n% This query returned 0 objects.\r\n"
             : ReferralRecord(found->first, found->second)});
    return script;
  });
}

}  // namespace lirabo::test
