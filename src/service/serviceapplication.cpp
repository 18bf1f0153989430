#include "service/serviceapplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <grp.h>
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
#include "service/servicecontrol.h"
#include "service/servicemanager.h"
#include "service/servicepaths.h"
#include "service/serviceunit.h"
#include "service/tolvaneservice.h"
#include "settings/atomicfile.h"
#include "settings/servicesettings.h"
#include "settings/settings.h"

namespace {
const int kSignals[] = {SIGTERM, SIGINT, SIGUSR1, SIGUSR2};

void printOut(const QString& text) {
  const QByteArray bytes = text.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
  std::fflush(stdout);
}

// A folder of the service: root and the group tolvane may use it, nobody else.
void makeServiceFolder(const QString& folder, gid_t group, bool chown) {
  QDir().mkpath(folder);
  const QByteArray path = QFile::encodeName(folder);
  if (chown && ::chown(path.constData(), 0, group) != 0)
    logWarning(QStringLiteral("Cannot give %1 to the group %2").arg(folder, kServiceGroup));
  ::chmod(path.constData(), 02770);
}
}  // namespace

TServiceApplication::TServiceApplication(QStringList parameters, QString startFolder)
    : FParameters(std::move(parameters)), FStartFolder(std::move(startFolder)) {}

TServiceApplication::~TServiceApplication() { FService.reset(); }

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

  if (signalChannel.readFd() < 0) {
    logError(QStringLiteral("Error initializing service: cannot create the signal socket pair"));
    return 1;
  }
  FSignals = &signalChannel;
  FSignalNotifier = new QSocketNotifier(signalChannel.readFd(), QSocketNotifier::Read, this);
  connect(FSignalNotifier, &QSocketNotifier::activated, this, &TServiceApplication::onSignal);
  for (int sig : kSignals) signalChannel.catchSignal(sig);

  FService = std::make_unique<TTolvaneService>(FParameters, *FManager, kServiceName);
  // Ready once the session watches (and the channel listens, or waits for its port); a start that
  // fails ends the process with an error, so its manager sees it. A continue after a pause ends the same way.
  connect(FService.get(), &TTolvaneService::executed, this, [this](bool ok) {
    if (FContinuing) {
      FContinuing = false;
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
    writeServiceRunState(QStringLiteral("running"));
    notify("READY=1\nSTATUS=Watching");
  });
  if (!FService->ServiceStart() || !FService->ServiceExecute()) {
    FService.reset();
    return 1;
  }
  int code = 0;
  try {
    code = QCoreApplication::exec();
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
  if (const int signo = FSignals->take()) handleSignal(signo);
}

void TServiceApplication::handleSignal(int signo) {
  if (FStopping) return;
  switch (signo) {
    case SIGTERM:
    case SIGINT:
      FStopping = true;
      notify("STOPPING=1");
      if (FManager->systemGoingDown())
        FService->ServiceShutdown();
      else
        FService->ServiceStop();
      QCoreApplication::exit(0);
      break;
    case SIGUSR1:
      if (FPaused) break;
      writeServiceRunState(QStringLiteral("pausing"));
      FService->ServicePause();
      FPaused = true;
      writeServiceRunState(QStringLiteral("paused"));
      notify("STATUS=Paused");
      break;
    case SIGUSR2:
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

bool TServiceApplication::installDocument(const QString& document) {
  const QString source = QDir(FStartFolder).absoluteFilePath(document);
  QString trial;
  try {
    const QString target = ServiceConfigFile();
    trial = target + QStringLiteral(".new");
    const QByteArray bytes = readWholeFile(source, 64 << 20);
    QDir().mkpath(QFileInfo(target).absolutePath());
    ::chmod(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), 02770);
    // Checked where it will live: relative names in it resolve against the service's folder.
    writeFileAtomically(trial, bytes, 0660);
    {
      TSettings settings;
      settings.loadFromFile(trial);
      settings.validate(false);
    }
    if (::rename(QFile::encodeName(trial).constData(), QFile::encodeName(target).constData()) != 0)
      throw TException(
          QStringLiteral("Cannot write %1: %2").arg(target, QString::fromLocal8Bit(strerror(errno))));
    return true;
  } catch (const std::exception& e) {
    if (!trial.isEmpty()) QFile::remove(trial);
    ShowErrorMessage(QStringLiteral("The settings document %1 cannot be used by the service: %2")
                         .arg(source, exceptionMessage(e)));
    return false;
  }
}

bool TServiceApplication::prepareFolders(const QString& account) {
  gid_t gid = 0;
  const bool root = ::geteuid() == 0;
  // A relocated installation (tests) leaves the system's groups alone.
  if (root && !serviceRelocated()) {
    if (!::getgrnam(kServiceGroup.toLocal8Bit().constData())) {
      QByteArray err;
      TServiceError error;
      if (runTool(QStringLiteral("groupadd"), {QStringLiteral("--system"), kServiceGroup}, nullptr, &err,
                  30000, &error) != 0) {
        ShowErrorMessage(
            QStringLiteral("Cannot create the group %1: %2")
                .arg(kServiceGroup, err.isEmpty() ? error.Text : QString::fromLocal8Bit(err).trimmed()));
        return false;
      }
    }
    if (const group* g = ::getgrnam(kServiceGroup.toLocal8Bit().constData())) gid = g->gr_gid;
  }
  const bool chown = root && !serviceRelocated() && gid != 0;
  // The public documents folder holds the service's settings document and store; it is the
  // service's home unless PUBLIC or ALLUSERSPROFILE say otherwise.
  const QString publicFolder = PublicDocumentsFolder();
  if (!QFileInfo(publicFolder).isDir()) makeServiceFolder(publicFolder, gid, chown);
  makeServiceFolder(serviceHomeFolder(), gid, chown);
  makeServiceFolder(serviceTempFolder(), gid, chown);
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

int TServiceApplication::install() {
  FManager = createServiceManager();
  FService = std::make_unique<TTolvaneService>(FParameters, *FManager, kServiceName);
  if (!FService->created()) return 1;
  const QString account = FService->account();
  if (!account.isEmpty()) {
    const QString problem = checkServiceAccount(account);
    if (!problem.isEmpty()) {
      ShowErrorMessage(problem);
      return 1;
    }
  }
  const QString port = serviceSwitchValue(FParameters, QStringLiteral("port"));
  bool portOk = port.isNull();
  if (!portOk) portOk = port.toUShort(&portOk) > 0 && portOk;
  if (!portOk) {
    ShowErrorMessage(QStringLiteral("Invalid port: %1").arg(port));
    return 1;
  }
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
    settings.Save();
  } catch (const std::exception& e) {
    ShowErrorMessage(QStringLiteral("Cannot save the service settings: ") + exceptionMessage(e));
    return 1;
  }

  TServiceError error;
  const TServiceUnit unit =
      TServiceUnit::standard(ModuleFileName(), account == QLatin1String("root") ? QString() : account);
  if (!FManager->connectManager(error) || !FManager->writeService(unit, error)) {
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
  return 0;
}

int TServiceApplication::uninstall() {
  FManager = createServiceManager();
  FService = std::make_unique<TTolvaneService>(FParameters, *FManager, kServiceName);
  if (!FService->created()) return 1;
  TServiceError error;
  if (FManager->queryState() == 0) {
    ShowErrorMessage(QStringLiteral("Service failed to uninstall with error: the service is not installed"));
    return 1;
  }
  if (!FManager->removeService(error)) {
    ShowErrorMessage(QStringLiteral("Service failed to uninstall with error: ") + error.Text);
    return 1;
  }
  QFile::remove(servicePauseStateFile());
  if (!hasServiceSwitch(FParameters, QStringLiteral("silent")))
    printOut(QStringLiteral("Service uninstalled successfully"));
  return 0;
}
