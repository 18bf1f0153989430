/*
 * Runs the program's lifecycle as a service. The constructor calls ServiceCreate, which either
 * records the install account or builds the engine and its log-channel server. ServiceExecute
 * opens the settings document and starts the watch, whose completion calls finishExecute to open
 * the log channel and emit executed(). A failed listen is retried every kChannelRetrySeconds until
 * it succeeds or the engine stops. StopEngine tears the engine down; pause uses it, while continue
 * and reload rebuild through rebuildEngine, and ServiceDestroy does its teardown at most once.
 */
#include "service/tolvaneservice.h"

#include <QFileInfo>

#include <unistd.h>
#include <cerrno>

#include "base/appfolders.h"
#include "base/exception.h"
#include "base/runmode.h"
#include "engine/messagefunctions.h"
#include "logging/logger.h"
#include "service/serviceengine.h"
#include "service/servicelogserver.h"
#include "service/servicemanager.h"
#include "service/servicepaths.h"
#include "service/serviceunit.h"
#include "settings/servicesettings.h"

namespace {
// Every error here carries its own reason (an exception's message): the system's last error number,
// left over from some earlier call, would only add a wrong cause to it.
void logReason(const QString& text, const std::exception* e = nullptr) {
  errno = 0;
  logError(text, e);
}
}  // namespace

// True when any parameter is the switch name, as isSwitch judges it.
bool hasServiceSwitch(const QStringList& parameters, const QString& name) {
  for (const QString& p : parameters)
    if (isSwitch(p, name)) return true;
  return false;
}

bool isServiceInstallMode(const QStringList& parameters) {
  return hasServiceSwitch(parameters, QStringLiteral("install")) ||
         hasServiceSwitch(parameters, QStringLiteral("uninstall"));
}

// The first non-empty value given to the switch name. A switch given with an empty value is passed
// over, and if none is found the result is an empty string.
QString serviceSwitchValue(const QStringList& parameters, const QString& name) {
  for (const QString& p : parameters)
    if (const std::optional<QString> value = switchValue(p, name); value && !value->isEmpty()) return *value;
  return QString();
}

namespace {
constexpr int kChannelRetrySeconds = 10;
}

TTolvaneService::TTolvaneService(const QStringList& parameters, TServiceManager& manager, const QString& name)
    : FParameters(parameters), FManager(manager) {
  setObjectName(name);
  // The retry timer is set up before ServiceCreate, which may build the engine.
  FChannelRetryTimer.setInterval(kChannelRetrySeconds * 1000);
  connect(&FChannelRetryTimer, &QTimer::timeout, this, &TTolvaneService::ChannelRetryTimerTimer);
  // Exceptions inside ServiceCreate are caught there, so construction goes on and FCreated tells
  // the result.
  ServiceCreate();
}

TTolvaneService::~TTolvaneService() { ServiceDestroy(); }

void TTolvaneService::createMainForm() {
  // The log server is built from the engine's live log, so the engine must exist first; StopEngine
  // and ServiceDestroy reset the server before the engine.
  FMainForm = std::make_unique<TServiceEngine>();
  tcpServiceServer = std::make_unique<TServiceLogServer>(FMainForm->liveLog());
}

void TTolvaneService::ServiceCreate() {
  logInfoMessage(QStringLiteral("Service - Create"));
  // Stays false if anything below throws, which makes CheckCreated refuse start, continue and
  // reload.
  FCreated = false;
  try {
    FDescription = kServiceDescription;
    if (objectName() != kServiceName)
      throw TException(QStringLiteral("Current service name \"%1\" differs from expected name \"%2\"")
                           .arg(objectName(), kServiceName));
    // Install and uninstall runs build no engine.
    FInstallMode = isServiceInstallMode(FParameters);
    if (FInstallMode) {
      for (const QString& p : FParameters) {
        // The account is the text after the six characters of "/user=", matched without regard to
        // case, and a later "/user=" replaces an earlier one. Example: /USER=tolvane gives
        // tolvane.
        if (p.startsWith(QLatin1String("/user="), Qt::CaseInsensitive)) FAccount = p.mid(6);
        // "/pass=": no service manager here needs the account's password; it is dropped.
      }
    } else {
      logInfoMessage(QStringLiteral("  creating main form"));
      createMainForm();
    }
    logInfoMessage(QStringLiteral("Service - Created"));
    FCreated = true;
  } catch (const std::exception& e) {
    logReason(QStringLiteral("Error creating service: ") + exceptionMessage(e));
  }
}

