// The document frame of the desktop window. Its document controller (TDocumentController) holds
// the settings document, its changed state, the title it gives, the recent files, and opens and
// saves it; the per-user state (TUserState) keeps the recent files, the language and the tips'
// switch and copies the example files on the first run; the incoming documents
// (TIncomingDocuments) take documents from the command line, from other programs (AppDDE) and by
// drag and drop. The frame mails the document, saves the window as the defaults document on
// close, holds the program's named locks, remembers the window's placement and reports sizes and
// hints in the status bar.
//
// The main window derives from it and supplies the document class, the two transfers between
// window and document and what the command line and drops ask of its pages. Construction
// happens in three steps: the constructor builds the widgets, the derived constructor calls
// FormCreate() (the steps that need the derived class), and afterCreate() runs from a posted
// event once the event loop runs.
//
// Every command of the window runs through command(): messages it raises are shown at once, and
// an exception that leaves it is logged and shown as an error.
//
// The window manages the program's language (TBaseForm): at the end of FormCreate it resolves the
// language kept in the per-user state, installs the translation and translates itself.
#pragma once

#include "ui/frame/desktopentry.h"

#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "ui/common/mailsender.h"
#include "ui/frame/documentcontroller.h"
#include "ui/frame/windowcontext.h"
#include "ui/translation/baseform.h"
#include "ui/translation/translationtexts.h"

class QAction;
class QLabel;
class QMenu;
class QScrollArea;
class QTabWidget;
class TAppDDEServer;
class TIncomingDocuments;
class TDefaultFormData;
class TDialogStrings;
class TFormInfo;
class THelpCommands;
class TNamedLock;
class TRecentFiles;
class TSettingsBase;
class TTrayIcon;
class TUserState;

// The private event that runs afterCreate once the event loop runs.
constexpr int kAfterCreateMessage = 0x8190;

class TdefaultForm : public QMainWindow, public TBaseForm, public TDocumentView, public TWindowContext {
  Q_OBJECT
 public:
  // startFolder: relative names of the command line resolve against it. commandLine: what the
  // command line asks of the window (the entry reads it).
  TdefaultForm(QString startFolder, TDesktopCommandLine commandLine, QWidget* parent = nullptr);
  ~TdefaultForm() override;

  // The creation steps that need the derived class: named locks, "/MINIMIZED" and "/UNINSTALL",
  // the per-user state, the first-run copying, the document with the defaults, the placement;
  // then afterCreate is posted.
  void FormCreate();
  // True once "/UNINSTALL" (or an end requested by a parameter) asked the program to end.
  bool endRequested() const { return FEndRequested; }
  // True once afterCreate has run.
  bool created() const { return FTag == 0; }

  // The window's content area, beside which the help panel goes: the central widget, unless a
  // derived window keeps something above it (the ribbon).
  QWidget* takeContentArea() override { return takeCentralWidget(); }
  void setContentArea(QWidget* area) override { setCentralWidget(area); }

  // What the window's parts may ask of it (TWindowContext).
  void runCommand(const char* where, const std::function<void()>& fn) override { command(where, fn); }
  QWidget* currentPage() const override;
  TDocumentController& documents() override { return *FDocuments; }
  void addWindowAction(QAction* action) override { addAction(action); }
  // The program comes forward (a drop, a document from another program).
  void comeForward() override;
  QWidget* dialogParent() override { return this; }

  // The document, its changed state, opening and saving.
  TSettingsBase& settings() { return FDocuments->document(); }
  bool hasChanged() const { return FDocuments->hasChanged(); }
  void setHasChanged(bool value) { FDocuments->setHasChanged(value); }
  // The change handler of every editing control.
  void changeOccured() { setHasChanged(true); }

  // File commands (TDocumentController's).
  void openFile(const QString& fileName) { FDocuments->open(fileName); }
  void openRecentFile(const QString& fileName) { FDocuments->openRecent(fileName); }
  void SaveFile(const QString& fileName) { FDocuments->saveTo(fileName); }
  void Open1Click() { FDocuments->chooseAndOpen(); }
  bool Save1Click() { return FDocuments->save(); }
  bool Saveas1Click() { return FDocuments->saveAs(); }
  void Exit1Click();
  void Sendto1Click();
  // The language dialog; a new language takes effect at the next start.
  void Changelanguage1Click();

