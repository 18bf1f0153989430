/*
 * A dialog that sets the service's account and installs, uninstalls, starts and stops the service.
 * Each button mirrors an action, and each action runs through runUserStep. Service changes go
 * through the shared TServiceCommands runner, whose done callback also runs as a user step and is
 * followed by a forced status read. Both the reader's stateRead and the runner's runningChanged
 * lead to showState, which sets the status label and enables the actions. UpdateAccountControls
 * then derives the account fields from those actions. StoreAndApply checks the account and runs
 * "/svc /account" only when the account changed or when forced.
 */
#include "ui/service/serviceoptionsform.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "engine/messagefunctions.h"
#include "service/servicecontrol.h"
#include "settings/servicesettings.h"
#include "ui/common/messagepresenter.h"
#include "ui/common/uihelpers.h"
#include "ui/service/servicecommands.h"
#include "ui/service/servicepage.h"
#include "ui/service/servicestatusreader.h"

namespace {
// The minimum gap between status reads that are not forced, and also the idle timer's interval.
constexpr int kRefreshMs = 500;

// The object name is reused by button(), which names the push button "b" followed by it.
QAction* newAction(QObject* owner, const char* name, const QString& caption) {
  auto* a = new QAction(caption, owner);
  a->setObjectName(QString::fromLatin1(name));
  return a;
}
}  // namespace

