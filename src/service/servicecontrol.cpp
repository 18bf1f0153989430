/*
 * Implements the controls of the service from outside it, on top of TServiceManager. It maps a
 * state to a text and to an exit code, sends one request and waits for its result, wraps start,
 * stop, pause and continue with failure reports, checks and applies the service account, and runs
 * a helper program. Start, stop, pause and continue all go through ControlServiceAndWait. It sends
 * one control, then polls queryState every 100 ms until one of three things happens: the action's
 * target state, a state that rules the target out, or the deadline. ApplyServiceAccount connects
 * to the manager before it opens the unit, rewrites the unit, then reloads the manager.
 */
#include "service/servicecontrol.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <pwd.h>
#include <cerrno>

#include "base/exception.h"
#include "engine/messagefunctions.h"
#include "logging/logger.h"
#include "service/servicepaths.h"
#include "settings/servicesettings.h"

// States 1...7 read "Installed, " plus the lower-cased state name, so 4 gives "Installed,
// running". States -2 and 0 both read "Not installed", and any value outside -3...7 is shown with
// its number.
TServiceStatusText ServiceStatusDisplay(int state) {
  const QString installed = QStringLiteral("Installed, ");
  switch (state) {
    case -3:
      return {QStringLiteral("Error opening service manager"), sscRed};
    case -2:
    case 0:
      return {QStringLiteral("Not installed"), sscRed};
    case -1:
      return {QStringLiteral("Error querying service status"), sscRed};
    case 1:
      return {installed + QStringLiteral("Stopped").toLower(), sscMaroon};
    case 2:
      return {installed + QStringLiteral("Starting").toLower(), sscRed};
    case 3:
      return {installed + QStringLiteral("Stopping").toLower(), sscRed};
    case 4:
      return {installed + QStringLiteral("Running").toLower(), sscHotLight};
    case 5:
      return {installed + QStringLiteral("Continuing").toLower(), sscRed};
    case 6:
      return {installed + QStringLiteral("Pausing").toLower(), sscRed};
    case 7:
      return {installed + QStringLiteral("Paused").toLower(), sscRed};
    default:
      return {QStringLiteral("Unknown status: %1").arg(state), sscWindowText};
  }
}

// State 4 gives 0, states 1, 2, 3, 5, 6 and 7 give 3, and 0, the negative error states and unknown
// values give 4, so a failed query also reads as 4.
int serviceStatusExitCode(int state) {
  if (state == 4) return 0;
  if (state >= 1 && state <= 7) return 3;
  return 4;
}

int QueryServiceState(TServiceManager& manager) { return manager.queryState(); }

bool ControlServiceAndWait(TServiceManager& manager, int action, TServiceError* lastError, int waitMs) {
  // Indexed by action: start and continue wait for 4, stop for 1, pause for 7.
  static const int targets[] = {4, 1, 7, 4};
  if (action < 0 || action > 3) throw TException(QStringLiteral("Not implemented: %1").arg(action));
  TServiceError error;
  // The 0...3 check above keeps both this cast and targets[action] in range.
  const bool sent = manager.control(TServiceControl(action), error);
  // The error is passed out whether or not the request was sent, so the callers below can tell a
  // refused request (Code not 0) from a wait that ended without the target.
  if (lastError) *lastError = error;
  if (!sent) return false;
  const int target = targets[action];
  QDeadlineTimer deadline(waitMs);
  int state = manager.queryState();
  // Example: a stop (target 1) that reads 3 keeps polling. A start that reads 1 breaks at once,
  // and so does a start that reads 7, and any action that reads 0 or less.
  while (state != target && !deadline.hasExpired()) {
    // A state that can no longer become the target ends the wait early.
    if (state <= 0 || (target != 1 && state == 1) || (action == 0 && state == 7)) break;
    QThread::msleep(100);
    state = manager.queryState();
  }
  // A wait that ran out or broke early returns false even though the request was sent.
  return state == target;
}

bool StartOwnService(TServiceManager& manager, bool quiet) {
  int state = manager.queryState();
  // State 0 means not installed: nothing is sent and nothing is reported, even when quiet is
  // false.
  if (state == 0) return false;
  // A stopping service is given up to 20 s to reach 1 first, because a start whose wait sees state
  // 1 ends that wait at once.
  if (state == 3) {
    QDeadlineTimer deadline(20000);
    while (state != 1 && !deadline.hasExpired()) {
      QThread::msleep(500);
      state = manager.queryState();
    }
  }
  TServiceError error;
  const bool result = ControlServiceAndWait(manager, 0, &error);
  if (!result && !quiet) {
    // With no request error, a service found stopped after the wait is taken as one that started
    // and stopped again; any other state is not reported.
    if (error.Code != 0)
      ShowErrorMessage(QStringLiteral("Cannot start service: ") + error.Text);
    else if (manager.queryState() == 1)
      ShowWarningMessage(
          QStringLiteral("The service seems to have started and then stopped. There may be a configuration "
                         "problem.\r\nPlease check the service log file.\r\nThe service log file: ") +
          serviceDiagnosticLogFile());
  }
  return result;
}

