// What a service framework does around the service object: runs the service in the foreground
// under its manager, installs it and removes it.
//
// run: the handlers of TTolvaneService on the main thread, driven by signals that reach the
// event loop through the program's signal channel (base/signalchannel.h): SIGTERM and
// SIGINT stop (a shutdown when the system is going down), SIGUSR1 pauses, SIGUSR2 continues.
// "READY=1" goes to the manager once the session runs (the channel listens by then, or is tried
// again every 10 s while another account holds its port); a start that fails ends the process
// with exit code 1. Pause and continue are recorded in the run-state file.
//
// install: registers the unit, runs the after-install step, enables automatic start, copies a
// validated "/F=" document in as the service's settings document, records the account and an
// optional "/port=" in the service settings store, creates the group tolvane and the service's
// home folder. uninstall: stops the service and removes its registration (the settings
// document, the store and the logs stay).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QSocketNotifier;
class TServiceManager;
class TSignalChannel;
class TTolvaneService;

class TServiceApplication final : public QObject {
  Q_OBJECT
 public:
  // parameters: the command line without the program name; startFolder resolves a relative
  // "/F=".
  TServiceApplication(QStringList parameters, QString startFolder);
  ~TServiceApplication() override;
  // signalChannel: the program's; run catches the service's signals on it.
  int run(TSignalChannel& signalChannel);
  int install();
  int uninstall();

 private:
  void onSignal();
  void handleSignal(int signo);

  void notify(const QByteArray& state);
  bool installDocument(const QString& document);
  bool prepareFolders(const QString& account);

  QStringList FParameters;
  QString FStartFolder;
  QByteArray FNotifySocket;
  std::unique_ptr<TServiceManager> FManager;
  std::unique_ptr<TTolvaneService> FService;
  TSignalChannel* FSignals = nullptr;
  QSocketNotifier* FSignalNotifier = nullptr;
  bool FPaused = false;
  bool FStopping = false;
  bool FContinuing = false;  // a continue's start is under way
  bool FInitFailed = false;  // the first start failed: the process ends with an error
};
