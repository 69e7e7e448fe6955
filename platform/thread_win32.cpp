// The system threads of the core on Windows: _beginthreadex with a small reserved stack.
// Console control events arrive on a thread of their own, so no mask is needed. The reuse of
// parked threads is in thread_reuse.cpp.

#include <process.h>
#include <windows.h>

#include <cstdint>

#include "platform/thread.h"
#include "platform/thread_system.h"

namespace lirabo::detail {
namespace {

unsigned __stdcall ThreadEntry(void* pArg) {
  SystemThreadMain(pArg);
  return 0;
}

}  // namespace

int StartSystemThread(void* pArg) {
  const std::uintptr_t h =
      _beginthreadex(nullptr, static_cast<unsigned>(kThreadStackBytes), ThreadEntry, pArg,
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (h == 0) return -1;
  CloseHandle(reinterpret_cast<HANDLE>(h));
  return 0;
}

}  // namespace lirabo::detail
