/*
 * Handles "tolvane /svc ...": it runs the service itself, installs or removes it, or controls it
 * through the service manager. runServiceFront rejects an invalid verb with exit 2, builds the Qt
 * application, and in Run mode hands over to TServiceApplication. For every other verb it routes
 * messages to standard error, reruns itself through pkexec when the verb needs root, and takes the
 * control lock before acting. Each verb ends in an exit code: 0 on success, 1 on failure or abort,
 * and the status verb's own codes.
 */
#include "app/servicefront.h"

#include <QCoreApplication>
#include <QDir>

#include <unistd.h>
#include <cstdio>
#include <optional>

#include "app/consolemessagepresenter.h"
#include "base/appfolders.h"
#include "base/exception.h"
#include "base/runmode.h"
#include "engine/messagefunctions.h"
#include "logging/logger.h"
#include "logging/uncaught.h"
#include "service/serviceaccountfolders.h"
#include "service/serviceapplication.h"
#include "service/servicecontrol.h"
#include "service/servicecontrollock.h"
#include "service/servicemanager.h"
#include "service/tolvaneservice.h"
#include "settings/servicesettings.h"

namespace {
// Adds one newline to the text and flushes at once, so the line is out even if the program ends
// next.
void printText(FILE* to, const QString& text) {
  const QByteArray bytes = text.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
  std::fflush(to);
}

// Runs this program once more as root through pkexec. pkexec clears the environment, so
// everything the command needs travels as arguments; a password never does.
int rerunElevated(const QString& startFolder, const QStringList& parameters) {
  QStringList args{ModuleFileName()};
  for (const QString& p : parameters) {
    // Any password switch is left off the elevated command line.
    if (switchValue(p, u"pass")) continue;
    const std::optional<QString> document = switchValue(p, u"F");
    // A relative document name would resolve against the elevated process's own folder. It is made
    // absolute against the start folder, keeping the switch's first three characters: "/F=doc.tvx"
    // started in /home/u becomes "/F=/home/u/doc.tvx".
    if (document && !document->isEmpty())
      args << p.left(3) + QDir(startFolder).absoluteFilePath(*document);
    else
      args << p;
  }
  // The elevated run's exit code becomes this run's exit code.
  const int code = RunAndWait(QStringLiteral("pkexec"), args, true);
  // ENOENT from the run is taken to mean pkexec itself is missing.
  if (code == ENOENT)
    ShowErrorMessage(QStringLiteral("This needs root, and pkexec is not installed: run it as root"));
  else if (code == 126 || code == 127)
    ShowErrorMessage(QStringLiteral("This needs root: the authorization was refused"));
  return code;
}

bool needsRoot(TServiceVerb mode, TServiceManager& manager) {
  // An effective root never reruns itself, whatever the verb.
  if (::geteuid() == 0) return false;
  switch (mode) {
    case TServiceVerb::Install:
    case TServiceVerb::Uninstall:
    case TServiceVerb::Account:
      // Registering and changing the account ask the manager as a whole, not one control right.
      return manager.needsRoot();
    case TServiceVerb::Start:
      return manager.needsElevation(scStart);
    case TServiceVerb::Restart:
      // A restart needs both rights, since it stops and then starts.
      return manager.needsElevation(scStop) || manager.needsElevation(scStart);
    case TServiceVerb::Stop:
      return manager.needsElevation(scStop);
    case TServiceVerb::Pause:
      return manager.needsElevation(scPause);
    case TServiceVerb::Continue:
      return manager.needsElevation(scContinue);
    default:
      // Status and any other verb never need elevation.
      return false;
  }
}

int control(TServiceVerb mode, TServiceManager& manager, const QStringList& parameters) {
  const int state = QueryServiceState(manager);
  if (mode == TServiceVerb::Status) {
    // Status prints the state text and maps the state to the exit code, even for an unknown or
    // missing service.
    printText(stdout, ServiceStatusDisplay(state).Text);
    return serviceStatusExitCode(state);
  }
  // A state of zero or below means the state could not be had; its text is the error.
  if (state <= 0) {
    ShowErrorMessage(ServiceStatusDisplay(state).Text);
    return 1;
  }
  // Starting a service already in state 4 reports it and succeeds without calling the manager.
  if (mode == TServiceVerb::Start && state == 4) {
    printText(stdout, QStringLiteral("The service is already running"));
    return 0;
  }
  // A start in state 7 fails with a pointer to /continue rather than trying to start.
  if (mode == TServiceVerb::Start && state == 7) {
    ShowErrorMessage(
        QStringLiteral("Cannot start service: it is paused (\"tolvane /svc /continue\" resumes it)"));
    return 1;
  }
  try {
    switch (mode) {
      case TServiceVerb::Start:
        return StartOwnService(manager, false) ? 0 : 1;
      case TServiceVerb::Stop:
        return StopOwnService(manager, false) ? 0 : 1;
      case TServiceVerb::Restart:
        // Because of the short-circuit, a failed stop skips the start and the restart exits 1.
        return StopOwnService(manager, false) && StartOwnService(manager, false) ? 0 : 1;
      case TServiceVerb::Pause:
        return PauseOwnService(manager, false) ? 0 : 1;
      case TServiceVerb::Continue:
        return ContinueOwnService(manager, false) ? 0 : 1;
      case TServiceVerb::Account: {
        TServiceSettings settings;
        settings.Reload();
        // An empty or missing /user= clears the account, so the service runs as root.
        const QString account = serviceSwitchValue(parameters, QStringLiteral("user"));
        settings.setUseAccount(!account.isEmpty());
        settings.setUserName(account);
        // The settings are saved only after the manager accepted the account.
        if (!ApplyServiceAccount(manager, settings)) return 1;
        settings.Save();
        // The new account writes its log and temporary files; nothing else of the service's.
        const QString failed = ::geteuid() == 0 ? giveServiceFoldersTo(account) : QString();
        if (!failed.isEmpty()) {
          ShowErrorMessage(QStringLiteral("Cannot give the service's folders to its account: ") + failed);
          return 1;
        }
        return 0;
      }
      default:
        return 1;
    }
  } catch (const EAbort&) {
    return 1;
  } catch (const std::exception& e) {
    ShowErrorMessage(exceptionMessage(e));
    return 1;
  }
}
}  // namespace

