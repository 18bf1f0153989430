// Provisional logger: writes the line layout without cycling; the full registry follows.
#include "logging/logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRecursiveMutex>
#include <atomic>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include "base/appfolders.h"
#include "base/appidentity.h"
#include "base/exception.h"

namespace {
QRecursiveMutex gRegistryLock;
std::vector<TLogger*>* gRegistry = nullptr;
QString gDefaultLogDir;
std::atomic<TLogLevel> gGlobalLevel{llInfo};
const char* const kNames[] = {"None", "Error", "Warn", "Info", "Debug", "FullDebug", "Disabled", "All"};
}  // namespace

struct TLogger::Impl {
  QString file;
  int maxSize;
  QMutex cs;
  bool processId = false;
};

class TLoggerRegistry {
 public:
  static TLogger* make(const QString& f, int m) { return new TLogger(f, m); }
};

TLogger::TLogger(const QString& fileName, int maxSize) : d(new Impl{fileName, maxSize, {}, false}) {}
TLogger::~TLogger() { delete d; }

TLogger* TLogger::GetLogger(const QString& logFile, int maxSize) {
  QMutexLocker lock(&gRegistryLock);
  if (!gRegistry) {
    gRegistry = new std::vector<TLogger*>;
    gDefaultLogDir = AppDataFolder() + QStringLiteral("logs/");
    QDir().mkpath(gDefaultLogDir);
    gRegistry->push_back(TLoggerRegistry::make(gDefaultLogDir + CompanyNameProvider().toLower() + ".log", maxSize));
  }
  if (logFile.isEmpty()) return (*gRegistry)[0];
  QString name = logFile.toLower();
  if (!name.contains(QLatin1Char('/'))) name = gDefaultLogDir + name;
  for (auto* l : *gRegistry)
    if (l->d->file == name) return l;
  gRegistry->push_back(TLoggerRegistry::make(name, maxSize));
  return gRegistry->back();
}
TLogger* TLogger::GetLogger(int i) {
  GetLogger(QString());
  QMutexLocker lock(&gRegistryLock);
  return (*gRegistry)[i];
}
int TLogger::GetLoggerCount() {
  GetLogger(QString());
  QMutexLocker lock(&gRegistryLock);
  return int(gRegistry->size());
}
void TLogger::setDefaultDirectory(const QString& dir) { gDefaultLogDir = dir.endsWith('/') ? dir : dir + '/'; }
QString TLogger::GetLogDir() { return gDefaultLogDir; }
void TLogger::SetThreadLogLevel(TLogLevel, bool) {}
void TLogger::ClearThreadLogLevel() {}
void TLogger::SetAllThreadsLogLevel(TLogLevel, bool) {}

void TLogger::log(const QString& s, TLogLevel level, const std::exception* e) {
  if (level > gGlobalLevel.load()) return;
  QString line = LogLevelToName(level) + QStringLiteral(" [") +
                 QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss:zzz")) +
                 QStringLiteral("] :  (");
  if (d->processId) line += QStringLiteral("ProcessID:%1 ").arg(::getpid());
  line += QStringLiteral("ThreadID:%1) ").arg(long(::syscall(SYS_gettid))) + s;
  if (e) line += QLatin1Char(' ') + exceptionClassName(*e) + QLatin1Char(' ') + exceptionMessage(*e);
  QMutexLocker lock(&d->cs);
  QFile f(d->file);
  if (f.open(QIODevice::Append)) f.write(line.toUtf8() + "\r\n");
}
void TLogger::logError(const QString& s, const std::exception* e) { log(s, llError, e); }
void TLogger::logWarning(const QString& s) { log(s, llWarn); }
void TLogger::logInfo(const QString& s) { log(s, llInfo); }
void TLogger::logDebug(const QString& s) { log(s, llDebug); }
void TLogger::logFullDebug(const QString& s) { log(s, llFullDebug); }
void TLogger::logFileDetails(const QString& fn, TLogLevel level) { log(QStringLiteral("File details on \"%1\"").arg(fn), level); }
TLogLevel TLogger::GetThreadLogLevel(TLogLevel def) const { return def; }
QString TLogger::LogFileName() const { return d->file; }
bool TLogger::LogProcessID() const { return d->processId; }
void TLogger::setLogProcessID(bool on) { d->processId = on; }
void TLogger::resetRegistryForTesting() {
  QMutexLocker lock(&gRegistryLock);
  if (gRegistry) {
    for (auto* l : *gRegistry) delete l;
    delete gRegistry;
    gRegistry = nullptr;
  }
  gGlobalLevel = llInfo;
}

void SetGlobalLogLevel(TLogLevel level) { gGlobalLevel = level; }
TLogLevel GetGlobalLogLevel() { return gGlobalLevel; }
QString LogLevelToName(TLogLevel level) { return QString::fromLatin1(kNames[level]); }
TLogLevel NameToLogLevel(const QString& name) {
  for (int i = 0; i < 8; ++i)
    if (name.compare(QLatin1String(kNames[i]), Qt::CaseInsensitive) == 0) return TLogLevel(i);
  throw TException(QStringLiteral("LogLevel name \"ll%1\" is not valid.").arg(name));
}
TLogLevel LevelsToLogLevel(TLevels level) {
  switch (level) {
    case lvNone: return llNone;
    case lvDebug: return llDebug;
    case lvInfo: return llInfo;
    case lvWarning: return llWarn;
    case lvError: return llError;
    case lvLogNothing: return llDebug;
  }
  return llDebug;
}
void log(const QString& s, TLogLevel level, const std::exception* e) { TLogger::GetLogger()->log(s, level, e); }
void logError(const QString& s, const std::exception* e) { TLogger::GetLogger()->logError(s, e); }
void logWarning(const QString& s) { TLogger::GetLogger()->logWarning(s); }
void logInfo(const QString& s) { TLogger::GetLogger()->logInfo(s); }
void logDebug(const QString& s) { TLogger::GetLogger()->logDebug(s); }
void logFullDebug(const QString& s) { TLogger::GetLogger()->logFullDebug(s); }
void logMessage(const QString& text, TLevels level, bool) { log(text, LevelsToLogLevel(level)); }
void logInfoMessage(const QString& text, bool withCallStack) { logMessage(text, lvInfo, withCallStack); }
void applyLoggingSwitches(const QStringList&) {}
QString currentCallStack() { return {}; }

namespace {
std::atomic<TLevels> gSessionThreshold{lvNone};
}
TLevels sessionLogThreshold() { return gSessionThreshold; }
void setSessionLogThreshold(TLevels level) { gSessionThreshold = level; }
