#pragma once
// The WHOIS availability check (RFC 3912): one request line per connection, the reply read
// until the server closes or sends its end marker, and a verdict only where the reply holds
// evidence about the name asked (net/reply_rule.h); every other reply is asked again. The top
// of net/: CheckDomain and the blocking checks are thin wrappers over the attempt step of a
// name (net/name_check.h); the words they speak (WhoisServer, Verdict, CMyCallBack, the server
// choice) come from the headers below them, included here.

#include <functional>
#include <string>

#include "net/check_control.h"
#include "net/net_types.h"
#include "net/whois_receiver.h"
#include "net/whois_servers.h"

// Results of the int CheckDomain forms: nonzero when the name is available.
constexpr int kDomainRegistered = 0;
constexpr int kDomainAvailable = 1;

// Checks `name` and returns kDomainAvailable or kDomainRegistered, only after an attempt has
// brought a verdict: failed attempts (no connection, no reply, a reply with no byte, a
// time-out, a reply that answers nothing such as a throttle text) are repeated without limit,
// after a pause that grows with every failure in a row (CRetryBackoff), each connection
// through the server's pacing gate (CServerPacing).
int CheckDomain(const std::u16string& name);
int CheckDomain(const std::u16string& name, const WhoisServer& server);
// As above, typed: kAvailable or kRegistered after the first attempt that succeeds; kNoVerdict
// only when the control's stop flag was raised (no further attempt is made then).
Verdict CheckName(const std::u16string& name, const WhoisServer& server,
                  const CCheckControl& control);

// Attempts the exchange with `server` until one brings a verdict (RunNameCheck over a WHOIS-only
// CNameCheck with the caller's client and receiver): Query returned 0 and the
// whole reply held evidence one way about the name asked (net/reply_rule.h); that reply's
// verdict is the result. Each attempt
// first passes the server's pacing gate and reports its outcome to it. Between failed
// attempts `fnPause` runs (null: the name's back-off pause, CRetryBackoff). The control's stop
// flag is handed to the client and looked at before every attempt, in the gate and during
// every pause; once it is true the result is kNoVerdict. Every failed attempt is counted in
// the control's m_pNoVerdict. The replies are read by the generic rule: `server` stands in
// for any registry.
Verdict RunWhoisAttempts(CSocketClient& client, CMyCallBack& callBack, const std::string& request,
                         const WhoisServer& server, const CCheckControl& control,
                         const std::function<void()>& fnPause = {});
// As above, the replies read by the row of `service`.
Verdict RunWhoisAttempts(CSocketClient& client, CMyCallBack& callBack, const std::string& request,
                         const CWhoisService& service, const CCheckControl& control,
                         const std::function<void()>& fnPause = {});
