// The session-log file family: what the user sees of the watch engine, copied to an optional
// file. TNullLog writes nothing; TLog writes "yyyy-mm-dd hh:nn:ss,Level,message" lines in UTF-8
// with CR LF after a six-line header, recreating the file (with its header) when it was deleted
// and going silent for good after the first failed write. TLogManager shares logs by file name
// with a reference count; the module functions createLog/releaseLog/logToErrorFile use one
// process-wide manager.
#pragma once

#include <sys/types.h>
#include <QMutex>
#include <QString>
#include <exception>
#include <memory>
#include <vector>

#include "base/unixfd.h"
#include "logging/logger.h"

// Level name of a session-log entry: "Debug", "Info", "Warning", "Error", else "**".
QString sessionLevelName(TLevels level);

class TNullLog {
 public:
  TNullLog();
  virtual ~TNullLog();
  TNullLog(const TNullLog&) = delete;
  TNullLog& operator=(const TNullLog&) = delete;

  // Stamps the current local time as "yyyy-mm-dd hh:nn:ss" and writes the entry.
  void logErrorToFile(TLevels level, const QString& m, const std::exception* e = nullptr);
  // Writes the entry with the given stamp, serialised by this log's lock.
  void logStampedErrorToFile(TLevels level, const QString& date, const QString& m,
                             const std::exception* e = nullptr);
  // Starts the file anew; 0 on success. A TNullLog has no file.
  virtual int clear();
  // Whether entries may reach a file (a caller need not make the text of an entry otherwise).
  virtual bool writesFile() const { return false; }
  // Why a write found something other than its file under the name and stopped the log; said
  // once (empty afterwards, and always for a log without a file).
  virtual QString takeRefusal() { return QString(); }

  QString filename() const { return FFilename; }
  int refCount() const { return FRefCount; }

 protected:
  // The write operation, called with cs held.
  virtual void write(TLevels level, const QString& date, const QString& m, const std::exception* e);

  mutable QMutex cs;
  QString FFilename;

 private:
  friend class TLogManager;
  int FRefCount = 1;
};

class TLog final : public TNullLog {
 public:
  // A relative name resolves against the current folder. An empty name gives a stopped log. A
  // missing file, or any file when appendLog is false, is started with its header; a file that
  // exists must be a regular file (it is opened without waiting, so a FIFO cannot hold the caller
  // up), never a link, and in a folder another account can write, one of this account or root.
  // A failure to open or start the file throws, naming it.
  //
  // The file is kept open. Each write first compares the name's identity (device, inode) with the
  // open file; a file rotated, renamed, deleted or replaced is opened again with the same checks,
  // and one that fails them stops the log (takeRefusal says why).
  TLog(const QString& logFilename, bool appendLog);
  ~TLog() override;

  // Creates the file anew (emptying an existing one) with its header. Throws on failure.
  int clear() override;
  bool writesFile() const override { return true; }
  QString takeRefusal() override;
  bool loggingStopped() const;

  // What this log knows of its file's content: the file it started (created, emptied or found
  // empty) and how long its own lines have made it. Lines found in the file when it was opened, or
  // written by anyone else since, make Own false.
  struct TOwnContent {
    QString FileName;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    bool Own = false;
  };
  TOwnContent ownContent() const;
  // True when the file by that name still holds nothing but what the log recorded.
  static bool holdsOnly(const TOwnContent& content);

 protected:
  void write(TLevels level, const QString& date, const QString& m, const std::exception* e) override;

 private:
  // Opens the file (creating it with its header; an existing one is emptied and given the header
  // unless keepContent). cs held or not yet shared.
  void startFile(bool keepContent);
  bool FLoggingStopped = false;
  TFd FFd;
  dev_t FDevice = 0;
  ino_t FInode = 0;
  QString FRefusal;
  TOwnContent FOwn;
};

class TLogManager final {
 public:
  TLogManager() = default;
  ~TLogManager();
  TLogManager(const TLogManager&) = delete;
  TLogManager& operator=(const TLogManager&) = delete;

  // The shared log of a file (a relative name goes into the default diagnostic log's folder);
  // the reference count of an existing one goes up, and it is cleared when appendLog is false.
  // Null when the file cannot be created. The manager owns the log.
  TNullLog* createLog(const QString& filename, bool appendLog);
  // Drops one reference; the last one frees the log. An unknown log is ignored.
  void releaseLog(TNullLog* log);
  int logCount() const;

 private:
  mutable QMutex FLock;
  std::vector<std::unique_ptr<TNullLog>> logList;
};

// Forward to the process-wide manager (created on first use).
TNullLog* createLog(const QString& filename, bool appendLog);
void releaseLog(TNullLog* log);
// Writes text to the diagnostic log at the matching level, then appends it to "carvoth.log" in
// the temporary folder.
void logToErrorFile(TLevels level, const QString& text, const std::exception* e = nullptr);

// Entry line of a session-log file without its line end: date, level name, message and, for an
// exception, its message and stack texts.
QString sessionLogEntry(TLevels level, const QString& date, const QString& m, const std::exception* e);
