/*
 * Implements the main window: its page container, document controller, per-user state,
 * incoming-document conversation and File/Edit actions. The constructor only builds widgets and
 * parts. FormCreate takes the locks, loads the user state and the untitled document, then posts
 * kAfterCreateMessage. afterCreate then runs from the event loop: it loads settings, builds the
 * help panel, processes the command line and, last, starts listening for incoming documents. Each
 * user-triggered step goes through command(), which does nothing once destruction has begun.
 * Closing offers to save unsaved edits, then writes the window's document as the defaults for the
 * next start.
 */
#include "ui/frame/defaultform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "base/appfolders.h"
#include "base/appidentity.h"
#include "base/exception.h"
#include "base/namedlock.h"
#include "base/version.h"
#include "engine/messagefunctions.h"
#include "logging/logger.h"
#include "settings/fileregistry.h"
#include "settings/serializable.h"
#include "settings/settingsbase.h"
#include "ui/common/dialogstrings.h"
#include "ui/common/filedialog.h"
#include "ui/common/messagepresenter.h"
#include "ui/common/uihelpers.h"
#include "ui/frame/appdde.h"
#include "ui/frame/defaultformdata.h"
#include "ui/frame/forminfo.h"
#include "ui/frame/incomingdocuments.h"
#include "ui/frame/recentfiles.h"
#include "ui/frame/ribbonaware.h"
#include "ui/frame/trayicon.h"
#include "ui/frame/userstate.h"
#include "ui/help/helpcommands.h"
#include "ui/help/helpsystem.h"
#include "ui/translation/languageform.h"
#include "ui/translation/stringloader.h"
#include "ui/translation/translationtexts.h"

namespace {
// The filter is written as description|pattern pairs, all separated by |, and is shared by the
// open and save dialogs.
const QString kDocumentFilter = QStringLiteral("Tolvane Files (*.tvx)|*.tvx|All files (*.*)|*.*");
}  // namespace

TdefaultForm::TdefaultForm(QString startFolder, TDesktopCommandLine commandLine, QWidget* parent)
    : QMainWindow(parent),
      TBaseForm(this),
      FMailSender(new TMailSender(this)),
      FFormInfo(std::make_unique<TFormInfo>(this)) {
  sbMainContainer = new QScrollArea(this);
  sbMainContainer->setObjectName(QStringLiteral("sbMainContainer"));
  sbMainContainer->setWidgetResizable(true);
  sbMainContainer->setFrameShape(QFrame::NoFrame);
  pnlMainContainer = new QWidget;
  pnlMainContainer->setObjectName(QStringLiteral("pnlMainContainer"));
  // The scroll area resizes this panel, so a window smaller than 800 by 600 scrolls its pages
  // instead of squeezing them.
  pnlMainContainer->setMinimumSize(800, 600);
  auto* layout = new QVBoxLayout(pnlMainContainer);
  PageControl = new QTabWidget(pnlMainContainer);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  layout->addWidget(PageControl, 1);
  sbMainContainer->setWidget(pnlMainContainer);
  setCentralWidget(sbMainContainer);
  // Switching tabs puts the new page's status tip in the status bar.
  connect(PageControl, &QTabWidget::currentChanged, this, &TdefaultForm::pageChanged);

  statusBar()->setObjectName(QStringLiteral("StatusBar"));
  // The title names the document (setTitle); the dialogs' texts are translated as components.
  TStringLoader::MakeUntranslatable(this, QStringLiteral("Caption"));
  OpenDialog = new TDialogStrings(QStringLiteral("OpenDialog"), QStringLiteral("Load Tolvane settings"),
                                  kDocumentFilter, this);
  SaveDialog = new TDialogStrings(QStringLiteral("SaveDialog"), QStringLiteral("Save Tolvane settings"),
                                  kDocumentFilter, this);
  setMinimumSize(820, 620);
  resize(900, 720);

  TrayIcon = new TTrayIcon(this);

  // The document controller takes references to both dialogs, so they must be created first.
  FDocuments = new TDocumentController(*this, this, *OpenDialog, *SaveDialog);
  FUserState = std::make_unique<TUserState>(*recentFiles());
  FIncoming = new TIncomingDocuments(*this, std::move(startFolder), std::move(commandLine), this);
  // requestEnd quits through the event loop instead of closing the window, so closeEvent skips its
  // save question.
  connect(FIncoming, &TIncomingDocuments::endRequested, this, [this] { requestEnd(); });
  connect(FIncoming, &TIncomingDocuments::maximizeRequested, this,
          [this] { setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized); });
  connect(FDocuments, &TDocumentController::titleChanged, this, [this] { setTitle(); });
  connect(FDocuments, &TDocumentController::recentAdded, this, [this](const QString& fileName) {
    // Only a window that also implements IRibbonAware gets the ribbon's recent list updated; the
    // user state is saved either way.
    if (auto* ribbon = dynamic_cast<IRibbonAware*>(this)) ribbon->AddRecentItem(fileName);
    saveRegistry();
  });
  connect(FDocuments, &TDocumentController::recentRemoved, this, [this] { saveRegistry(); });
  createActions();
  connect(recentFiles(), &TRecentFiles::fileChosen, this,
          [this](const QString& file) { command("Recent files", [&] { openRecentFile(file); }); });
}

