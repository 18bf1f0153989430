#include "logging/livelog.h"

#include "base/utf8.h"
#include "logging/logger.h"

namespace {
qint64 currentSeconds() { return QDateTime::currentSecsSinceEpoch(); }
}  // namespace

TLiveLog::TLiveLog(QObject* parent) : QObject(parent), FSeconds(currentSeconds) {}

TLiveLog::~TLiveLog() = default;

QString TLiveLog::addLog(const QString& message) {
  QMutexLocker lock(&FLogCS);
  if (FClock) {
    const QDateTime now = FClock();
    FScreenStamp = now.toString(QStringLiteral("yyyyMMdd hh:mm:ss "));
    FFileStamp = now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    FStampSecond = -1;
  } else if (const qint64 second = FSeconds(); second != FStampSecond) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(second);
    FScreenStamp = now.toString(QStringLiteral("yyyyMMdd hh:mm:ss "));
    FFileStamp = now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    FStampSecond = second;
  }
  QString line;
  line.reserve(FScreenStamp.size() + message.size());
  line += FScreenStamp;
  line += message;
  FLines.push_back(toUtf8Exact(line));
  while (FLines.size() > size_t(kMaxLines)) FLines.pop_front();
  const quint64 number = ++FAdded;
  // The file gets the same instant as the line on screen.
  if (FLogFile) FLogFile->logStampedErrorToFile(lvInfo, FFileStamp, message);
  lock.unlock();
  logDebug(message);
  emit lineAdded(line, number);
  return line;
}

QStringList TLiveLog::lines() const {
  QMutexLocker lock(&FLogCS);
  QStringList result;
  result.reserve(qsizetype(FLines.size()));
  for (const QByteArray& l : FLines) result.append(QString::fromUtf8(l));
  return result;
}

QStringList TLiveLog::snapshot(const std::function<void(quint64 lastNumber)>& whileLocked) const {
  QMutexLocker lock(&FLogCS);
  QStringList result;
  result.reserve(qsizetype(FLines.size()));
  for (const QByteArray& l : FLines) result.append(QString::fromUtf8(l));
  if (whileLocked) whileLocked(FAdded);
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
  QMutexLocker lock(&FLogCS);
  FClock = std::move(clock);
  FStampSecond = -1;
}

void TLiveLog::setSecondsForTesting(std::function<qint64()> seconds) {
  QMutexLocker lock(&FLogCS);
  FSeconds = seconds ? std::move(seconds) : std::function<qint64()>(currentSeconds);
  FStampSecond = -1;
}
