/*
 * Runs the service process and performs its installation and removal. run reads and hides the
 * manager's notification socket, routes caught signals through a socket notifier into
 * handleSignal, starts the service and reports READY, STOPPING and STATUS as executed() and
 * signals arrive; the flags FStarted, FReloading, FContinuing, FPaused and FStopping keep start,
 * pause, continue and reload apart. install runs installSteps, which checks account and port,
 * prepares folders, installs a settings document, saves the service settings and writes and
 * enables the unit; on failure undoInstall uses what FUndo recorded to put files, unit, folders
 * and group back.
 */
#include "service/serviceapplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "base/appfolders.h"
#include "base/exception.h"
#include "base/signalchannel.h"
#include "engine/messagefunctions.h"
#include "logging/logger.h"
#include "service/sdnotify.h"
#include "service/serviceaccountfolders.h"
#include "service/servicecontrol.h"
#include "service/servicemanager.h"
#include "service/servicepaths.h"
#include "service/serviceunit.h"
#include "service/tolvaneservice.h"
#include "settings/atomicfile.h"
#include "settings/servicesettings.h"
#include "settings/settings.h"
#include "settings/streamfile.h"
#include "settings/watchconfig.h"

namespace {
// Stop on TERM or INT, pause on USR1, continue on USR2, reload on HUP.
const int kSignals[] = {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP};

// Flushed at once so the line appears in order with other output.
void printOut(const QString& text) {
  const QByteArray bytes = text.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
  std::fflush(stdout);
}

}  // namespace

TServiceApplication::TServiceApplication(QStringList parameters, QString startFolder)
    : FParameters(std::move(parameters)), FStartFolder(std::move(startFolder)) {}

// The service is released explicitly before the other members are destroyed.
TServiceApplication::~TServiceApplication() { FService.reset(); }

// Without a manager socket notifications are skipped.
void TServiceApplication::notify(const QByteArray& state) {
  if (!FNotifySocket.isEmpty()) sdNotify(FNotifySocket, state);
}

int TServiceApplication::run(TSignalChannel& signalChannel) {
  // The manager's socket is for this process alone: the commands it starts must not see it.
  FNotifySocket = qgetenv("NOTIFY_SOCKET");
  qunsetenv("NOTIFY_SOCKET");
  const QString temp = qEnvironmentVariable("TEMP");
  if (!temp.isEmpty()) QDir().mkpath(temp);
  FManager = createServiceManager();

  // A negative read descriptor means the signal socket pair could not be made, so no signal could
  // ever reach the loop.
  if (signalChannel.readFd() < 0) {
    logError(QStringLiteral("Error initializing service: cannot create the signal socket pair"));
    return 1;
  }
  FSignals = &signalChannel;
  // The notifier is connected before any signal is caught, so the first caught signal already has
  // a reader in the event loop.
  FSignalNotifier = new QSocketNotifier(signalChannel.readFd(), QSocketNotifier::Read, this);
  connect(FSignalNotifier, &QSocketNotifier::activated, this, &TServiceApplication::onSignal);
  for (int sig : kSignals) signalChannel.catchSignal(sig);

  FService = std::make_unique<TTolvaneService>(FParameters, *FManager, kServiceName);
  // Ready once the session watches (and the channel listens, or waits for its port); a start that
  // fails ends the process with an error, so its manager sees it. A continue after a pause ends the same way.
  connect(FService.get(), &TTolvaneService::executed, this, [this](bool ok) {
    // executed() ends three kinds of work, told apart by the flags: a reload, a continue after a
    // pause, or the first start.
    if (FReloading) {
      FReloading = false;
      if (!ok) {
        // The document read again cannot be watched: the service ends with an error, as a start
        // that fails does, so its manager and "/svc /status" tell the truth.
        logError(QStringLiteral("Service - Reload failed: the service stops"));
        FInitFailed = true;
        QCoreApplication::exit(1);
        return;
      }
      logInfoMessage(QStringLiteral("Service - Reloaded"));
      notify("READY=1\nSTATUS=Watching");
      return;
    }
    if (FContinuing) {
      FContinuing = false;
      // A failed continue stops the engine and stays paused; a successful one clears FPaused.
      if (!ok) FService->StopEngine();  // back to the paused state: nothing half-started stays
      FPaused = !ok;
      writeServiceRunState(FPaused ? QStringLiteral("paused") : QStringLiteral("running"));
      notify(FPaused ? "STATUS=Paused" : "STATUS=Watching");
      return;
    }
    if (!ok) {
      FInitFailed = true;
      QCoreApplication::exit(1);
      return;
    }
    // FStarted gates reload: before the first successful start a reload only logs.
    FStarted = true;
    writeServiceRunState(QStringLiteral("running"));
    notify("READY=1\nSTATUS=Watching");
  });
  // Either step failing ends before the event loop: the service is released and the process exits
  // with 1.
  if (!FService->ServiceStart() || !FService->ServiceExecute()) {
    FService.reset();
    return 1;
  }
  int code = 0;
  try {
    code = QCoreApplication::exec();
    // After an exit caused by a failed start or reload the done message is left out.
    if (!FInitFailed) logInfoMessage(QStringLiteral("Service - Done Executing"));
  } catch (const std::exception& e) {
    logError(QStringLiteral("Error while executing service.") + exceptionMessage(e));
    code = 1;
  }
  FService.reset();
  removeServiceRunState();
  return code;
}

