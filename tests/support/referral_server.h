#pragma once
// A loopback stand-in for IANA's WHOIS server: a TLD's record in IANA's form, naming its
// WHOIS server on a "refer:" line, or none. It counts the requests as any loopback server does.

#include <map>
#include <string>

#include "tests/support/whois_server.h"

namespace lirabo::test {

// IANA's record of `tld` (small letters): "refer: HOST" when `referred` is not empty.
std::string ReferralRecord(const std::string& tld, const std::string& referred);

// `server` answers each TLD of `referrals` (small letters -> the host it names, empty: none)
// with its record; any other question with IANA's "not found" text.
void ServeReferrals(CLoopbackWhoisServer& server, std::map<std::string, std::string> referrals);

}  // namespace lirabo::test
