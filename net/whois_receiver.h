#pragma once
// The receiver of a WHOIS reply: the client hands it the reply's bytes as they come, and it
// reads them by the reply rule of the name's registry row (net/reply_rule.h).

#include <cstddef>
#include <string>

#include "net/reply_rule.h"
#include "net/socket_client.h"

struct CRegistryRow;

// Reads a WHOIS reply by the rule of its server (net/reply_rule.h) as it arrives, whatever
// the network cut it into: the whole reply is read line by line, every byte (NUL too) data.
class CMyCallBack : public CSocketCallBack {
 public:
  CMyCallBack() : m_bNoMatch(0) {}
  // The row the name was given, whose rule (wordings and no-answer phrases) its replies are read
  // by, and the name asked (ASCII, as in the request). The row must outlive the receiver: one
  // of the registry's (net/registry_table.h), which are never destroyed.
  void SetQuestion(const CRegistryRow& row, const std::string& name);
  // A new reply begins: forgets what the one before said.
  void BeginReply();
  // The chunk up to its first zero byte; OnReceiveBytes is what the client calls.
  int OnReceive(const char* chunk) override;
  // -1 once the reply has ended (its end marker came), 0 to go on.
  int OnReceiveBytes(const char* pData, std::size_t nLength) override;
  // The reply since BeginReply is over: what it said. Sets m_bNoMatch when it said available.
  ReplyReading FinishReply();
  // What FinishReply said last.
  ReplyReading LastReading() const { return m_nReading; }
  // Chunks received over all attempts: an attempt that adds none brought no byte at all.
  int ChunksReceived() const { return m_nChunks; }
  // The reply since BeginReply held a phrase that answers nothing about the name.
  bool NoAnswer() const { return m_bNoAnswer; }
  // The first lines of the latest reply, as received.
  const std::string& ReplyHead() const { return m_reader.Head(); }

  int m_bNoMatch;  // 1 once a whole reply of the check was read as available; never cleared

 private:
  // Written on the receive thread, read after Query has returned.
  int m_nChunks = 0;
  bool m_bNoAnswer = false;
  ReplyReading m_nReading = ReplyReading::kNotUnderstood;
  CReplyReader m_reader;
};
