/*
 * Builds the main window on top of TdefaultForm: five settings pages in the tab control, start and
 * stop buttons, a Watching menu and toolbar actions, all wired to an engine binding that runs the
 * watch. Clicks and menu commands reach their handlers through command() under the handler's name.
 * Settings flow one way on load (document into pages) and the other way on save (pages into a
 * TSettings). windowValues gives a copy of what the window shows without touching the document or
 * the changed flag. Session state reported by the binding decides which of start and stop is
 * enabled and which holds F9.
 */
#include "ui/mainform.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "base/appfolders.h"
#include "base/exception.h"
#include "base/filename.h"
#include "logging/logger.h"
#include "settings/settings.h"
#include "ui/actionpage.h"
#include "ui/dialogstrings.h"
#include "ui/enginebinding.h"
#include "ui/filenameedit.h"
#include "ui/folderspage.h"
#include "ui/livelogpage.h"
#include "ui/loglevelform.h"
#include "ui/messagepresenter.h"
#include "ui/notespage.h"
#include "ui/optionspage.h"
#include "ui/uihelpers.h"
#include "ui/watchtests.h"

namespace {
// Restores the cursor on every way out.
class TWaitCursor final {
 public:
  // Qt keeps override cursors on a stack. This push is paired with the pop in the destructor, so
  // the pair holds even when the scope is left by an exception.
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};
}  // namespace

TfrmMainForm::TfrmMainForm(const QString& startFolder, const QStringList& parameters,
                           TDesktopCommands commands, QWidget* parent)
    : TdefaultForm(startFolder, parameters, std::move(commands), parent),
      FBinding(new TEngineBinding(this)),
      FTests(std::make_unique<TWatchTests>(*FBinding)),
      FFolders(new TFoldersPage),
      FAction(new TActionPage),
      FOptions(new TOptionsPage),
      FNotes(new TNotesPage),
      FLiveLog(new TLiveLogPage) {
  setObjectName(QStringLiteral("frmMainForm"));
  PageControl->addTab(FFolders, QStringLiteral("Folders to Watch"));
  PageControl->addTab(FAction, QStringLiteral("Action"));
  PageControl->addTab(FOptions, QStringLiteral("Options"));
  PageControl->addTab(FNotes, QStringLiteral("Notes"));
  PageControl->addTab(FLiveLog, QStringLiteral("Live Log"));
  PageControl->setCurrentIndex(pgFolders);
  // FPages keeps the tab order, so one index picks both the tab and the page in
  // showValidationPage.
  FPages = {FFolders, FAction, FOptions, FNotes, FLiveLog};
  // Any page's change marks the whole window changed.
  for (TSettingsPage* page : FPages)
    connect(page, &TSettingsPage::changed, this, &TfrmMainForm::changeOccured);

  startButton = new QPushButton(QStringLiteral("Start watching"), pnlMainContainer);
  startButton->setObjectName(QStringLiteral("startButton"));
  stopButton = new QPushButton(QStringLiteral("Stop watching"), pnlMainContainer);
  stopButton->setObjectName(QStringLiteral("stopButton"));
  startButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  stopButton->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(startButton);
  buttons->addWidget(stopButton);
  // The cast relies on pnlMainContainer already having a QVBoxLayout; the button row goes below
  // what it holds.
  static_cast<QVBoxLayout*>(pnlMainContainer->layout())->addLayout(buttons);

  createWatchActions();
  // Must follow createWatchActions, since it enables the actions and hands F9 to Start for the
  // idle state.
  sessionStateChanged(false);

  // The names passed to command() match those used by the menu and toolbar actions, so a click and
  // its action run the same handler under the same label.
  connect(startButton, &QPushButton::clicked, this,
          [this] { command("startButtonClick", [this] { startButtonClick(); }); });
  connect(stopButton, &QPushButton::clicked, this,
          [this] { command("stopButtonClick", [this] { stopButtonClick(); }); });
  connect(FLiveLog->btnClearLog, &QPushButton::clicked, this,
          [this] { command("btnClearLogClick", [this] { btnClearLogClick(); }); });
  connect(FFolders->btnFolderTest, &QPushButton::clicked, this,
          [this] { command("btnFolderTestClick", [this] { btnFolderTestClick(); }); });
  connect(FAction->btnTest, &QPushButton::clicked, this,
          [this] { command("btnTestClick", [this] { btnTestClick(); }); });

  connect(FBinding, &TEngineBinding::lineAdded, FLiveLog, &TLiveLogPage::addLine);
  connect(FBinding, &TEngineBinding::logCleared, FLiveLog, &TLiveLogPage::clearLines);
  connect(FBinding, &TEngineBinding::sessionStateChanged, this, &TfrmMainForm::sessionStateChanged);
  connect(FBinding, &TEngineBinding::liveLogPageRequested, this, [this] { showPage(pgLiveLog); });
  connect(FBinding, &TEngineBinding::foldersPageRequested, this, [this] { showPage(pgFolders); });
  connect(FBinding, &TEngineBinding::validationPageRequested, this, &TfrmMainForm::showValidationPage);
  // Seeds the page with the lines the binding already holds; later lines arrive through lineAdded.
  FLiveLog->setLines(FBinding->liveLogLines());
  // The filter is kept in description|patterns form; btnTestClick turns it into a Qt filter
  // through qtFilter().
  TestDialog = new TDialogStrings(QStringLiteral("TestDialog"), QStringLiteral("Choose a test file or files"),
                                  QStringLiteral("All files (*.*)|*.*"), this);

  // Runs last, once every page, action and connection exists.
  FormCreate();
}

