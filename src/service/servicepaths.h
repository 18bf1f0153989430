// The service's identity and every place the service mode keeps something outside the public
// documents folder: the service's own home (its HOME, LOCALAPPDATA and TEMP), the folders of the
// two service-manager back ends, the pause state file and the service's diagnostic log.
//
// TOLVANE_SERVICE_ROOT relocates all of them under one folder (tests run the whole install,
// start, stop and uninstall flow there without touching system folders); TOLVANE_SERVICE_MANAGER
// ("systemd" or "builtin") overrides the choice of back end. A relocated installation carries
// both variables, and PUBLIC or ALLUSERSPROFILE when set, in its unit, so the service finds the
// same folders as the commands that control it.
#pragma once

#include <QString>

extern const QString kServiceName;         // "TolvaneService"
extern const QString kServiceDisplayName;  // "Tolvane Service"
extern const QString kServiceDescription;  // "Watches for file changes and ..."
extern const QString kServiceGroup;        // "tolvane"

// TOLVANE_SERVICE_ROOT without a trailing "/"; empty when the service lives in the system's
// folders.
QString serviceRelocationRoot();
bool serviceRelocated();

// "/var/lib/tolvane/": HOME and LOCALAPPDATA of the service.
QString serviceHomeFolder();
// "/var/lib/tolvane/tmp/": TEMP of the service.
QString serviceTempFolder();
// Where systemd reads system units: "/etc/systemd/system/".
QString systemdUnitFolder();
// The built-in back end's unit folder "/etc/tolvane/" and run-time folder "/run/tolvane/".
QString builtinUnitFolder();
QString builtinRuntimeFolder();
// The root-owned run-time folder of the service, for both back ends: "/run/tolvane/" (the
// built-in back end's process record, the control lock, the published run state).
QString serviceRuntimeFolder();
// Makes the run-time folder with its missing parents (mode 0755: every account reads the process
// record and the published state in it); false when it is not there afterwards.
bool makeServiceRuntimeFolder();
// The lock every control operation holds (install, uninstall, start, stop, restart, pause,
// continue, account); never taken by a status query.
QString serviceControlLockFile();
// The service's run state ("<pid> running|pausing|paused|continuing"), written by the service.
QString servicePauseStateFile();
// The same run state published for every account (mode 0644, beside the process record), where
// the service's account may write the run-time folder.
QString servicePublicStateFile();
// The service's diagnostic log, which the desktop shows when a start fails.
QString serviceDiagnosticLogFile();
