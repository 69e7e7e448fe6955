#pragma once
// The pieces of one WHOIS attempt below CheckDomain: the request line, what an attempt
// brought, and its record for the attempt log. The attempt loop over them: net/name_check.h,
// and the blocking RunWhoisAttempts over that loop: net/whois_check.h.

#include <string>

#include "net/attempt_log.h"
#include "net/net_types.h"
#include "net/socket_client.h"
#include "net/whois_receiver.h"

// The request for `name`: the name and CR LF (RFC 3912) in the locale's character set, whole
// however long the name is.
std::string FormWhoisRequest(const std::u16string& name);
// The request for `name` in the form the replies' rule asks for (its m_pRequest: DENIC's
// "-T dn,ace NAME", JPRS's "NAME/e"), CR LF after it; the form above where the rule has none.
std::string FormWhoisRequest(const std::u16string& name, const CReplyRule& rule);

// The name a request asks about: the request without its line end.
std::string NameOfWhoisRequest(const std::string& request);
// The name a request in the form of `rule` asks about: without its line end and the form's
// text around the name.
std::string NameOfWhoisRequest(const std::string& request, const CReplyRule& rule);

// What one attempt brought, from Query's result, why it failed and what the receiver made of
// the reply (`nChunksBefore`: the receiver's ChunksReceived before the attempt); the reply's
// reading is finished here (CMyCallBack::FinishReply, LastReading).
AttemptCause WhoisAttemptCause(int nQuery, const CSocketClient& client, CMyCallBack& callBack,
                               int nChunksBefore);

// The record of an attempt whose outcome is `nCause`, with the reading of `callBack`.
CAttemptRecord AttemptRecordOf(const std::string& name, const WhoisServer& server,
                               AttemptCause nCause, const CMyCallBack& callBack);
