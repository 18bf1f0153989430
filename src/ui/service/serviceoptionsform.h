// "Service options": the account the service runs as, and installing, uninstalling, starting and
// stopping it, with its state shown at the bottom. A fixed-size dialog centred on the main window,
// shown modally by the Install and User actions.
//
// The account is a local user name of this system (no domain, checked when the field is left and
// before it is used); the service runs as root when the box is not ticked. There is no password
// field: no service manager here needs one. Every change goes through "tolvane /svc ..." as a
// process (install, uninstall, start, stop, and /account for a changed account), which writes the
// service settings store as root; the dialog waits for none of them, so it keeps painting while
// pkexec asks for root's password. While one runs, its buttons are disabled and it cannot be
// closed.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TServiceCommands;
class TServiceSettings;
class TServiceStatusReader;
struct TServiceCommandResult;

class TFServiceOptions final : public QDialog {
  Q_OBJECT
 public:
  // settings (never null) outlives the dialog.
  TFServiceOptions(TServiceSettings* settings, TServiceStatusReader& status, TServiceCommands& commands,
                   QWidget* parent = nullptr);

  void setServiceSettings(TServiceSettings* settings);
  bool UseUserAccount() const;
  // Trimmed of surrounding blanks.
  QString UserName() const;

  // At most every 500 ms while the dialog is shown, unless forced: reads the state and enables
  // the controls for it.
  void RefreshStatus(bool force = false);
  void UpdateAccountControls();
  // Whether the account differs from the service's while one is installed.
  bool AccountChanged() const;
  // Checks the account, applies it through "tolvane /svc /account" when it changed (or when
  // forced), and takes the dialog's values into the service settings; done(true) when all went
  // well (it may run later, once the command has ended).
  void StoreAndApply(bool forceApply, const std::function<void(bool)>& done);
  // Why the account cannot be used (empty when it can).
  QString accountProblem() const;

  void aInstallExecute();
  void aUninstallExecute();
  void aStartExecute();
  void aStopExecute();
  void aOKExecute();

  QCheckBox* chkServiceAccount = nullptr;
  QLineEdit* edtServiceUserName = nullptr;
  QLabel* lAccountProblem = nullptr;
  QLabel* lSrvStatus = nullptr;
  QAction* aInstall = nullptr;
  QAction* aUninstall = nullptr;
  QAction* aStart = nullptr;
  QAction* aStop = nullptr;
  QAction* aServiceStatus = nullptr;
  QAction* aCancel = nullptr;
  QAction* aOK = nullptr;

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QPushButton* button(QAction* action);
  void showState(int state);
  void edtServiceUserNameExit();
  void takeValues();
  void reloadSettings();
  // Runs a command of the service; then (on the event loop, messages shown at once) runs done.
  void runCommand(const QStringList& arguments,
                  const std::function<void(const TServiceCommandResult&)>& done);

  TServiceSettings* FServiceSettings = nullptr;
  TServiceStatusReader& FStatus;
  TServiceCommands& FCommands;
  QElapsedTimer FLastRefresh;
  QTimer* FIdle;
};
