// The service log channel's own thread: the listening socket and every connection live here, so
// each socket is used by this one thread only, and nothing here ever runs on the engine's thread.
// Each accepted connection is checked first: the kernel tells which account owns the client's
// socket, and only root, the service's account and members of group "tolvane" are served.
#pragma once

#include <sys/types.h>
#include <QObject>
#include <QString>
#include <vector>

#include "service/servicelogtraffic.h"

class TLiveLog;
class TServiceLogConnection;
class TServiceLogQueues;
class TSocketListener;
class TSocketStream;

class TServiceLogWorker final : public QObject {
  Q_OBJECT
 public:
  TServiceLogWorker(const TLiveLog& liveLog, TServiceLogQueues& queues);
  ~TServiceLogWorker() override;

  // The rest runs on the channel's thread.
  // Serves the listening socket fd (taken over, also on failure); false with the reason in
  // *error when it cannot.
  bool start(int fd, QString* error);
  // Closes every connection and the listening socket.
  void stop();
  void setServiceAccount(uid_t uid) { FServiceAccount = uid; }
  void setReplyTimeout(int ms) { FReplyTimeoutMs = ms; }
  void setTrafficLog(const QString& fileName) { FTraffic.open(fileName); }
  // Queued lines are waiting: every connection that is free starts its next exchange.
  void pump();

 private:
  void acceptConnections();
  bool admitted(const TSocketStream& socket);
  void connectionClosed(TServiceLogConnection* connection);

  const TLiveLog& FLiveLog;
  TServiceLogQueues& FQueues;
  TSocketListener* FServer = nullptr;
  std::vector<TServiceLogConnection*> FConnections;
  TServiceLogTraffic FTraffic;
  uid_t FServiceAccount = uid_t(-1);
  int FReplyTimeoutMs;
};
