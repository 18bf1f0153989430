// The service-manager layer: what the service host and the service control need of a service
// manager (register, remove, query, start, stop, pause, continue, change the account), with two
// back ends: systemd where it runs, and a built-in one for machines without it (containers, CI).
// createServiceManager chooses: TOLVANE_SERVICE_MANAGER ("systemd" or "builtin") when set, else
// systemd when /run/systemd/system exists.
//
// States are the numbers of the service control: 1 stopped, 2 start pending, 3 stop pending,
// 4 running, 5 continue pending, 6 pause pending, 7 paused; 0 not installed, -1 status not
// readable, -2 service not openable, -3 manager not reachable. Neither manager knows a paused
// service: the service records pause and continue in its run-state file, which counts only for
// the process that wrote it.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include <sys/types.h>

#include "service/serviceunit.h"

// What went wrong in a request: the system's error number (errno) or the tool's exit code, and
// its text. Code 0: the request itself was accepted (the service ended by itself).
struct TServiceError {
  int Code = 0;
  QString Text;
};

enum TServiceControl { scStart = 0, scStop = 1, scPause = 2, scContinue = 3 };

class TServiceManager {
 public:
  virtual ~TServiceManager() = default;
  // "systemd" or "built-in".
  virtual QString name() const = 0;
  // Whether registering, removing, starting and stopping need root (not for a relocated built-in
  // back end, whose folders belong to the caller).
  virtual bool needsRoot() const = 0;
  // Whether the controlling process must re-run itself through pkexec for this request when it
  // is not root (systemctl asks polkit itself for start, stop and signals).
  virtual bool needsElevation(TServiceControl control) const = 0;

  // "Open the manager": false with the reason when it cannot be reached.
  virtual bool connectManager(TServiceError& error) = 0;
  // The registered unit, or nothing (error filled) when there is none or it cannot be read.
  virtual std::optional<TServiceUnit> openService(TServiceError& error) = 0;
  // Where the unit is kept.
  virtual QString unitFile() const = 0;
  // Writes the unit (register or change); reloadManager makes the manager read it again.
  virtual bool writeService(const TServiceUnit& unit, TServiceError& error) = 0;
  virtual bool reloadManager(TServiceError& error) = 0;
  // Enables the registered unit for automatic start.
  virtual bool enableService(TServiceError& error) = 0;
  // Stops a running service, disables and removes the unit.
  virtual bool removeService(TServiceError& error) = 0;

  virtual int queryState() = 0;
  // Sends the request and returns once the manager took it (systemctl start and stop, and the
  // built-in start and stop, wait for the service with a bound).
  virtual bool control(TServiceControl control, TServiceError& error) = 0;
  // The service's process, 0 when none runs.
  virtual pid_t mainPid() = 0;
  // True when the system itself is shutting down (a stop is then a shutdown).
  virtual bool systemGoingDown() = 0;
};

std::unique_ptr<TServiceManager> createServiceManager();

// The unit file both back ends keep: read back (nothing, with ENOENT when there is none and
// EINVAL when it cannot be read), written whole (0644; EIO when that fails), and removed (EACCES
// when it stays).
std::optional<TServiceUnit> readUnitFile(const QString& fileName, TServiceError& error);
bool writeUnitFile(const QString& fileName, const TServiceUnit& unit, TServiceError& error);
bool removeUnitFile(const QString& fileName, TServiceError& error);

// The service's run-state file. The service writes "<its pid> <state>" in its home and, for
// every account, in the run-time folder; readers take the state only when the pid is the
// service's current process ("running" otherwise), and "unknown" when they may not read it.
void writeServiceRunState(const QString& state);
void removeServiceRunState();
QString readServiceRunState(pid_t mainPid);
// 4 running, 5 continuing, 6 pausing, 7 paused, -1 unknown, from a run state.
int runStateToServiceState(const QString& runState);

// Runs a tool and waits at most timeoutMs; returns its exit code, or -1 when it could not be
// started or did not end (error then holds errno-like code and text). Standard output and
// error are captured.
int runTool(const QString& program, const QStringList& arguments, QByteArray* out, QByteArray* err,
            int timeoutMs, TServiceError* error = nullptr);