void TTolvaneService::ServiceAfterInstall() {
  logInfoMessage(QStringLiteral("Service - AfterInstall"));
  // Logs the message with %s replaced by the system's text and shows the same text to the user.
  auto fail = [](const QString& format, const QString& systemText) {
    logReason(QString(format).replace(QStringLiteral("%s"), systemText));
    ShowErrorMessage(QString(format).replace(QStringLiteral("%s"), systemText), true);
  };
  TServiceError error;
  if (!FManager.connectManager(error))
    fail(QStringLiteral("Error installing service: cannot connect to service manager because: %s"),
         error.Text);
  auto unit = FManager.openService(error);
  if (!unit)
    fail(QStringLiteral("Error installing service: cannot connect to service because: %s"), error.Text);
  // The stored command becomes this program's own path with the "/svc" switch and is written back
  // before the description, each in a write of its own.
  unit->ExecStart = QStringList{ModuleFileName(), QStringLiteral("/svc")};
  if (!FManager.writeService(*unit, error))
    fail(QStringLiteral("Error installing service: cannot add required parameters because: %s"), error.Text);
  if (!FDescription.isEmpty()) {
    unit->Description = kServiceDisplayName + QStringLiteral(": ") + FDescription;
    if (!FManager.writeService(*unit, error))
      fail(QStringLiteral("Error installing service: cannot set description because: %s"), error.Text);
  }
}

bool TTolvaneService::CheckCreated() {
  logInfoMessage(QStringLiteral("Service - Starting"));
  if (!FCreated) {
    logInfoMessage(QStringLiteral("  Service not created. Aborting."));
    return false;
  }
  return true;
}

bool TTolvaneService::ServiceStart() {
  logInfoMessage(QStringLiteral("Service - Start"));
  return CheckCreated();
}

bool TTolvaneService::ServiceExecute() {
  logInfoMessage(QStringLiteral("Service - Executing"));
  try {
    if (!FMainForm) throw TException(QStringLiteral("PROGRAMMING ERROR: the service has no engine"));
    const QString document = ServiceConfigFile();
    // A service without its document would watch the defaults (its own home, with the example
    // command): it does not start.
    if (!QFileInfo::exists(document))
      throw TException(QStringLiteral("The service settings document %1 does not exist").arg(document));
    FMainForm->open(document);
    ReloadServiceSettings(FServiceSettings);
    logDebug(QStringLiteral("loaded service settings"));
    const quint16 port = serviceLogPort(*FServiceSettings);
    // The session starts in the background; the channel opens once it watches.
    FMainForm->startWatching([this, port] { finishExecute(port); },
                             [this](const QString& reason) {
                               logReason(QStringLiteral("Error initializing service: ") + reason);
                               emit executed(false);
                             });
    // true only says that the watch was started; executed() carries the result, with false coming
    // from the failure callback.
    return true;
  } catch (const std::exception& e) {
    logReason(QStringLiteral("Error initializing service: ") + exceptionMessage(e));
    // Errors before the watch starts return false without emitting executed().
    return false;
  }
}

void TTolvaneService::finishExecute(quint16 port) {
  try {
    if (TraceChannel)
      tcpServiceServer->setTrafficLog(TLogger::GetLogDir() + QStringLiteral("intercept-server.log"));
    // The server is told the service's own effective user id.
    tcpServiceServer->setServiceAccount(::geteuid());
    logInfo(QStringLiteral("Binding to:"));
    logInfo(QStringLiteral("  %1:%2").arg(QStringLiteral("127.0.0.1")).arg(port));
    // Kept for the later retries of listenChannel.
    FChannelPort = port;
    listenChannel();
    logInfoMessage(QStringLiteral("Service - initialized"));
    emit executed(true);
  } catch (const std::exception& e) {
    logReason(QStringLiteral("Error initializing service: ") + exceptionMessage(e));
    emit executed(false);
  }
}

void TTolvaneService::listenChannel() {
  const QString where = QStringLiteral("127.0.0.1:%1").arg(FChannelPort);
  try {
    tcpServiceServer->Activate(FChannelPort);
  } catch (const std::exception& e) {
    const QString reason = exceptionMessage(e);
    // Failures while a wait is already under way go to the debug log only.
    if (FChannelWaiting) {
      logDebug(QStringLiteral("The service log channel still cannot listen: ") + reason);
      return;
    }
    // Once, not at every try.
    FChannelWaiting = true;
    FChannelRetryTimer.start();
    log(QStringLiteral("Error initializing the service log channel: %1; the service watches without it and "
                       "tries again every %2 seconds")
            .arg(reason)
            .arg(kChannelRetrySeconds),
        llError);
    FMainForm->addLog(
        QStringLiteral("[Main]  => The service log channel cannot listen (%1): it is tried again "
                       "every %2 seconds; the watch goes on")
            .arg(reason)
            .arg(kChannelRetrySeconds));
    return;
  }
  // A first try that succeeds reports nothing more; only the end of a wait is reported.
  if (!FChannelWaiting) return;
  FChannelWaiting = false;
  FChannelRetryTimer.stop();
  logInfo(QStringLiteral("The service log channel listens on %1 now").arg(where));
  FMainForm->addLog(QStringLiteral("[Main]  => The service log channel listens on %1 now").arg(where));
}

