#include "app/servicefront.h"

#include <QCoreApplication>
#include <QDir>

#include <unistd.h>
#include <cstdio>

#include "app/consolemessagepresenter.h"
#include "base/appfolders.h"
#include "base/exception.h"
#include "engine/messagefunctions.h"
#include "logging/logger.h"
#include "logging/uncaught.h"
#include "service/serviceapplication.h"
#include "service/servicecontrol.h"
#include "service/servicemanager.h"
#include "service/tolvaneservice.h"
#include "settings/servicesettings.h"

namespace {
enum TMode { mRun, mInstall, mUninstall, mStatus, mStart, mStop, mPause, mContinue, mAccount };

TMode modeOf(const QStringList& parameters) {
  static const struct {
    const char* Switch;
    TMode Mode;
  } modes[] = {{"install", mInstall},   {"uninstall", mUninstall}, {"status", mStatus},
               {"start", mStart},       {"stop", mStop},           {"pause", mPause},
               {"continue", mContinue}, {"account", mAccount}};
  for (const QString& p : parameters)
    for (const auto& m : modes)
      if (hasServiceSwitch({p}, QLatin1String(m.Switch))) return m.Mode;
  return mRun;
}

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
    if (p.mid(1).startsWith(QLatin1String("pass="), Qt::CaseInsensitive)) continue;
    if (p.size() > 3 && p.mid(1, 2).compare(QLatin1String("F="), Qt::CaseInsensitive) == 0)
      args << p.left(3) + QDir(startFolder).absoluteFilePath(p.mid(3));
    else
      args << p;
  }
  const int code = RunAndWait(QStringLiteral("pkexec"), args, true);
  if (code == ENOENT)
    ShowErrorMessage(QStringLiteral("This needs root, and pkexec is not installed: run it as root"));
  else if (code == 126 || code == 127)
    ShowErrorMessage(QStringLiteral("This needs root: the authorization was refused"));
  return code;
}

bool needsRoot(TMode mode, TServiceManager& manager) {
  if (::geteuid() == 0) return false;
  switch (mode) {
    case mInstall:
    case mUninstall:
    case mAccount:
      return manager.needsRoot();
    case mStart:
      return manager.needsElevation(scStart);
    case mStop:
      return manager.needsElevation(scStop);
    case mPause:
      return manager.needsElevation(scPause);
    case mContinue:
      return manager.needsElevation(scContinue);
    default:
      return false;
  }
}

int control(TMode mode, TServiceManager& manager, const QStringList& parameters) {
  const int state = QueryServiceState(manager);
  if (mode == mStatus) {
    printText(stdout, ServiceStatusDisplay(state).Text);
    return serviceStatusExitCode(state);
  }
  if (state <= 0) {
    ShowErrorMessage(ServiceStatusDisplay(state).Text);
    return 1;
  }
  if (mode == mStart && state == 7) {
    ShowErrorMessage(
        QStringLiteral("Cannot start service: it is paused (\"tolvane /svc /continue\" resumes it)"));
    return 1;
  }
  try {
    switch (mode) {
      case mStart:
        return StartOwnService(manager, false) ? 0 : 1;
      case mStop:
        return StopOwnService(manager, false) ? 0 : 1;
      case mPause:
        return PauseOwnService(manager, false) ? 0 : 1;
      case mContinue:
        return ContinueOwnService(manager, false) ? 0 : 1;
      case mAccount: {
        TServiceSettings settings;
        settings.Reload();
        const QString account = serviceSwitchValue(parameters, QStringLiteral("user"));
        settings.setUseAccount(!account.isEmpty());
        settings.setUserName(account);
        if (!ApplyServiceAccount(manager, settings)) return 1;
        settings.Save();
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

int runServiceFront(const QString& startFolder, const QStringList& parameters, int& argc, char** argv,
                    TSignalChannel& signalChannel) {
  const TMode mode = modeOf(parameters);
  // As in the console: Qt's own event dispatcher wakes the main thread once per batch of posted
  // events; not for the commands.
  const bool setNoGlib = !qEnvironmentVariableIsSet("QT_NO_GLIB");
  if (setNoGlib) qputenv("QT_NO_GLIB", "1");
  TGuardedApplication<QCoreApplication> app(argc, argv);
  if (setNoGlib) qunsetenv("QT_NO_GLIB");

  try {
    if (mode == mRun) return TServiceApplication(parameters, startFolder).run(signalChannel);

    setMessagePresenter(std::make_unique<TConsoleMessagePresenter>());
    const auto manager = createServiceManager();
    if (needsRoot(mode, *manager)) return rerunElevated(startFolder, parameters);
    switch (mode) {
      case mInstall:
        return TServiceApplication(parameters, startFolder).install();
      case mUninstall:
        return TServiceApplication(parameters, startFolder).uninstall();
      default:
        return control(mode, *manager, parameters);
    }
  } catch (const EAbort&) {
    return 1;
  } catch (const std::exception& e) {
    logError(QStringLiteral("Service mode"), &e);
    ShowErrorMessage(exceptionMessage(e));
    return 1;
  }
}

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
      "  /svc /start, /svc /stop, /svc /pause, /svc /continue\n"
      "                               control the service; exit 0 only on success\n"
      "  /svc /account [/user=<account>]\n"
      "                               the account the service runs as (root without /user=)\n"
      "Registering needs root: without it the command runs itself again through pkexec.\n"
      "TOLVANE_SERVICE_MANAGER=systemd|builtin chooses the service manager; TOLVANE_SERVICE_ROOT\n"
      "keeps every file of the service under another folder (tests).\n");
}
