/*
 * Creates the window's service commands as actions, puts them in the Service menu, its drop-down
 * tool button and the service page, and keeps their enabled states in step with the service's
 * state. A TServiceStatusReader supplies that state, a TServiceCommands runs one service command
 * at a time, and an idle timer plus the reader's and runner's signals call updateActions. Each
 * action runs through the window's runCommand under its own name, and command results come back
 * the same way after a fresh status read.
 */
#include "ui/service/serviceactions.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>

#include "base/appfolders.h"
#include "base/exception.h"
#include "engine/messagefunctions.h"
#include "service/servicepaths.h"
#include "settings/servicesettings.h"
#include "settings/settings.h"
#include "ui/common/messagepresenter.h"
#include "ui/common/uihelpers.h"
#include "ui/frame/documentcontroller.h"
#include "ui/frame/windowcontext.h"
#include "ui/service/lastaccessaction.h"
#include "ui/service/servicecommands.h"
#include "ui/service/servicelogactions.h"
#include "ui/service/serviceoptionsform.h"
#include "ui/service/servicepage.h"
#include "ui/service/servicequestions.h"
#include "ui/service/servicestatusreader.h"

namespace {
constexpr int kIdleMs = 500;
constexpr int kStatusMs = 500;

// The service's settings document, also before the public documents folder exists (no service
// was ever installed): where it will be.
QString serviceDocument() {
  // Any exception from ServiceConfigFile leads to the path built from PublicDocumentsFolder and
  // kServiceDocumentName.
  try {
    return ServiceConfigFile();
  } catch (const std::exception&) {
    return PublicDocumentsFolder() + kServiceDocumentName;
  }
}

bool sameFile(const QString& a, const QString& b) {
  // An empty first name never matches, so a window without a file name is never taken as holding
  // the service document; names compare as absolute paths.
  return !a.isEmpty() && QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}
}  // namespace

TServiceActions::TServiceActions(TWindowContext& window, const TFoldersPage& folders)
    : QObject(window.dialogParent()),
      FWindow(window),
      FServiceSettings(std::make_unique<TServiceSettings>()),
      FStatus(new TServiceStatusReader(this)),
      FCommands(new TServiceCommands(this)),
      FIdle(new QTimer(this)) {
  // The settings are loaded before anything reads them; TServiceLogActions below keeps a reference
  // to them.
  ReloadServiceSettingsOrWarn(*FServiceSettings);

  // Only the file name goes into the Open and Save hints.
  const QString documentName = QFileInfo(serviceDocument()).fileName();
  actSrvInstall =
      newAction("actSrvInstall", QStringLiteral("Install"),
                QStringLiteral("Install|Service install/uninstall"), &TServiceActions::actSrvInstallExecute);
  actSrvLoad = newAction("actSrvLoad", QStringLiteral("Open"),
                         QStringLiteral("Load service settings from the \"%1\" file").arg(documentName),
                         &TServiceActions::actSrvLoadExecute);
  actSrvSave = newAction("actSrvSave", QStringLiteral("Save"),
                         QStringLiteral("Save service settings to the \"%1\" file").arg(documentName),
                         &TServiceActions::actSrvSaveExecute);
  actSrvStart = newAction("actSrvStart", QStringLiteral("Start"), QStringLiteral("Start|Start service"),
                          &TServiceActions::actSrvStartExecute);
  actSrvStop = newAction("actSrvStop", QStringLiteral("Stop"), QStringLiteral("Stop|Stop service"),
                         &TServiceActions::actSrvStopExecute);
  // Stop stays disabled until updateActions sees a stoppable state.
  actSrvStop->setEnabled(false);
  actSrvRestart =
      newAction("actSrvRestart", QStringLiteral("Restart"), QStringLiteral("Restart|Restart service"),
                &TServiceActions::actSrvRestartExecute);
  actSrvUser = newAction("actSrvUser", QStringLiteral("User"), QStringLiteral("User|Service user config"),
                         &TServiceActions::actSrvUserExecute);
  actSrvStatus = newAction("actSrvStatus", QString(), QStringLiteral("Service status"),
                           &TServiceActions::actSrvStatusExecute);

  // Their images come from the program's icon set as they are added to the window.
  FLastAccess = new TLastAccessAction(window, folders, this);
  // FLastAccess must exist before the page because its action is one of the page's; FLog and
  // createMenu then need the page and FLastAccess.
  FPage = new TServicePage({actSrvLoad, actSrvSave, actSrvStart, actSrvStop, actSrvRestart, actSrvInstall,
                            actSrvUser, actSrvStatus, FLastAccess->actSystemLastAccess});
  FLog = new TServiceLogActions(window, *FPage, *FServiceSettings, this);
  createMenu();

  FIdle->setInterval(kIdleMs);
  connect(FIdle, &QTimer::timeout, this, [this] {
    // Polling pauses while the window is hidden or minimised; the reader's and runner's signals
    // still call updateActions.
    if (FWindow.dialogParent()->isVisible() && !FWindow.dialogParent()->isMinimized()) updateActions();
  });
  connect(FStatus, &TServiceStatusReader::stateRead, this, [this] { updateActions(); });
  connect(FCommands, &TServiceCommands::runningChanged, this, [this] { updateActions(); });
  // The first state before the window shows: the page and the actions never show a guess.
  FStatus->readNow();
  FLastRead.start();
  FIdle->start();
}

