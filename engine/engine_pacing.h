#pragma once
// The pacing gates of one engine's servers, kept across its runs, and the notices of their
// states on the engine's output.

#include "engine/output_routine.h"
#include "net/name_check.h"
#include "net/server_pacing.h"
#include "net/server_state.h"

struct CRegistryRow;

// The rate a name's WHOIS server's gate starts at while none is learned: its service's row's
// (a server given in place of the registry's has the override row, which starts wide open).
double WhoisStartOf(const CNameServices& services);
// The same for its RDAP base: the row of its registry, `pRegistryRow` (the table's, or one made
// at run time, whether the registry has a WHOIS server or not; null: none, wide open), unless
// the base is one the user gave, which starts wide open.
double RdapStartOf(const CNameServices& services, const CRegistryRow* pRegistryRow);

class CEnginePacing final : public CServerStateListener {
 public:
  // `output` must outlive this object.
  explicit CEnginePacing(COutputRoutine& output) : m_output(output), m_pacing(this) {}
  CEnginePacing(const CEnginePacing&) = delete;
  CEnginePacing& operator=(const CEnginePacing&) = delete;

  // The gates, so a new run does not hammer a server that the last one had to slow down for.
  CServerPacing& Pacing() { return m_pacing; }
  const CServerPacing& Pacing() const { return m_pacing; }

 private:
  // Tells the user when a server starts or stops throttling or answering (ShowNotice).
  void OnServerState(const ServiceId& server, ServerState nState) override;

  COutputRoutine& m_output;
  CServerPacing m_pacing;
};
