/*
 * Carries out each service-manager request with the systemctl tool, and reads and writes the unit
 * file through readUnitFile and writeUnitFile. The state comes from "systemctl show" and is mapped
 * to small codes by stateFromShow. For an active unit, it is refined by the service's run-state
 * file, looked up by its main process id. Removal runs stop, disable, file removal and
 * daemon-reload in that order.
 */
#include "service/systemdservicemanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "service/servicepaths.h"
#include "settings/atomicfile.h"

namespace {
const QString kUnit = QStringLiteral("TolvaneService.service");
// systemctl start and stop wait for the service; systemd's own time-outs are 90 s.
constexpr int kJobTimeoutMs = 120000;
}  // namespace

QString TSystemdServiceManager::unitFileName() { return systemdUnitFolder() + kUnit; }

// Root is needed only for the real unit folder, not for a relocated installation.
bool TSystemdServiceManager::needsRoot() const { return !serviceRelocated(); }

bool TSystemdServiceManager::needsElevation(TServiceControl) const { return false; }

bool TSystemdServiceManager::systemctl(const QStringList& arguments, TServiceError& error, int timeoutMs,
                                       QByteArray* out) {
  QByteArray err;
  const int code = runTool(QStringLiteral("systemctl"), arguments, out, &err, timeoutMs, &error);
  // Exit code 0 is success. A positive code becomes an error from systemctl's standard error, or
  // from a generic text with the arguments and the code when that is empty. A negative code leaves
  // error as runTool left it.
  if (code == 0) return true;
  if (code > 0) {
    QString text = QString::fromLocal8Bit(err).trimmed();
    if (text.isEmpty())
      text = QStringLiteral("systemctl %1 failed with exit code %2").arg(arguments.join(' ')).arg(code);
    error = {code, text};
  }
  return false;
}

bool TSystemdServiceManager::connectManager(TServiceError& error) {
  const QString folder = systemdUnitFolder();
  // Only a relocated installation makes its unit folder. The system folder must already exist, or
  // the manager counts as missing with ENOENT.
  if (serviceRelocated()) QDir().mkpath(folder);
  if (QFileInfo(folder).isDir()) return true;
  error = {ENOENT, QStringLiteral("%1 does not exist").arg(folder)};
  return false;
}

std::optional<TServiceUnit> TSystemdServiceManager::openService(TServiceError& error) {
  return readUnitFile(unitFileName(), error);
}

bool TSystemdServiceManager::writeService(const TServiceUnit& unit, TServiceError& error) {
  return writeUnitFile(unitFileName(), unit, error);
}

bool TSystemdServiceManager::reloadManager(TServiceError& error) {
  return systemctl({QStringLiteral("daemon-reload")}, error);
}

bool TSystemdServiceManager::enableService(TServiceError& error) {
  return systemctl({QStringLiteral("enable"), kUnit}, error);
}

bool TSystemdServiceManager::removeService(TServiceError& error) {
  const int state = queryState();
  // A state of 2 or above is stopped first, waiting up to kJobTimeoutMs. A negative state goes
  // straight to disable.
  if (state >= 2 && !systemctl({QStringLiteral("stop"), kUnit}, error, kJobTimeoutMs)) return false;
  if (!systemctl({QStringLiteral("disable"), kUnit}, error)) return false;
  // The daemon-reload after the file removal makes systemd drop the unit.
  return removeUnitFile(unitFileName(), error) && reloadManager(error);
}

// Codes: 0 unit not found, 1 inactive or failed, 2 activating, 3 deactivating, 4 active or
// reloading. -1 means a key is missing or ActiveState is unknown, and -2 a LoadState other than
// loaded. Example: LoadState=loaded, ActiveState=activating and MainPID=812 give 2 and store 812.
int TSystemdServiceManager::stateFromShow(const QByteArray& output, pid_t* mainPid) {
  QByteArray load, active;
  bool havePid = false;
  for (const QByteArray& line : output.split('\n')) {
    const qsizetype eq = line.indexOf('=');
    if (eq <= 0) continue;
    const QByteArray key = line.left(eq), value = line.mid(eq + 1).trimmed();
    if (key == "LoadState") {
      load = value;
    } else if (key == "ActiveState") {
      active = value;
    } else if (key == "MainPID") {
      bool ok = false;
      const long pid = value.toLong(&ok);
      if (ok && mainPid) *mainPid = pid_t(pid);
      // havePid records that MainPID parsed, even as 0 for a stopped unit.
      havePid = ok;
    }
  }
  // not-found wins before the other keys are checked.
  if (load == "not-found") return 0;
  if (load.isEmpty() || active.isEmpty() || !havePid) return -1;
  if (load != "loaded") return -2;
  if (active == "active" || active == "reloading") return 4;
  if (active == "activating") return 2;
  if (active == "deactivating") return 3;
  if (active == "inactive" || active == "failed") return 1;
  return -1;
}

int TSystemdServiceManager::show(pid_t* mainPid) {
  QByteArray out;
  TServiceError error;
  if (!systemctl({QStringLiteral("show"), QStringLiteral("-p"),
                  QStringLiteral("LoadState,ActiveState,SubState,MainPID"), kUnit},
                 error, 30000, &out))
    return -3;
  // show returns -3 when systemctl itself fails, so that case never reaches the parser.
  return stateFromShow(out, mainPid);
}

int TSystemdServiceManager::queryState() {
  pid_t pid = 0;
  const int state = show(&pid);
  // Only an active unit is refined: its main process's run-state file tells what the service
  // itself reports.
  if (state != 4) return state;
  return runStateToServiceState(readServiceRunState(pid));
}

pid_t TSystemdServiceManager::mainPid() {
  pid_t pid = 0;
  // 0 unless systemd reports the unit active.
  return show(&pid) == 4 ? pid : 0;
}

bool TSystemdServiceManager::control(TServiceControl control, TServiceError& error) {
  switch (control) {
    case scStart:
      if (systemctl({QStringLiteral("start"), kUnit}, error, kJobTimeoutMs)) return true;
      // "Job for ... failed": systemd ran the service and it ended by itself (or never reported
      // that it runs); the request itself was taken.
      if (error.Text.startsWith(QLatin1String("Job for "))) error.Code = 0;
      // A code of 0 marks a start that was accepted but failed, unlike a refused request, which
      // keeps systemctl's exit code.
      return false;
    case scStop:
      return systemctl({QStringLiteral("stop"), kUnit}, error, kJobTimeoutMs);
    case scPause:
    case scContinue:
      // SIGUSR1 pauses and SIGUSR2 continues.
      return systemctl({QStringLiteral("kill"), QStringLiteral("--kill-whom=main"), QStringLiteral("-s"),
                        control == scPause ? QStringLiteral("SIGUSR1") : QStringLiteral("SIGUSR2"), kUnit},
                       error);
  }
  return false;
}

bool TSystemdServiceManager::systemGoingDown() {
  QByteArray out;
  QByteArray err;
  // Exits non-zero whenever the system is not fully running; the text is what counts.
  runTool(QStringLiteral("systemctl"), {QStringLiteral("is-system-running")}, &out, &err, 5000);
  // Only the answer "stopping" counts as going down; a timeout or a failure leaves out empty and
  // gives false.
  return out.trimmed() == "stopping";
}
