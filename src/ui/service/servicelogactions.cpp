/*
 * Connects the desktop to the service's log channel and keeps the three actions, the toggle's
 * caption and the page's button in step with the connection. connectClient looks up the service
 * account's uid from the settings and opens the channel on a worker thread. The outcome is posted
 * back to the object's thread, where connectDone attaches it to the client, unless a disconnect
 * has raised FConnectAttempt in the meantime. Disconnecting, the client's own disconnected signal
 * and the idle-tick update all go through actSrvLogDisconnectExecute, and every path ends in
 * showState so the caption and button match.
 */
#include "ui/service/servicelogactions.h"

#include "ui/translation/stringloader.h"

#include <QAction>
#include <QToolButton>

#include <pwd.h>

#include "base/exception.h"
#include "engine/messagefunctions.h"
#include "service/servicelogclient.h"
#include "service/servicelogwire.h"
#include "settings/servicesettings.h"
#include "ui/common/uihelpers.h"
#include "ui/frame/windowcontext.h"
#include "ui/service/servicepage.h"
#include "ui/translation/translationtexts.h"

namespace {
// Appended to the page's log each time the client reports that the connection ended.
const QString kDisconnectedLine = QStringLiteral("*** disonnected from service log ***");
}

TServiceLogActions::TServiceLogActions(TWindowContext& window, TServicePage& page,
                                       const TServiceSettings& settings, QObject* parent)
    : QObject(parent),
      FWindow(window),
      FPage(page),
      FSettings(settings),
      tcpServiceClient(new TServiceLogClient(this)) {
  actSrvLogConnect = new QAction(window.dialogParent());
  actSrvLogConnect->setObjectName(QStringLiteral("actSrvLogConnect"));
  setHint(actSrvLogConnect, QStringLiteral("Connect to service log"));
  actSrvLogConnect->setIcon(TServicePage::serviceLogImage(0));
  actSrvLogDisconnect = new QAction(window.dialogParent());
  actSrvLogDisconnect->setObjectName(QStringLiteral("actSrvLogDisconnect"));
  setHint(actSrvLogDisconnect, QStringLiteral("Disconnect from service log"));
  actSrvLogDisconnect->setIcon(TServicePage::serviceLogImage(1));
  actSrvLogDisconnect->setEnabled(false);
  // Starts checked, so the first update tick that sees the service running connects at once.
  actSrvLogChange = new QAction(QStringLiteral("Active"), window.dialogParent());
  actSrvLogChange->setObjectName(QStringLiteral("actSrvLogChange"));
  // Its caption follows the state: not translated by name.
  TStringLoader::MakeUntranslatable(actSrvLogChange, QStringLiteral("Caption"));
  actSrvLogChange->setCheckable(true);
  actSrvLogChange->setChecked(true);
  for (QAction* a : {actSrvLogConnect, actSrvLogDisconnect, actSrvLogChange}) window.addWindowAction(a);

  // Each handler runs as a command of the window under the action's name.
  connect(actSrvLogConnect, &QAction::triggered, this,
          [this] { FWindow.runCommand("actSrvLogConnect", [this] { actSrvLogConnectExecute(); }); });
  connect(actSrvLogDisconnect, &QAction::triggered, this,
          [this] { FWindow.runCommand("actSrvLogDisconnect", [this] { actSrvLogDisconnectExecute(); }); });
  // A checkable action has already changed its check mark when it triggers.
  connect(actSrvLogChange, &QAction::triggered, this, [this](bool checked) {
    // The negation hands over the state before the click. For example, unchecked becomes checked,
    // wasChecked is false, and the toggle connects.
    FWindow.runCommand("actSrvLogChange", [this, checked] { actSrvLogChangeExecute(!checked); });
  });
  // The page's button triggers the toggle, so a click flips the check mark and follows the same
  // path as the action.
  connect(FPage.bServiceLog, &QToolButton::clicked, actSrvLogChange, &QAction::trigger);

  connect(tcpServiceClient, &TServiceLogClient::currentLogReceived, &FPage, &TServicePage::appendLines);
  // A single received line is wrapped into a one-element list for appendLines.
  connect(tcpServiceClient, &TServiceLogClient::lineReceived, &FPage,
          [this](const QString& line) { FPage.appendLines({line}); });
  connect(tcpServiceClient, &TServiceLogClient::disconnected, this,
          &TServiceLogActions::tcpServiceClientDisconnected);
  // At creation the button shows the connect action's image.
  FPage.showLogState(true, actSrvLogChange->text(), actSrvLogDisconnect->toolTip());
}

TServiceLogActions::~TServiceLogActions() {
  // A connect under way ends within its time-out; what it made closes with its posted outcome.
  if (FConnecting.joinable()) FConnecting.join();
}