TdefaultForm::~TdefaultForm() {
  // FDestroying turns command() into a no-op, so signals raised during teardown start no user
  // step.
  FDestroying = true;
  saveRegistry();
  // The conversation ends with the window, before the window's parts go.
  delete FIncoming;
  FIncoming = nullptr;
}

void TdefaultForm::createActions() {
  // The helper sets a hint or key only when one is given, and wraps a non-null handler in
  // command() under the action's name.
  auto action = [this](const char* name, const QString& caption, const QString& hint, const QKeySequence& key,
                       void (TdefaultForm::*handler)()) {
    auto* a = new QAction(caption, this);
    a->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty()) {
      a->setToolTip(hint);
      a->setStatusTip(hint);
    }
    if (!key.isEmpty()) a->setShortcut(key);
    if (handler)
      connect(a, &QAction::triggered, this,
              [this, name, handler] { command(name, [&] { (this->*handler)(); }); });
    addAction(a);
    return a;
  };
  acnOpen1 = action("acnOpen1", QStringLiteral("&Open file"), QStringLiteral("Open a settings file"),
                    QKeySequence(Qt::CTRL | Qt::Key_O), &TdefaultForm::Open1Click);
  acnSave1 = action("acnSave1", QStringLiteral("&Save file"), QStringLiteral("Save a settings file"),
                    QKeySequence(Qt::CTRL | Qt::Key_S), nullptr);
  // Save and Save as are created without a handler and connected separately; they still run
  // through command().
  connect(acnSave1, &QAction::triggered, this, [this] { command("acnSave1", [this] { Save1Click(); }); });
  acnSaveas1 = action("acnSaveas1", QStringLiteral("Save as..."),
                      QStringLiteral("Save current settings to a new file"), QKeySequence(), nullptr);
  connect(acnSaveas1, &QAction::triggered, this,
          [this] { command("acnSaveas1", [this] { Saveas1Click(); }); });
  acnSendto1 = action("acnSendto1", QStringLiteral("Send to..."), QString(), QKeySequence(),
                      &TdefaultForm::Sendto1Click);
  acnExit1 = action("acnExit1", QStringLiteral("E&xit"), QStringLiteral("Close this program"),
                    QKeySequence(Qt::ALT | Qt::Key_F4), &TdefaultForm::Exit1Click);
  acnEditCut1 = action("acnEditCut1", QStringLiteral("Cu&t"), QStringLiteral("Cut"),
                       QKeySequence(Qt::CTRL | Qt::Key_X), nullptr);
  acnEditCopy1 = action("acnEditCopy1", QStringLiteral("&Copy"), QStringLiteral("Copy"),
                        QKeySequence(Qt::CTRL | Qt::Key_C), nullptr);
  acnEditPaste1 = action("acnEditPaste1", QStringLiteral("&Paste"), QStringLiteral("Paste"),
                         QKeySequence(Qt::CTRL | Qt::Key_V), nullptr);
  acnEditSelectAll1 = action("acnEditSelectAll1", QStringLiteral("Select &All"), QString(),
                             QKeySequence(Qt::CTRL | Qt::Key_A), nullptr);
  // The edit actions act on the focused control directly, not through command().
  connect(acnEditCut1, &QAction::triggered, this, [] { editFocusedControl(ecCut); });
  connect(acnEditCopy1, &QAction::triggered, this, [] { editFocusedControl(ecCopy); });
  connect(acnEditPaste1, &QAction::triggered, this, [] { editFocusedControl(ecPaste); });
  connect(acnEditSelectAll1, &QAction::triggered, this, [] { editFocusedControl(ecSelectAll); });
}

// ---- creation -----------------------------------------------------------------------------------

