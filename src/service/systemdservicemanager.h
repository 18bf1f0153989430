// The systemd back end of the service-manager layer: the unit TolvaneService.service in
// /etc/systemd/system, systemctl for every request, "systemctl show" for the state. systemctl
// start, stop and kill ask polkit themselves when the caller is not root; pause and continue
// signal the service's main process alone ("--kill-whom=main"): the started commands stay in the
// unit's cgroup under KillMode=process and must not get the signal.
#pragma once

#include <QByteArray>

#include "service/servicemanager.h"

class TSystemdServiceManager final : public TServiceManager {
 public:
  QString name() const override { return QStringLiteral("systemd"); }
  bool needsRoot() const override;
  bool needsElevation(TServiceControl control) const override;
  bool connectManager(TServiceError& error) override;
  std::optional<TServiceUnit> openService(TServiceError& error) override;
  QString unitFile() const override { return unitFileName(); }
  bool writeService(const TServiceUnit& unit, TServiceError& error) override;
  bool reloadManager(TServiceError& error) override;
  bool enableService(TServiceError& error) override;
  bool removeService(TServiceError& error) override;
  int queryState() override;
  bool control(TServiceControl control, TServiceError& error) override;
  pid_t mainPid() override;
  bool systemGoingDown() override;

  // The state of "systemctl show -p LoadState,ActiveState,SubState,MainPID" output (before the
  // run-state file is consulted: an active service is 4); mainPid receives MainPID.
  static int stateFromShow(const QByteArray& output, pid_t* mainPid);
  static QString unitFileName();

 private:
  // Runs systemctl; false with the error (exit code and its standard error) when it fails.
  bool systemctl(const QStringList& arguments, TServiceError& error, int timeoutMs = 30000,
                 QByteArray* out = nullptr);
  int show(pid_t* mainPid);
};
