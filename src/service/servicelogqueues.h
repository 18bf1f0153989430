// The live-log lines waiting for each connection of the service log channel. The thread that
// adds live-log lines (the engine's) only appends here, under one short lock, and wakes the
// channel's thread through an eventfd (once until the channel has looked), which sends the lines:
// no client ever holds up the engine. A queue that would pass its bound (10,000 lines) lets its
// lines go and counts them; its connection then gets one line "*** N lines missed ***" and goes on
// from the newest line.
//
// A connection registers its queue inside the hold of logCS in which it takes its CurrentLog
// snapshot, with the number of the snapshot's last line; the queue takes only lines numbered
// above it, so a line added during a connection's CurrentLog reaches it afterwards, once.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <deque>
#include <memory>
#include <vector>

#include "base/unixfd.h"
#include "service/servicelogwire.h"

class TServiceLogQueues final {
 public:
  struct TQueue {
    std::deque<QByteArray> lines;  // as sent (serviceLogWireText)
    quint64 after = 0;             // lines numbered up to this are in the connection's CurrentLog
    quint64 missed = 0;            // lines let go since the connection last took one
  };

  TServiceLogQueues();
  TServiceLogQueues(const TServiceLogQueues&) = delete;
  TServiceLogQueues& operator=(const TServiceLogQueues&) = delete;

  // Readable when lines were queued since the last woken().
  int wakeFd() const { return FWakeFd.get(); }
  void setMaxLines(int maxLines);  // tests
  int maxLines() const;

  // The engine's side: queues the line for every registered queue that does not hold it yet.
  // Returns how many connections are registered.
  int push(const QString& stampedLine, quint64 number);

  // The channel's side.
  std::shared_ptr<TQueue> add(quint64 after);
  void remove(const std::shared_ptr<TQueue>& queue);
  // The next line to send: "*** N lines missed ***" first when lines were let go (N in *missed,
  // else 0). False when nothing waits.
  bool take(TQueue& queue, QByteArray* line, quint64* missed = nullptr);
  // Starts a round of taking: clears the wake-up; later pushes wake the channel again.
  void woken();
  int count() const;

 private:
  mutable QMutex FLock;
  std::vector<std::shared_ptr<TQueue>> FQueues;
  TFd FWakeFd;
  bool FWakePending = false;
  int FMaxLines = kServiceLogMaxQueuedLines;
};
