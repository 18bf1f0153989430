// The window's service control: the Service page (which the window puts into its Service slot), the actions
// of the categories "Service" and "System control" (each a QAction of the main window whose object name is
// the action's name, so other parts of the window find them by name), their update handlers, the service
// settings (account and port, from their store) and the service's state.
//
// The update handlers run from an idle tick every 500 ms while the window is shown; the state is
// read at most every 500 ms, on a thread of its own. Every operation that changes the service runs
// as "tolvane /svc ..." without the window waiting for it (TServiceCommands); while one runs,
// Start, Stop and Restart are disabled.
//
// Until the window has its ribbon, the actions sit on the page's buttons and in the menu
// "Service".
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QTimer;
class TLastAccessAction;
class TServiceCommands;
class TServiceLogActions;
class TServicePage;
class TServiceSettings;
class TServiceStatusReader;
class TFoldersPage;
class TWindowContext;
struct TServiceCommandResult;

class TServiceActions final : public QObject {
  Q_OBJECT
 public:
  // Makes the actions, the page and the menu (added to the window's classic menu); folders: the
  // page whose folders the last-access switch looks at.
  TServiceActions(TWindowContext& window, const TFoldersPage& folders);
  ~TServiceActions() override;

  // The last state read; a new read starts when the last one is at least 500 ms old.
  int ServiceStatus();

  void actSrvInstallExecute();
  void actSrvUserExecute();
  void actSrvStartExecute();
  void actSrvStopExecute();
  void actSrvRestartExecute();
  void actSrvStatusExecute();
  void actSrvLoadExecute();
  void actSrvSaveExecute();
  // Every update handler at once (the idle tick).
  void updateActions();

  TServicePage& page() const { return *FPage; }
  TServiceSettings& serviceSettings() const { return *FServiceSettings; }
  TServiceStatusReader& status() const { return *FStatus; }
  TServiceCommands& commands() const { return *FCommands; }
  TServiceLogActions& log() const { return *FLog; }
  TLastAccessAction& lastAccess() const { return *FLastAccess; }
  QTimer& idleTimer() const { return *FIdle; }

  QAction* actSrvInstall = nullptr;
  QAction* actSrvLoad = nullptr;
  QAction* actSrvSave = nullptr;
  QAction* actSrvStart = nullptr;
  QAction* actSrvStop = nullptr;
  QAction* actSrvRestart = nullptr;
  QAction* actSrvUser = nullptr;
  QAction* actSrvStatus = nullptr;
  QMenu* mnuService = nullptr;

 private:
  QAction* newAction(const char* name, const QString& caption, const QString& hint,
                     void (TServiceActions::*execute)());
  void createMenu();
  void stopService(const std::function<void()>& then);
  // Runs a service command; done runs as a command of the window once it has ended.
  void runCommand(const char* where, const QStringList& arguments,
                  const std::function<void(const TServiceCommandResult&)>& done);
  void loadServiceLogFile();
  void showSettingsBox(const QString& caption, const QString& text);

  TWindowContext& FWindow;
  std::unique_ptr<TServiceSettings> FServiceSettings;
  TServiceStatusReader* FStatus;
  TServiceCommands* FCommands;
  TServicePage* FPage = nullptr;
  TServiceLogActions* FLog = nullptr;
  TLastAccessAction* FLastAccess = nullptr;
  QTimer* FIdle;
  QElapsedTimer FLastRead;
};