void TServiceApplication::onSignal() {
  // When take() gives 0 nothing is handled.
  if (const int signo = FSignals->take()) handleSignal(signo);
}

void TServiceApplication::handleSignal(int signo) {
  // Once stopping, every later signal is ignored, so a second TERM cannot stop twice and a pause
  // cannot start during the stop.
  if (FStopping) return;
  switch (signo) {
    case SIGTERM:
    case SIGINT:
      FStopping = true;
      notify("STOPPING=1");
      // A system shutdown gets ServiceShutdown, an ordinary stop ServiceStop; both end the event
      // loop with code 0.
      if (FManager->systemGoingDown())
        FService->ServiceShutdown();
      else
        FService->ServiceStop();
      QCoreApplication::exit(0);
      break;
    case SIGUSR1:
      // A second pause does nothing; the run state reads pausing during the call and paused after
      // it.
      if (FPaused) break;
      writeServiceRunState(QStringLiteral("pausing"));
      FService->ServicePause();
      FPaused = true;
      writeServiceRunState(QStringLiteral("paused"));
      notify("STATUS=Paused");
      break;
    case SIGHUP:
      reload();
      break;
    case SIGUSR2:
      // Continue works only from paused and not while a continue runs; if ServiceContinue fails at
      // once the state returns to paused without waiting for executed().
      if (!FPaused || FContinuing) break;
      writeServiceRunState(QStringLiteral("continuing"));
      if (FService->ServiceContinue()) {
        FContinuing = true;  // executed() ends the continue
        break;
      }
      writeServiceRunState(QStringLiteral("paused"));
      notify("STATUS=Paused");
      break;
    default:
      break;
  }
}

void TServiceApplication::reload() {
  // One message covers a start, a reload or a continue still under way; any of them already reads
  // the document.
  if (!FStarted || FReloading || FContinuing) {
    logInfoMessage(
        QStringLiteral("Service - Reload: a start is under way, it reads the settings document already"));
    return;
  }
  if (FPaused) {
    logInfoMessage(
        QStringLiteral("Service - Reload: paused, the settings document is read when the service continues"));
    return;
  }
  notify("STATUS=Reloading");
  // Set before the call so the executed() that ends the reload is taken as its end; cleared again
  // if the call fails at once.
  FReloading = true;
  if (!FService->ServiceReload()) {
    FReloading = false;
    logError(QStringLiteral("Service - Reload failed: the service stops"));
    FInitFailed = true;
    QCoreApplication::exit(1);
  }
}