TServiceActions::~TServiceActions() = default;

QAction* TServiceActions::newAction(const char* name, const QString& caption, const QString& hint,
                                    void (TServiceActions::*execute)()) {
  auto* a = new QAction(caption, FWindow.dialogParent());
  a->setObjectName(QString::fromLatin1(name));
  setHint(a, hint);
  FWindow.addWindowAction(a);
  // Every caller passes a string literal as name, so capturing the pointer is enough; the member
  // pointer selects the Execute method to run.
  connect(a, &QAction::triggered, this,
          [this, name, execute] { FWindow.runCommand(name, [&] { (this->*execute)(); }); });
  return a;
}

void TServiceActions::createMenu() {
  mnuService = new QMenu(QStringLiteral("&Service"), FWindow.dialogParent());
  mnuService->setObjectName(QStringLiteral("mnuService"));
  mnuService->addAction(actSrvLoad);
  mnuService->addAction(actSrvSave);
  mnuService->addSeparator();
  mnuService->addAction(actSrvStart);
  mnuService->addAction(actSrvStop);
  mnuService->addAction(actSrvRestart);
  mnuService->addSeparator();
  mnuService->addAction(actSrvInstall);
  mnuService->addAction(actSrvUser);
  mnuService->addSeparator();
  QMenu* log = mnuService->addMenu(QStringLiteral("Service status &log"));
  log->setObjectName(QStringLiteral("mnuServiceLog"));
  log->addAction(FLog->actSrvLogChange);
  mnuService->addSeparator();
  mnuService->addAction(FLastAccess->actSystemLastAccess);

  // The classic tool bar carries the same actions behind one drop-down button.
  auto* button = new QToolButton;
  // The button is created without a parent and passed to addClassicMenu together with the menu.
  button->setObjectName(QStringLiteral("tbService"));
  button->setText(QStringLiteral("Service"));
  button->setIcon(actSrvInstall->icon());
  button->setToolTip(QStringLiteral("Service"));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setMenu(mnuService);
  FWindow.addClassicMenu(mnuService, button);
}

int TServiceActions::ServiceStatus() {
  // Requests a read at most once per kStatusMs: called at 0, 300 and 600 ms it requests at 0 and
  // 600, and returns the reader's current state every time.
  if (!FLastRead.isValid() || FLastRead.elapsed() >= kStatusMs) {
    FLastRead.start();
    FStatus->request();
  }
  return FStatus->state();
}

void TServiceActions::updateActions() {
  const int state = ServiceStatus();
  FPage->showStatus(state);
  const bool idle = !FCommands->isRunning();
  // While a service command runs, every command action is disabled; state 0 is the one for which
  // actSrvStartExecute offers the install dialog.
  actSrvStart->setEnabled(idle && (state == 0 || state == 1));
  // A paused service can be stopped (and so restarted) too.
  const bool stoppable = idle && (state == 4 || state == 7);
  actSrvStop->setEnabled(stoppable);
  actSrvRestart->setEnabled(stoppable);
  // Changing the log is offered only in state 4, the state the save path treats as running.
  FLog->actSrvLogChangeUpdate(state == 4);
  FLastAccess->actSystemLastAccessUpdate();
}

void TServiceActions::runCommand(const char* where, const QStringList& arguments,
                                 const std::function<void(const TServiceCommandResult&)>& done) {
  const bool started = FCommands->run(arguments, [this, where, done](const TServiceCommandResult& r) {
    // The status is reread before done runs so its handlers see the state after the command, and
    // restarting FLastRead keeps ServiceStatus from requesting again at once.
    FStatus->readNow();
    FLastRead.start();
    FWindow.runCommand(where, [&] { done(r); });
  });
  // When run refuses because a command is still running, the refusal is shown and done is never
  // called.
  if (!started) ShowErrorMessage(QStringLiteral("Another service command is still running"), true);
}

// ---- the options dialog -------------------------------------------------------------------------

void TServiceActions::actSrvInstallExecute() {
  TFServiceOptions dialog(FServiceSettings.get(), *FStatus, *FCommands, FWindow.dialogParent());
  {
    // TQueuedMessages is held just for as long as the modal dialog runs.
    TQueuedMessages queued;
    dialog.exec();
  }
  // The dialog gets the command runner, so the actions are refreshed at once instead of on the
  // next tick.
  updateActions();
}

void TServiceActions::actSrvUserExecute() { actSrvInstallExecute(); }

