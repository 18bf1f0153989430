/*
 * Builds each live-log line once, under logCS. add refreshes the cached stamps, makes the stamped
 * line as a single UTF-8 buffer of exact size, keeps it in the bounded deque, numbers it and
 * passes the message to the session log file. After unlocking, it writes the diagnostic log, the
 * line writer and lineAdded. addLog, append and appendUtf8 all go through add; they differ only in
 * whether the message is text or UTF-8 parts and whether the stamped text is returned. The other
 * methods read or replace the same state under the same mutex.
 */
#include "logging/livelog.h"

#include <QMetaMethod>
#include <cstring>

#include "base/utf8.h"
#include "logging/logger.h"

namespace {
qint64 currentSeconds() { return QDateTime::currentSecsSinceEpoch(); }
}  // namespace

// FClock stays empty, so add takes the cached-seconds branch unless a test sets a clock.
TLiveLog::TLiveLog(QObject* parent) : QObject(parent), FSeconds(currentSeconds) {}

TLiveLog::~TLiveLog() = default;

QString TLiveLog::addLog(const QString& message) {
  QString line;
  add(&message, {}, &line);
  return line;
}

void TLiveLog::append(const QString& message) { add(&message, {}, nullptr); }

void TLiveLog::appendUtf8(std::initializer_list<QByteArrayView> message) { add(nullptr, message, nullptr); }

void TLiveLog::add(const QString* message, std::initializer_list<QByteArrayView> utf8Parts,
                   QString* stampedLine) {
  // Stamping, keeping and numbering share one hold, so numbers follow the order lines enter
  // FLines.
  QMutexLocker lock(&FLogCS);
  // A test clock restamps every line and sets FStampSecond to -1, so going back to seconds
  // restamps on the next line.
  if (FClock) {
    const QDateTime now = FClock();
    FScreenStamp = now.toString(QStringLiteral("yyyyMMdd hh:mm:ss "));
    FScreenStampUtf8 = FScreenStamp.toUtf8();
    FFileStamp = now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    FStampSecond = -1;
  } else if (const qint64 second = FSeconds(); second != FStampSecond) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(second);
    FScreenStamp = now.toString(QStringLiteral("yyyyMMdd hh:mm:ss "));
    FScreenStampUtf8 = FScreenStamp.toUtf8();
    FFileStamp = now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    FStampSecond = second;
  }
  // isSignalConnected lets add skip making the QString line when nobody listens and addLog did not
  // ask for it.
  static const QMetaMethod lineAddedSignal = QMetaMethod::fromSignal(&TLiveLog::lineAdded);
  const bool wantText = stampedLine || isSignalConnected(lineAddedSignal);
  // The line as UTF-8 in a buffer of exactly its size: kept, and what the console writes.
  QByteArray utf8;
  // The sizes are summed first: a stamp of 18 bytes plus parts of 5 and 0 bytes gives a 23-byte
  // buffer, and the empty part is skipped when copying.
  if (!message) {
    qsizetype size = FScreenStampUtf8.size();
    for (const QByteArrayView part : utf8Parts) size += part.size();
    utf8 = QByteArray(size, Qt::Uninitialized);
    std::memcpy(utf8.data(), FScreenStampUtf8.constData(), size_t(FScreenStampUtf8.size()));
    char* out = utf8.data() + FScreenStampUtf8.size();
    for (const QByteArrayView part : utf8Parts) {
      if (part.isEmpty()) continue;
      std::memcpy(out, part.data(), size_t(part.size()));
      out += part.size();
    }
  } else if (QtPrivate::isAscii(*message)) {
    utf8 = QByteArray(FScreenStampUtf8.size() + message->size(), Qt::Uninitialized);
    std::memcpy(utf8.data(), FScreenStampUtf8.constData(), size_t(FScreenStampUtf8.size()));
    char* out = utf8.data() + FScreenStampUtf8.size();
    const ushort* in = message->utf16();
    for (qsizetype i = 0, n = message->size(); i < n; ++i) out[i] = char(in[i]);
  } else {
    utf8 = FScreenStampUtf8 + message->toUtf8();
    // squeeze drops the spare capacity that concatenation may leave.
    utf8.squeeze();
  }
  // The message as text, made from the UTF-8 only for those that need text, and only once.
  const QByteArrayView utf8Message = QByteArrayView(utf8).sliced(FScreenStampUtf8.size());
  QString madeText;
  // Returns the given text, or decodes the UTF-8 parts on first use and reuses that result for the
  // line, the file and the debug log.
  auto messageText = [&]() -> const QString& {
    if (message) return *message;
    if (madeText.isNull()) madeText = QString::fromUtf8(utf8Message);
    return madeText;
  };
  QString line;
  if (wantText) {
    const QString& text = messageText();
    line.reserve(FScreenStamp.size() + text.size());
    line += FScreenStamp;
    line += text;
  }
  if (FKeepLines) {
    FLines.push_back(utf8);
    while (FLines.size() > size_t(kMaxLines)) FLines.pop_front();
  }
  // Counted even when lines are not kept, so a number is never reused.
  const quint64 number = ++FAdded;
  // The file gets the same instant as the line on screen.
  QString refusal;
  // Text messages always go to a set file; UTF-8 parts go only when writesFile() is true, so their
  // text is not made otherwise.
  if (FLogFile && (message || FLogFile->writesFile())) {
    FLogFile->logStampedErrorToFile(lvInfo, FFileStamp, messageText());
    refusal = FLogFile->takeRefusal();
  }
  // The copy lets the writer run outside the lock while another thread replaces FLineWriter.
  const std::function<void(const QByteArray&)> writer = FLineWriter;
  // Everything after this may call back into this object (for example append below); the mutex is
  // not recursive.
  lock.unlock();
  if (message) {
    logDebug(*message);
  } else {
    // Decodes the parts only when this thread's level lets debug lines through.
    const TLogger* logger = TLogger::GetLogger();
    if (logger && logger->GetThreadLogLevel(GetGlobalLogLevel()) >= llDebug) logDebug(messageText());
  }
  if (writer) writer(utf8);
  // A long line's buffer is freed before the receivers run.
  utf8 = QByteArray();
  if (wantText) emit lineAdded(line, number);
  if (stampedLine) *stampedLine = std::move(line);
  // The session log file stopped because its name now leads elsewhere: the user sees why.
  if (!refusal.isEmpty()) append(QStringLiteral("Session log file stopped: ") + refusal);
}

void TLiveLog::setKeepLines(bool keep) {
  QMutexLocker lock(&FLogCS);
  FKeepLines = keep;
  // Numbers continue after this; only the kept lines go.
  if (!keep) FLines.clear();
}

void TLiveLog::setLineWriter(std::function<void(const QByteArray&)> writer) {
  QMutexLocker lock(&FLogCS);
  FLineWriter = std::move(writer);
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
  // Runs before the lock is released, so lastNumber matches the returned lines exactly; a later
  // line arrives only through lineAdded with a larger number.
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
  // Emitted after unlocking so receivers can call lines() or lineCount(); FAdded is left as it is.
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
  // An empty function restores currentSeconds; -1 forces fresh stamps on the next line.
  FSeconds = seconds ? std::move(seconds) : std::function<qint64()>(currentSeconds);
  FStampSecond = -1;
}
