#include "logging/logger.h"

#include <cxxabi.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRecursiveMutex>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <typeinfo>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/appfolders.h"
#include "base/appidentity.h"
#include "base/exception.h"
#include "base/runmode.h"
#include "base/unixfd.h"
#include "logging/logfile.h"

std::function<QString()> DefaultLogNameProvider = [] { return CompanyNameProvider(); };

std::atomic<bool> TraceChannel{false};

namespace {
const char* const kNames[] = {"None", "Error", "Warn", "Info", "Debug", "FullDebug", "Disabled", "All"};
const QLatin1String kCrLf("\r\n");

struct TThreadSpecificLogLevel {
  quint32 ThreadID;
  TLogLevel LogLevel;
};

quint32 currentThreadId() {
  thread_local const quint32 tid = quint32(::syscall(SYS_gettid));
  return tid;
}

// Process-wide state. The registry lock is re-entrant: set-up runs inside GetLogger.
QRecursiveMutex gRegistryLock;
std::vector<TLogger*>* gRegistry = nullptr;
TLogger* gCritical = nullptr;
QString gCriticalName;
QString gDefaultLogDir;
std::atomic<TLogLevel> gGlobalLevel{llInfo};
// A level given on the command line holds for the whole run; later requests are only remembered.
std::atomic<bool> gLevelPinned{false};
std::atomic<TLogLevel> gRequestedLevel{llInfo};
// Entries that neither their file nor the critical log could take since the last one told of.
std::atomic<quint64> gDroppedLines{0};

QString droppedText(quint64 count) {
  return QStringLiteral(
             "%1 diagnostic log lines were dropped: neither the log nor its fallback could be written")
      .arg(count);
}

// Entries that registry operations produce while holding the registry lock. They are written
// by the same thread after it has released the lock, so no thread ever waits for a logger's
// lock while holding the registry lock (the fallback path takes them in the other order).
struct TPendingEntry {
  TLogger* logger;
  QString text;
  TLogLevel level;
  std::exception_ptr error;
};
thread_local int tRegistryDepth = 0;
thread_local std::vector<TPendingEntry> tPending;

void defer(TLogger* logger, const QString& text, TLogLevel level, std::exception_ptr error = nullptr) {
  if (logger) tPending.push_back({logger, text, level, std::move(error)});
}

void flushPending() {
  std::vector<TPendingEntry> entries;
  entries.swap(tPending);
  for (auto& p : entries) {
    try {
      if (p.error) {
        try {
          std::rethrow_exception(p.error);
        } catch (const std::exception& e) {
          p.logger->log(p.text, p.level, &e);
        }
      } else {
        p.logger->log(p.text, p.level);
      }
    } catch (...) {
      // Neither the log nor the critical log could take it; nothing is left to tell.
    }
  }
}

class TRegistryLocker final {
 public:
  TRegistryLocker() {
    gRegistryLock.lock();
    ++tRegistryDepth;
  }
  ~TRegistryLocker() {
    const bool outermost = --tRegistryDepth == 0;
    gRegistryLock.unlock();
    if (outermost && !tPending.empty()) flushPending();
  }
  TRegistryLocker(const TRegistryLocker&) = delete;
  TRegistryLocker& operator=(const TRegistryLocker&) = delete;
};

// Folder part with its trailing "/" (empty for a bare name).
QString folderPart(const QString& path) {
  const int slash = int(path.lastIndexOf(QLatin1Char('/')));
  return slash < 0 ? QString() : path.left(slash + 1);
}
QString namePart(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }
// Only the file name is lower-cased: the folders above it are taken as they are.
QString lowerFileName(const QString& path) { return folderPart(path) + namePart(path).toLower(); }

QString systemErrorText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// A fixed short date form, day first: "dd/MM/yyyy". At exactly midnight the time is left out.
QString stampText(const QDateTime& now) {
  QString stamp = QStringLiteral("[") + now.toString(QStringLiteral("dd/MM/yyyy"));
  if (now.time() != QTime(0, 0)) stamp += QLatin1Char(' ') + now.toString(QStringLiteral("hh:mm:ss:zzz"));
  return stamp + QStringLiteral("] : ");
}

// The program's exceptions name their class; others get their demangled type name.
QString className(const std::exception& e) {
  if (dynamic_cast<const TException*>(&e)) return exceptionClassName(e);
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
  const QString result = status == 0 && name ? QString::fromLatin1(name) : exceptionClassName(e);
  std::free(name);
  return result;
}

// " " + class + " " + message, and the nested exceptions below it.
QString exceptionText(const std::exception& e) {
  QString text = QLatin1Char(' ') + className(e) + QLatin1Char(' ') + exceptionMessage(e);
  if (auto* nested = dynamic_cast<const std::nested_exception*>(&e); nested && nested->nested_ptr()) {
    try {
      std::rethrow_exception(nested->nested_ptr());
    } catch (const std::exception& inner) {
      text += kCrLf + QStringLiteral("Inner Exception: ") + exceptionText(inner);
    } catch (...) {
    }
  }
  return text;
}

// C++ exceptions carry no stack of their own: the stack where the entry is written stands for
// the raising place, and the system stack trace part stays empty.
QString exceptionStackText() {
  return (currentCallStack() + kCrLf + QStringLiteral("System stack trace:") + kCrLf).trimmed();
}

QString programBaseName() {
  QString name = namePart(ModuleFileName());
  const int dot = int(name.lastIndexOf(QLatin1Char('.')));
  return dot > 0 ? name.left(dot) : name;
}

QString withSystemError(const QString& s, int err) {
  if (err == 0) return s;
  return s + kCrLf + QString::number(err) + QStringLiteral(" - ") + systemErrorText(err);
}
}  // namespace