TFServiceOptions::TFServiceOptions(TServiceSettings* settings, TServiceStatusReader& status,
                                   TServiceCommands& commands, QWidget* parent)
    : QDialog(parent), FStatus(status), FCommands(commands), FIdle(new QTimer(this)) {
  setObjectName(QStringLiteral("FServiceOptions"));
  setWindowTitle(QStringLiteral("Service options"));

  auto* header = new QLabel(QStringLiteral("Service options and install"), this);
  QFont big = header->font();
  // The header is 1.3 times the label's normal size, in bold.
  big.setPointSizeF(big.pointSizeF() * 1.3);
  big.setBold(true);
  header->setFont(big);

  auto* accountGroup = new QGroupBox(QStringLiteral(" Use user account "), this);
  chkServiceAccount =
      new QCheckBox(QStringLiteral("Use following account (a local account of this system)"), accountGroup);
  chkServiceAccount->setObjectName(QStringLiteral("chkServiceAccount"));
  // setServiceSettings at the end of the constructor replaces this mark with the stored value.
  chkServiceAccount->setChecked(true);
  setHint(chkServiceAccount,
          QStringLiteral("The service runs its commands as this account (User= of the service's unit, see "
                         "systemd.exec(5)); without it, as root"));
  auto* userLabel = new QLabel(QStringLiteral("Username"), accountGroup);
  edtServiceUserName = new QLineEdit(accountGroup);
  edtServiceUserName->setObjectName(QStringLiteral("edtServiceUserName"));
  // Room for about 32 average characters of a user name.
  edtServiceUserName->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 32);
  userLabel->setBuddy(edtServiceUserName);
  lAccountProblem = new QLabel(accountGroup);
  lAccountProblem->setObjectName(QStringLiteral("lAccountProblem"));
  lAccountProblem->setWordWrap(true);
  QPalette red = lAccountProblem->palette();
  red.setColor(QPalette::WindowText, TServicePage::statusColour(sscRed, red));
  lAccountProblem->setPalette(red);
  // Stays hidden until a problem text is set.
  lAccountProblem->hide();
  auto* accountLayout = new QGridLayout(accountGroup);
  accountLayout->addWidget(chkServiceAccount, 0, 0, 1, 2);
  accountLayout->addWidget(userLabel, 1, 0);
  accountLayout->addWidget(edtServiceUserName, 1, 1);
  accountLayout->addWidget(lAccountProblem, 2, 1);
  accountLayout->setColumnStretch(1, 1);

  aInstall = newAction(this, "aInstall", QStringLiteral("Install"));
  aUninstall = newAction(this, "aUninstall", QStringLiteral("Uninstall"));
  aStart = newAction(this, "aStart", QStringLiteral("Start"));
  aStop = newAction(this, "aStop", QStringLiteral("Stop"));
  // No caption, so its button shows only the reload icon.
  aServiceStatus = newAction(this, "aServiceStatus", QString());
  setHint(aServiceStatus, QStringLiteral("Refresh service status"));
  aServiceStatus->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  aCancel = newAction(this, "aCancel", QStringLiteral("Cancel"));
  aOK = newAction(this, "aOK", QStringLiteral("OK"));

  auto* controlGroup = new QGroupBox(QStringLiteral(" Control "), this);
  auto* controlLayout = new QHBoxLayout(controlGroup);
  // Each push button mirrors its action: a click triggers it, and it follows the action's enabled
  // state.
  for (QAction* a : {aInstall, aUninstall, aStart, aStop}) controlLayout->addWidget(button(a));

  lSrvStatus = new QLabel(this);
  lSrvStatus->setObjectName(QStringLiteral("lSrvStatus"));
  QFont bold = lSrvStatus->font();
  bold.setBold(true);
  lSrvStatus->setFont(bold);
  // Reserves the width of this text, so the fixed-size dialog keeps its width for status texts no
  // longer than it.
  lSrvStatus->setMinimumWidth(
      lSrvStatus->fontMetrics().horizontalAdvance(QStringLiteral("Error opening service manager")));
  auto* refresh = button(aServiceStatus);
  auto* cancel = button(aCancel);
  auto* ok = button(aOK);
  // Only OK is the default button, so Enter triggers OK and none of the other buttons.
  ok->setDefault(true);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(lSrvStatus);
  bottom->addWidget(refresh);
  bottom->addStretch(1);
  bottom->addWidget(cancel);
  bottom->addWidget(ok);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(header);
  layout->addWidget(accountGroup);
  layout->addWidget(controlGroup);
  layout->addLayout(bottom);
  // The dialog takes the layout's size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(aInstall, &QAction::triggered, this,
          [this] { runUserStep("aInstall", [this] { aInstallExecute(); }); });
  connect(aUninstall, &QAction::triggered, this,
          [this] { runUserStep("aUninstall", [this] { aUninstallExecute(); }); });
  connect(aStart, &QAction::triggered, this, [this] { runUserStep("aStart", [this] { aStartExecute(); }); });
  connect(aStop, &QAction::triggered, this, [this] { runUserStep("aStop", [this] { aStopExecute(); }); });
  // The refresh button always forces a read, bypassing the 500 ms gap.
  connect(aServiceStatus, &QAction::triggered, this, [this] { RefreshStatus(true); });
  // Goes through the reject() override, which does nothing while a command runs.
  connect(aCancel, &QAction::triggered, this, &TFServiceOptions::reject);
  connect(aOK, &QAction::triggered, this, [this] { runUserStep("aOK", [this] { aOKExecute(); }); });
  // clicked comes only from the user, not from setChecked in setServiceSettings.
  connect(chkServiceAccount, &QCheckBox::clicked, this, &TFServiceOptions::UpdateAccountControls);
  connect(edtServiceUserName, &QLineEdit::editingFinished, this, &TFServiceOptions::edtServiceUserNameExit);
  connect(&FStatus, &TServiceStatusReader::stateRead, this, &TFServiceOptions::showState);
  // When a command starts or ends, the actions are re-enabled from the last state read.
  connect(&FCommands, &TServiceCommands::runningChanged, this, [this] { showState(FStatus.state()); });
  // The refresh action's update handler: while the dialog is idle.
  FIdle->setInterval(kRefreshMs);
  // Ticks only after showEvent starts the timer. RefreshStatus then limits the ticks to one
  // request per 500 ms.
  connect(FIdle, &QTimer::timeout, this, [this] { RefreshStatus(); });

  setServiceSettings(settings);
  // Until the first read, state 1 is shown, so Uninstall and Start are enabled, as for a stopped
  // service.
  if (FStatus.hasRead())
    showState(FStatus.state());
  else
    showState(1);
}

// Icon, text and tooltip are copied once, and only the enabled state follows later changes of the
// action.
QPushButton* TFServiceOptions::button(QAction* action) {
  auto* b = new QPushButton(action->icon(), action->text(), this);
  b->setObjectName(QStringLiteral("b") + action->objectName());
  b->setToolTip(action->toolTip());
  b->setAutoDefault(false);
  connect(b, &QPushButton::clicked, action, &QAction::trigger);
  connect(action, &QAction::changed, b, [b, action] { b->setEnabled(action->isEnabled()); });
  return b;
}

