#include "logging/livelog.h"

#include "logging/logger.h"

TLiveLog::TLiveLog(QObject* parent) : QObject(parent), FClock([] { return QDateTime::currentDateTime(); }) {}

TLiveLog::~TLiveLog() = default;

QString TLiveLog::addLog(const QString& message) {
  const QDateTime now = FClock();
  const QString line = now.toString(QStringLiteral("yyyyMMdd hh:mm:ss ")) + message;
  {
    QMutexLocker lock(&FLogCS);
    FLines.push_back(line);
    while (FLines.size() > size_t(kMaxLines)) FLines.pop_front();
    // The file gets the same instant as the line on screen.
    if (FLogFile)
      FLogFile->logStampedErrorToFile(lvInfo, now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), message);
  }
  logDebug(message);
  emit lineAdded(line);
  return line;
}

QStringList TLiveLog::lines() const {
  QMutexLocker lock(&FLogCS);
  QStringList result;
  result.reserve(qsizetype(FLines.size()));
  for (const QString& l : FLines) result.append(l);
  return result;
}

int TLiveLog::lineCount() const {
  QMutexLocker lock(&FLogCS);
  return int(FLines.size());
}

void TLiveLog::clear() {
  {
    QMutexLocker lock(&FLogCS);
    FLines.clear();
  }
  emit cleared();
}

void TLiveLog::setLogFile(TNullLog* logFile) {
  QMutexLocker lock(&FLogCS);
  FLogFile = logFile;
}

TNullLog* TLiveLog::logFile() const {
  QMutexLocker lock(&FLogCS);
  return FLogFile;
}

QMutex& TLiveLog::logCS() { return FLogCS; }

void TLiveLog::setClockForTesting(std::function<QDateTime()> clock) {
  FClock = clock ? std::move(clock) : std::function<QDateTime()>([] { return QDateTime::currentDateTime(); });
}
