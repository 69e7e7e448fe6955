#pragma once
// The WHOIS availability check (RFC 3912): one request line per connection, the reply read
// until the server closes or a chunk says "No match" (available) or "Last update".

#include <atomic>
#include <string>

#include "net/socket_client.h"

// Reads a WHOIS reply and looks for the two phrases, byte for byte, case as written.
class CMyCallBack : public CSocketCallBack {
 public:
  CMyCallBack() : m_bNoMatch(0), m_nChunks(0) {}
  int OnReceive(const char* chunk) override;
  // Chunks received over all attempts: an attempt that adds none brought no byte at all.
  int ChunksReceived() const { return m_nChunks; }

  int m_bNoMatch;  // 1 once any chunk of any attempt held "No match"; never cleared

 private:
  int m_nChunks;  // written on the receive thread, read after Query has returned
};

struct WhoisServer {
  std::string host;
  unsigned short port = 43;
};

// Verdicts of CheckDomain.
constexpr int kDomainRegistered = 0;
constexpr int kDomainAvailable = 1;
// The check gave up because its stop flag was raised: no verdict. Callers test for it before
// they read a nonzero result as available.
constexpr int kCheckGaveUp = -1;

// Pause between attempts, milliseconds.
constexpr int kRetryPauseMs = 10;

// The registry server for `name`, chosen by its last label from the suffix table.
WhoisServer SuffixServerFor(const std::u16string& name);
// The server that `name` is sent to: the build's LIRABO_WHOIS_SERVER when that is set,
// otherwise SuffixServerFor(name).
WhoisServer WhoisServerFor(const std::u16string& name);

// Parses "HOST[:PORT]" (port 43 when not given). Returns 0, or -1 for an empty host or a port
// that is not a number in 1..65535.
int ParseWhoisServer(const std::string& text, WhoisServer* pServer);

// Checks `name` and returns kDomainAvailable or kDomainRegistered, only after an attempt has
// succeeded: failed attempts (no connection, no reply, a reply with no byte, a time-out) are
// repeated 10 ms apart without limit.
int CheckDomain(const std::u16string& name);
int CheckDomain(const std::u16string& name, const WhoisServer& server);
// As above, but gives up once `stop` is true: returns kCheckGaveUp and makes no further attempt.
int CheckDomain(const std::u16string& name, const WhoisServer& server,
                const std::atomic<bool>& stop);
