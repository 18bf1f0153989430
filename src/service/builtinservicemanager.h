// The built-in back end of the service-manager layer, for machines where systemd does not run
// (containers, CI). It keeps the same unit text as systemd in a folder of its own and starts the
// service from it: the image path detached in a new session, with only the unit's environment
// (plus PATH, and USER, LOGNAME and SHELL of its account, as systemd gives them) and its account
// and groups, standard input from /dev/null and its output appended to TolvaneService.out in the
// run-time folder. It provides NOTIFY_SOCKET and waits, with a bound, for the service's
// "READY=1"; the service's process id is recorded with its start time, so a recycled id never
// counts as the service. Stop sends SIGTERM to that process and waits with a bound (then
// SIGKILL, as systemd does). There is no start at boot: enabling does nothing here.
#pragma once

#include <QString>
#include <optional>

#include "service/servicemanager.h"

class TBuiltinServiceManager final : public TServiceManager {
 public:
  static constexpr int kReadyTimeoutMs = 60000;
  static constexpr int kStopTimeoutMs = 20000;

  QString name() const override { return QStringLiteral("built-in"); }
  bool needsRoot() const override;
  bool needsElevation(TServiceControl control) const override;
  bool connectManager(TServiceError& error) override;
  std::optional<TServiceUnit> openService(TServiceError& error) override;
  QString unitFile() const override { return unitFileName(); }
  bool writeService(const TServiceUnit& unit, TServiceError& error) override;
  bool reloadManager(TServiceError&) override { return true; }
  bool enableService(TServiceError&) override { return true; }
  bool removeService(TServiceError& error) override;
  int queryState() override;
  bool control(TServiceControl control, TServiceError& error) override;
  pid_t mainPid() override;
  bool systemGoingDown() override { return false; }

  static QString unitFileName();
  static QString recordFileName();
  static QString outputFileName();

 private:
  struct TRecord {
    pid_t Pid = 0;
    quint64 StartTime = 0;
    QString Phase;  // starting, running, stopping
  };
  std::optional<TRecord> liveRecord();
  void writeRecord(const TRecord& record);
  // Removes the record when it names pid (any record for 0).
  void removeRecord(pid_t pid);
  bool startService(TServiceError& error);
  void abandon(int pidfd, pid_t pid);
  bool request(TServiceControl control, TServiceError& error);
  bool start(TServiceError& error);
  bool stop(TServiceError& error);
  bool sendSignal(int signo, TServiceError& error);
};

// Start time of a process (clock ticks after boot, field 22 of /proc/PID/stat); 0 when the
// process does not exist or has ended (a zombie counts as ended).
quint64 processStartTime(pid_t pid);