  // The language of the per-user state (TDefaultFormData.Language); a change is saved at once.
  QString Language() const override;
  void setLanguage(const QString& value) override;

  virtual void setTitle();
  void AddToRecent(const QString& fileName) { FDocuments->addToRecent(fileName); }
  // The document extension upper-cased with its dot (".TVX").
  QString defaultExt() const { return FDocuments->defaultExt(); }

  // Document into window (the frame's part: nothing is changed afterwards), window into document.
  void loadSettings() override;
  void saveSettings(TSettingsBase& target) override = 0;

  // The "debug" switch, then the command line's commands (TIncomingDocuments).
  void processCommandLine();
  // The per-user state into its store.
  void saveRegistry();
  virtual QList<TAttachment> PrepareEmailSettings() = 0;
  virtual void afterCreate();

  // Runs a command of the window: messages are shown at once; an exception that leaves fn is
  // logged under where and shown as an error (a silent abort is not).
  void command(const char* where, const std::function<void()>& fn);
  // "Save current settings?" (the numbered text of the question): Yes, No or Cancel.
  int askSaveCurrentSettings(int textNumber = txtSaveCurrentSettings) override;
  TRecentFiles* recentFiles() const { return FDocuments->recentFiles(); }
  TUserState& userState() const { return *FUserState; }
  TDefaultFormData* defaultFormData() const;
  TMailSender* mailSender() const { return FMailSender; }
  TIncomingDocuments* incoming() const { return FIncoming; }
  TAppDDEServer* appDDE() const;
  // The help, tips, About and update commands, the "Need Help?" panel and the tip strip.
  THelpCommands* helpCommands() const { return FHelpCommands; }
  bool firstRun() const;
  const TDesktopCommandLine& commandLine() const;

  QTabWidget* PageControl = nullptr;
  QScrollArea* sbMainContainer = nullptr;
  QWidget* pnlMainContainer = nullptr;
  TTrayIcon* TrayIcon = nullptr;

  QAction* acnOpen1 = nullptr;
  QAction* acnSave1 = nullptr;
  QAction* acnSaveas1 = nullptr;
  QAction* acnSendto1 = nullptr;
  QAction* acnExit1 = nullptr;
  QAction* acnEditCut1 = nullptr;
  QAction* acnEditCopy1 = nullptr;
  QAction* acnEditPaste1 = nullptr;
  QAction* acnEditSelectAll1 = nullptr;
  TDialogStrings* OpenDialog = nullptr;
  TDialogStrings* SaveDialog = nullptr;

 protected:
  // The document class's object.
  std::unique_ptr<TSettingsBase> createDocument() override = 0;
  // The "debug" switch shows the log-level command.
  virtual void showLogLevelCommand(bool /*visible*/) {}
  // "More languages online..." of the language dialog: the page that offers language files.
  virtual void moreLanguagesOnline();
  // From here on no command runs: the window is being destroyed (the engine's end may still
  // run the event loop for a moment).
  void beginDestruction() { FDestroying = true; }
  void requestEnd();

  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void createActions();
  void pageChanged(int index);

  TDocumentController* FDocuments = nullptr;
  std::unique_ptr<TUserState> FUserState;
  TIncomingDocuments* FIncoming = nullptr;
  bool FEndRequested = false;
  bool FClosed = false;
  bool FDestroying = false;
  // The tag of the original window: -1 until afterCreate, then 0 (sizes are reported).
  int FTag = -1;
  TMailSender* FMailSender;
  THelpCommands* FHelpCommands = nullptr;
  std::unique_ptr<TFormInfo> FFormInfo;
  std::unique_ptr<TNamedLock> FLock;
  std::unique_ptr<TNamedLock> FGlobalLock;
};
