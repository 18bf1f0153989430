// The service log channel's own thread: the listening socket and every connection live here, so
// each socket is used by this one thread only, and nothing here ever runs on the engine's thread.
// Each accepted connection is checked first: the kernel tells which account owns the client's
// socket, and only root, the service's account and members of group "tolvane" are served. A
// refusal stays cheap, since another account may flood the channel: the check is made on the bare
// descriptor, an account's standing is looked up once a minute, a turn of the event loop accepts
// a few connections only (the clients' exchanges come in between), and the warnings are at most
// one per account per minute (TRefusalLog).
#pragma once

#include <sys/types.h>
#include <QObject>
#include <QString>
#include <chrono>
#include <unordered_map>
#include <vector>

#include "service/refusallog.h"
#include "service/servicelogtraffic.h"

class TLiveLog;
class TServiceLogConnection;
class TServiceLogQueues;
class QTimer;
class TSocketListener;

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
  void setServiceAccount(uid_t uid) {
    FServiceAccount = uid;
    FAccounts.clear();
  }
  void setReplyTimeout(int ms) { FReplyTimeoutMs = ms; }
  void setTrafficLog(const QString& fileName) { FTraffic.open(fileName); }
  // Queued lines are waiting: every connection that is free starts its next exchange.
  void pump();

 private:
  struct TAccount {
    bool Allowed = false;
    QString Text;  // "name (uid)"
    std::chrono::steady_clock::time_point Checked;
  };
  void acceptConnections();
  // Whether the connection fd may be served; a refusal is told through FRefusals.
  bool admitted(int fd);
  const TAccount& account(uid_t uid);
  void refused(qint64 account, const QString& accountText, const QString& peer, const QString& reason);
  void tellRefusals();
  void connectionClosed(TServiceLogConnection* connection);

  const TLiveLog& FLiveLog;
  TServiceLogQueues& FQueues;
  TSocketListener* FServer = nullptr;
  std::vector<TServiceLogConnection*> FConnections;
  TServiceLogTraffic FTraffic;
  uid_t FServiceAccount = uid_t(-1);
  int FReplyTimeoutMs;
  std::unordered_map<uid_t, TAccount> FAccounts;
  TRefusalLog FRefusals;
  QTimer* FRefusalTimer = nullptr;
};
