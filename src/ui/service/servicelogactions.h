// The desktop following the service's live log: the actions actSrvLogConnect, actSrvLogDisconnect
// and the toggle actSrvLogChange ("Active"/"Inactive", the button bServiceLog on the Service
// page), the log channel's client, and the memo memServiceLog that receives what the service
// sends ("CurrentLog" on connecting, then one "HaveLog" line at a time).
//
// The toggle is enabled only while the service runs. It starts checked, and "Active" always means
// connected: while it is checked and the service runs the client connects (so the log follows at
// once when the window opens on a running service, and after a start from the desktop); a
// connect that fails unchecks it. When the connection ends the memo gets the line "*** disonnected
// from service log ***".
#pragma once

#include <QObject>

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
  // Connects; false (after the error message) when that failed.
  bool connectClient();
  void showState();

  TWindowContext& FWindow;
  TServicePage& FPage;
  const TServiceSettings& FSettings;
  TServiceLogClient* tcpServiceClient;
};