TfrmMainForm::~TfrmMainForm() {
  // The engine ends first, while the window is whole: its end waits up to a second for running
  // commands and lets their last lines arrive.
  beginDestruction();
  // FTests was built with a reference to *FBinding, so it goes before the binding is deleted.
  FTests.reset();
  delete FBinding;
  FBinding = nullptr;
}

std::unique_ptr<TSettingsBase> TfrmMainForm::createDocument() { return std::make_unique<TSettings>(); }

// The cast holds because createDocument always makes a TSettings.
TSettings& TfrmMainForm::document() { return static_cast<TSettings&>(settings()); }

void TfrmMainForm::createWatchActions() {
  acnWatchStart = new QAction(QStringLiteral("Start"), this);
  acnWatchStart->setObjectName(QStringLiteral("acnWatchStart"));
  acnWatchStart->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  acnWatchStop = new QAction(QStringLiteral("Stop"), this);
  acnWatchStop->setObjectName(QStringLiteral("acnWatchStop"));
  acnWatchStop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
  acnClearLog = new QAction(QStringLiteral("Clear log"), this);
  acnClearLog->setObjectName(QStringLiteral("acnClearLog"));
  acnClearLog->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
  // Actions added to the window itself keep their shortcuts working while the menu is closed.
  for (QAction* a : {acnWatchStart, acnWatchStop, acnClearLog}) addAction(a);
  connect(acnWatchStart, &QAction::triggered, this, [this] {
    // The button's enabled state is the gate, so a trigger that arrives while the session is
    // already watching does nothing; the same holds for Stop below.
    if (startButton->isEnabled()) command("startButtonClick", [this] { startButtonClick(); });
  });
  connect(acnWatchStop, &QAction::triggered, this, [this] {
    if (stopButton->isEnabled()) command("stopButtonClick", [this] { stopButtonClick(); });
  });
  connect(acnClearLog, &QAction::triggered, this,
          [this] { command("btnClearLogClick", [this] { btnClearLogClick(); }); });

  mnuWatching = new QMenu(QStringLiteral("&Watching"), this);
  mnuWatching->setObjectName(QStringLiteral("mnuWatching"));
  mnuWatching->addAction(acnWatchStart);
  mnuWatching->addAction(acnWatchStop);
  mnuWatching->addSeparator();
  mnuWatching->addAction(acnClearLog);
  menuBar()->addMenu(mnuWatching);

  Setapplicaitonloglevel1 = new QAction(QStringLiteral("&Set application loglevel"), this);
  Setapplicaitonloglevel1->setObjectName(QStringLiteral("Setapplicaitonloglevel1"));
  connect(Setapplicaitonloglevel1, &QAction::triggered, this,
          [this] { command("Setapplicaitonloglevel1Click", [this] { Setapplicaitonloglevel1Click(); }); });
  mnuOptions = new QMenu(QStringLiteral("&Options"), this);
  mnuOptions->setObjectName(QStringLiteral("mnuOptions"));
  mnuOptions->addAction(acnChangelanguage1);
  mnuOptions->addAction(Setapplicaitonloglevel1);
  menuBar()->addMenu(mnuOptions);
  // The log level command starts hidden; showLogLevelCommand(true) makes it appear.
  showLogLevelCommand(false);

  ToolBar->addSeparator();
  ToolBar->addAction(acnWatchStart);
  ToolBar->addAction(acnWatchStop);
  ToolBar->addAction(acnClearLog);
}

