#include "logging/sessionlog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "base/appfolders.h"
#include "base/exception.h"
#include "base/unixfd.h"

namespace {
const char* const kCrLf = "\r\n";

QString nowStamp() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); }

QString programFileName() {
  try {
    return QFileInfo(ModuleFileName()).fileName();
  } catch (const std::exception&) {
    return QStringLiteral("tolvane");
  }
}

QString systemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

std::unique_ptr<TLogManager>& manager() {
  static std::unique_ptr<TLogManager> m;
  return m;
}
QMutex gManagerLock;
}  // namespace

QString sessionLevelName(TLevels level) {
  switch (level) {
    case lvDebug:
      return QStringLiteral("Debug");
    case lvInfo:
      return QStringLiteral("Info");
    case lvWarning:
      return QStringLiteral("Warning");
    case lvError:
      return QStringLiteral("Error");
    default:
      return QStringLiteral("**");
  }
}

QString sessionLogEntry(TLevels level, const QString& date, const QString& m, const std::exception* e) {
  QString line = date + QLatin1Char(',') + sessionLevelName(level) + QLatin1Char(',') + m;
  if (e) {
    // C++ exceptions carry no stack of their own: the stack where the entry is written stands
    // for the raising place, and the system stack trace stays empty.
    line += QLatin1Char(' ') + exceptionMessage(*e) + QLatin1String(kCrLf) + currentCallStack() +
            QLatin1String(kCrLf) + QStringLiteral("System stack trace:") + QLatin1String(kCrLf);
  }
  return line;
}

// ---------------------------------------------------------------------------------------------

TNullLog::TNullLog() = default;
TNullLog::~TNullLog() = default;

void TNullLog::logErrorToFile(TLevels level, const QString& m, const std::exception* e) {
  logStampedErrorToFile(level, nowStamp(), m, e);
}

void TNullLog::logStampedErrorToFile(TLevels level, const QString& date, const QString& m,
                                     const std::exception* e) {
  QMutexLocker lock(&cs);
  write(level, date, m, e);
}

int TNullLog::clear() { return 0; }

void TNullLog::write(TLevels, const QString&, const QString&, const std::exception*) {}

// ---------------------------------------------------------------------------------------------

TLog::TLog(const QString& logFilename, bool appendLog) {
  if (logFilename.isEmpty()) {
    FLoggingStopped = true;
    return;
  }
  FFilename = QDir::cleanPath(QFileInfo(logFilename).absoluteFilePath());
  startFile(appendLog);
}

TLog::~TLog() = default;

int TLog::clear() {
  QMutexLocker lock(&cs);
  startFile(false);
  return 0;
}

bool TLog::loggingStopped() const {
  QMutexLocker lock(&cs);
  return FLoggingStopped;
}

void TLog::startFile(bool keepContent) {
  FFd.reset();
  const QByteArray path = QFile::encodeName(FFilename);
  // A regular file, never through a link (a FIFO would hold the watch up, a device or a folder is
  // no log), and in a folder another account can write only one of this account or root. A file
  // that is new or empty, or that is started anew, gets the header.
  struct stat st {};
  QString reason;
  TFd fd = openNamedFile(path, O_WRONLY | O_CREAT | O_APPEND | (keepContent ? 0 : O_TRUNC), fkRegular,
                         &reason, &st);
  if (fd.get() < 0) {
    if (!reason.isEmpty()) reason[0] = reason[0].toUpper();
    throw TException(QStringLiteral("Cannot create file \"%1\". %2").arg(FFilename, reason), "EFCreateError");
  }
  FOwn.FileName = FFilename;
  FOwn.Device = st.st_dev;
  FOwn.Inode = st.st_ino;
  // Lines found in the file are of an earlier run, or of another program.
  FOwn.Own = false;
  FOwn.Size = st.st_size;
  if (!keepContent || st.st_size == 0) {
    const QString stamp = nowStamp();
    const QString program = programFileName();
    QByteArray header("\xEF\xBB\xBF\r\n");
    header += (program + QStringLiteral(" Log File")).toUtf8() + kCrLf;
    header += kCrLf;
    header += QByteArray("datetime,level,message") + kCrLf;
    header += (stamp + QStringLiteral(",Info,Log file started")).toUtf8() + kCrLf;
    header += (stamp + QStringLiteral(",Info,") + program).toUtf8() + kCrLf;
    if (!writeAll(fd.get(), header))
      throw TException(QStringLiteral("Cannot write file \"%1\". %2").arg(FFilename, systemError(errno)),
                       "EWriteError");
    FOwn.Own = true;
    FOwn.Size = off_t(header.size());
  }
  FDevice = st.st_dev;
  FInode = st.st_ino;
  FFd = std::move(fd);
}

