// The pacing gates of one engine, and the notices of its servers' states.

#include "engine/engine_pacing.h"

#include <exception>

void CEnginePacing::OnServerState(const ServiceId& server, ServerState nState) {
  try {
    m_output.ShowNotice(ServerStateNotice(server, nState, m_output.NoticesInChinese()));
  } catch (const std::exception&) {
    // No memory for the text: the notice is lost, nothing else.
  }
}
