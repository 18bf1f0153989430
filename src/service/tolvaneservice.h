// The service object: the handlers the service manager's requests run (create, start, execute,
// stop, pause, continue, shutdown, destroy, after-install), each writing its diagnostic lines.
// TServiceApplication drives them: the service runs in the foreground under its manager, and
// every handler runs on the main thread, where the engine lives.
//
// In run mode it owns one window-less engine and the log channel's server, from ServiceCreate
// (or a continue after a pause) until StopEngine. The channel is not the service's job: when it
// cannot listen (another account holds the port), the service watches all the same, says so once
// in the diagnostic log (an error) and in the live log, and tries again every 10 s. In install mode
// ("/install" or "/uninstall" on the command line) it has no engine and only takes the account from "/user=";
// "/pass=" is accepted and dropped, since no service manager here needs a password.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>

class TServiceEngine;
class TServiceLogServer;
class TServiceManager;
class TServiceSettings;

class TTolvaneService final : public QObject {
  Q_OBJECT
 public:
  // Runs ServiceCreate. name is the object's name (always the service's name but in tests).
  TTolvaneService(const QStringList& parameters, TServiceManager& manager, const QString& name);
  // Runs ServiceDestroy.
  ~TTolvaneService() override;

  void ServiceCreate();
  // Sets the image path and the description of the registered service; failures are reported
  // and end with the silent abort.
  void ServiceAfterInstall();
  bool ServiceStart();
  // Opens the settings document and starts watching; once the session watches, activates the
  // channel (or has it tried again later). False (with "Error initializing service: ") when a
  // step fails at once; otherwise executed() tells how the start ended.
  bool ServiceExecute();
  bool ServiceStop();
  bool ServicePause();
  // Rebuilds the engine and runs ServiceExecute again, so a continued service watches again;
  // executed() tells how that start ended when this returns true.
  bool ServiceContinue();
  // SIGHUP: stops the engine and builds it again from the settings document and store as they
  // are now; executed() tells how that start ended when this returns true.
  bool ServiceReload();
  void ServiceShutdown();
  void ServiceDestroy();
  bool CheckCreated();
  bool StopEngine();

  bool created() const { return FCreated; }
  bool installMode() const { return FInstallMode; }
  // The account from "/user=" (install mode).
  const QString& account() const { return FAccount; }
  const QString& Description() const { return FDescription; }
  bool hasEngine() const { return FMainForm != nullptr; }
  TServiceLogServer* server() const { return tcpServiceServer.get(); }
  // The channel could not listen and is tried again by the retry timer.
  bool channelWaiting() const { return FChannelWaiting; }
  // The retry timer's tick (every 10 s while the channel waits; tests call it directly).
  void ChannelRetryTimerTimer();

 signals:
  // The start ServiceExecute began has ended: the session watches and the channel listens (true),
  // or the start failed ("Error initializing service: " was written).
  void executed(bool ok);

 private:
  void createMainForm();
  // A new engine and ServiceExecute; false (nothing half-started left) when that fails at once.
  bool rebuildEngine();
  void finishExecute(quint16 port);
  void listenChannel();

  QStringList FParameters;
  TServiceManager& FManager;
  bool FCreated = false;
  bool FInstallMode = false;
  bool FDestroyed = false;
  QString FDescription;
  QString FAccount;
  std::unique_ptr<TServiceEngine> FMainForm;
  std::unique_ptr<TServiceLogServer> tcpServiceServer;
  std::unique_ptr<TServiceSettings> FServiceSettings;
  QTimer FChannelRetryTimer;
  quint16 FChannelPort = 0;
  bool FChannelWaiting = false;
};

// Whether the parameters ask to install or uninstall ("/install", "/uninstall"; "/" or "-", any
// case).
bool isServiceInstallMode(const QStringList& parameters);
// The value of "/name=" (any case), or a null string.
QString serviceSwitchValue(const QStringList& parameters, const QString& name);
bool hasServiceSwitch(const QStringList& parameters, const QString& name);
