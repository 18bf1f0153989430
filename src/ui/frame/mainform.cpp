/*
 * The main window of the watching program. It puts five settings pages and a service page into the
 * tab control, adds start and stop buttons, watch actions, a classic menu and a ribbon, and wires
 * them to the engine binding, the watch tests and the incoming documents. Settings flow from the
 * document into the pages through loadSettings and back through saveSettings. windowValues builds
 * a copy holding the window's current values without touching the change mark. Button and action
 * clicks run through command() under a name. The destructor ends the engine before the binding and
 * the tests are released.
 */
#include "ui/frame/mainform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <utility>

#include "base/appfolders.h"
#include "base/exception.h"
#include "base/filename.h"
#include "engine/messagefunctions.h"
#include "logging/logger.h"
#include "settings/settings.h"
#include "settings/watchconfig.h"
#include "ui/common/dialogstrings.h"
#include "ui/common/filedialog.h"
#include "ui/common/filenameedit.h"
#include "ui/common/messagepresenter.h"
#include "ui/common/programicons.h"
#include "ui/common/uihelpers.h"
#include "ui/frame/actionlist.h"
#include "ui/frame/classicmenu.h"
#include "ui/frame/defaultformdata.h"
#include "ui/frame/incomingdocuments.h"
#include "ui/frame/recentfiles.h"
#include "ui/frame/trayicon.h"
#include "ui/help/helpcommands.h"
#include "ui/pages/actionpage.h"
#include "ui/pages/folderspage.h"
#include "ui/pages/livelogpage.h"
#include "ui/pages/notespage.h"
#include "ui/pages/optionspage.h"
#include "ui/ribbon/ribbon.h"
#include "ui/ribbon/ribbonrecentitems.h"
#include "ui/service/lastaccessaction.h"
#include "ui/service/serviceactions.h"
#include "ui/service/servicepage.h"
#include "ui/translation/stringloader.h"
#include "ui/translation/translationtexts.h"
#include "ui/watching/enginebinding.h"
#include "ui/watching/loglevelform.h"
#include "ui/watching/watchtests.h"

namespace {
// Restores the cursor on every way out.
class TWaitCursor final {
 public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};
}  // namespace

TfrmMainForm::TfrmMainForm(const QString& startFolder, TDesktopCommandLine commandLine, QWidget* parent)
    : TdefaultForm(startFolder, std::move(commandLine), parent),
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
  // FPages is in tab order; loadSettings, saveSettings and showValidationPage walk it or index
  // into it.
  FPages = {FFolders, FAction, FOptions, FNotes, FLiveLog};
  for (TSettingsPage* page : FPages)
    connect(page, &TSettingsPage::changed, this, &TfrmMainForm::changeOccured);

  startButton = new QPushButton(QStringLiteral("Start watching"), pnlMainContainer);
  startButton->setObjectName(QStringLiteral("startButton"));
  stopButton = new QPushButton(QStringLiteral("Stop watching"), pnlMainContainer);
  stopButton->setObjectName(QStringLiteral("stopButton"));
  startButton->setIcon(programIcon(QStringLiteral("media-start")));
  stopButton->setIcon(programIcon(QStringLiteral("media-stop")));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(startButton);
  buttons->addWidget(stopButton);
  // The cast relies on pnlMainContainer's layout being a QVBoxLayout.
  static_cast<QVBoxLayout*>(pnlMainContainer->layout())->addLayout(buttons);

  // The watch actions must exist before connectActions gives them update handlers.
  createWatchActions();
  FActions = new TActionList(this);
  FClassicMenu = new TClassicMenu(this, *FActions, recentFiles()->menu());
  connectActions();
  // Sets the starting state, with Start enabled and Stop disabled, and updates the actions. This
  // needs FActions and both buttons in place.
  sessionStateChanged(false);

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
  // Lines the binding already holds are copied into the page; the connections above deliver only
  // later ones.
  FLiveLog->setLines(FBinding->liveLogLines());
  TestDialog = new TDialogStrings(QStringLiteral("TestDialog"), QStringLiteral("Choose a test file or files"),
                                  QStringLiteral("All files (*.*)|*.*"), this);

  // The ribbon sits above the pages; it stays empty and hidden unless it is started.
  auto* host = new QWidget(this);
  host->setObjectName(QStringLiteral("pnlRibbonHost"));
  auto* column = new QVBoxLayout(host);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  FRibbon = new TRibbon(this, host);
  // The ribbon's labels are numbered texts of its own, translated through the same language file.
  TStringLoader::setTranslatesItself(FRibbon);
  column->addWidget(FRibbon);
  // The existing central content is taken out and placed under the ribbon with stretch 1, so the
  // pages fill the remaining height.
  FContent = takeCentralWidget();
  column->addWidget(FContent, 1);
  setCentralWidget(host);
  connect(FRibbon, &TRibbon::loaded, this, &TfrmMainForm::rbMainLoaded);
  connect(PageControl, &QTabWidget::currentChanged, this, &TfrmMainForm::pageShown);
  FService = new TServiceActions(*this, *FFolders);
  setServicePage(&FService->page());
  // What the command line and drops ask of the pages.
  connect(incoming(), &TIncomingDocuments::startWatchingRequested, this, [this] { startButtonClick(); });
  connect(incoming(), &TIncomingDocuments::hideRequested, this, [this] { TrayIcon->hideApplication(); });
  // A dropped folder, or the folder of a dropped non-document file, becomes a new line on the
  // Folders page.
  connect(incoming(), &TIncomingDocuments::folderDropped, FFolders, &TFoldersPage::appendFolderLine);
  resize(960, 800);

  FormCreate();
  connectHelpActions();
  // The ribbon is not loaded when the command line asked to end, or when the window is to start
  // minimised.
  if (!endRequested() && !(windowState() & Qt::WindowMinimized)) startRibbon();
  TrayIcon->activate();
}