bool StopOwnService(TServiceManager& manager, bool quiet) {
  TServiceError error;
  const bool result = ControlServiceAndWait(manager, 1, &error);
  if (!result && !quiet) {
    if (error.Code != 0)
      ShowErrorMessage(QStringLiteral("Cannot stop service: ") + error.Text, true);
    else if (manager.queryState() != 3)
      ShowErrorMessage(QStringLiteral("Cannot stop service due to an unknown return result."), true);
  }
  return result;
}

namespace {
bool signalOwnService(TServiceManager& manager, bool quiet, int action, const QString& verb) {
  const int state = manager.queryState();
  // When quiet, this check is skipped and the request is sent anyway, so the result comes only
  // from ControlServiceAndWait.
  if (!quiet && (state == 0 || state == 1)) {
    ShowErrorMessage(QStringLiteral("Cannot %1 service: it is not running").arg(verb));
    return false;
  }
  TServiceError error;
  const bool result = ControlServiceAndWait(manager, action, &error);
  if (!result && !quiet) {
    if (error.Code != 0)
      ShowErrorMessage(QStringLiteral("Cannot %1 service: ").arg(verb) + error.Text);
    else
      ShowErrorMessage(QStringLiteral("Cannot %1 service: it did not report the new state; please check the "
                                      "service log file %2.")
                           .arg(verb, serviceDiagnosticLogFile()));
  }
  return result;
}
}  // namespace

bool PauseOwnService(TServiceManager& manager, bool quiet) {
  // Action 2 waits for state 7.
  return signalOwnService(manager, quiet, 2, QStringLiteral("pause"));
}

bool ContinueOwnService(TServiceManager& manager, bool quiet) {
  // Action 3 waits for state 4.
  return signalOwnService(manager, quiet, 3, QStringLiteral("continue"));
}

QString checkServiceAccount(const QString& account) {
  // A backslash or an at sign marks a domain form such as DOMAIN\name or name@domain, which is
  // refused before any lookup.
  if (account.contains(QLatin1Char('\\')) || account.contains(QLatin1Char('@')))
    return QStringLiteral("The account \"%1\" is not a local account name (no domain)").arg(account);
  errno = 0;
  // An empty name is refused without a lookup. A lookup that returns no entry gives the same text,
  // whether the name is unknown or the lookup failed.
  if (account.isEmpty() || !::getpwnam(account.toLocal8Bit().constData()))
    return QStringLiteral("There is no account \"%1\" on this system").arg(account);
  return {};
}

bool ApplyServiceAccount(TServiceManager& manager, const TServiceSettings& settings) {
  // The format's %s is replaced literally rather than through QString::arg, so a % in the system's
  // text stays as it is; the same text goes to the error log and to the message box.
  auto fail = [](const QString& format, const QString& systemText) {
    const QString text = QString(format).replace(QStringLiteral("%s"), systemText);
    logError(text);
    ShowErrorMessage(text, true);
    return false;
  };
  TServiceError error;
  if (!manager.connectManager(error))
    return fail(QStringLiteral("Error opening service manager (Settings not saved): %s"), error.Text);
  auto unit = manager.openService(error);
  if (!unit) return fail(QStringLiteral("Error opening service (Settings not saved): %s"), error.Text);
  // With UseAccount off, or a name of only spaces, the account is empty and User= is cleared.
  const QString account = settings.UseAccount() ? settings.UserName().trimmed() : QString();
  if (!account.isEmpty()) {
    const QString problem = checkServiceAccount(account);
    if (!problem.isEmpty())
      return fail(QStringLiteral("Error configuring service (Settings not saved): %s"), problem);
  }
  // root itself is stored as an empty User=, the same as no account.
  unit->User = account == QLatin1String("root") ? QString() : account;
  // The rewritten unit takes effect only after the manager reloads; a failure in either step is
  // reported with that step's error text.
  if (!manager.writeService(*unit, error) || !manager.reloadManager(error))
    return fail(QStringLiteral("Error configuring service (Settings not saved): %s"), error.Text);
  return true;
}

int RunAndWait(const QString& program, const QStringList& parameters, bool wait) {
  // Detached, the exit code is never seen: 0 means only that the program started.
  if (!wait) return QProcess::startDetached(program, parameters) ? 0 : ENOENT;
  QProcess p;
  // The child shares this process's output and input, so a shell sees its text and can answer its
  // prompts.
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  p.setInputChannelMode(QProcess::ForwardedInputChannel);
  p.start(program, parameters);
  if (!p.waitForStarted(-1)) return ENOENT;
  p.waitForFinished(-1);
  // A crash gives 137 (128 + 9) whatever actually ended the child.
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 128 + 9;
}