void TfrmMainForm::showLogLevelCommand(bool visible) { Setapplicaitonloglevel1->setVisible(visible); }

void TfrmMainForm::AfterLanguageLoaded() {
  // A loaded language may caption the action test's button "Test..."; that caption is put back to
  // the page's own "Test".
  if (FAction->btnTest->text() == QLatin1String("Test...")) FAction->btnTest->setText(QStringLiteral("Test"));
}

QList<QComboBox*> TfrmMainForm::translatedCombos() const { return {FAction->commandLine}; }

void TfrmMainForm::sessionStateChanged(bool watching) {
  startButton->setEnabled(!watching);
  stopButton->setEnabled(watching);
  acnWatchStart->setEnabled(!watching);
  acnWatchStop->setEnabled(watching);
  // Only one action holds F9 at a time: idle, F9 starts; watching, F9 stops.
  acnWatchStart->setShortcut(watching ? QKeySequence() : QKeySequence(Qt::Key_F9));
  acnWatchStop->setShortcut(watching ? QKeySequence(Qt::Key_F9) : QKeySequence());
}

// ---- binding ------------------------------------------------------------------------------------

void TfrmMainForm::loadSettings() {
  // The base class loads the document first; each page then reads its own keys from it.
  TdefaultForm::loadSettings();
  const TSettings& s = document();
  for (TSettingsPage* page : FPages) page->loadSettings(s);
  // The controls' change handlers have marked the window changed on the way.
  setHasChanged(false);
}

void TfrmMainForm::saveSettings(TSettingsBase& target) {
  // The target is assumed to be a TSettings, as the document and windowValues' copy both are.
  auto& s = static_cast<TSettings&>(target);
  for (TSettingsPage* page : FPages) page->saveSettings(s);
  setHasChanged(false);
}

// Copies the document, then writes the on-screen values into the copy.
std::unique_ptr<TSettings> TfrmMainForm::windowValues() {
  auto values = std::make_unique<TSettings>(document().defaultExt());
  values->CopyFrom(document());
  values->setCurrentFileName(document().current_filename());
  const bool changed = hasChanged();
  saveSettings(*values);
  // saveSettings clears the changed flag, so the flag read before it is put back; an unsaved edit
  // stays unsaved.
  setHasChanged(changed);
  return values;
}

void TfrmMainForm::showPage(TPage page) {
  // Keeps a page index beyond the tabs present from doing anything.
  if (page < PageControl->count()) PageControl->setCurrentIndex(page);
}

void TfrmMainForm::showValidationPage(int page) {
  if (page < 0 || page >= FPages.size()) return;
  PageControl->setCurrentIndex(page);
  // The page decides which of its fields is at fault; no field means only the tab changes.
  if (QWidget* field = FPages[page]->validationFocus()) field->setFocus(Qt::OtherFocusReason);
}

void TfrmMainForm::setServicePage(QWidget* page) {
  // Inserting at pgService moves every tab from that index on one place to the right.
  PageControl->insertTab(pgService, page, QStringLiteral("Service"));
  page->setObjectName(QStringLiteral("ServiceSheet"));
}

void TfrmMainForm::startButtonClick() {
  // The document is updated from the window first, so the engine starts with what is on screen;
  // this also clears the changed flag.
  saveSettings(document());
  FBinding->start(document());
}

void TfrmMainForm::stopButtonClick() { FBinding->stop(); }

void TfrmMainForm::btnClearLogClick() {
  FBinding->clearLog();
  const QString logFile = document().LogFilename();
  if (logFile.isEmpty()) return;
  // The binding's log lock is held while the file is removed, so removal does not interleave with
  // anything else that takes that lock.
  QMutexLocker lock(&FBinding->logCS());
  QFile::remove(logFile);
}

