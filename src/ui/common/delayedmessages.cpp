/*
 * Implements the delayed-message queue, with a mutex around the queue. push starts the timer only
 * when the queue goes from empty to one record. tick removes a due record inside the lock, then
 * shows its box outside the lock. PushDelayedMessage sends texts to the registered processor, or
 * to the log when there is none.
 */
#include "ui/common/delayedmessages.h"

#include <QPointer>
#include <QThread>

#include "base/exception.h"
#include "engine/messagefunctions.h"
#include "logging/logger.h"
#include "ui/common/messagepresenter.h"

namespace {
// QPointer becomes null when the processor is destroyed, so later pushes go to the log.
QPointer<TPushedMessageProcessor> gProcessor;
}

TPushedMessageProcessor::TPushedMessageProcessor(QObject* parent) : QObject(parent) {
  FTimer.setInterval(1000);
  connect(&FTimer, &QTimer::timeout, this, &TPushedMessageProcessor::tick);
  gProcessor = this;
}

TPushedMessageProcessor::~TPushedMessageProcessor() { FTimer.stop(); }

int TPushedMessageProcessor::count() {
  QMutexLocker lock(&FLock);
  return int(FQueue.size());
}

void TPushedMessageProcessor::push(const QString& text, int delayMs) {
  bool first = false;
  {
    QMutexLocker lock(&FLock);
    FQueue.push_back({text, now().addMSecs(delayMs)});
    // Only the push that fills an empty queue starts the timer; later pushes find it already
    // running.
    first = FQueue.size() == 1;
  }
  if (!first) return;
  try {
    // A QTimer is started from its own thread; from any other thread the start is queued.
    if (QThread::currentThread() == thread())
      FTimer.start();
    else
      QMetaObject::invokeMethod(&FTimer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
  } catch (const std::exception& e) {
    logError(QStringLiteral("Cannot create timer: "), &e);
  }
}

void TPushedMessageProcessor::tick() {
  try {
    if (FShowingMessage) return;
    QString text;
    {
      QMutexLocker lock(&FLock);
      const QDateTime t = now();
      const int total = int(FQueue.size());
      for (size_t i = 0; i < FQueue.size(); ++i) {
        // Due >= t means not yet due, so a record whose due time equals now waits for the next
        // tick.
        if (FQueue[i].Due >= t) continue;
        // Numbered before the erase: with three records and the second one due, the text reads "2
        // of 3".
        text = QStringLiteral("Showing delayed message %1 of %2:\r\n").arg(int(i) + 1).arg(total) +
               FQueue[i].Text;
        FQueue.erase(FQueue.begin() + qsizetype(i));
        // The timer stops once the queue is empty; the next push starts it again.
        if (FQueue.empty()) FTimer.stop();
        break;
      }
    }
    if (text.isEmpty()) return;
    FShowingMessage = true;
    try {
      TDirectMessages direct;
      ShowInfoBox(text);
    } catch (...) {
      // The flag is reset before rethrowing, so a failing box does not block every later tick.
      FShowingMessage = false;
      throw;
    }
    FShowingMessage = false;
  } catch (const std::exception& e) {
    logError(QStringLiteral("Error processing pushed messages: "), &e);
  }
}

void PushDelayedMessage(const QString& text, int delayMs) {
  if (gProcessor)
    gProcessor->push(text, delayMs);
  else
    logInfo(text);
}
