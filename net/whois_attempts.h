#pragma once
// The pieces of the WHOIS check below CheckDomain: the request line and the attempt loop,
// open to tests that drive the loop with a client and a pause of their own.

#include <atomic>
#include <functional>
#include <string>

#include "net/whois_check.h"

// The request for `name`: the name and CR LF (RFC 3912) in the locale's character set, whole
// however long the name is.
std::string FormWhoisRequest(const std::u16string& name);

// Attempts the exchange with `server` until one succeeds: Query returned 0 and the reply
// brought at least one byte. Then kDomainAvailable when any chunk of any attempt held
// "No match", else kDomainRegistered. Between failed attempts `fnPause` runs (null: a pause of
// kRetryPauseMs). With `pStop`, the flag is handed to the client and looked at before every
// attempt and during every pause; once it is true the result is kCheckGaveUp.
int RunWhoisAttempts(CSocketClient& client, CMyCallBack& callBack, const std::string& request,
                     const WhoisServer& server, const std::atomic<bool>* pStop,
                     const std::function<void()>& fnPause = {});
