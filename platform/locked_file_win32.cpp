// Locked files on Windows: CreateFileW with every sharing right (so the holder's file can be
// renamed over while other processes read it), LockFileEx on a byte far past the end (so the
// lock keeps no reader out), FlushFileBuffers, MoveFileExW with MOVEFILE_WRITE_THROUGH.

#include <windows.h>

#include <string>

#include "platform/codepage.h"
#include "platform/locked_file.h"

namespace lirabo {
namespace {

// No delete right: another program opening the journal to read it (without sharing deletion)
// would be refused. A rename over it or its removal needs only the sharing right below.
constexpr DWORD kAccess = GENERIC_READ | FILE_APPEND_DATA | FILE_WRITE_DATA;
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
// The locked byte: past any size a journal reaches, so reads of the content are never refused.
constexpr DWORD kLockOffsetHigh = 0x40000000;
constexpr int kOpenAttempts = 100;

HANDLE Native(std::intptr_t nHandle) { return reinterpret_cast<HANDLE>(nHandle); }

std::wstring WideName(const std::string& utf8) {
  const std::u16string name = Utf16(utf8);
  return std::wstring(name.begin(), name.end());
}

// 0, or the system's error: ERROR_LOCK_VIOLATION when another holder has it.
DWORD TakeLock(HANDLE h) {
  OVERLAPPED at = {};
  at.OffsetHigh = kLockOffsetHigh;
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return 0;
  return GetLastError();
}

// Whether `h` is still the file that `name` stands for.
bool StillNamed(HANDLE h, const std::wstring& name) {
  BY_HANDLE_FILE_INFORMATION held = {};
  if (!GetFileInformationByHandle(h, &held)) return false;
  HANDLE hNamed = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShare, nullptr, OPEN_EXISTING,
                              kFlags, nullptr);
  if (hNamed == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION named = {};
  const bool bSame = GetFileInformationByHandle(hNamed, &named) &&
                     held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                     held.nFileIndexHigh == named.nFileIndexHigh &&
                     held.nFileIndexLow == named.nFileIndexLow;
  CloseHandle(hNamed);
  return bSame;
}

LockOpenResult LockFailure(DWORD nError) {
  return nError == ERROR_LOCK_VIOLATION ? LockOpenResult::kLocked : LockOpenResult::kFailed;
}

}  // namespace

CLockedFile::~CLockedFile() { Close(); }

LockOpenResult CLockedFile::Create(const std::string& name) {
  if (IsOpen()) return LockOpenResult::kFailed;
  HANDLE h =
      CreateFileW(WideName(name).c_str(), kAccess, kShare, nullptr, CREATE_ALWAYS, kFlags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    m_nError = static_cast<int>(GetLastError());
    return LockOpenResult::kFailed;
  }
  const DWORD nLock = TakeLock(h);
  if (nLock != 0) {
    m_nError = static_cast<int>(nLock);
    CloseHandle(h);
    return LockFailure(nLock);
  }
  m_nHandle = reinterpret_cast<std::intptr_t>(h);
  m_nSize = 0;
  return LockOpenResult::kOpened;
}

LockOpenResult CLockedFile::OpenExisting(const std::string& name) {
  if (IsOpen()) return LockOpenResult::kFailed;
  const std::wstring wide = WideName(name);
  for (int nAttempt = 0; nAttempt < kOpenAttempts; ++nAttempt) {
    HANDLE h = CreateFileW(wide.c_str(), kAccess, kShare, nullptr, OPEN_EXISTING, kFlags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      m_nError = static_cast<int>(GetLastError());
      const bool bMissing = m_nError == ERROR_FILE_NOT_FOUND || m_nError == ERROR_PATH_NOT_FOUND;
      return bMissing ? LockOpenResult::kMissing : LockOpenResult::kFailed;
    }
    const DWORD nLock = TakeLock(h);
    if (nLock != 0) {
      m_nError = static_cast<int>(nLock);
      CloseHandle(h);
      return LockFailure(nLock);
    }
    LARGE_INTEGER size = {};
    if (StillNamed(h, wide) && GetFileSizeEx(h, &size)) {
      m_nHandle = reinterpret_cast<std::intptr_t>(h);
      m_nSize = static_cast<std::uint64_t>(size.QuadPart);
      return LockOpenResult::kOpened;
    }
    CloseHandle(h);
  }
  m_nError = ERROR_SHARING_VIOLATION;
  return LockOpenResult::kFailed;
}

int CLockedFile::Append(std::string_view bytes) {
  if (!IsOpen()) {
    m_nError = ERROR_INVALID_HANDLE;
    return -1;
  }
  HANDLE h = Native(m_nHandle);
  DWORD nWritten = 0;
  OVERLAPPED atEnd = {};  // both offsets all ones: at the end of the file
  atEnd.Offset = 0xFFFFFFFF;
  atEnd.OffsetHigh = 0xFFFFFFFF;
  const BOOL bOk = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &nWritten, &atEnd);
  if (bOk && nWritten == bytes.size()) {
    m_nSize += bytes.size();
    return 0;
  }
  m_nError = bOk ? ERROR_DISK_FULL : static_cast<int>(GetLastError());
  if (nWritten > 0) {
    // Cut the part that went in back off, so no torn record stands between whole ones.
    LARGE_INTEGER at = {};
    at.QuadPart = static_cast<LONGLONG>(m_nSize);
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) m_nSize += nWritten;
  }
  return -1;
}

