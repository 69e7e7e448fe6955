#pragma once
// The journal of a run of either program (lirabo-cli, the dialog), in one form: what defines
// the run, the results files it wrote and which names of its order have their verdicts, kept
// beside the results files so that a stopped run can go on where it stopped (lirabo-cli
// --resume, or the dialog's 继续).
//
// A journal is a text file of records, one a line. It begins with what defines the run,
// written whole to a temporary file, synced and renamed into place; progress is appended
// after it, one record with one write as each verdict is reported, so a process killed at any
// point loses nothing it has written. Now and then (at most once a second) the journal is
// written anew in short form: the position below which every name has its verdict, the
// positions above it that have theirs, the names still to be saved. The run that holds a
// journal holds its lock.
//
//   lirabo-cli journal 1          the form of the records below
//   pid 4242                      the process of the run that holds it
//   folder /srv/finds             the results folder
//   option --threads=20           each option of the run as given, values %-escaped (the
//                                 dialog's settings in the same form)
//   pattern QARN%5B1%5D.COM       each pattern operand, in order; or
//   list /srv/names.txt 120 17..  the list file, its size and modification time (ns)
//   window 0 18446744073709551615 the skip and the limit
//   file /srv/finds/Lirabo...1.txt   a results file this run wrote
//   low 1200                      every position below has its verdict
//   done 1207                     the name at this position has its verdict (and is saved)
//   done 1210 1290                every position from the first to the second has its verdict
//   saving 1203 QARN3.COM         an available name about to be saved, not saved until done

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/name_source.h"
#include "engine/position_ranges.h"
#include "platform/locked_file.h"
#include "platform/mutex.h"

// What defines a run.
struct CJournalRun {
  std::string m_strFolder;  // the results folder, as the run was given it
  // The options of the run, each as --name=value (or --name), in the order given.
  std::vector<std::string> m_lstOptions;
  std::vector<std::string> m_lstPatterns;  // the pattern operands; empty for a list
  bool m_bList = false;                    // the run read the list m_strList
  std::string m_strList;                   // "-": standard input
  lirabo::CFileStamp m_listStamp;          // the list file when the run began
  CNameWindow m_window;                    // --skip and --limit as given
};

// What a journal says has been done.
struct CJournalProgress {
  long m_nPid = 0;           // the process that wrote it last
  std::uint64_t m_nLow = 0;  // every position below has its verdict
  // Positions above m_nLow that have theirs, as ranges: as many as there are gaps (names still
  // waiting) between them, however many names are done.
  CPositionRanges m_done;
  // The record that named the highest position of m_done or of m_mapSaving, for the reason
  // of a journal that names a position past its run (empty: none seen).
  std::string m_strHighestRecord;
  // Available names whose results line may not have been written: position to name (bytes of
  // the code page).
  std::map<std::uint64_t, std::string> m_mapSaving;
  std::vector<std::string> m_lstFiles;  // the results files written, in order
};

// How opening a journal went.
enum class JournalOpen {
  kOpened,      // read and held
  kMissing,     // no such file
  kInUse,       // another run holds it; its process id is given
  kUnreadable,  // no journal, a journal of another form, or the system refused (why is given)
};

class CRunJournal {
 public:
  // The name of the journal of a run of `program` that starts now in `folder`:
  // PROGRAM-YYYYMMDD-HHMMSS-PID.journal, local time (lirabo-cli-... for lirabo-cli's runs,
  // lirabo-... for the dialog's).
  static std::string NameFor(const std::string& folder, const std::string& program = "lirabo-cli");

  CRunJournal() = default;
  ~CRunJournal() = default;  // lets the lock go; the file stays
  CRunJournal(const CRunJournal&) = delete;
  CRunJournal& operator=(const CRunJournal&) = delete;

  // Writes a new journal at `path` for `run` with `progress` (a new run: nothing done yet, the
  // low mark at its skip) and holds it. 0, or -1 with the reason in `*pError`.
  int Create(const std::string& path, const CJournalRun& run, const CJournalProgress& progress,
             std::string* pError) EXCLUDES(m_mutex);
  // Opens the journal at `path` and holds it, reading what it says into `*pRun` and
  // `*pProgress`. kInUse gives the holder's process id in `*pHolder`; kUnreadable the reason in
  // `*pError`.
  JournalOpen Open(const std::string& path, CJournalRun* pRun, CJournalProgress* pProgress,
                   long* pHolder, std::string* pError) EXCLUDES(m_mutex);
  // Writes the journal opened anew for this process's run, in short form. 0, or -1.
  int TakeOver(std::string* pError) EXCLUDES(m_mutex);

  bool IsHeld() const EXCLUDES(m_mutex);
  std::string Path() const EXCLUDES(m_mutex);

