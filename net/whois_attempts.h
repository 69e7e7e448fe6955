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
// brought at least one byte. Then kAvailable when any chunk of any attempt held "No match",
// else kRegistered. Between failed attempts `fnPause` runs (null: a pause of kRetryPauseMs).
// The control's stop flag is handed to the client and looked at before every attempt and
// during every pause; once it is true the result is kNoVerdict. Every failed attempt is
// counted in the control's m_pNoVerdict.
Verdict RunWhoisAttempts(CSocketClient& client, CMyCallBack& callBack, const std::string& request,
                         const WhoisServer& server, const CCheckControl& control,
                         const std::function<void()>& fnPause = {});
