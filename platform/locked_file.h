#pragma once
// A small file that one process holds under an exclusive lock while it appends to it, and the
// durable steps around it: sync of a file and of its folder, a rename that replaces in one
// step, the size and modification time of a file.

#include <cstdint>
#include <string>
#include <string_view>

namespace lirabo {

enum class LockOpenResult {
  kOpened,   // open, and the lock is this object's
  kLocked,   // another holder has the lock (a process, or another open of this one)
  kMissing,  // no file of that name
  kFailed,   // the system refused: Error() tells why
};

class CLockedFile {
 public:
  CLockedFile() = default;
  ~CLockedFile();  // Close()
  CLockedFile(const CLockedFile&) = delete;
  CLockedFile& operator=(const CLockedFile&) = delete;

  // Creates `name` empty (an existing file of that name is emptied; never through a link),
  // opens it for reading and appending and takes its lock. For a name that only this process
  // uses, such as a temporary file beside the real one. Only for a closed object.
  LockOpenResult Create(const std::string& name);
  // Opens the existing file `name` for reading and appending and takes its lock without
  // waiting. A holder may put a new file in the name's place (RenameOver) while this one
  // waits for nothing: the lock is taken on whatever file the name stands for once it is
  // held. Only for a closed object.
  LockOpenResult OpenExisting(const std::string& name);

  bool IsOpen() const { return m_nHandle != kNoHandle; }

  // Writes `bytes` at the file's end in one call to the system, so that what another reader
  // or a later start sees is every append whole or a torn last one, never a gap. 0, or -1.
  int Append(std::string_view bytes);
  // The whole content, from the start. 0, or -1.
  int ReadAll(std::string* pBytes);
  // Makes what was written durable (the data and the size). 0, or -1.
  int Sync();
  // Gives up the lock and closes the file. Idempotent.
  void Close();

  int Error() const { return m_nError; }  // the system's error number of the last failure

 private:
  static constexpr std::intptr_t kNoHandle = -1;

  std::intptr_t m_nHandle = kNoHandle;
  std::uint64_t m_nSize = 0;  // bytes in the file: only this object writes it while it is held
  int m_nError = 0;
};

// Renames `from` over `to` in one step (not named ReplaceFile: <windows.h> makes that a macro
// of its own, which a caller that sees <windows.h>, through libcurl, would call instead): `to` is
// the old file or the new one, never neither, also for a process that holds the old one open. 0, or
// -1 with the system's error number.
int RenameOver(const std::string& from, const std::string& to, int* pError);

// As RenameOver, where `*pHeld` (held by this process) is the file `to` names now. POSIX
// renames over it while it is held, so the name always stands for a held file; Windows cannot
// rename over a file that is open, so there `*pHeld` is closed first (its lock let go for the
// moment the rename takes). 0, or -1.
int ReplaceHeldFile(CLockedFile* pHeld, const std::string& from, const std::string& to,
                    int* pError);

// Makes the names in `folder` durable (a rename or a removal in it). 0, or -1.
int SyncFolder(const std::string& folder, int* pError);

// Removes the file `name`. 0, or -1 (a missing file is -1 with its error).
int RemoveFile(const std::string& name, int* pError);

// What tells one state of a file from another: its size in bytes and its modification time
// in nanoseconds since 1970. 0, or -1 when it cannot be read.
struct CFileStamp {
  std::uint64_t nSize = 0;
  std::int64_t nModifiedNs = 0;
  bool operator==(const CFileStamp& other) const = default;
};
int ReadFileStamp(const std::string& name, CFileStamp* pStamp, int* pError);

// True when `name` is a pipe (a FIFO, or a Windows named pipe): what is read from it is gone
// once read.
bool IsPipe(const std::string& name);

// The process's own id.
long CurrentProcessId();

}  // namespace lirabo