void TTolvaneService::ChannelRetryTimerTimer() {
  // Ticks after the wait ended, or after the engine was torn down, do nothing.
  if (!FChannelWaiting || !tcpServiceServer || !FMainForm) return;
  try {
    listenChannel();
  } catch (const std::exception& e) {
    logReason(QStringLiteral("Error initializing the service log channel"), &e);
  }
}

bool TTolvaneService::StopEngine() {
  try {
    logInfoMessage(QStringLiteral("Service - Stopping"));
    // The timer stops first, so no retry reaches a server that is being destroyed.
    FChannelRetryTimer.stop();
    FChannelWaiting = false;
    try {
      // This has its own try, so a failing stopWatching does not keep the server from being
      // deactivated and both from being freed.
      if (FMainForm) FMainForm->stopWatching();
    } catch (const std::exception& e) {
      logReason(QStringLiteral("Error stopping the watch"), &e);
    }
    logDebug(QStringLiteral("  stopping TCP server"));
    if (tcpServiceServer) tcpServiceServer->Deactivate();
    logDebug(QStringLiteral("  destroing main form"));
    try {
      // The server is freed before the engine, the reverse of the order in createMainForm.
      tcpServiceServer.reset();
      FMainForm.reset();
    } catch (const std::exception& e) {
      logReason(QStringLiteral("Error freeing main form: ") + exceptionMessage(e));
    }
    logDebug(QStringLiteral("  main form is nil? ") +
             (FMainForm ? QStringLiteral("False") : QStringLiteral("True")));
    logInfoMessage(QStringLiteral("Service - Stopped"));
    // Returns true even when stopping the watch or freeing failed; those failures are only logged.
    return true;
  } catch (const std::exception& e) {
    logReason(QStringLiteral("Error stopping service: ") + exceptionMessage(e));
    return false;
  }
}

bool TTolvaneService::ServiceStop() {
  logInfoMessage(QStringLiteral("Service - Stop"));
  return StopEngine();
}

bool TTolvaneService::ServicePause() {
  logInfoMessage(QStringLiteral("Service - Pause"));
  // Pausing drops the engine entirely, and ServiceContinue builds a new one.
  return StopEngine();
}

bool TTolvaneService::ServiceContinue() {
  logInfoMessage(QStringLiteral("Service - Continue"));
  if (!CheckCreated()) return false;
  // An engine that is still present means there is nothing to rebuild.
  if (FMainForm) return true;
  return rebuildEngine();
}

bool TTolvaneService::ServiceReload() {
  logInfoMessage(QStringLiteral("Service - Reload"));
  if (!CheckCreated()) return false;
  // Reload always builds a new engine, which reads the settings document again in ServiceExecute.
  StopEngine();
  return rebuildEngine();
}

bool TTolvaneService::rebuildEngine() {
  try {
    logInfoMessage(QStringLiteral("  creating main form"));
    createMainForm();
  } catch (const std::exception& e) {
    logReason(QStringLiteral("Error creating service: ") + exceptionMessage(e));
    return false;
  }
  if (ServiceExecute()) return true;  // executed() tells how it ended
  // Back to the paused state: nothing half-started stays behind.
  StopEngine();
  return false;
}

void TTolvaneService::ServiceShutdown() {
  logInfoMessage(QStringLiteral("Service - Shutdown"));
  StopEngine();
}

void TTolvaneService::ServiceDestroy() {
  // The destructor calls this too; the flag makes the teardown and its log lines happen once.
  if (FDestroyed) return;
  FDestroyed = true;
  logInfoMessage(QStringLiteral("Service - Destroy"));
  try {
    tcpServiceServer.reset();
    FMainForm.reset();
    // After this, CheckCreated refuses any further start.
    FCreated = false;
    logInfoMessage(QStringLiteral("Service - Destroyed"));
  } catch (const std::exception& e) {
    logReason(QStringLiteral("Error destroying service: ") + exceptionMessage(e));
  }
}
