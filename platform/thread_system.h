#pragma once
// Between the threads of the core (thread_reuse.cpp, the same on every system) and each
// system's own creation of a thread (thread.cpp, thread_win32.cpp). Not for use elsewhere.

namespace lirabo::detail {

// Defined by each system's part: runs SystemThreadMain(pArg) on a new detached system thread
// with kThreadStackBytes of stack (on POSIX with SIGINT and SIGTERM blocked from its first
// instruction). 0, or -1 when the system has no thread for it.
int StartSystemThread(void* pArg);

// Defined by the portable part: the whole life of a system thread made here.
void SystemThreadMain(void* pArg);

// Defined by the portable part, called around a fork on systems that have one: the child has
// only the forking thread, so it forgets the threads parked in the parent.
void ThreadsBeforeFork();
void ThreadsAfterForkInParent();
void ThreadsAfterForkInChild();

}  // namespace lirabo::detail
