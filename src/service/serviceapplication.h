// What a service framework does around the service object: runs the service in the foreground
// under its manager, installs it and removes it.
//
// run: the handlers of TTolvaneService on the main thread, driven by signals that reach the
// event loop through the program's signal channel (base/signalchannel.h): SIGTERM and
// SIGINT stop (a shutdown when the system is going down), SIGUSR1 pauses, SIGUSR2 continues,
// SIGHUP reloads (the engine stopped, the settings document and store read again, the engine
// started with them; a document that cannot be watched any more ends the service with exit 1).
// "READY=1" goes to the manager once the session runs (the channel listens by then, or is tried
// again every 10 s while another account holds its port); a start that fails ends the process
// with exit code 1. Pause and continue are recorded in the run-state file.
//
// install: registers the unit, runs the after-install step, enables automatic start, copies a
// validated "/F=" document in as the service's settings document (its local folders must exist),
// records the account and an optional "/port=" in the service settings store, creates the group
// tolvane, the service's home folder and its temporary folder (the account's alone, 0700). A
// failed installation takes back what it did; one over a running service says that the service
// still runs with what it read at its start. uninstall: stops the service and removes its registration (the
// settings document, the store and the logs stay).
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include <sys/types.h>

#include "service/serviceunit.h"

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
  // SIGHUP: the settings document and store are read again and the engine restarted with them.
  void reload();
  bool installDocument(const QString& document);
  bool prepareFolders(const QString& account);
  // A folder of the service, made with each missing level recorded for undoInstall.
  void makeFolder(const QString& folder, unsigned mode, uid_t owner, gid_t group, bool chown);
  int installSteps();
  // Takes back what a failed installation did (the group, the folders, the files and the unit).
  void undoInstall();

  struct TUndo {
    bool CreatedGroup = false;
    QStringList Folders;                                     // made, the deepest first
    QList<QPair<QString, std::optional<QByteArray>>> Files;  // as they were (none: not there)
    bool UnitWritten = false;
    QString UnitFile;
    std::optional<TServiceUnit> OldUnit;
    // Keeps the file's bytes as they are now (once).
    void keepFile(const QString& name);
  };
  TUndo FUndo;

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
  bool FReloading = false;   // a reload's start is under way
  bool FStarted = false;     // the first start has ended well
  bool FInitFailed = false;  // the first start failed: the process ends with an error
};