void TFServiceOptions::setServiceSettings(TServiceSettings* settings) {
  FServiceSettings = settings;
  chkServiceAccount->setChecked(settings->UseAccount());
  edtServiceUserName->setText(settings->UserName());
}

bool TFServiceOptions::UseUserAccount() const { return chkServiceAccount->isChecked(); }
// The name is always used trimmed, both for checks and for what is stored.
QString TFServiceOptions::UserName() const { return edtServiceUserName->text().trimmed(); }

void TFServiceOptions::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FIdle->start();
  // Each time the dialog is shown, its first read is forced.
  RefreshStatus(true);
}

void TFServiceOptions::RefreshStatus(bool force) {
  // Timer ticks after the dialog is hidden do nothing.
  if (!isVisible()) return;
  // For example, with the last refresh 300 ms ago a tick is skipped, while after 600 ms it
  // requests a read.
  if (!force && FLastRefresh.isValid() && FLastRefresh.elapsed() < kRefreshMs) return;
  FLastRefresh.start();
  if (force)
    FStatus.readNow();
  else
    FStatus.request();
}

void TFServiceOptions::showState(int state) {
  const TServiceStatusText display = ServiceStatusDisplay(state);
  lSrvStatus->setText(display.Text);
  QPalette palette = lSrvStatus->palette();
  palette.setColor(QPalette::WindowText, TServicePage::statusColour(display.Colour, this->palette()));
  lSrvStatus->setPalette(palette);
  const bool idle = !FCommands.isRunning();
  // Worked case: state 4 with no command running enables Uninstall and Stop and disables Install
  // and Start.
  const bool installed = state > 0;
  aInstall->setEnabled(idle && !installed);
  aUninstall->setEnabled(idle && installed);
  aStart->setEnabled(idle && installed && state == 1);
  // A paused service can be stopped too.
  aStop->setEnabled(idle && installed && (state == 4 || state == 7));
  // While a command runs the dialog cannot be closed by OK or Cancel, so the command's outcome is
  // still shown here.
  aOK->setEnabled(idle);
  aCancel->setEnabled(idle);
  UpdateAccountControls();
}

void TFServiceOptions::UpdateAccountControls() {
  // The account is editable only while Start or Install is enabled, so never while a command runs.
  chkServiceAccount->setEnabled(aStart->isEnabled() || aInstall->isEnabled());
  edtServiceUserName->setEnabled(chkServiceAccount->isEnabled() && chkServiceAccount->isChecked());
  // A name that is not used raises no problem.
  lAccountProblem->setVisible(edtServiceUserName->isEnabled() && !lAccountProblem->text().isEmpty());
}

// Empty when the box is unticked. A blank name gets its own message. Otherwise the result is
// whatever checkServiceAccount gives for the name.
QString TFServiceOptions::accountProblem() const {
  if (!UseUserAccount()) return QString();
  if (UserName().isEmpty()) return QStringLiteral("Enter the name of a local account of this system");
  return checkServiceAccount(UserName());
}

void TFServiceOptions::edtServiceUserNameExit() {
  edtServiceUserName->setText(UserName());
  // Unlike accountProblem, a blank name shows nothing when leaving the field. StoreAndApply still
  // reports it.
  const QString problem = UserName().isEmpty() ? QString() : accountProblem();
  lAccountProblem->setText(problem);
  lAccountProblem->setVisible(!problem.isEmpty());
}

bool TFServiceOptions::AccountChanged() const {
  // While the service can be installed there is nothing to apply, because the install command
  // carries the account itself.
  if (aInstall->isEnabled()) return false;
  // The account the service would run as; without the box ticked the name does not count.
  const QString wanted = UseUserAccount() ? UserName() : QString();
  const QString stored = FServiceSettings->UseAccount() ? FServiceSettings->UserName().trimmed() : QString();
  // For example, the store has the account on with "svc" and the box is now unticked: the flags
  // differ, so this is a change. With the box ticked, "svc" in the dialog and " svc " in the store
  // compare equal after trimming.
  return UseUserAccount() != FServiceSettings->UseAccount() || wanted != stored;
}

void TFServiceOptions::takeValues() {
  // Fields that cannot be edited now (the service runs) keep what the settings hold.
  if (!chkServiceAccount->isEnabled()) return;
  FServiceSettings->setUseAccount(UseUserAccount());
  FServiceSettings->setUserName(UserName());
}

