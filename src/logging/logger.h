// The process-wide diagnostic log. Loggers are shared per file through a registry (index 0 the
// default logger, index 1 the critical fallback); each entry is one line appended to its file,
// which is archived when it reaches its size limit. Entries are filtered by a global level that
// a thread may override for itself.
//
// Lock orders: a logger's lock may be held while the registry lock is taken (the fallback to the
// critical log), never the other way round: whatever the registry's operations would write while
// holding the registry lock (set-up lines, creation problems, override changes) is queued and
// written by the same thread once it has released the registry lock.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>

enum TLogLevel : std::uint8_t { llNone, llError, llWarn, llInfo, llDebug, llFullDebug, llDisabled, llAll };

// Level type of the session-log family and of logMessage.
enum TLevels : std::uint8_t { lvNone, lvDebug, lvInfo, lvWarning, lvError, lvLogNothing };

constexpr int kDefaultLogMaxSize = 1048576;

class TLogger final {
 public:
  TLogger(const TLogger&) = delete;
  TLogger& operator=(const TLogger&) = delete;
  ~TLogger();

  // The shared logger of a file, created on first request; an empty name gives the default
  // logger. A name without folder is put in the default log folder.
  static TLogger* GetLogger(const QString& logFile = QString(), int maxSize = kDefaultLogMaxSize);
  static TLogger* GetLogger(int loggerIndex);
  static int GetLoggerCount();
  static void setDefaultDirectory(const QString& dir);
  static QString GetLogDir();
  static void SetThreadLogLevel(TLogLevel level, bool logChange);
  static void ClearThreadLogLevel();
  static void SetAllThreadsLogLevel(TLogLevel level, bool logChange);

  // Never throws: an entry that neither the file nor the critical log takes (a full disk) is
  // dropped and counted, and the next entry written to a logger's own file is preceded by a
  // warning that says how many were dropped.
  void log(const QString& s, TLogLevel level, const std::exception* e = nullptr);
  // An entry with empty text and the exception.
  void log(const std::exception& e, TLogLevel level);
  void logError(const QString& s, const std::exception* e = nullptr);
  void logWarning(const QString& s);
  void logInfo(const QString& s);
  void logDebug(const QString& s);
  void logFullDebug(const QString& s);
  void logFileDetails(const QString& fileName, TLogLevel level);
  TLogLevel GetThreadLogLevel(TLogLevel defaultLevel) const;

  QString LogFileName() const;
  int LogMaxSize() const;
  bool LogProcessID() const;
  void setLogProcessID(bool on);

  // Tests: drop every logger and the registry so the next GetLogger sets it up anew from the
  // current environment; the global level returns to llInfo.
  static void resetRegistryForTesting();

 private:
  friend class TLoggerRegistry;
  TLogger(const QString& fileName, int maxSize);
  // log() without its guard; dropped: the count of earlier dropped lines this entry took on.
  void logEntry(const QString& s, TLogLevel level, const std::exception* e, quint64& dropped);
  struct Impl;
  Impl* d;
};

// Base name of the default log ("Carvoth" unless replaced; the service sets ServiceLogName before
// the registry is first used).
extern std::function<QString()> DefaultLogNameProvider;
// The temporary folder + "carvoth_logger_critical_tolvane.log" (only the file name lower-cased).
QString CriticalLogFileName();
// Writes "Finalizing logging unit. No more entries after this line." at debug level and drops the
// registry with all loggers; the program calls it last thing before it ends.
void finalizeLogging();

// Sets the level entries are filtered by. While the level is pinned it stays, and the request is
// only remembered (GetRequestedLogLevel).
void SetGlobalLogLevel(TLogLevel level);
// Follows the global level: set while it is llFullDebug. The service log channel then writes its
// detailed traces.
extern std::atomic<bool> TraceChannel;
TLogLevel GetGlobalLogLevel();
// Sets the level and keeps it for the rest of the run: a level given on the command line holds
// however often a document sets its own.
void pinGlobalLogLevel(TLogLevel level);
bool globalLogLevelPinned();
// The level last asked for with SetGlobalLogLevel (what a document's LogLevel holds): the global
// level unless it is pinned to another.
TLogLevel GetRequestedLogLevel();
QString LogLevelToName(TLogLevel level);
// Throws TException "LogLevel name \"llfoo\" is not valid." for an unknown name.
TLogLevel NameToLogLevel(const QString& name);
TLogLevel LevelsToLogLevel(TLevels level);

// Shortcuts to the default logger.
void log(const QString& s, TLogLevel level, const std::exception* e = nullptr);
void logError(const QString& s, const std::exception* e = nullptr);
void logWarning(const QString& s);
void logInfo(const QString& s);
void logDebug(const QString& s);
void logFullDebug(const QString& s);

// Diagnostic side of the session-log module: text (and the call stack when asked) to the
// default logger at the matching level.
void logMessage(const QString& text, TLevels level, bool withCallStack = false);
void logInfoMessage(const QString& text, bool withCallStack = false);

// The start-up switches: "/debug" and "/loglevel=<name>" ("-" works too, any case); a level they
// give is pinned for the whole run. Throws the NameToLogLevel error for an unknown name.
void applyLoggingSwitches(const QStringList& arguments);

// The current thread's call stack as text, one frame a line.
QString currentCallStack();

// Threshold of the session-log module (TLevels); the settings' LogLevel view sets it.
TLevels sessionLogThreshold();
void setSessionLogThreshold(TLevels level);