TfrmMainForm::~TfrmMainForm() {
  // The engine ends first, while the window is whole: its end waits up to a second for running
  // commands and lets their last lines arrive.
  beginDestruction();
  delete FService;
  FService = nullptr;
  // FTests holds a reference to the binding, so it is released before the binding is deleted.
  FTests.reset();
  delete FBinding;
  FBinding = nullptr;
}

std::unique_ptr<TSettingsBase> TfrmMainForm::createDocument() { return std::make_unique<TSettings>(); }

TSettings& TfrmMainForm::document() { return static_cast<TSettings&>(settings()); }

void TfrmMainForm::createWatchActions() {
  acnWatchStart = new QAction(QStringLiteral("Start"), this);
  acnWatchStart->setObjectName(QStringLiteral("acnWatchStart"));
  acnWatchStop = new QAction(QStringLiteral("Stop"), this);
  acnWatchStop->setObjectName(QStringLiteral("acnWatchStop"));
  acnClearLog = new QAction(QStringLiteral("Clear log"), this);
  acnClearLog->setObjectName(QStringLiteral("acnClearLog"));
  for (QAction* a : {acnWatchStart, acnWatchStop, acnClearLog}) addAction(a);
  connect(acnWatchStart, &QAction::triggered, this, [this] {
    // The enabled check keeps F9 or a menu entry from starting a session that is already running.
    if (startButton->isEnabled()) command("startButtonClick", [this] { startButtonClick(); });
  });
  connect(acnWatchStop, &QAction::triggered, this, [this] {
    if (stopButton->isEnabled()) command("stopButtonClick", [this] { stopButtonClick(); });
  });
  connect(acnClearLog, &QAction::triggered, this,
          [this] { command("btnClearLogClick", [this] { btnClearLogClick(); }); });

  Setapplicaitonloglevel1 = new QAction(QStringLiteral("&Set application loglevel"), this);
  Setapplicaitonloglevel1->setObjectName(QStringLiteral("Setapplicaitonloglevel1"));
  addAction(Setapplicaitonloglevel1);
  connect(Setapplicaitonloglevel1, &QAction::triggered, this,
          [this] { command("Setapplicaitonloglevel1Click", [this] { Setapplicaitonloglevel1Click(); }); });
}