struct TLogger::Impl {
  QString logFile;    // FLogFile
  QString requested;  // the name it was asked for (differs from logFile when redirected)
  QString logID;
  int maxSize = kDefaultLogMaxSize;
  std::vector<TThreadSpecificLogLevel> overrides;
  QMutex cs;
  mutable QMutex tsll;
  bool logCallingPlace = false;
  std::atomic<bool> logProcessID{false};

  void writeCritical(const QString& stamp, const QString& text, TLogLevel level, const QString& error,
                     const QString& excText, const QString& stackText);
};

// Creation and the class-level operations, kept away from the public interface.
class TLoggerRegistry {
 public:
  static TLogger* createLogger(const QString& fileName, int maxSize);
  static void init();
  static void setThreadLevel(TLogLevel level, bool logChange);
};

// ---------------------------------------------------------------------------------------------
// Creation

TLogger::TLogger(const QString& fileName, int maxSize) : d(new Impl) {
  d->requested = fileName;
  d->maxSize = maxSize;
  try {
    d->logID = ModuleFileName();
  } catch (const std::exception&) {
  }
}

TLogger::~TLogger() { delete d; }

TLogger* TLoggerRegistry::createLogger(const QString& fileName, int maxSize) {
  const bool isCritical = fileName == gCriticalName;
  std::unique_ptr<TLogger> logger(new TLogger(fileName, maxSize));
  struct TRemembered {
    QString text;
    std::exception_ptr error;
  };
  std::vector<TRemembered> remembered;
  try {
    QString folder = folderPart(fileName);
    if (!folder.isEmpty() && QFileInfo(folder).isRelative())
      folder = QDir::current().absoluteFilePath(folder) + QLatin1Char('/');
    try {
      if (!folder.isEmpty() && !QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        remembered.push_back(
            {QStringLiteral("Cannot create log path: ") + folder + kCrLf + currentCallStack(), nullptr});
    } catch (const std::exception& e) {
      if (isCritical)
        remembered.push_back({QStringLiteral("Cannot create log path: ") + folder +
                                  QStringLiteral(" with message: ") + exceptionMessage(e),
                              std::current_exception()});
      else
        defer(gCritical, QStringLiteral("  Cannot create log path: ") + folder, llError,
              std::current_exception());
    }
    {
      QMutexLocker lock(&logger->d->cs);
      try {
        QString reason;
        TFd fd = logfile::openForAppend(fileName, &reason);
        if (fd.get() < 0)
          throw TException(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, reason),
                           "EFCreateError");
      } catch (const std::exception& e) {
        if (isCritical)
          remembered.push_back({QStringLiteral("Error initializing log file: ") + fileName +
                                    QStringLiteral(" (") + exceptionMessage(e) + QLatin1Char(')'),
                                nullptr});
        else
          defer(gCritical, QStringLiteral("  Error initializing log file: ") + fileName, llError,
                std::current_exception());
      }
    }
    if (remembered.empty()) {
      logger->d->logFile = fileName;
    } else {
      logger->d->logFile = TempFolder() + QStringLiteral("Critical") + namePart(fileName);
      for (auto& r : remembered) defer(logger.get(), r.text, llError, r.error);
    }
  } catch (const std::exception&) {
    // The queued lines name a logger that is not made: drop them.
    std::erase_if(tPending, [&](const TPendingEntry& p) { return p.logger == logger.get(); });
    if (!isCritical)
      defer(gCritical, QStringLiteral("  error creating log file"), llError, std::current_exception());
    throw;
  }
  return logger.release();
}

