// The operations that control the service from outside it (the desktop's "Service" tab and
// options dialog, and "tolvane /svc /status|/start|/stop|/pause|/continue|/account" from a
// shell), on the service-manager layer. Failures are reported through the message functions
// (a box in the desktop, standard error and the diagnostic log on a shell); with abort they end
// the current action with the silent abort.
//
// Every operation that changes something may wait (with a bound); the desktop runs them as
// "tolvane /svc /..." processes so its window never waits.
#pragma once

#include <QString>
#include <QStringList>

#include "service/servicemanager.h"

class TServiceSettings;

enum TServiceStatusColour { sscRed, sscMaroon, sscHotLight, sscWindowText };

struct TServiceStatusText {
  QString Text;
  TServiceStatusColour Colour;
};

// Text and colour of a state (-3...7).
TServiceStatusText ServiceStatusDisplay(int state);
// Exit code of "tolvane /svc /status": 0 running, 3 not running, 4 not installed or unknown.
int serviceStatusExitCode(int state);

// The service's state, -3...7 (see servicemanager.h).
int QueryServiceState(TServiceManager& manager);
// Action 0 start (target 4), 1 stop (1), 2 pause (7), 3 continue (4); anything else raises
// "Not implemented: " + the action. Sends the request, then waits with a bound until the state
// is the target or can no longer become it. lastError receives the request's failure.
bool ControlServiceAndWait(TServiceManager& manager, int action, TServiceError* lastError = nullptr,
                           int waitMs = 30000);
bool StartOwnService(TServiceManager& manager, bool quiet);
bool StopOwnService(TServiceManager& manager, bool quiet);
// Pause and continue from a shell, reported as start and stop are.
bool PauseOwnService(TServiceManager& manager, bool quiet);
bool ContinueOwnService(TServiceManager& manager, bool quiet);
// Sets the account the service runs as (User= of the unit: UserName when UseAccount, root
// otherwise). The texts end "(Settings not saved)"; failures abort.
bool ApplyServiceAccount(TServiceManager& manager, const TServiceSettings& settings);
// Starts program with the parameters as its arguments (no shell); with wait, waits without
// limit and returns the exit code, else returns 0. An errno value when it cannot be started.
int RunAndWait(const QString& program, const QStringList& parameters, bool wait);
// Checks an account name for the service: a local account known to the system, no domain.
// Empty when it will do, else the reason.
QString checkServiceAccount(const QString& account);