// The actions of the list that run frame commands, and the update handlers. The help and language
// commands go to connectHelpActions (once the help commands exist) and connectLanguageAction.
void TfrmMainForm::connectActions() {
  connect(FActions->action(u"actOpen"), &QAction::triggered, this,
          [this] { command("actOpen", [this] { Open1Click(); }); });
  connect(FActions->action(u"actSave"), &QAction::triggered, this,
          [this] { command("actSave", [this] { Save1Click(); }); });
  QAction* recent = FActions->action(u"cmdRecent");
  connect(recent, &QAction::triggered, this, [this, recent] {
    // The path travels in the action's data and is cleared before the run, so a later trigger
    // without new data, or with an empty path, does nothing.
    const QString path = recent->data().toString();
    recent->setData(QVariant());
    if (!path.isEmpty()) command("cmdRecentExecute", [&] { cmdRecentExecute(path); });
  });
  // Start and Stop take their buttons' enabled states, and F9 goes with the enabled one.
  FActions->setUpdateHandler(acnWatchStart, [this](QAction& a) {
    a.setEnabled(startButton->isEnabled());
    a.setShortcut(startButton->isEnabled() ? QKeySequence(Qt::Key_F9) : QKeySequence());
  });
  FActions->setUpdateHandler(acnWatchStop, [this](QAction& a) {
    a.setEnabled(stopButton->isEnabled());
    a.setShortcut(stopButton->isEnabled() ? QKeySequence(Qt::Key_F9) : QKeySequence());
  });
  connectLanguageAction(FActions->action(u"acnChangelanguage1"));
}

void TfrmMainForm::connectHelpActions() {
  for (const TActionDef& def : TActionList::table()) {
    // Only actions in the Help category are wired. A help action with no matching help command is
    // logged and left unconnected.
    if (QLatin1String(def.Category) != QLatin1String("Help")) continue;
    QAction* action = FActions->action(QString::fromLatin1(def.Name));
    if (!helpCommands()->connectAction(action))
      logWarning(QStringLiteral("Help command %1: no such help command").arg(action->objectName()));
  }
}

void TfrmMainForm::connectLanguageAction(QAction* action) {
  connect(action, &QAction::triggered, this,
          [this] { command("Changelanguage1Click", [this] { Changelanguage1Click(); }); });
}

void TfrmMainForm::showLogLevelCommand(bool visible) { FClassicMenu->setLogLevelVisible(visible); }

void TfrmMainForm::AfterLanguageLoaded() {
  // Only the untranslated "Test..." is shortened; a text that a language file has set stays as it
  // is.
  if (FAction->btnTest->text() == QLatin1String("Test...")) FAction->btnTest->setText(QStringLiteral("Test"));
}

QList<QComboBox*> TfrmMainForm::translatedCombos() const { return {FAction->commandLine}; }

void TfrmMainForm::sessionStateChanged(bool watching) {
  // Exactly one of the two buttons is enabled at a time, so the update handlers give F9 to only
  // one action.
  startButton->setEnabled(!watching);
  stopButton->setEnabled(watching);
  FActions->updateActions();
}

// ---- binding ------------------------------------------------------------------------------------

void TfrmMainForm::loadSettings() {
  // The base class loads the document first; the pages then copy its values.
  TdefaultForm::loadSettings();
  const TSettings& s = document();
  for (TSettingsPage* page : FPages) page->loadSettings(s);
  // The controls' change handlers have marked the window changed on the way.
  setHasChanged(false);
}

// The change mark is cleared here. Callers that must keep it, such as windowValues and
// startButtonClick, save it before the call and restore it after.
void TfrmMainForm::saveSettings(TSettingsBase& target) {
  auto& s = static_cast<TSettings&>(target);
  for (TSettingsPage* page : FPages) page->saveSettings(s);
  setHasChanged(false);
}

std::unique_ptr<TSettings> TfrmMainForm::windowValues() {
  // The copy gets the document's values and file name, then the window's current values over them.
  // The window's change mark is kept as it was, even though saveSettings clears it.
  auto values = std::make_unique<TSettings>(document().defaultExt());
  values->CopyFrom(document());
  values->setCurrentFileName(document().current_filename());
  const bool changed = hasChanged();
  saveSettings(*values);
  setHasChanged(changed);
  return values;
}