// Puts the given settings document in place only after it loads, validates and every local folder
// it names exists; otherwise a message is shown and false returned.
bool TServiceApplication::installDocument(const QString& document) {
  // A relative document name is taken against the folder the command was started from.
  const QString source = QDir(FStartFolder).absoluteFilePath(document);
  QString trial;
  try {
    const QString target = ServiceConfigFile();
    trial = target + QStringLiteral(".new");
    // Read with a limit of 64 MiB (64 << 20 bytes).
    const QByteArray bytes = readWholeFile(source, 64 << 20);
    // Mode 02770: setgid so new files take the folder's group, full access for owner and group;
    // chown false leaves the owner as it is.
    makeFolder(QFileInfo(target).absolutePath(), 02770, 0, gid_t(-1), false);
    // Checked where it will live: relative names in it resolve against the service's folder.
    writeFileAtomically(trial, bytes, 0660);
    {
      TSettings settings;
      settings.loadFromFile(trial);
      settings.validate(false);
      // A folder that is not there would only fail at the service's start.
      const TWatchConfig config = TWatchConfig::of(settings);
      for (const QString& line : config.folderLines()) {
        // Empty lines and lines with "://" are not local folders and are not checked.
        if (line.isEmpty() || line.contains(QLatin1String("://"))) continue;
        const QString folder = config.absolutePath(line);
        if (!QFileInfo(folder).isDir())
          throw TException(QStringLiteral("the folder %1 does not exist").arg(folder));
      }
    }
    // The old target's content is recorded before the rename so undoInstall can restore it.
    FUndo.keepFile(target);
    // rename replaces the target in one step; the trial sits in the same folder, so no file system
    // is crossed.
    if (::rename(QFile::encodeName(trial).constData(), QFile::encodeName(target).constData()) != 0)
      throw TException(
          QStringLiteral("Cannot write %1: %2").arg(target, QString::fromLocal8Bit(strerror(errno))));
    return true;
  } catch (const std::exception& e) {
    // trial is still empty when the exception came before the target was known, and then there is
    // nothing to remove.
    if (!trial.isEmpty()) QFile::remove(trial);
    ShowErrorMessage(QStringLiteral("The settings document %1 cannot be used by the service: %2")
                         .arg(source, exceptionMessage(e)));
    return false;
  }
}

// Makes the folder and any missing parents, recording each new level for undo, then sets the mode
// and, when chown is true, owner and group.
void TServiceApplication::makeFolder(const QString& folder, unsigned mode, uid_t owner, gid_t group,
                                     bool chown) {
  if (!QFileInfo(folder).exists()) {
    // Each missing level, so a failed installation takes away what it made.
    QStringList missing;
    // Walks up to the first existing ancestor: for /a/b/c with only /a present, missing becomes
    // [/a/b, /a/b/c].
    for (QString f = QDir::cleanPath(folder);
         !f.isEmpty() && f != QLatin1String("/") && !QFileInfo(f).exists(); f = QFileInfo(f).path())
      missing.prepend(f);
    QDir().mkpath(folder);
    // Prepending puts the deepest first, e.g. Folders = [/a/b/c, /a/b, ...], so undoInstall
    // removes children before parents.
    for (const QString& f : missing) FUndo.Folders.prepend(f);
  }
  const QByteArray path = QFile::encodeName(folder);
  // A failed chown only warns; chmod runs in any case, its result unchecked.
  if (chown && ::chown(path.constData(), owner, group) != 0)
    logWarning(QStringLiteral("Cannot give %1 to the account %2").arg(folder).arg(owner));
  ::chmod(path.constData(), mode);
}