int runServiceFront(const QString& startFolder, const TCommandLine& commandLine, int& argc, char** argv,
                    TSignalChannel& signalChannel) {
  const TServiceVerb mode = commandLine.Service;
  const QStringList& parameters = commandLine.Parameters;
  // An invalid verb ends before any Qt application or lock exists, with exit 2.
  if (mode == TServiceVerb::Invalid) {
    printText(stderr, QStringLiteral("Invalid command line parameter %1\n").arg(commandLine.InvalidServiceWord) +
                          serviceVerbsText());
    return 2;
  }
  // As in the console: Qt's own event dispatcher wakes the main thread once per batch of posted
  // events; not for the commands.
  const bool setNoGlib = !qEnvironmentVariableIsSet("QT_NO_GLIB");
  // The variable is set only while the application is built and only if the user had not set it.
  // It is then removed again, so started commands do not inherit it.
  if (setNoGlib) qputenv("QT_NO_GLIB", "1");
  TGuardedApplication<QCoreApplication> app(argc, argv);
  if (setNoGlib) qunsetenv("QT_NO_GLIB");

  try {
    // Running as the service returns here, before the console presenter, the manager or the lock.
    if (mode == TServiceVerb::Run) return TServiceApplication(parameters, startFolder).run(signalChannel);

    // From here on, messages go to standard error as single lines.
    setMessagePresenter(std::make_unique<TConsoleMessagePresenter>());
    const auto manager = createServiceManager();
    // The lock is taken only after this check, so a run that hands over to its elevated copy never
    // holds it.
    if (needsRoot(mode, *manager)) return rerunElevated(startFolder, parameters);
    // One operation at a time: a status query reads and waits for nobody.
    std::optional<TServiceControlLock> lock;
    // The optional lock lives until the function returns, so it covers install, uninstall and
    // every control verb.
    if (mode != TServiceVerb::Status) lock.emplace();
    switch (mode) {
      case TServiceVerb::Install:
        return TServiceApplication(parameters, startFolder).install();
      case TServiceVerb::Uninstall:
        return TServiceApplication(parameters, startFolder).uninstall();
      default:
        return control(mode, *manager, parameters);
    }
  } catch (const EAbort&) {
    return 1;
  } catch (const std::exception& e) {
    // Unexpected exceptions are written to the diagnostic log and shown, and the exit code is 1.
    logError(QStringLiteral("Service mode"), &e);
    ShowErrorMessage(exceptionMessage(e));
    return 1;
  }
}

// The short verb list printed after an invalid /svc word.
QString serviceVerbsText() {
  return QStringLiteral(
      "The words after /svc: /install, /uninstall, /status, /start, /stop, /restart, /pause, /continue,\n"
      "/account (\"tolvane --help\" describes them).");
}

// The service part of the "--help" text.
QString serviceUsage() {
  return QStringLiteral(
      "Service (\"tolvane /svc ...\"):\n"
      "  /svc                         run as the service (started by the service manager)\n"
      "  /svc /install [/F=<doc.tvx>] [/user=<account>] [/port=<n>] [/silent]\n"
      "                               register the service (systemd, or the built-in manager where\n"
      "                               systemd does not run); /F= checks the document and makes it\n"
      "                               the service's settings document; /port= the log channel's port\n"
      "  /svc /uninstall [/silent]    stop the service and remove its registration\n"
      "  /svc /status                 print the service's state; exit 0 running, 3 not running,\n"
      "                               4 not installed or unknown\n"
      "  /svc /start, /svc /stop, /svc /restart, /svc /pause, /svc /continue\n"
      "                               control the service (/restart: stop, then start); exit 0 only\n"
      "                               on success, 1 when it fails; a start of a running service\n"
      "                               says so and exits 0\n"
      "  /svc /account [/user=<account>]\n"
      "                               the account the service runs as (root without /user=)\n"
      "Any other word after /svc is an invalid parameter: exit 2. One operation runs at a time (a\n"
      "lock in /run/tolvane; /status takes none).\n"
      "Registering needs root: without it the command runs itself again through pkexec.\n"
      "TOLVANE_SERVICE_MANAGER=systemd|builtin chooses the service manager; TOLVANE_SERVICE_ROOT\n"
      "keeps every file of the service under another folder (tests).\n");
}