void TfrmMainForm::showPage(int page) {
  // Indexes at or beyond the tab count are ignored.
  if (page < PageControl->count()) PageControl->setCurrentIndex(page);
}

void TfrmMainForm::showValidationPage(int page) {
  // Indexes outside FPages are ignored.
  if (page < 0 || page >= FPages.size()) return;
  PageControl->setCurrentIndex(page);
  QWidget* field = FPages[page]->validationFocus();
  // The Options page has two checks: the run mode comes first.
  if (page == pgOptions && FOptions->howToRunIndex() < 0 &&
      !filePlaceholderIn(FAction->commandLine->currentText()).isEmpty())
    field = FOptions->howToRunFocus();
  if (field) field->setFocus(Qt::OtherFocusReason);
}

void TfrmMainForm::addClassicMenu(QMenu* menu, QWidget* button) { FClassicMenu->addMenu(menu, button); }

void TfrmMainForm::setServicePage(QWidget* page) {
  FServicePage = page;
  PageControl->insertTab(pgService, page, QStringLiteral("Service"));
  page->setObjectName(QStringLiteral("ServiceSheet"));
  // Called so that the ribbon's context matches whichever tab is current after the insert.
  pageShown(PageControl->currentIndex());
}

// ---- ribbon -------------------------------------------------------------------------------------

void TfrmMainForm::startRibbon() {
  // The classic menu is removed only after the ribbon has loaded. On any failure the ribbon is
  // hidden, the error is logged and shown, and the classic menu stays.
  try {
    FRibbon->setResourceName(QStringLiteral("Ribbon_TMainForm"));
    FRibbon->setSettingsFileName(userFolder() + QStringLiteral("ribbon.xml"));
    FRibbon->setVisible(true);
    FRibbon->Load();
  } catch (const std::exception& e) {
    // The classic menu and tool bar stay.
    FRibbon->setVisible(false);
    logError(QStringLiteral("Loading the ribbon"), &e);
    ShowErrorMessage(exceptionMessage(e));
    return;
  }
  FClassicMenu->remove();
}

QWidget* TfrmMainForm::takeContentArea() {
  QWidget* area = FContent;
  centralWidget()->layout()->removeWidget(area);
  // With no parent, the caller owns the area until it is handed back through setContentArea.
  area->setParent(nullptr);
  FContent = nullptr;
  return area;
}

void TfrmMainForm::setContentArea(QWidget* area) {
  FContent = area;
  // Added back with stretch 1, the same as at construction.
  static_cast<QVBoxLayout*>(centralWidget()->layout())->addWidget(area, 1);
}

void TfrmMainForm::rbMainLoaded() { FRibbon->rebuildRecentItems(recentFiles()->files()); }

void TfrmMainForm::pageShown(int index) {
  if (FServicePage && PageControl->widget(index) == FServicePage)
    FRibbon->setRibbonContext(kServiceContext);
  else
    FRibbon->hideContext();
}

void TfrmMainForm::AddRecentItem(const QString& fileName) {
  // Only files that exist are added, and only once the ribbon has loaded.
  if (FRibbon->isLoaded() && QFileInfo::exists(fileName)) FRibbon->recentItems()->addTop(fileName);
}

void TfrmMainForm::cmdRecentExecute(const QString& path) {
  // A vanished file is taken out of the ribbon and the recent list, and the list is saved, so it
  // does not show up again.
  if (!QFileInfo::exists(path)) {
    FRibbon->removeRecentItem(path);
    ShowInfoBox(QStringLiteral("File [") + path + QStringLiteral("] no longer exists"));
    recentFiles()->remove(path);
    saveRegistry();
    return;
  }
  openRecentFile(path);
}

void TfrmMainForm::startButtonClick() {
  FService->lastAccess().CheckLastAccessFeature();
  // The session runs on the window's values, but the document's file has not got them yet: the
  // edits stay marked, so closing or opening another document still offers to save them.
  const bool changed = hasChanged();
  saveSettings(document());
  setHasChanged(changed);
  FBinding->start(document());
}

void TfrmMainForm::stopButtonClick() { FBinding->stop(); }