// Reads back what a command wrote to the store.
void TFServiceOptions::reloadSettings() { ReloadServiceSettingsOrWarn(*FServiceSettings); }

void TFServiceOptions::runCommand(const QStringList& arguments,
                                  const std::function<void(const TServiceCommandResult&)>& done) {
  // If another command runs, run() refuses, this done is dropped and only the message appears.
  if (!FCommands.run(arguments, [this, done](const TServiceCommandResult& r) {
        // done runs first, then a forced read shows the state the command left.
        runUserStep("TFServiceOptions", [&] { done(r); });
        RefreshStatus(true);
      }))
    ShowErrorMessage(QStringLiteral("Another service command is still running"), true);
}

// done gets false after an account problem or a failed command, and true once the values are
// taken.
void TFServiceOptions::StoreAndApply(bool forceApply, const std::function<void(bool)>& done) {
  // Fields that cannot be edited are not checked, since takeValues ignores them.
  if (chkServiceAccount->isEnabled()) {
    const QString problem = accountProblem();
    if (!problem.isEmpty()) {
      lAccountProblem->setText(problem);
      lAccountProblem->setVisible(true);
      edtServiceUserName->setFocus();
      ShowErrorMessage(problem);
      done(false);
      return;
    }
  }
  // With nothing to apply, the values are only taken into the settings, and no command runs and no
  // password is asked.
  if (!AccountChanged() && !forceApply) {
    takeValues();
    done(true);
    return;
  }
  // The account is the unit's: root changes it, and "/svc /account" writes the store as well.
  QStringList arguments{QStringLiteral("/account")};
  // For example, ticked with "svc" runs "/account /user=svc", while unticked runs "/account"
  // alone.
  if (UseUserAccount()) arguments << QStringLiteral("/user=") + UserName();
  runCommand(arguments, [this, done](const TServiceCommandResult& r) {
    if (!r.ok()) {
      reportServiceCommandFailure(r, QStringLiteral("Error configuring service (Settings not saved): "));
      done(false);
      return;
    }
    // The reload comes before takeValues, so the dialog's values are what remain in the settings.
    reloadSettings();
    takeValues();
    done(true);
  });
}

void TFServiceOptions::aOKExecute() {
  StoreAndApply(false, [this](bool ok) {
    // On failure the dialog stays open with the values as entered.
    if (ok) accept();
  });
}

void TFServiceOptions::reject() {
  // A command under way ends first: its outcome is reported here.
  if (FCommands.isRunning()) return;
  QDialog::reject();
}

void TFServiceOptions::aInstallExecute() {
  // While Install is enabled AccountChanged is false, so this only checks the name and takes the
  // values. The account reaches the service through /user= on the install command.
  StoreAndApply(false, [this](bool ok) {
    if (!ok) return;
    QStringList arguments{QStringLiteral("/install"), QStringLiteral("/silent")};
    if (UseUserAccount()) arguments << QStringLiteral("/user=") + UserName();
    runCommand(arguments, [this](const TServiceCommandResult& r) {
      if (!r.ok()) {
        ShowWarningMessage(QStringLiteral("Failed to execute service installation: ") + r.message(), true);
        return;
      }
      // The installation recorded the account (and keeps the port) in the store.
      reloadSettings();
    });
  });
}

void TFServiceOptions::aUninstallExecute() {
  // No account check is made, since uninstalling does not use it.
  runCommand({QStringLiteral("/uninstall"), QStringLiteral("/silent")}, [](const TServiceCommandResult& r) {
    if (!r.ok())
      ShowWarningMessage(QStringLiteral("Failed to execute service uninstallation: ") + r.message(), true);
  });
}

void TFServiceOptions::aStartExecute() {
  // The account is applied only when it changed: each change asks for root's password.
  StoreAndApply(false, [this](bool ok) {
    if (!ok) return;
    runCommand({QStringLiteral("/start")}, [](const TServiceCommandResult& r) {
      if (!r.ok()) reportServiceCommandFailure(r, QStringLiteral("Cannot start service: "));
    });
  });
}

void TFServiceOptions::aStopExecute() {
  // Stop needs no account step and goes straight to the command.
  runCommand({QStringLiteral("/stop")}, [](const TServiceCommandResult& r) {
    if (!r.ok()) reportServiceCommandFailure(r, QStringLiteral("Cannot stop service: "));
  });
}