void TdefaultForm::FormCreate() {
  // The help commands get a function rather than a list, so the attachments are prepared only when
  // a mail is actually sent.
  FHelpCommands = new THelpCommands(
      *this, *FUserState, *FMailSender, [this] { return PrepareEmailSettings(); },
      commandLine().HasParameters);
  const QString lockName = programDisplayName();
  QString error;
  // Failing to take either lock is only logged; the window still starts.
  FLock = TNamedLock::take(userLockFolder(), lockName, &error);
  if (!FLock) logWarning(error);
  FGlobalLock = TNamedLock::take(globalLockFolder(), lockName, &error);
  if (!FGlobalLock) logWarning(error);

  if (commandLine().Minimized) setWindowState(windowState() | Qt::WindowMinimized);
  // The uninstall switch only opens a web page and ends; no state or document is loaded.
  if (commandLine().Uninstall) {
    QDesktopServices::openUrl(QUrl(kMakerWebAddress + QStringLiteral("/tolvane/uninstall")));
    requestEnd();
    return;
  }

  FUserState->load();
  FUserState->copyInstallFiles();

  FDocuments->createDocument();
  try {
    FDocuments->document().LoadUntitled();
  } catch (const std::exception& e) {
    // The window opens with the built-in defaults; the next close writes the defaults anew.
    logError(QStringLiteral("Loading the defaults document"), &e);
    ShowErrorMessage(exceptionMessage(e));
  }

  FFormInfo->FormName = QStringLiteral("Form1");
  FFormInfo->Load();
  FManageLanguage = true;
  applyLanguage();
  setTitle();
  // Posting the event delays afterCreate until the event loop handles it, after FormCreate has
  // returned.
  QCoreApplication::postEvent(this, new QEvent(QEvent::Type(kAfterCreateMessage)));
}

bool TdefaultForm::event(QEvent* e) {
  if (e->type() == QEvent::Type(kAfterCreateMessage)) {
    // Going through command() means the step is skipped if destruction has begun before the event
    // arrives.
    command("afterCreate", [this] { afterCreate(); });
    return true;
  }
  return QMainWindow::event(e);
}

void TdefaultForm::afterCreate() {
  loadSettings();
  statusBar()->showMessage(numberedFormat(txtWelcome, {programDisplayName()}));
  saveRegistry();
  FHelpCommands->buildHelpPanel();
  // The panel is made after the window was translated: its texts follow now.
  if (TStringLoader* loader = TStringLoader::current(); loader && FHelpCommands->helpPanelLocation())
    loader->LoadFormStrings(FHelpCommands->helpPanelLocation(),
                            TStringLoader::formSection(this, previousNames()));
  command("processCommandLine", [this] { processCommandLine(); });
  // Processing the command line may have requested the end, for instance through the
  // conversation's endRequested; the tips are not shown then.
  if (!FEndRequested) FHelpCommands->showTipsAtStart();
  // From here on, resizeEvent shows the frame size in the status bar, because it checks FTag == 0.
  FTag = 0;
  FHelpCommands->windowStarted();
  if (FEndRequested) return;
  // Listening starts last, and only when the window is going to stay open.
  FIncoming->startListening();
}