bool TServiceApplication::prepareFolders(const QString& account) {
  gid_t gid = 0;
  const bool root = ::geteuid() == 0;
  // A relocated installation (tests) leaves the system's groups alone.
  if (root && !serviceRelocated()) {
    if (!::getgrnam(kServiceGroup.toLocal8Bit().constData())) {
      QByteArray err;
      TServiceError error;
      // groupadd --system runs with a 30 s limit; the message takes its error output, or the tool
      // error when that is empty.
      if (runTool(QStringLiteral("groupadd"), {QStringLiteral("--system"), kServiceGroup}, nullptr, &err,
                  30000, &error) != 0) {
        ShowErrorMessage(
            QStringLiteral("Cannot create the group %1: %2")
                .arg(kServiceGroup, err.isEmpty() ? error.Text : QString::fromLocal8Bit(err).trimmed()));
        return false;
      }
      // Recorded so undoInstall removes only a group this installation made.
      FUndo.CreatedGroup = true;
    }
    if (const group* g = ::getgrnam(kServiceGroup.toLocal8Bit().constData())) gid = g->gr_gid;
  }
  // Owners change only when root, not relocated and the group's id was found non-zero.
  const bool chown = root && !serviceRelocated() && gid != 0;
  // The public documents folder holds the service's settings document and store; it is the
  // service's home unless PUBLIC or ALLUSERSPROFILE say otherwise.
  const QString publicFolder = PublicDocumentsFolder();
  // An existing public folder is left with its owner and mode.
  if (!QFileInfo(publicFolder).isDir()) makeFolder(publicFolder, 02770, 0, gid, chown);
  makeFolder(serviceHomeFolder(), 02770, 0, gid, chown);
  // The temporary folder is the service's account's alone: the program takes a shared one for
  // none of its own files.
  uid_t accountUid = 0;
  gid_t accountGid = 0;
  // An empty or unknown account leaves uid and gid 0, so the temporary folder goes to root.
  if (!account.isEmpty())
    if (const passwd* pw = ::getpwnam(account.toLocal8Bit().constData())) {
      accountUid = pw->pw_uid;
      accountGid = pw->pw_gid;
    }
  // Mode 0700, owner set whenever running as root, relocated or not.
  makeFolder(serviceTempFolder(), 0700, accountUid, accountGid, root);
  if (root) {
    // Failing to hand over the folders only warns; the installation goes on.
    const QString failed = giveServiceFoldersTo(account);
    if (!failed.isEmpty())
      logWarning(QStringLiteral("Cannot give the service's folders to its account: ") + failed);
  }
  const QString who = account.isEmpty() ? QStringLiteral("root") : QStringLiteral("the account ") + account;
  const QString note =
      QStringLiteral(
          "Members of the group %1 can read the service's log and change its settings document, "
          "and so make the service run any command as %2.")
          .arg(kServiceGroup, who);
  logInfo(note);
  printOut(note);
  return true;
}

// Records a file's content before its first change; a later call for the same name keeps the first
// record, and a file that cannot be opened is recorded as absent, so undo removes it.
void TServiceApplication::TUndo::keepFile(const QString& name) {
  for (const auto& f : Files)
    if (f.first == name) return;
  QFile file(name);
  Files.append(
      {name, file.open(QIODevice::ReadOnly) ? std::optional<QByteArray>(file.readAll()) : std::nullopt});
}

void TServiceApplication::undoInstall() {
  // Back to what was there before: the files as they were, then the folders and the group this
  // installation made.
  for (auto it = FUndo.Files.crbegin(); it != FUndo.Files.crend(); ++it) {
    try {
      if (it->second)
        writeFileAtomically(it->first, *it->second, 0660);
      else
        QFile::remove(it->first);
    } catch (const std::exception& e) {
      logWarning(QStringLiteral("Cannot restore %1: %2").arg(it->first, exceptionMessage(e)));
    }
  }
  if (FUndo.UnitWritten) {
    TServiceError error;
    // An earlier unit is written back, otherwise the unit file is removed; the manager is then
    // reloaded, and errors here are not reported.
    if (FUndo.OldUnit) {
      FManager->writeService(*FUndo.OldUnit, error);
    } else {
      QFile::remove(FUndo.UnitFile);
    }
    FManager->reloadManager(error);
  }
  for (const QString& folder : FUndo.Folders) {
    // Only what is empty again: the temporary folder of a service that ran may hold files.
    if (!QDir().rmdir(folder) && QFileInfo(folder).exists())
      logWarning(QStringLiteral("The folder %1 is kept: it is not empty").arg(folder));
  }
  if (FUndo.CreatedGroup) {
    QByteArray err;
    if (runTool(QStringLiteral("groupdel"), {kServiceGroup}, nullptr, &err, 30000) != 0)
      logWarning(
          QStringLiteral("Cannot remove the group %1: %2").arg(kServiceGroup, QString::fromLocal8Bit(err)));
  }
  // Clearing the record makes a second undo do nothing.
  FUndo = TUndo();
}

int TServiceApplication::install() {
  FManager = createServiceManager();
  FService = std::make_unique<TTolvaneService>(FParameters, *FManager, kServiceName);
  // Creation failed: exit 1 with nothing to undo.
  if (!FService->created()) return 1;
  const int code = installSteps();
  // Any failed step undoes everything recorded so far.
  if (code != 0) undoInstall();
  return code;
}

