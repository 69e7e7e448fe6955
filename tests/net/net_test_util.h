#pragma once
// Helpers shared by the network tests: a recording receiver and scripts with fixed borders.

#include <string>
#include <vector>

#include "net/socket_client.h"
#include "tests/support/whois_server.h"

namespace lirabo::test {

// Records every chunk; after chunk n it opens the n-th gate of `pGates` (if any), which lets
// the server send the next chunk only once this one has been received: chunk borders fixed.
class CRecordingReceiver : public CSocketCallBack {
 public:
  explicit CRecordingReceiver(int nResult = 0) : m_nResult(nResult) {}
  int OnReceive(const char* chunk) override {
    m_chunks.emplace_back(chunk);
    if (m_pServer && m_chunks.size() <= m_gates.size()) {
      m_pServer->OpenGate(m_gates[m_chunks.size() - 1]);
    }
    return m_nResult;
  }
  void OpenGatesOn(CLoopbackWhoisServer* pServer, std::vector<int> gates) {
    m_pServer = pServer;
    m_gates = std::move(gates);
  }
  // Read only after Query has returned (its receive thread has been joined).
  const std::vector<std::string>& Chunks() const { return m_chunks; }

 private:
  int m_nResult;
  std::vector<std::string> m_chunks;
  CLoopbackWhoisServer* m_pServer = nullptr;
  std::vector<int> m_gates;
};

// A script sending `pieces`, each after the gate that the receipt of the one before opens.
// Writes the gates to `*pGates` for a receiver to open.
inline CReplyScript GatedChunks(CLoopbackWhoisServer& server,
                                const std::vector<std::string>& pieces, std::vector<int>* pGates) {
  CReplyScript script;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    int nGate = -1;
    if (i > 0) {
      nGate = server.NewGate();
      pGates->push_back(nGate);
    }
    script.chunks.push_back({pieces[i], 0, nGate});
  }
  return script;
}

}  // namespace lirabo::test