void TLog::write(TLevels level, const QString& date, const QString& m, const std::exception* e) {
  if (FLoggingStopped) return;
  const QByteArray path = QFile::encodeName(FFilename);
  try {
    const QByteArray data = sessionLogEntry(level, date, m, e).toUtf8() + kCrLf;
    // The file stays open; it is opened again only when the name no longer leads to it (rotated,
    // renamed, deleted or replaced), with every check of the first open.
    struct stat st {};
    if (FFd.get() < 0 || ::lstat(path.constData(), &st) != 0 || st.st_dev != FDevice || st.st_ino != FInode) {
      try {
        startFile(true);
      } catch (const std::exception& failure) {
        // Something else stands under the name now (a link, a FIFO, another account's file):
        // that is said once in the live log. A name that cannot be reached at all stops quietly.
        if (::lstat(path.constData(), &st) == 0) FRefusal = exceptionMessage(failure);
        throw;
      }
    }
    // Whether the file still holds only this log's lines: the same file, grown by no one else.
    struct stat before {};
    const bool own = FOwn.Own && ::fstat(FFd.get(), &before) == 0 && before.st_dev == FOwn.Device &&
                     before.st_ino == FOwn.Inode && before.st_size == FOwn.Size;
    if (!writeAll(FFd.get(), data)) throw TException(systemError(errno));
    FOwn.Own = own;
    if (own) FOwn.Size += off_t(data.size());
  } catch (...) {
    FLoggingStopped = true;
    FFd.reset();
  }
}

TLog::TOwnContent TLog::ownContent() const {
  QMutexLocker lock(&cs);
  return FOwn;
}

bool TLog::holdsOnly(const TOwnContent& content) {
  if (!content.Own || content.FileName.isEmpty()) return false;
  struct stat st {};
  return ::lstat(QFile::encodeName(content.FileName).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_dev == content.Device && st.st_ino == content.Inode && st.st_size == content.Size;
}

QString TLog::takeRefusal() {
  QMutexLocker lock(&cs);
  QString refusal;
  refusal.swap(FRefusal);
  return refusal;
}

// ---------------------------------------------------------------------------------------------

TLogManager::~TLogManager() = default;

TNullLog* TLogManager::createLog(const QString& filename, bool appendLog) {
  QString name;
  if (!filename.isEmpty()) {
    if (QFileInfo(filename).isRelative())
      name = QFileInfo(TLogger::GetLogger()->LogFileName()).absolutePath() + QLatin1Char('/') +
             QFileInfo(filename).fileName();
    else
      name = QDir::cleanPath(filename);
  }
  QMutexLocker lock(&FLock);
  for (auto& log : logList) {
    if (log->filename() == name) {
      ++log->FRefCount;
      if (!appendLog) {
        try {
          log->clear();
        } catch (const std::exception&) {
        }
      }
      return log.get();
    }
  }
  try {
    std::unique_ptr<TNullLog> log;
    if (name.isEmpty())
      log = std::make_unique<TNullLog>();
    else
      log = std::make_unique<TLog>(name, appendLog);
    logList.push_back(std::move(log));
    return logList.back().get();
  } catch (const std::exception&) {
    return nullptr;
  }
}

void TLogManager::releaseLog(TNullLog* log) {
  QMutexLocker lock(&FLock);
  for (auto it = logList.begin(); it != logList.end(); ++it) {
    if (it->get() != log) continue;
    if (--log->FRefCount <= 0) logList.erase(it);
    return;
  }
}

int TLogManager::logCount() const {
  QMutexLocker lock(&FLock);
  return int(logList.size());
}

TNullLog* createLog(const QString& filename, bool appendLog) {
  TLogManager* m;
  {
    QMutexLocker lock(&gManagerLock);
    if (!manager()) manager() = std::make_unique<TLogManager>();
    m = manager().get();
  }
  return m->createLog(filename, appendLog);
}

void releaseLog(TNullLog* log) {
  TLogManager* m;
  {
    QMutexLocker lock(&gManagerLock);
    m = manager().get();
  }
  if (m) m->releaseLog(log);
}

void logToErrorFile(TLevels level, const QString& text, const std::exception* e) {
  log(text, LevelsToLogLevel(level), e);
  TNullLog* errorLog = nullptr;
  try {
    errorLog = createLog(TempFolder() + QStringLiteral("carvoth.log"), true);
    if (errorLog) errorLog->logErrorToFile(level, text, e);
  } catch (...) {
    releaseLog(errorLog);
    throw;
  }
  releaseLog(errorLog);
}
