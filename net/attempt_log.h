#pragma once
// Where a check tells of each WHOIS attempt it makes, for a user who asked to see them.

#include <string>

#include "net/server_state.h"
#include "net/whois_check.h"

// One WHOIS attempt: the name as asked, its server, what the attempt brought and, for a reply
// that was not understood, the first lines of it as received (CReplyReader::Head).
struct CAttemptRecord {
  std::string m_strName;
  WhoisServer m_server;
  AttemptCause m_nCause = AttemptCause::kNoReply;
  Verdict m_nVerdict = Verdict::kNoVerdict;  // of an answered attempt
  std::string m_strReplyHead;                // empty unless m_nCause is kNotUnderstood
};

// Told of every attempt, on the check's thread, right after the attempt and before its pause.
class CAttemptLog {
 public:
  virtual void OnAttempt(const CAttemptRecord& record) = 0;

 protected:
  ~CAttemptLog() = default;
};

// The record of an attempt whose outcome is `nCause`, with the reading of `callBack`.
CAttemptRecord AttemptRecordOf(const std::string& name, const WhoisServer& server,
                               AttemptCause nCause, const CMyCallBack& callBack);