int TServiceApplication::installSteps() {
  const QString account = FService->account();
  if (!account.isEmpty()) {
    const QString problem = checkServiceAccount(account);
    if (!problem.isEmpty()) {
      ShowErrorMessage(problem);
      return 1;
    }
  }
  // An absent port switch (null) is accepted; otherwise it must parse as 1 to 65535, e.g. "0"
  // parses but fails > 0 and "70000" fails toUShort.
  const QString port = serviceSwitchValue(FParameters, QStringLiteral("port"));
  bool portOk = port.isNull();
  if (!portOk) portOk = port.toUShort(&portOk) > 0 && portOk;
  if (!portOk) {
    ShowErrorMessage(QStringLiteral("Invalid port: %1").arg(port));
    return 1;
  }
  // Taken before any change so the end can tell whether a running service needs a restart; 2 or
  // above counts as running.
  const int stateBefore = FManager->queryState();
  if (!prepareFolders(account)) return 1;
  const QString document = serviceSwitchValue(FParameters, QStringLiteral("F"));
  if (!document.isNull() && !installDocument(document)) return 1;
  try {
    TServiceSettings settings;
    try {
      settings.Reload();
    } catch (const std::exception& e) {
      logWarning(QStringLiteral("The service settings store cannot be read and is written anew: ") +
                 exceptionMessage(e));
    }
    settings.setUseAccount(!account.isEmpty());
    settings.setUserName(account);
    if (!port.isNull()) settings.setPort(port.toUShort());
    // The store file is recorded for undo before Save changes it.
    FUndo.keepFile(TSerializableObject::GetRegistryFileName(kServiceStoreName, frftPublicDocuments));
    settings.Save();
  } catch (const std::exception& e) {
    ShowErrorMessage(QStringLiteral("Cannot save the service settings: ") + exceptionMessage(e));
    return 1;
  }

  TServiceError error;
  const TServiceUnit unit =
      TServiceUnit::standard(ModuleFileName(), account == QLatin1String("root") ? QString() : account);
  if (!FManager->connectManager(error)) {
    ShowErrorMessage(QStringLiteral("Service failed to install with error: ") + error.Text);
    return 1;
  }
  {
    TServiceError none;
    // Any earlier unit is recorded for undo; the lookup's error goes to none and is not reported.
    FUndo.OldUnit = FManager->openService(none);
  }
  // Set before the write, so undo also restores after a write that failed partway.
  FUndo.UnitWritten = true;
  FUndo.UnitFile = FManager->unitFile();
  if (!FManager->writeService(unit, error)) {
    ShowErrorMessage(QStringLiteral("Service failed to install with error: ") + error.Text);
    return 1;
  }
  try {
    FService->ServiceAfterInstall();
  } catch (const EAbort&) {
    return 1;
  }
  if (!FManager->reloadManager(error) || !FManager->enableService(error)) {
    ShowErrorMessage(QStringLiteral("Service failed to install with error: ") + error.Text);
    return 1;
  }
  if (!hasServiceSwitch(FParameters, QStringLiteral("silent")))
    printOut(QStringLiteral("Service installed successfully (%1 back end)").arg(FManager->name()));
  // A running service keeps what it read at its start.
  if (stateBefore >= 2)
    printOut(
        QStringLiteral("The service is running with its earlier document and port: restart the service "
                       "to use them (\"tolvane /svc /restart\")"));
  return 0;
}

int TServiceApplication::uninstall() {
  FManager = createServiceManager();
  FService = std::make_unique<TTolvaneService>(FParameters, *FManager, kServiceName);
  if (!FService->created()) return 1;
  TServiceError error;
  // State 0 means the service is not installed.
  if (FManager->queryState() == 0) {
    ShowErrorMessage(QStringLiteral("Service failed to uninstall with error: the service is not installed"));
    return 1;
  }
  if (!FManager->removeService(error)) {
    ShowErrorMessage(QStringLiteral("Service failed to uninstall with error: ") + error.Text);
    return 1;
  }
  // The pause state is removed along with the service.
  QFile::remove(servicePauseStateFile());
  if (!hasServiceSwitch(FParameters, QStringLiteral("silent")))
    printOut(QStringLiteral("Service uninstalled successfully"));
  return 0;
}
