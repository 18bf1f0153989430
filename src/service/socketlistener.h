// A listening socket (TCP for the log channel, local for the desktop's AppDDE conversation) served
// on the thread that made it: pendingConnections() when connections wait, accept() takes them one
// at a time. When the process or the system runs out of descriptors or memory, accepting pauses for
// a second (reported once per pause) instead of spinning on a socket that stays readable.
#pragma once

#include <QObject>

#include "base/unixfd.h"

class QSocketNotifier;

class TSocketListener final : public QObject {
  Q_OBJECT
 public:
  // Takes the listening descriptor (made non-blocking here).
  explicit TSocketListener(TFd fd, QObject* parent = nullptr);
  ~TSocketListener() override;
  TSocketListener(const TSocketListener&) = delete;
  TSocketListener& operator=(const TSocketListener&) = delete;

  // The next waiting connection (non-blocking, closed on exec); none when none waits.
  TFd accept();

 signals:
  void pendingConnections();

 private:
  TFd FFd;
  QSocketNotifier* FNotifier = nullptr;
};