void TfrmMainForm::btnFolderTestClick() {
  TWaitCursor wait;
  const std::unique_ptr<TSettings> values = windowValues();
  // Repaints of the log are held back during the test. Resume turns them on again on every way
  // out, exception included, before the collected lines are flushed and the page is shown.
  FLiveLog->Log->setUpdatesEnabled(false);
  struct Resume {
    QWidget* w;
    ~Resume() { w->setUpdatesEnabled(true); }
  } resume{FLiveLog->Log};
  FTests->folderTest(*values);
  FLiveLog->flushLines();
  showPage(pgLiveLog);
}

void TfrmMainForm::btnTestClick() {
  const std::unique_ptr<TSettings> values = windowValues();
  // Stops before any file dialog when the action cannot be tested with these values.
  if (!FTests->prepareActionTest(*values)) return;
  QFileDialog dialog(this, TestDialog->Title);
  sizeFileDialog(dialog);
  dialog.setObjectName(QStringLiteral("TestFileDialog"));
  dialog.setNameFilter(TestDialog->qtFilter());
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  {
    // While the file dialog's own event loop runs, messages are queued rather than shown at once.
    // The earlier state returns when the scope ends, also on the early return.
    TQueuedMessages queued;
    if (dialog.exec() != QDialog::Accepted) return;
  }
  showPage(pgLiveLog);
  FTests->runActionTest(*values, dialog.selectedFiles());
}

void TfrmMainForm::Setapplicaitonloglevel1Click() {
  TLogLevelDialog dialog(document().LogLevel(), this);
  TQueuedMessages queued;
  // The document takes the chosen level only on OK.
  if (dialog.exec() == QDialog::Accepted) document().setLogLevel(dialog.level());
}

// ---- command line, drops, first run, mail ------------------------------------------------------

void TfrmMainForm::startWatching() { startButtonClick(); }

void TfrmMainForm::hideApplication() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    // Hidden without a tray icon the window could not be had back.
    logWarning(QStringLiteral("No system tray: /HIDDEN minimises the window instead"));
    setWindowState(windowState() | Qt::WindowMinimized);
    return;
  }
  // The tray icon is shown before the window hides, so there is always a way back to it.
  TrayIcon->show();
  hide();
}

// Only starting and hiding are handled here; every other command-line kind goes to the base class.
void TfrmMainForm::eachCommandLineParam(const TDesktopCommand& c) {
  switch (c.Kind) {
    case TDesktopCommand::dcStartWatching:
      startWatching();
      break;
    case TDesktopCommand::dcHide:
      hideApplication();
      break;
    default:
      TdefaultForm::eachCommandLineParam(c);
      break;
  }
}

void TfrmMainForm::handleDroppedFiles(const QStringList& paths) {
  for (const QString& path : paths) {
    const QFileInfo info(path);
    // The suffix is upper-cased with a dot put in front; for example, "a.tvx" gives ".TVX" and
    // opens only when defaultExt() is exactly that.
    if (QLatin1Char('.') + info.suffix().toUpper() == defaultExt() && !info.isDir())
      openFile(path);
    else if (info.isDir())
      FFolders->appendFolderLine(withTrailingSlash(info.absoluteFilePath()));
    else
      FFolders->appendFolderLine(withTrailingSlash(info.absolutePath()));
  }
}

void TfrmMainForm::copyInstallFiles(TCopyInstallFileMode mode) {
  const QString install = InstallFolder();
  const QString user = userFolder();
  // Watch files and shell scripts go from the install folder's root straight into the user folder
  // with the caller's mode.
  copyInstallStep(install, QString(), QStringLiteral("*.tvx"), user, mode);
  copyInstallStep(install, QString(), QStringLiteral("*.sh"), user, mode);
  copyInstallStep(install, QStringLiteral("Languages"), QStringLiteral("*.*"),
                  user + QStringLiteral("Languages"),
                  mode == cifmFirstRun ? cifmFirstRun : cifmUpgradeOverwrite);
  TdefaultForm::copyInstallFiles(mode);
}

QList<TAttachment> TfrmMainForm::PrepareEmailSettings() {
  const QString current = document().current_filename();
  // A saved, unchanged document is attached as it is. Otherwise the window's values are written to
  // a new file in the attachment folder, and only that file is flagged true.
  if (!hasChanged() && !current.isEmpty()) return {{current, false}};
  const std::unique_ptr<TSettings> values = windowValues();
  const QString file =
      mailSender()->newAttachmentFolder() + QStringLiteral("send_to_settings") + document().defaultExt();
  values->saveToFile(file);
  return {{file, true}};
}
