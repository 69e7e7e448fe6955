#pragma once
// Threads of the core on a small stack, with the stop signals blocked from their first
// instruction: cheap to start by the thousand, and never cut into by a Ctrl-C.
//
// Every body runs on a system thread of its own for its whole life. A system thread whose
// body has ended is not ended with it: it parks for up to kThreadParkTime, and the next start
// hands its body to a parked thread instead of making a new one, so a thread per task costs
// a hand-off, not a thread's creation and exit. Parked threads are detached and end on their
// own after the park time; the state they wait on is never destroyed, so they neither hold
// the process back at its end nor meet freed memory.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace lirabo {

// The stack of every thread started here, bytes. A worker needs a few KiB for its check and
// the system's name resolution (which sizes its stack buffers to the thread's stack); a
// receive thread needs its 10 KiB buffer. 128 KiB leaves room for the sanitizers' redzones.
constexpr std::size_t kThreadStackBytes = 128 * 1024;

// How long a thread whose body has ended waits for the next body before it ends.
constexpr std::chrono::milliseconds kThreadParkTime{2000};

// One joinable thread. Start it once, then Join or Detach it; a thread still joinable when
// the object goes is joined.
class CThread {
 public:
  CThread() = default;
  ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Runs `fnBody` on a thread of its own. An exception that leaves the body ends the body and
  // nothing else. 0, or -1 when the system has no thread (or no memory) for it; -1 also when
  // this object still holds a thread.
  int Start(std::function<void()> fnBody);
  bool Joinable() const { return m_bJoinable; }
  void Join();    // waits for the body to end; nothing when not joinable
  void Detach();  // lets the body run on its own; nothing when not joinable

 private:
  void* m_pSlot = nullptr;   // the system thread's place in the pool of threads
  std::uint64_t m_nRun = 0;  // which of the bodies run in that place is this one's
  bool m_bJoinable = false;
};

// Runs `fnBody` on a thread of its own that nobody joins. 0, or -1 as CThread::Start.
int StartDetachedThread(std::function<void()> fnBody);

// For tests of the reuse: the system threads made so far, the threads parked now, the park
// time of threads that park from now on. TEST_EndParkedThreads waits until no body runs (every
// thread is parked or ending), then sends every parked thread away.
std::uint64_t TEST_SystemThreadsMade();
int TEST_ParkedThreads();
void TEST_SetParkTime(std::chrono::milliseconds parkTime);
void TEST_EndParkedThreads();

}  // namespace lirabo