  // Progress, each record appended with one write; any thread. An available name is told as
  // Saving before its results line is written, and as Done once it is; every other name as
  // Done when its verdict is reported. A failed write is told by Failed.
  void Saving(std::uint64_t nPosition, const std::string& name) EXCLUDES(m_mutex);
  void Done(std::uint64_t nPosition) EXCLUDES(m_mutex);
  void ResultFile(const std::string& name) EXCLUDES(m_mutex);

  // Writes the journal anew in short form when the last time was at least a second before
  // `now` (or never). 0, or -1 (the journal as it was is still whole).
  int CompactIfDue(std::chrono::steady_clock::time_point now) EXCLUDES(m_mutex);
  // Writes it anew now. The short form is written and synced without the lock, so appends
  // (and the output routine that makes them) never wait for the disk; only the records that
  // come in meanwhile are copied under it. From one thread at a time. 0, or -1.
  int Compact() EXCLUDES(m_mutex);
  // The run is complete: the journal goes. 0, or -1.
  int Remove(std::string* pError) EXCLUDES(m_mutex);
  // Lets the lock go; the journal stays for a later --resume.
  void Release() EXCLUDES(m_mutex);

  // True once a record could not be written: the journal no longer tells all.
  bool Failed() const EXCLUDES(m_mutex);
  CJournalProgress Progress() const EXCLUDES(m_mutex);

 private:
  // The journal's file as it is held: its path, the records appended to it, and the file
  // written anew in its place. Under the journal's lock.
  class CHeldFile {
   public:
    bool IsHeld() const { return m_pFile != nullptr; }
    const std::string& Path() const { return m_strPath; }
    void SetPath(const std::string& path) { m_strPath = path; }
    // Holds `pFile`, opened at `path`.
    void Hold(std::unique_ptr<lirabo::CLockedFile> pFile, const std::string& path);
    // Appends `record` with one write (to a held file); a failed write is kept.
    void Append(const std::string& record);
    bool Failed() const { return m_bFailed; }
    // Writes `bytes` to the temporary file, syncs it, takes its lock, renames it over the
    // journal and syncs the folder; the new file is held from then on.
    int WriteWhole(const std::string& bytes, std::string* pError);
    // A compaction begins: the records appended from now on are kept for the new file too.
    // False (nothing begun) when no file is held or a compaction is under way.
    bool BeginCompaction();
    // The compaction ends. When `bWritten` (the temporary file is written and synced), the
    // records kept since it began are copied to `*ppNew`, which takes the journal's place and
    // is held from then on. True when it did.
    bool EndCompaction(bool bWritten, std::unique_ptr<lirabo::CLockedFile>* ppNew,
                       const std::string& temporary);
    // Removes the held journal and lets it go. 0, or -1 with the system's error in `*pError`.
    int Remove(int* pError);
    void Release() { m_pFile.reset(); }

   private:
    std::unique_ptr<lirabo::CLockedFile> m_pFile;  // null: none held
    std::string m_strPath;
    bool m_bFailed = false;
    // A compaction is writing the short form outside the lock: the records appended meanwhile
    // are kept here too, for the new file.
    bool m_bCompacting = false;
    std::string m_strSinceSnapshot;
  };

  // What the journal says: the run it defines and what has been done. Under the journal's lock.
  class CContent {
   public:
    // A new run's: this process's, the low mark at least at its skip.
    void Begin(const CJournalRun& run, const CJournalProgress& progress);
    // As an existing journal says.
    void Take(const CJournalRun& run, const CJournalProgress& progress);
    void ClaimForThisProcess();
    void Saving(std::uint64_t nPosition, const std::string& name);
    void Done(std::uint64_t nPosition);
    void ResultFile(const std::string& name);
    const CJournalProgress& Progress() const { return m_progress; }
    // The whole journal in short form.
    std::string Text() const;

   private:
    CJournalRun m_run;
    CJournalProgress m_progress;
  };

  mutable lirabo::CMutex m_mutex;
  CHeldFile m_file GUARDED_BY(m_mutex);
  CContent m_content GUARDED_BY(m_mutex);
  bool m_bCompacted GUARDED_BY(m_mutex) = false;  // m_lastCompaction holds a time
  std::chrono::steady_clock::time_point m_lastCompaction GUARDED_BY(m_mutex);
};

// Reads the records of a journal's text. 0, or -1 with the reason (a journal of another form,
// a record not understood). A last line without its line end (torn by a crash) is left out.
int ParseJournal(const std::string& text, CJournalRun* pRun, CJournalProgress* pProgress,
                 std::string* pError);
// The text of a journal in short form.
std::string JournalText(const CJournalRun& run, const CJournalProgress& progress);

// Bytes as one field of a record: %XX for '%', spaces, control bytes and bytes above 0x7E.
std::string EscapeField(const std::string& bytes);
// The bytes of an escaped field. 0, or -1 for a malformed escape.
int UnescapeField(const std::string& field, std::string* pBytes);