void TServiceLogActions::connectClient() {
  // While a connect is under way, a second request is ignored.
  if (connecting()) return;
  // Drops any current connection and invalidates an earlier attempt before the new one starts.
  actSrvLogDisconnectExecute();
  // A worker that has ended but was not joined must be joined before it is replaced: assigning to
  // a joinable std::thread calls std::terminate.
  if (FConnecting.joinable()) FConnecting.join();
  // uid_t(-1) stands for no account. It is used when the account box is off, the name is blank, or
  // getpwnam knows no such user.
  uid_t account = uid_t(-1);
  if (FSettings.UseAccount() && !FSettings.UserName().trimmed().isEmpty())
    if (const passwd* pw = ::getpwnam(FSettings.UserName().trimmed().toLocal8Bit().constData()))
      account = pw->pw_uid;
  tcpServiceClient->setServiceAccount(account);
  const quint16 port = serviceLogPort(FSettings);
  // The worker carries this number back, and connectDone compares it with the current one.
  const quint64 attempt = ++FConnectAttempt;
  // Checked while connecting: "Active" is what the user asked for.
  actSrvLogChange->setChecked(true);
  showState();
  // Set before the thread starts, so connecting() is true from this point on.
  FConnectEnded = false;
  FConnecting = std::thread([this, port, account, attempt] {
    // Held in a shared pointer, so the posted closure can be copied while the descriptor itself is
    // moved only once, into connectDone.
    auto fd = std::make_shared<TFd>();
    QString error;
    try {
      *fd = TServiceLogClient::openChannel(port, account);
    } catch (const std::exception& e) {
      // An exception derived from std::exception becomes the error text carried back, rather than
      // leaving the thread.
      error = exceptionMessage(e);
    }
    // Queued, so connectDone and every change to the actions run on this object's thread and not
    // on the worker.
    QMetaObject::invokeMethod(
        this,
        [this, fd, error, attempt, port] {
          FWindow.runCommand("actSrvLogConnect", [&] { connectDone(attempt, std::move(*fd), port, error); });
        },
        Qt::QueuedConnection);
    FConnectEnded = true;
  });
}

void TServiceLogActions::connectDone(quint64 attempt, TFd fd, quint16 port, QString error) {
  // For example, attempt 3 was posted but a disconnect raised the count to 4, so the result is
  // dropped and the descriptor is discarded with it.
  if (attempt != FConnectAttempt) return;  // disconnected meanwhile
  if (error.isEmpty()) {
    try {
      // Attaching can fail too, and then it takes the same error path as a failed open.
      tcpServiceClient->attach(std::move(fd), port);
    } catch (const std::exception& e) {
      error = exceptionMessage(e);
    }
  }
  if (!error.isEmpty()) {
    // "Active" means connected: a failed connect leaves the toggle unchecked.
    actSrvLogChange->setChecked(false);
    showState();
    ShowErrorMessage(QStringLiteral("Cannot connect to service: ") + error);
    return;
  }
  // Only a client that reports itself connected swaps the enabled connect and disconnect actions.
  if (tcpServiceClient->isConnected()) {
    actSrvLogConnect->setEnabled(false);
    actSrvLogDisconnect->setEnabled(true);
    actSrvLogChange->setChecked(true);
  }
  showState();
}

void TServiceLogActions::actSrvLogConnectExecute() { connectClient(); }

void TServiceLogActions::actSrvLogDisconnectExecute() {
  ++FConnectAttempt;  // a connect under way is dropped when it ends
  try {
    tcpServiceClient->disconnectFrom();
  } catch (const std::exception& e) {
    ShowErrorMessage(QStringLiteral("Cannot disconnect to service: ") + exceptionMessage(e), true);
  }
  // The actions are reset only when the client reports it is no longer connected, so after a
  // failed disconnect they keep showing the connection.
  if (!tcpServiceClient->isConnected()) {
    actSrvLogConnect->setEnabled(true);
    actSrvLogDisconnect->setEnabled(false);
    actSrvLogChange->setChecked(false);
  }
  showState();
}

// Sets the check mark to the new state itself, so a call that does not come from a click ends in
// the same state.
void TServiceLogActions::actSrvLogChangeExecute(bool wasChecked) {
  if (wasChecked) {
    actSrvLogChange->setChecked(false);
    actSrvLogDisconnectExecute();
  } else {
    actSrvLogChange->setChecked(true);
    actSrvLogConnectExecute();
  }
}

void TServiceLogActions::actSrvLogChangeUpdate(bool serviceRunning) {
  actSrvLogChange->setEnabled(serviceRunning);
  FPage.bServiceLog->setEnabled(serviceRunning);
  // The service is not running, so an active toggle is unchecked and the connection is dropped.
  if (!serviceRunning && actSrvLogChange->isChecked()) {
    actSrvLogChange->setChecked(false);
    actSrvLogDisconnectExecute();
  } else if (serviceRunning && actSrvLogChange->isChecked() && !tcpServiceClient->isConnected() &&
             !connecting()) {
    // The service runs and the toggle is checked, but there is no connection and no connect under
    // way. This is how the log follows after a start.
    connectClient();
  }
  showState();
}

// Only checks the toggle. The next update tick with the service running does the connecting.
void TServiceLogActions::followLog() {
  actSrvLogChange->setChecked(true);
  showState();
}

// Resets the actions to disconnected before the marker line is appended.
void TServiceLogActions::tcpServiceClientDisconnected() {
  actSrvLogDisconnectExecute();
  FPage.appendLines({kDisconnectedLine});
}

// The caption follows the check mark. The button's tooltip is that of the action a click would
// lead to: disconnect while connected, connect otherwise.
void TServiceLogActions::showState() {
  const bool checked = actSrvLogChange->isChecked();
  const QString caption = numberedText(checked ? txtStateLogActive : txtStateLogInactive);
  if (actSrvLogChange->text() != caption) actSrvLogChange->setText(caption);
  const bool connected = tcpServiceClient->isConnected();
  FPage.showLogState(connected, caption,
                     connected ? actSrvLogDisconnect->toolTip() : actSrvLogConnect->toolTip());
}
