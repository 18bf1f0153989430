// The service side of the service log channel: desktop clients connect over TCP on 127.0.0.1 and
// receive the engine's live log, first the whole of it ("CurrentLog"), then each new line
// ("HaveLog"). Only root, the service's account and members of group "tolvane" are served.
//
// The engine never waits for a client: a live-log line is only queued for each connection
// (under a short lock, on the thread that added it); the connections live on a thread of the
// channel's own, which sends every client every line once and in order, one exchange at a time.
// A client that does not reply within the reply time-out (5 s), or that falls more than 10,000
// lines behind, is closed alone.
#pragma once

#include <sys/types.h>
#include <QObject>
#include <QString>
#include <QThread>
#include <memory>

#include "service/servicelogqueues.h"
#include "service/servicelogwire.h"

class TLiveLog;
class TServiceLogWorker;

class TServiceLogServer final : public QObject {
  Q_OBJECT
 public:
  explicit TServiceLogServer(TLiveLog& liveLog, QObject* parent = nullptr);
  ~TServiceLogServer() override;  // deactivates

  // Listens on 127.0.0.1:port (0: a free port); throws TException with the reason when it
  // cannot. An active server is deactivated first.
  void Activate(quint16 port);
  // Stops listening and closes every connection.
  void Deactivate();
  bool Active() const { return FWorker != nullptr; }
  // The port actually bound (0 while inactive).
  quint16 port() const { return FPort; }
  // The service's account may connect too (root, the process's own account and group
  // "tolvane" always may).
  void setServiceAccount(uid_t uid);
  // Records the channel's traffic in this file (the diagnostic log folder's
  // "intercept-server.log" while TraceChannel is set); empty: none.
  void setTrafficLog(const QString& fileName);
  // Tests: the wait for a client's reply (5000 ms) and the bound of a connection's queue.
  void setReplyTimeout(int ms);
  void setMaxQueuedLines(int lines) { FQueues.setMaxLines(lines); }
  // Connections being served (their CurrentLog started).
  int connectionCount() const { return FQueues.count(); }

 private:
  void lineAdded(const QString& stampedLine, quint64 number);
  // Runs f on the channel's thread and waits for it (it never waits for a client).
  template <typename F>
  void onChannelThread(F f);

  TLiveLog& FLiveLog;
  TServiceLogQueues FQueues;
  std::unique_ptr<QThread> FThread;
  TServiceLogWorker* FWorker = nullptr;  // lives on FThread
  quint16 FPort = 0;
  uid_t FServiceAccount = uid_t(-1);
  QString FTrafficLog;
  int FReplyTimeoutMs = kServiceLogReplyTimeoutMs;
};
