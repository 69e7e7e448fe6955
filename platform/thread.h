#pragma once
// Threads of the core on a small stack, with the stop signals blocked from their first
// instruction: cheap to start by the thousand, and never cut into by a Ctrl-C.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace lirabo {

// The stack of every thread started here, bytes. A worker needs a few KiB for its check and
// the system's name resolution (which sizes its stack buffers to the thread's stack); a
// receive thread needs its 10 KiB buffer. 128 KiB leaves room for the sanitizers' redzones,
// and the system keeps freed stacks of this size for reuse instead of unmapping them.
constexpr std::size_t kThreadStackBytes = 128 * 1024;

// One joinable thread. Start it once, then Join or Detach it; a thread still joinable when
// the object goes is joined.
class CThread {
 public:
  CThread() = default;
  ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Runs `fnBody` on a new thread. An exception that leaves the body ends the thread and
  // nothing else. 0, or -1 when the system has no thread (or no memory) for it; -1 also when
  // this object still holds a thread.
  int Start(std::function<void()> fnBody);
  bool Joinable() const { return m_bJoinable; }
  void Join();    // waits for the thread to end; nothing when not joinable
  void Detach();  // lets the thread run on its own; nothing when not joinable

 private:
  std::uintptr_t m_hThread = 0;  // the system's handle, held as a number
  bool m_bJoinable = false;
};

// Runs `fnBody` on a new thread that nobody joins. 0, or -1 as CThread::Start.
int StartDetachedThread(std::function<void()> fnBody);

}  // namespace lirabo