void TfrmMainForm::btnClearLogClick() {
  // The file the session writes: a relative name is the document's, as the session takes it.
  const QString logFile =
      document().LogFilename().isEmpty() ? QString() : document().absolutePath(document().LogFilename());
  bool remove = !logFile.isEmpty();
  const QFileInfo info(logFile);
  // The question is asked only for an existing file, or a symlink, that holds lines the binding
  // did not write. A file with only its own lines is deleted without asking.
  if (remove && (info.exists() || info.isSymLink()) && !FBinding->logFileHoldsOnlyOwnLines(logFile)) {
    // Lines from before this run, or of other programs: deleted only when the user says so.
    TQueuedMessages queued;
    QMessageBox box(QMessageBox::Question, messageCaption(),
                    displayText(numberedFormat(txtDeleteForeignLogFile, {logFile})),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("DeleteLogFile"));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    setMessageCaption(box);
    remove = box.exec() == QMessageBox::Yes;
  }
  // The live log is always cleared; the file is deleted only when remove is still true.
  FBinding->clearLog();
  if (remove) FBinding->deleteLogFile(logFile);
}

void TfrmMainForm::btnFolderTestClick() {
  TWaitCursor wait;
  const std::unique_ptr<TSettings> values = windowValues();
  // Repainting is off while the test writes lines. The Resume guard turns it back on even when
  // folderTest throws.
  FLiveLog->Log->setUpdatesEnabled(false);
  struct Resume {
    QWidget* w;
    ~Resume() { w->setUpdatesEnabled(true); }
  } resume{FLiveLog->Log};
  // The test runs on the window's current values, not on the saved document.
  FTests->folderTest(*values);
  FLiveLog->flushLines();
  showPage(pgLiveLog);
}

void TfrmMainForm::btnTestClick() {
  const std::unique_ptr<TSettings> values = windowValues();
  if (!FTests->prepareActionTest(*values)) return;
  // The files to try are where the watch looks: the first watched folder that exists.
  QString start;
  const TWatchConfig config = TWatchConfig::of(*values);
  for (const QString& line : config.folderLines()) {
    const QString folder = line.trimmed();
    if (folder.isEmpty() || folder.contains(QLatin1String("://"))) continue;
    if (QFileInfo(config.absolutePath(folder)).isDir()) {
      start = config.absolutePath(folder);
      break;
    }
  }
  const QStringList files = chooseFiles(this, {.Kind = TFileDialogRequest::fdOpenFiles,
                                               .Name = QStringLiteral("TestFileDialog"),
                                               .Title = TestDialog->Title,
                                               .Filter = TestDialog->Filter,
                                               .Folder = start});
  if (files.isEmpty()) return;
  showPage(pgLiveLog);
  FTests->runActionTest(*values, files);
}

void TfrmMainForm::Setapplicaitonloglevel1Click() {
  TLogLevelDialog dialog(document().LogLevel(), this);
  TQueuedMessages queued;
  // The new level goes into the document only when the dialog is accepted.
  if (dialog.exec() == QDialog::Accepted) document().setLogLevel(dialog.level());
}

// ---- start, mail --------------------------------------------------------------------------------

void TfrmMainForm::showAtStart() {
  // With the hidden option and a tray icon available, only the tray icon shows; without a tray,
  // the window shows anyway.
  if (commandLine().Hidden && TrayIcon->available()) return;  // only the tray icon
  // The window opens in whatever state it already has, minimised, maximised or normal.
  if (windowState() & Qt::WindowMinimized)
    showMinimized();
  else if (windowState() & Qt::WindowMaximized)
    showMaximized();
  else
    show();
}

QList<TAttachment> TfrmMainForm::PrepareEmailSettings() {
  const QString current = document().current_filename();
  // A saved, unchanged document is attached as its own file with the flag false. Otherwise the
  // window's values are written to a new file, "send_to_settings" plus the document extension, in
  // a fresh attachment folder, and attached with the flag true.
  if (!hasChanged() && !current.isEmpty()) return {{current, false}};
  const std::unique_ptr<TSettings> values = windowValues();
  const QString file =
      mailSender()->newAttachmentFolder() + QStringLiteral("send_to_settings") + document().defaultExt();
  values->saveToFile(file);
  return {{file, true}};
}
