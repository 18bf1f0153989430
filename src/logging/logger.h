// The process-wide diagnostic log. Loggers are shared per file through a registry (index 0 the
// default logger, index 1 the critical fallback); each entry is one line appended to its file,
// which is archived when it reaches its size limit. Entries are filtered by a global level that
// a thread may override for itself.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>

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

  void log(const QString& s, TLogLevel level, const std::exception* e = nullptr);
  void logError(const QString& s, const std::exception* e = nullptr);
  void logWarning(const QString& s);
  void logInfo(const QString& s);
  void logDebug(const QString& s);
  void logFullDebug(const QString& s);
  void logFileDetails(const QString& fileName, TLogLevel level);
  TLogLevel GetThreadLogLevel(TLogLevel defaultLevel) const;

  QString LogFileName() const;
  bool LogProcessID() const;
  void setLogProcessID(bool on);

  // Tests: drop every logger and the registry so the next GetLogger sets it up anew from the
  // current environment; the global level returns to llInfo.
  static void resetRegistryForTesting();

 private:
  friend class TLoggerRegistry;
  TLogger(const QString& fileName, int maxSize);
  struct Impl;
  Impl* d;
};

void SetGlobalLogLevel(TLogLevel level);
TLogLevel GetGlobalLogLevel();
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

// The start-up switches: "/debug" and "/loglevel=<name>" ("-" works too, any case). Throws the
// NameToLogLevel error for an unknown name.
void applyLoggingSwitches(const QStringList& arguments);

// The current thread's call stack as text, one frame a line.
QString currentCallStack();

// Threshold of the session-log module (TLevels); the settings' LogLevel view sets it.
TLevels sessionLogThreshold();
void setSessionLogThreshold(TLevels level);
