#pragma once
// The WHOIS availability check (RFC 3912): one request line per connection, the reply read
// until the server closes or a chunk says "No match" (available), "Last update", or something
// that answers nothing about the name (a throttle or error text: no verdict, asked again).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/socket_client.h"

// The longest phrase that a reply is searched for, bytes; phrases split between two chunks
// are found by looking across the border with this many bytes of the chunk before.
constexpr std::size_t kMaxReplyPhraseBytes = 64;

// Reads a WHOIS reply: "No match" and "Last update" byte for byte, case as written, and the
// phrases that answer nothing about the name (throttle and error texts, see HoldsNoAnswerPhrase).
// Each phrase is found wherever the network cut the reply: the tail of the chunk before is
// looked at together with the start of the next one.
class CMyCallBack : public CSocketCallBack {
 public:
  CMyCallBack() : m_bNoMatch(0) {}
  // The server whose replies are read, for its own no-answer phrases (empty: every phrase).
  void SetServerHost(const std::string& host) { m_strHost = host; }
  // A new reply begins: forgets the tail of the one before and whether it answered.
  void BeginReply();
  int OnReceive(const char* chunk) override;
  // Chunks received over all attempts: an attempt that adds none brought no byte at all.
  int ChunksReceived() const { return m_nChunks; }
  // The reply since BeginReply held a phrase that answers nothing about the name.
  bool NoAnswer() const { return m_bNoAnswer; }

  int m_bNoMatch;  // 1 once any chunk of any attempt held "No match"; never cleared

 private:
  // The phrases looked for in a chunk and across its border with the chunk before; -1 ends
  // the reply, 0 goes on.
  int Look(std::string_view border, std::string_view chunk);
  void KeepTail(const char* pChunk, std::size_t nLength);

  // Written on the receive thread, read after Query has returned.
  int m_nChunks = 0;
  bool m_bNoAnswer = false;
  char m_tail[kMaxReplyPhraseBytes - 1] = {};  // the last bytes of the reply so far
  std::size_t m_nTail = 0;
  std::string m_strHost;
};

struct WhoisServer {
  std::string host;
  unsigned short port = 43;
};

// What a check tells of a name. kNoVerdict: no answer about the name (the check gave up, or a
// reply said nothing about it); never shown or saved as registered. kInvalidName is never a
// check's: the engine gives it to a name that is no valid host name and so is asked of no
// server (shown once, counted as checked, never saved).
enum class Verdict { kAvailable, kRegistered, kNoVerdict, kInvalidName };

// Results of the int CheckDomain forms: nonzero when the name is available.
constexpr int kDomainRegistered = 0;
constexpr int kDomainAvailable = 1;

class CCheckClock;
class CServerPacing;

// What a check may be told from outside, and where it reports what happened. No pointer is
// owned; each may be null, and each must outlive the check.
struct CCheckControl {
  const std::atomic<bool>* m_pStop = nullptr;          // once true: the check gives up (kNoVerdict)
  std::atomic<std::uint64_t>* m_pNoVerdict = nullptr;  // +1 for every attempt without a verdict
  CServerPacing* m_pPacing = nullptr;  // the servers' pacing gates; null: the check's own
  CCheckClock* m_pClock = nullptr;     // time, sleeps and jitter; null: the system's
  int* m_pAttempts = nullptr;          // +1 for every attempt made
};

// The registry server for `name`, chosen by its last label from the suffix table.
WhoisServer SuffixServerFor(const std::u16string& name);
// The server that `name` is sent to: the build's LIRABO_WHOIS_SERVER when that is set,
// otherwise SuffixServerFor(name).
WhoisServer WhoisServerFor(const std::u16string& name);

// Parses "HOST[:PORT]" or "[IPV6][:PORT]" (port 43 when not given; the host of "[::1]:43" is
// "::1"). Returns 0, or -1 for an empty host, a port that is not a number in 1..65535, a
// second colon outside brackets ("a:1:2"), or brackets that hold no IPv6 literal.
int ParseWhoisServer(const std::string& text, WhoisServer* pServer);

// True when text[0..nLength) holds a phrase of the no-answer table (whois_servers.cpp) that
// applies to replies of `host`.
bool HoldsNoAnswerPhrase(const char* pText, std::size_t nLength, const std::string& host);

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