void TdefaultForm::requestEnd() {
  FEndRequested = true;
  // Quitting is deferred with a zero timer so the current call returns first; FEndRequested lets
  // closeEvent accept without asking.
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

const TDesktopCommandLine& TdefaultForm::commandLine() const { return FIncoming->commandLine(); }

TAppDDEServer* TdefaultForm::appDDE() const { return FIncoming->appDDE(); }

bool TdefaultForm::firstRun() const { return FUserState->firstRun(); }

TDefaultFormData* TdefaultForm::defaultFormData() const { return FUserState->data(); }

QWidget* TdefaultForm::currentPage() const { return PageControl ? PageControl->currentWidget() : nullptr; }

// ---- documents ----------------------------------------------------------------------------------

void TdefaultForm::command(const char* where, const std::function<void()>& fn) {
  if (FDestroying) return;
  runUserStep(where, fn);
}

int TdefaultForm::askSaveCurrentSettings(int textNumber) {
  // The queue is held while the box is open, so messages raised meanwhile wait until it closes.
  TQueuedMessages queued;
  QMessageBox box(QMessageBox::Question, messageCaption(), numberedText(textNumber),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
  box.setObjectName(QStringLiteral("SaveCurrentSettings"));
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::Cancel);
  setMessageCaption(box);
  // Returns the chosen standard button: Yes, No, or Cancel (which Escape also gives).
  return box.exec();
}

void TdefaultForm::setTitle() {
  const QString file = FDocuments->fileName();
  // For example, a title of "Untitled" gives a window title of "Untitled - " followed by the
  // display name.
  const QString title = FDocuments->title() + QStringLiteral(" - ") + programDisplayName();
  setWindowTitle(title);
  setApplicationTitle(title, file.isEmpty() ? QString() : QFileInfo(file).fileName());
  // For example, a display name "My App" and file "/home/u/a b.tvx" give "My App-a b.tvx", which
  // becomes "MyApp-ab.tvx" once spaces are removed.
  QString hint =
      programDisplayName() + QLatin1Char('-') + (file.isEmpty() ? QString() : QFileInfo(file).fileName());
  hint.remove(QLatin1Char(' '));
  TrayIcon->setHint(hint);
}

// Loading settings here only clears the changed flag.
void TdefaultForm::loadSettings() { setHasChanged(false); }

void TdefaultForm::Exit1Click() { close(); }

void TdefaultForm::Changelanguage1Click() {
  TTLangForm dialog(this, this);
  // The browser comes up in front of the dialog: it goes (choosing nothing), so no modal dialog is
  // left unseen behind the browser, blocking every command of the window.
  connect(&dialog, &TTLangForm::moreLanguagesRequested, this, [this, &dialog] {
    dialog.reject();
    command("moreLanguagesOnline", [this] { moreLanguagesOnline(); });
  });
  dialog.FormShow();
  {
    // The queue covers only the dialog's run; it ends before applyChoice runs.
    TQueuedMessages queued;
    if (dialog.exec() != QDialog::Accepted) return;
  }
  dialog.applyChoice();
}

void TdefaultForm::moreLanguagesOnline() { FHelpCommands->Usermanual1Click(htMoreLanguages); }

QString TdefaultForm::Language() const {
  // A language set on the window wins; otherwise the user state's language is used, or an empty
  // text before the user state exists.
  if (!FLanguage.isEmpty() || !FUserState) return FLanguage;
  return FUserState->language();
}

void TdefaultForm::setLanguage(const QString& value) {
  FLanguage = value;
  // The value is also passed on to the user state when it exists, so it is stored with the user's
  // other settings.
  if (FUserState) FUserState->setLanguage(value);
}

void TdefaultForm::Sendto1Click() {
  const QList<TAttachment> attachments = PrepareEmailSettings();
  const QString name = programDisplayName();
  // The lines are joined with CRLF, and the program's name and version go below the signature
  // separator.
  const QString body =
      QStringLiteral("\r\n\r\n--\r\n%1 version %2\r\n").arg(name, programVersionText()) +
      QStringLiteral("Note: Your %1 settings have been attached, but may not be visible").arg(name);
  FMailSender->send(name + QStringLiteral(" settings file"), body, attachments);
}

// ---- per-user state, command line ---------------------------------------------------------------

void TdefaultForm::saveRegistry() { FUserState->save(); }

void TdefaultForm::processCommandLine() {
  // The debug switch decides whether the log-level command is shown.
  showLogLevelCommand(commandLine().Debug);
  FIncoming->processCommandLine();
}

void TdefaultForm::comeForward() {
  if (!isVisible()) show();
  // A minimised window is restored; otherwise it is raised and activated.
  if (isMinimized())
    showNormal();
  else {
    raise();
    activateWindow();
  }
}

// ---- window -------------------------------------------------------------------------------------

void TdefaultForm::pageChanged(int index) {
  if (QWidget* page = PageControl->widget(index)) statusBar()->showMessage(page->statusTip());
}

void TdefaultForm::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  // The size is shown only once afterCreate has set FTag to 0, and it includes the window frame.
  if (FTag == 0)
    statusBar()->showMessage(
        QStringLiteral("Width: %1  Height: %2").arg(frameGeometry().width()).arg(frameGeometry().height()));
}

void TdefaultForm::closeEvent(QCloseEvent* e) {
  // Once a full close has run, or the end was requested, later close events are accepted without
  // asking and without saving the defaults again.
  if (FClosed || FEndRequested) {
    e->accept();
    return;
  }
  if (hasChanged()) {
    // answer starts as Cancel, so if command() skips the step or it throws before an answer, the
    // close is refused.
    int answer = QMessageBox::Cancel;
    command("close", [&] {
      answer = askSaveCurrentSettings(txtSaveCurrentSettingsOnClose);
      if (answer == QMessageBox::Yes) Save1Click();
    });
    // Cancel, or edits still unsaved after Yes (the save dialog was cancelled, the save failed).
    if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && hasChanged())) {
      // Ignoring the event keeps the window open with its edits.
      e->ignore();
      return;
    }
  }
  // Whatever the answer: the window becomes the defaults document, which the next start loads.
  try {
    FDocuments->saveAsDefaults();
  } catch (const std::exception& ex) {
    logError(QStringLiteral("saving defaults"), &ex);
    // The save failure is reported, but it does not stop the close: the form info is still saved
    // and the window closes.
    TDirectMessages direct;
    ShowInfoBox(QStringLiteral("Unable to save defaults to \r\n") + userFolder() +
                QStringLiteral("settings") + settings().defaultExt() + QStringLiteral("\r\n") +
                QStringLiteral("Check that you have write access"));
  }
  FFormInfo->Save();
  // FClosed makes any later close event accept at once.
  FClosed = true;
  e->accept();
}
