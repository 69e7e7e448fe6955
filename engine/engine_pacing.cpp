// The pacing gates of one engine, and the notices of its servers' states.

#include "engine/engine_pacing.h"

#include <exception>

#include "net/registry_table.h"

double WhoisStartOf(const CNameServices& services) { return services.m_pRow->m_dStartPerSecond; }

double RdapStartOf(const CNameServices& services, const CRegistryRow* pRegistryRow) {
  // The WHOIS service's row is no guide: a registry without a WHOIS server has the override
  // row there, which starts wide open.
  if (services.m_rdap.m_bExplicit || pRegistryRow == nullptr) return 0;
  return pRegistryRow->m_dStartPerSecond;
}

void CEnginePacing::OnServerState(const ServiceId& server, ServerState nState) {
  try {
    m_output.ShowNotice(ServerStateNotice(server, nState, m_output.NoticesInChinese()));
  } catch (const std::exception&) {
    // No memory for the text: the notice is lost, nothing else.
  }
}