// ---- start, stop, restart -----------------------------------------------------------------------

void TServiceActions::actSrvStartExecute() {
  // A direct read, not the throttled one, so the decision uses the state at this moment.
  const int state = FStatus->readNow();
  FLastRead.start();
  if (state == 0) {
    if (askQuestion(serviceNotFoundQuestion(), FWindow.dialogParent()) == kTaskDialogFirstButton)
      actSrvInstallExecute();
    return;
  }
  runCommand("actSrvStart", {QStringLiteral("/start")}, [this](const TServiceCommandResult& r) {
    if (r.ok()) {
      FPage->clearLog();
      // The fresh service's log follows in the emptied memo.
      FLog->followLog();
      updateActions();
      return;
    }
    reportServiceCommandFailure(r, QStringLiteral("Cannot start service: "));
    // After a failed start the service's diagnostic log goes to the page; loadServiceLogFile
    // throws TException when that file cannot be opened.
    loadServiceLogFile();
  });
}

void TServiceActions::loadServiceLogFile() {
  const QString file = serviceDiagnosticLogFile();
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly))
    throw TException(QStringLiteral("Cannot read the service's log file %1: %2").arg(file, f.errorString()));
  FPage->showLogText(QString::fromUtf8(f.readAll()));
}

void TServiceActions::stopService(const std::function<void()>& then) {
  runCommand("actSrvStop", {QStringLiteral("/stop")}, [this, then](const TServiceCommandResult& r) {
    if (!r.ok()) {
      reportServiceCommandFailure(r, QStringLiteral("Cannot stop service: "));
      return;
    }
    updateActions();
    // then runs only after a successful stop; a failure ends the chain after its report.
    if (then) then();
  });
}

void TServiceActions::actSrvStopExecute() { stopService(nullptr); }

void TServiceActions::actSrvRestartExecute() {
  stopService([this] {
    // Restart is a stop, a status display and a start; actSrvStartExecute reads the state again,
    // so a service that is gone leads to the install question.
    actSrvStatusExecute();
    actSrvStartExecute();
  });
}

void TServiceActions::actSrvStatusExecute() {
  // Restarting FLastRead keeps the next idle update from requesting again right after this read.
  FLastRead.start();
  FPage->showStatus(FStatus->readNow());
}

// ---- the service's settings document ------------------------------------------------------------

void TServiceActions::showSettingsBox(const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Information, caption, displayText(text), QMessageBox::Ok,
                  FWindow.dialogParent());
  box.setObjectName(QStringLiteral("ServiceSettingsBox"));
  // Kept on top, and raised and activated before exec, so the box does not open behind the window;
  // its text is selectable so the path can be copied.
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  setMessageCaption(box, caption);
  box.show();
  box.raise();
  box.activateWindow();
  TQueuedMessages queued;
  box.exec();
}

void TServiceActions::actSrvLoadExecute() {
  const QString file = serviceDocument();
  TDocumentController& documents = FWindow.documents();
  documents.open(file);
  // Cancelled at the question about unsaved edits: the window keeps its document.
  if (!sameFile(documents.fileName(), file) || documents.hasChanged()) return;
  // Reached only when the service document is open without edits; the Folders page is brought
  // forward before the box appears.
  FWindow.showPage(TWindowContext::pgFolders);
  showSettingsBox(QStringLiteral("Settings loaded!"),
                  QStringLiteral("Service settings loaded from the file") + QLatin1Char('\r') + file);
}

void TServiceActions::actSrvSaveExecute() {
  const QString file = serviceDocument();
  // Saving another document over the service's file asks first, with a question worded by whether
  // the service is in state 4.
  if (!sameFile(FWindow.documents().fileName(), file)) {
    const bool running = FStatus->readNow() == 4;
    FLastRead.start();
    if (askQuestion(saveServiceSettingsQuestion(running), FWindow.dialogParent()) != kTaskDialogFirstButton)
      return;
  }
  // Its folder is made by the installation; made here it is the group's as well.
  const QString folder = QFileInfo(file).absolutePath();
  // mkpath runs only when the folder is missing, and the mode is set only if it succeeded: 02770
  // gives owner and group full access and others none, and the setgid bit makes files created
  // inside take the folder's group.
  if (!QFileInfo(folder).isDir() && QDir().mkpath(folder))
    ::chmod(QFile::encodeName(folder).constData(), 02770);
  FWindow.documents().saveTo(file);
  showSettingsBox(QStringLiteral("Settings saved!"),
                  QStringLiteral("Service settings saved to the file") + QLatin1Char('\r') + file);
  FLastRead.start();
  // Only a service in state 4 is offered a restart; FLastRead was restarted first so this read
  // also counts for the throttle.
  if (FStatus->readNow() == 4 &&
      askQuestion(restartServiceQuestion(), FWindow.dialogParent()) == kTaskDialogFirstButton)
    actSrvRestartExecute();
}
