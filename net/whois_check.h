#pragma once
// The WHOIS availability check (RFC 3912): one request line per connection, the reply read
// until the server closes or a chunk says "No match" (available) or "Last update".

#include <atomic>
#include <cstdint>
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

// What a check tells of a name. kNoVerdict: no answer about the name (the check gave up, or a
// reply said nothing about it); never shown or saved as registered.
enum class Verdict { kAvailable, kRegistered, kNoVerdict };

// Results of the int CheckDomain forms: nonzero when the name is available.
constexpr int kDomainRegistered = 0;
constexpr int kDomainAvailable = 1;

// Pause between attempts, milliseconds.
constexpr int kRetryPauseMs = 10;

// What a check may be told from outside, and where it reports what happened. Neither pointer is
// owned; each may be null, and each must outlive the check.
struct CCheckControl {
  const std::atomic<bool>* m_pStop = nullptr;          // once true: the check gives up (kNoVerdict)
  std::atomic<std::uint64_t>* m_pNoVerdict = nullptr;  // +1 for every attempt without a verdict
};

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
// As above, typed: kAvailable or kRegistered after the first attempt that succeeds; kNoVerdict
// only when the control's stop flag was raised (no further attempt is made then).
Verdict CheckName(const std::u16string& name, const WhoisServer& server,
                  const CCheckControl& control);