void TLoggerRegistry::init() {
  Q_ASSERT(!gRegistry);
  TLogger::setDefaultDirectory(AppDataFolder() + QStringLiteral("logs/"));
  gCriticalName = CriticalLogFileName();
  auto registry = std::make_unique<std::vector<TLogger*>>();
  TLogger* critical = createLogger(gCriticalName, kDefaultLogMaxSize);
  registry->push_back(critical);
  gCritical = critical;
  defer(critical, QStringLiteral("ProjectAppDir = ") + AppDataFolder(), llInfo);
  try {
    QDir().mkpath(gDefaultLogDir);
  } catch (const std::exception&) {
    defer(critical, QStringLiteral("Cannot force default log folder: ") + gDefaultLogDir, llError,
          std::current_exception());
  }
  TLogger* defaultLogger = nullptr;
  try {
    defaultLogger =
        createLogger(lowerFileName(gDefaultLogDir + DefaultLogNameProvider() + QStringLiteral(".log")),
                     kDefaultLogMaxSize);
  } catch (...) {
    gCritical = nullptr;
    delete critical;
    tPending.clear();
    throw;
  }
  registry->push_back(defaultLogger);
  std::swap((*registry)[0], (*registry)[1]);
  gRegistry = registry.release();

  // Folder functions beneath the logger report their failures here.
  setFolderErrorReporter([](const QString& text, const std::exception* e) { logError(text, e); });
  // Written once the registry lock is let go (also for warnings raised while it is set up).
  setFolderWarningReporter([](const QString& text) {
    TRegistryLocker lock;
    if (gRegistry) defer((*gRegistry)[0], text, llWarn);
  });

  defer(defaultLogger,
        QStringLiteral("This is just an information message that the Logging system is up and running "
                       "(module: %1 %2 %3).")
            .arg(defaultLogger->d->logID, QStringLiteral("x64"), QStringLiteral("RELEASE")),
        llInfo);
  defer(defaultLogger, QStringLiteral("Current log level is: %1").arg(LogLevelToName(gGlobalLevel)), llInfo);
#ifdef TOLVANE_SANITIZED
  const QString crashHandler = QStringLiteral("disabled");
#else
  const QString crashHandler = QStringLiteral("enabled");
#endif
  defer(defaultLogger, QStringLiteral("Crash handler in CommonUtils package is: %1").arg(crashHandler),
        llInfo);
}

TLogger* TLogger::GetLogger(const QString& logFile, int maxSize) {
  TRegistryLocker lock;
  if (!gRegistry) TLoggerRegistry::init();
  if (logFile.isEmpty()) return (*gRegistry)[0];
  QString name = lowerFileName(logFile);
  if (QFileInfo(name).isRelative()) name = gDefaultLogDir + name;
  for (TLogger* l : *gRegistry)
    if (l->d->requested == name || l->d->logFile == name) return l;
  TLogger* logger = TLoggerRegistry::createLogger(name, maxSize);
  gRegistry->push_back(logger);
  return logger;
}

TLogger* TLogger::GetLogger(int loggerIndex) {
  TRegistryLocker lock;
  if (!gRegistry) TLoggerRegistry::init();
  if (loggerIndex < 0 || loggerIndex >= int(gRegistry->size()))
    throw TException(QStringLiteral("List index out of bounds (%1)").arg(loggerIndex), "EListError");
  return (*gRegistry)[size_t(loggerIndex)];
}