int CLockedFile::ReadAll(std::string* pBytes) {
  if (!IsOpen()) {
    m_nError = ERROR_INVALID_HANDLE;
    return -1;
  }
  HANDLE h = Native(m_nHandle);
  pBytes->clear();
  char buffer[65536];
  for (ULONGLONG nOffset = 0;;) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(nOffset);
    at.OffsetHigh = static_cast<DWORD>(nOffset >> 32);
    DWORD nRead = 0;
    if (!ReadFile(h, buffer, sizeof buffer, &nRead, &at)) {
      const DWORD nError = GetLastError();
      if (nError == ERROR_HANDLE_EOF) return 0;
      m_nError = static_cast<int>(nError);
      return -1;
    }
    if (nRead == 0) return 0;
    pBytes->append(buffer, nRead);
    nOffset += nRead;
  }
}

int CLockedFile::Sync() {
  if (!IsOpen()) {
    m_nError = ERROR_INVALID_HANDLE;
    return -1;
  }
  if (FlushFileBuffers(Native(m_nHandle))) return 0;
  m_nError = static_cast<int>(GetLastError());
  return -1;
}

void CLockedFile::Close() {
  if (!IsOpen()) return;
  CloseHandle(Native(m_nHandle));  // gives the lock back
  m_nHandle = kNoHandle;
}

int RenameOver(const std::string& from, const std::string& to, int* pError) {
  // Write-through: the rename is on the disk when the call returns, the folder's sync then.
  if (MoveFileExW(WideName(from).c_str(), WideName(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  *pError = static_cast<int>(GetLastError());
  return -1;
}

int ReplaceHeldFile(CLockedFile* pHeld, const std::string& from, const std::string& to,
                    int* pError) {
  if (pHeld) pHeld->Close();
  return RenameOver(from, to, pError);
}

int SyncFolder(const std::string&, int*) {
  return 0;  // RenameOver and DeleteFileW have put the names on the disk already
}

int RemoveFile(const std::string& name, int* pError) {
  if (DeleteFileW(WideName(name).c_str())) return 0;
  *pError = static_cast<int>(GetLastError());
  return -1;
}

int ReadFileStamp(const std::string& name, CFileStamp* pStamp, int* pError) {
  WIN32_FILE_ATTRIBUTE_DATA info = {};
  if (!GetFileAttributesExW(WideName(name).c_str(), GetFileExInfoStandard, &info)) {
    *pError = static_cast<int>(GetLastError());
    return -1;
  }
  pStamp->nSize = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // FILETIME counts 100 ns from 1601; 11644473600 s lie between 1601 and 1970.
  const std::int64_t nTicks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
      info.ftLastWriteTime.dwLowDateTime);
  pStamp->nModifiedNs = (nTicks - 116444736000000000LL) * 100;
  return 0;
}

bool IsPipe(const std::string& name) {
  // Named pipes live under \\.\pipe\ (either slash).
  std::string head = name.substr(0, 9);
  for (char& c : head) c = c == '/' ? '\\' : c;
  return head == "\\\\.\\pipe\\";
}

long CurrentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

}  // namespace lirabo
