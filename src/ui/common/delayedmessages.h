// Delayed messages: texts queued by code that runs while windows are still being built (the
// placement of a window, the language), shown once their delay has passed, one at a time.
//
// One processor exists while the desktop program runs; its timer ticks every second while the
// queue holds records. A tick takes at most the first record that is due and shows it with
// ShowInfoBox, headed "Showing delayed message %d of %d:"; while that box is open further ticks
// do nothing, so boxes never stack. Without a processor (service, console) a pushed text is an
// information line of the diagnostic log.
#pragma once

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

class TPushedMessageProcessor final : public QObject {
  Q_OBJECT
 public:
  // Becomes the process's processor (main thread) until it is destroyed, which stops its timer.
  explicit TPushedMessageProcessor(QObject* parent = nullptr);
  ~TPushedMessageProcessor() override;

  void push(const QString& text, int delayMs);
  // The timer's tick.
  void tick();

  int count();
  bool showingMessage() const { return FShowingMessage; }
  QTimer& timer() { return FTimer; }
  // Tests: the clock that due times are made and compared with.
  void setClockForTesting(std::function<QDateTime()> clock) { FClock = std::move(clock); }

 private:
  struct TDelayedMessage {
    QString Text;
    QDateTime Due;
  };
  QDateTime now() const { return FClock ? FClock() : QDateTime::currentDateTime(); }

  QMutex FLock;
  std::vector<TDelayedMessage> FQueue;
  QTimer FTimer;
  bool FShowingMessage = false;
  std::function<QDateTime()> FClock;
};

// Queues a text to be shown once delayMs milliseconds have passed.
void PushDelayedMessage(const QString& text, int delayMs);