int TLogger::GetLoggerCount() {
  TRegistryLocker lock;
  if (!gRegistry) TLoggerRegistry::init();
  return int(gRegistry->size());
}

void TLogger::setDefaultDirectory(const QString& dir) {
  TRegistryLocker lock;
  const QString folder = dir.isEmpty() ? InstallFolder() : dir;
  gDefaultLogDir = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString TLogger::GetLogDir() {
  TRegistryLocker lock;
  return gDefaultLogDir;
}

// ---------------------------------------------------------------------------------------------
// Thread overrides

void TLoggerRegistry::setThreadLevel(TLogLevel level, bool logChange) {
  TRegistryLocker lock;
  if (!gRegistry) init();
  const quint32 tid = currentThreadId();
  for (TLogger* l : *gRegistry) {
    TLogLevel old = gGlobalLevel;
    {
      QMutexLocker t(&l->d->tsll);
      auto it = std::find_if(l->d->overrides.begin(), l->d->overrides.end(),
                             [&](const TThreadSpecificLogLevel& o) { return o.ThreadID == tid; });
      if (it == l->d->overrides.end()) {
        l->d->overrides.push_back({tid, level});
      } else {
        old = it->LogLevel;
        it->LogLevel = level;
      }
    }
    if (logChange)
      defer(l,
            QStringLiteral("Changed Thread specific log level for %1 from %2 to %3")
                .arg(tid)
                .arg(LogLevelToName(old), LogLevelToName(level)),
            llNone);
  }
}

void TLogger::SetThreadLogLevel(TLogLevel level, bool logChange) {
  TLoggerRegistry::setThreadLevel(level, logChange);
}

// All loggers of the registry; this program has one module, so the loggers of "the calling
// module" are all of them too.
void TLogger::SetAllThreadsLogLevel(TLogLevel level, bool logChange) {
  TLoggerRegistry::setThreadLevel(level, logChange);
}

void TLogger::ClearThreadLogLevel() {
  TRegistryLocker lock;
  if (!gRegistry) TLoggerRegistry::init();
  const quint32 tid = currentThreadId();
  for (TLogger* l : *gRegistry) {
    defer(l, QStringLiteral("Cleared local thread log levels."), llNone);
    QMutexLocker t(&l->d->tsll);
    std::erase_if(l->d->overrides, [&](const TThreadSpecificLogLevel& o) { return o.ThreadID == tid; });
  }
}

TLogLevel TLogger::GetThreadLogLevel(TLogLevel defaultLevel) const {
  const quint32 tid = currentThreadId();
  QMutexLocker t(&d->tsll);
  for (const auto& o : d->overrides)
    if (o.ThreadID == tid) return o.LogLevel;
  return defaultLevel;
}

// ---------------------------------------------------------------------------------------------
// Writing

void TLogger::log(const QString& s, TLogLevel level, const std::exception* e) {
  // Lines dropped earlier and not told yet: this entry tells them when it reaches the file.
  quint64 dropped = 0;
  try {
    logEntry(s, level, e, dropped);
  } catch (...) {
    // Neither the log nor its fallback took the entry: it is dropped and counted, and the first
    // entry that can be written again tells how many. The caller never sees its log fail.
    gDroppedLines += dropped + 1;
  }
}

void TLogger::logEntry(const QString& s, TLogLevel level, const std::exception* e, quint64& dropped) {
  if (level > GetThreadLogLevel(gGlobalLevel)) return;
  QMutexLocker lock(&d->cs);
  const int cycled = logfile::cycle(d->logFile, d->maxSize);
  const QString stamp = stampText(QDateTime::currentDateTime());
  const QString excText = e ? exceptionText(*e) : QString();
  const QString stackText = e ? exceptionStackText() : QString();

  QString entry;
  if (cycled == 1) entry += QStringLiteral("log file was cycled due to reaching maximum limit.") + kCrLf;
  if (cycled == -1) entry += QStringLiteral("ERROR - error cycling file.") + kCrLf;
  QString thread = QStringLiteral(" (");
  if (d->logProcessID) thread += QStringLiteral("ProcessID:%1 ").arg(::getpid());
  thread += QStringLiteral("ThreadID:%1) ").arg(currentThreadId());
  dropped = gDroppedLines.exchange(0);
  if (dropped > 0)
    entry += LogLevelToName(llWarn) + QLatin1Char(' ') + stamp + thread + droppedText(dropped) + kCrLf;
  entry += LogLevelToName(level) + QLatin1Char(' ') + stamp + thread + s + excText + kCrLf;
  if (e) entry += QStringLiteral("Stack trace follows:") + kCrLf + stackText + kCrLf;

  try {
    logfile::append(d->logFile, entry.toUtf8());
  } catch (const std::exception& failure) {
    // Only the logger's own file tells of dropped lines.
    gDroppedLines += std::exchange(dropped, 0);
    d->writeCritical(stamp, s, level, exceptionMessage(failure), excText, stackText);
  }
}

// The fallback when a logger's own file cannot be written: called with cs held, takes the
// registry lock (the one permitted order). Throws when the critical log fails too.
void TLogger::Impl::writeCritical(const QString& stamp, const QString& text, TLogLevel level,
                                  const QString& error, const QString& excText, const QString& stackText) {
  TRegistryLocker lock;
  const QString critical = gCritical ? gCritical->d->logFile : CriticalLogFileName();
  QString entry = stamp + QStringLiteral("critical error: <") + error +
                  QStringLiteral("> while logging message: <") + text + QStringLiteral("> in file: [") +
                  logFile + QStringLiteral("] with log level: ") + LogLevelToName(level) +
                  QStringLiteral(" (") + excText + QStringLiteral(")") + kCrLf;
  if (!stackText.isEmpty() || !excText.isEmpty())
    entry += QStringLiteral("Stack trace for logged error follows:") + kCrLf + stackText + kCrLf;
  logfile::appendOnce(critical, entry.toUtf8());
}

void TLogger::log(const std::exception& e, TLogLevel level) { log(QString(), level, &e); }
void TLogger::logError(const QString& s, const std::exception* e) {
  const int err = errno;
  try {
    log(withSystemError(s, err), llError, e);
  } catch (...) {
    ++gDroppedLines;  // the text could not be made
  }
}
void TLogger::logWarning(const QString& s) { log(s, llWarn); }
void TLogger::logInfo(const QString& s) { log(s, llInfo); }
void TLogger::logDebug(const QString& s) { log(s, llDebug); }
void TLogger::logFullDebug(const QString& s) { log(s, llFullDebug); }

QString TLogger::LogFileName() const { return d->logFile; }
int TLogger::LogMaxSize() const { return d->maxSize; }
bool TLogger::LogProcessID() const { return d->logProcessID; }
void TLogger::setLogProcessID(bool on) { d->logProcessID = on; }

// Frees every logger and the registry; the caller holds the registry lock.
static void freeRegistry() {
  if (gRegistry) {
    for (auto* l : *gRegistry) delete l;
    delete gRegistry;
    gRegistry = nullptr;
  }
  gCritical = nullptr;
  gDefaultLogDir.clear();
}

void TLogger::resetRegistryForTesting() {
  {
    TRegistryLocker lock;
    freeRegistry();
    gCriticalName.clear();
    gGlobalLevel = llInfo;
    TraceChannel = false;
    gLevelPinned = false;
    gRequestedLevel = llInfo;
    tPending.clear();
  }
}

// ---------------------------------------------------------------------------------------------
// Module operations

QString CriticalLogFileName() {
  return TempFolder() + (CompanyNameProvider() + QStringLiteral("_Logger_Critical_") + programBaseName() +
                         QStringLiteral(".log"))
                            .toLower();
}

void finalizeLogging() {
  logDebug(QStringLiteral("logging unit finalized"));
  logDebug(QStringLiteral("Finalizing logging unit. No more entries after this line."));
  TRegistryLocker lock;
  freeRegistry();
}

void SetGlobalLogLevel(TLogLevel level) {
  if (gLevelPinned) {
    const TLogLevel before = gRequestedLevel.exchange(level);
    if (level != gGlobalLevel && level != before)
      log(QStringLiteral("Log level stays %1 as the command line set it (%2 asked for)")
              .arg(LogLevelToName(gGlobalLevel), LogLevelToName(level)),
          llNone);
    return;
  }
  gRequestedLevel = level;
  log(QStringLiteral("Changed log level from %1 to %2")
          .arg(LogLevelToName(gGlobalLevel), LogLevelToName(level)),
      llNone);
  gGlobalLevel = level;
  TraceChannel = level == llFullDebug;
  try {
    TLogger::SetAllThreadsLogLevel(level, false);
  } catch (...) {
    // No registry can be set up: no logger has an override to change.
  }
}

TLogLevel GetGlobalLogLevel() { return gGlobalLevel; }

void pinGlobalLogLevel(TLogLevel level) {
  gLevelPinned = false;
  SetGlobalLogLevel(level);
  gLevelPinned = true;
}

bool globalLogLevelPinned() { return gLevelPinned; }

TLogLevel GetRequestedLogLevel() { return gRequestedLevel; }

QString LogLevelToName(TLogLevel level) {
  if (level > llAll) return QString::number(int(level));
  return QString::fromLatin1(kNames[level]);
}

TLogLevel NameToLogLevel(const QString& name) {
  const QString prefixed = QStringLiteral("ll") + name;
  for (int i = 0; i <= int(llAll); ++i)
    if (prefixed.compare(QStringLiteral("ll") + QLatin1String(kNames[i]), Qt::CaseInsensitive) == 0)
      return TLogLevel(i);
  throw TException(QStringLiteral("LogLevel name \"%1\" is not valid.").arg(prefixed));
}

TLogLevel LevelsToLogLevel(TLevels level) {
  switch (level) {
    case lvNone:
      return llNone;
    case lvDebug:
      return llDebug;
    case lvInfo:
      return llInfo;
    case lvWarning:
      return llWarn;
    case lvError:
      return llError;
    case lvLogNothing:
      return llDebug;
  }
  return llDebug;
}

namespace {
// The default logger; none when the registry cannot be set up (no folder for the logs can be had),
// which counts as a dropped line when the level lets the line through: the shortcuts never throw
// either.
TLogger* defaultLogger(TLogLevel level) {
  try {
    return TLogger::GetLogger();
  } catch (...) {
    if (level <= gGlobalLevel) ++gDroppedLines;
    return nullptr;
  }
}
}  // namespace

void log(const QString& s, TLogLevel level, const std::exception* e) {
  if (TLogger* l = defaultLogger(level)) l->log(s, level, e);
}
void logError(const QString& s, const std::exception* e) {
  const int err = errno;  // before the registry look-up can change it
  TLogger* l = defaultLogger(llError);
  if (!l) return;
  try {
    l->log(withSystemError(s, err), llError, e);
  } catch (...) {
    ++gDroppedLines;  // the text could not be made
  }
}
void logWarning(const QString& s) { log(s, llWarn); }
void logInfo(const QString& s) { log(s, llInfo); }
void logDebug(const QString& s) { log(s, llDebug); }
void logFullDebug(const QString& s) { log(s, llFullDebug); }

void logMessage(const QString& text, TLevels level, bool withCallStack) {
  try {
    log(withCallStack ? text + kCrLf + currentCallStack() : text, LevelsToLogLevel(level));
  } catch (...) {
    ++gDroppedLines;  // the text could not be made
  }
}

void logInfoMessage(const QString& text, bool withCallStack) { logMessage(text, lvInfo, withCallStack); }

void applyLoggingSwitches(const QStringList& arguments) {
  bool given = false;
  TLogLevel level = GetGlobalLogLevel();
  for (const QString& a : arguments) {
    if (isSwitch(a, u"debug")) {
      if (level < llDebug) level = llDebug;
      given = true;
      break;
    }
  }
  for (const QString& a : arguments) {
    if (const std::optional<QString> name = switchValue(a, u"loglevel")) {
      level = NameToLogLevel(*name);
      given = true;
    }
  }
  if (given) pinGlobalLogLevel(level);
}

namespace {
std::atomic<TLevels> gSessionThreshold{lvNone};
}
TLevels sessionLogThreshold() { return gSessionThreshold; }
void setSessionLogThreshold(TLevels level) { gSessionThreshold = level; }
