// The WHOIS availability check (RFC 3912): one request line per connection, the reply read
// until the server closes or a chunk says "No match" (available) or "Last update".

#include "net/whois_check.h"

#include <cstring>

#include "net/whois_attempts.h"
#include "platform/codepage.h"
#include "platform/sleep.h"

namespace {

constexpr char kNoMatchPhrase[] = "No match";        // the server does not know the name
constexpr char kLastUpdatePhrase[] = "Last update";  // the end of a registered reply

bool StopRaised(const std::atomic<bool>* pStop) {
  return pStop && pStop->load(std::memory_order_acquire);
}

// The pause after a failed attempt; with a stop flag it is slept in 1 ms steps so that a
// raised flag ends it at once. True when the flag was raised.
bool PauseAfterFailure(const std::atomic<bool>* pStop) {
  if (!pStop) {
    lirabo::SleepMs(kRetryPauseMs);
    return false;
  }
  for (int i = 0; i < kRetryPauseMs; ++i) {
    if (StopRaised(pStop)) return true;
    lirabo::SleepMs(1);
  }
  return StopRaised(pStop);
}

}  // namespace

int CMyCallBack::OnReceive(const char* chunk) {
  ++m_nChunks;
  // Both phrases byte for byte, case as written, up to the chunk's terminating zero; "No match"
  // first, so a chunk holding both marks the name available.
  if (std::strstr(chunk, kNoMatchPhrase)) {
    m_bNoMatch = 1;
    return -1;
  }
  if (std::strstr(chunk, kLastUpdatePhrase)) return -1;
  return 0;
}

std::string FormWhoisRequest(const std::u16string& name) {
  return lirabo::ToCodePage(name + u"\r\n");
}

Verdict RunWhoisAttempts(CSocketClient& client, CMyCallBack& callBack, const std::string& request,
                         const WhoisServer& server, const CCheckControl& control,
                         const std::function<void()>& fnPause) {
  const std::atomic<bool>* pStop = control.m_pStop;
  client.SetCallBack(&callBack);
  client.SetStopFlag(pStop);
  for (;;) {
    if (StopRaised(pStop)) return Verdict::kNoVerdict;
    const int nChunksBefore = callBack.ChunksReceived();
    // A reply that ended without a single byte (closed or failed before sending anything) is
    // no answer: that attempt failed like any other.
    if (client.Query(server.host.c_str(), request.c_str(), server.port) == 0 &&
        callBack.ChunksReceived() != nChunksBefore) {
      return callBack.m_bNoMatch ? Verdict::kAvailable : Verdict::kRegistered;
    }
    if (control.m_pNoVerdict) control.m_pNoVerdict->fetch_add(1, std::memory_order_relaxed);
    if (fnPause) {
      fnPause();
      if (StopRaised(pStop)) return Verdict::kNoVerdict;
    } else if (PauseAfterFailure(pStop)) {
      return Verdict::kNoVerdict;
    }
  }
}

int CheckDomain(const std::u16string& name) { return CheckDomain(name, WhoisServerFor(name)); }

int CheckDomain(const std::u16string& name, const WhoisServer& server) {
  // Without a stop flag the check ends only with a verdict.
  return CheckName(name, server, CCheckControl{}) == Verdict::kAvailable ? kDomainAvailable
                                                                         : kDomainRegistered;
}

Verdict CheckName(const std::u16string& name, const WhoisServer& server,
                  const CCheckControl& control) {
  CSocketClient client;
  CMyCallBack callBack;
  return RunWhoisAttempts(client, callBack, FormWhoisRequest(name), server, control);
}
