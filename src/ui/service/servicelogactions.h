// The desktop following the service's live log: the actions actSrvLogConnect, actSrvLogDisconnect
// and the toggle actSrvLogChange ("Active"/"Inactive", the button bServiceLog on the Service
// page), the log channel's client, and the memo memServiceLog that receives what the service
// sends ("CurrentLog" on connecting, then one "HaveLog" line at a time).
//
// The toggle is enabled only while the service runs. It starts checked, and "Active" always means
// connected: while it is checked and the service runs the client connects (so the log follows at
// once when the window opens on a running service, and after a start from the desktop); a
// connect that fails unchecks it. The connection is made on a thread of the actions' own (it may
// wait up to 5 s for the service): the window goes on meanwhile, and the toggle stays checked
// until the connection is made or has failed. When the connection ends the memo gets the line "***
// disonnected from service log ***".
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <thread>

#include "base/unixfd.h"

class QAction;
class TServiceLogClient;
class TServicePage;
class TServiceSettings;
class TWindowContext;

class TServiceLogActions final : public QObject {
  Q_OBJECT
 public:
  TServiceLogActions(TWindowContext& window, TServicePage& page, const TServiceSettings& settings,
                     QObject* parent = nullptr);
  ~TServiceLogActions() override;

  void actSrvLogConnectExecute();
  void actSrvLogDisconnectExecute();
  // The toggle: connects when it was unchecked, disconnects when it was checked.
  void actSrvLogChangeExecute(bool wasChecked);
  // The update handler (the window's idle tick).
  void actSrvLogChangeUpdate(bool serviceRunning);
  // Checks the toggle: the log follows once the service runs.
  void followLog();

  TServiceLogClient& client() { return *tcpServiceClient; }

  QAction* actSrvLogConnect = nullptr;
  QAction* actSrvLogDisconnect = nullptr;
  QAction* actSrvLogChange = nullptr;

 private:
  void tcpServiceClientDisconnected();
  // Starts connecting (unless a connect is under way); the outcome comes with connectDone.
  void connectClient();
  void connectDone(quint64 attempt, TFd fd, quint16 port, QString error);
  bool connecting() const { return FConnecting.joinable() && !FConnectEnded; }
  void showState();

  TWindowContext& FWindow;
  TServicePage& FPage;
  const TServiceSettings& FSettings;
  TServiceLogClient* tcpServiceClient;
  std::thread FConnecting;
  std::atomic<bool> FConnectEnded{true};
  quint64 FConnectAttempt = 0;  // a connect that ends after a disconnect is dropped
};
