#pragma once
// The pieces of the WHOIS check below CheckDomain: the request line and the attempt loop,
// open to tests that drive the loop with a client and a pause of their own.

#include <atomic>
#include <functional>
#include <string>

#include "net/server_state.h"
#include "net/whois_check.h"

// The request for `name`: the name and CR LF (RFC 3912) in the locale's character set, whole
// however long the name is.
std::string FormWhoisRequest(const std::u16string& name);

// The name a request asks about: the request without its line end.
std::string NameOfWhoisRequest(const std::string& request);

// What one attempt brought, from Query's result, why it failed and what the receiver made of
// the reply (`nChunksBefore`: the receiver's ChunksReceived before the attempt); the reply's
// reading is finished here (CMyCallBack::FinishReply, LastReading).
AttemptCause WhoisAttemptCause(int nQuery, const CSocketClient& client, CMyCallBack& callBack,
                               int nChunksBefore);

// Attempts the exchange with `server` until one brings a verdict (RunNameCheck over a WHOIS-only
// CNameCheck with the caller's client and receiver): Query returned 0 and the
// whole reply held evidence one way about the name asked (net/reply_rule.h); that reply's
// verdict is the result. Each attempt
// first passes the server's pacing gate and reports its outcome to it. Between failed
// attempts `fnPause` runs (null: the name's back-off pause, CRetryBackoff). The control's stop
// flag is handed to the client and looked at before every attempt, in the gate and during
// every pause; once it is true the result is kNoVerdict. Every failed attempt is counted in
// the control's m_pNoVerdict.
Verdict RunWhoisAttempts(CSocketClient& client, CMyCallBack& callBack, const std::string& request,
                         const WhoisServer& server, const CCheckControl& control,
                         const std::function<void()>& fnPause = {});
// As above, the replies read by the row of `service` (the form above: a server given in place
// of a registry's, read by the generic rule).
Verdict RunWhoisAttempts(CSocketClient& client, CMyCallBack& callBack, const std::string& request,
                         const CWhoisService& service, const CCheckControl& control,
                         const std::function<void()>& fnPause = {});
