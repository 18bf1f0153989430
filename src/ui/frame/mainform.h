// The main window: the document frame with the pages that edit a watch configuration (Folders to
// Watch, Action, Options, Notes, Live Log, and a slot for the Service page), the Start and Stop
// buttons, and the engine behind them through TEngineBinding.
//
// The window edits its own settings document; starting a session or the action test hands the
// engine a copy of the window's values. F9 starts watching while idle and stops it while
// watching: only the enabled one of Start and Stop carries the key.
//
// Its commands are the actions of one action list. A window that is not started minimised shows
// them through the ribbon (which replaces the classic menu and tool bar, and shows its contextual
// "Service" tab while the Service page is current); the ribbon's recent items mirror the recent
// files.
#pragma once

#include <QString>
#include <QStringList>

#include "ui/frame/defaultform.h"
#include "ui/frame/ribbonaware.h"

class QPushButton;
class TActionList;
class TActionPage;
class TDialogStrings;
class TClassicMenu;
class TEngineBinding;
class TFoldersPage;
class TLiveLogPage;
class TNotesPage;
class TOptionsPage;
class TRibbon;
class TServiceActions;
class TSettings;
class TSettingsPage;
class TWatchTests;

class TfrmMainForm final : public TdefaultForm, public IRibbonAware {
  Q_OBJECT
 public:
  // The page indexes of PageControl are TWindowContext's (pgFolders ... pgService).
  TfrmMainForm(const QString& startFolder, TDesktopCommandLine commandLine, QWidget* parent = nullptr);
  // Shows the window as the command line asks: not at all when only the tray icon is to show
  // ("/HIDDEN" where the desktop has a tray), else minimised, maximised or as it was placed.
  void showAtStart();
  ~TfrmMainForm() override;

  TSettings& document();
  void loadSettings() override;
  void saveSettings(TSettingsBase& target) override;

  void startButtonClick();
  void stopButtonClick();
  void btnClearLogClick();
  void btnFolderTestClick();
  void btnTestClick();
  // The answer to a failed validation: show the page and put the cursor in its field.
  void showValidationPage(int page);
  void showPage(int page) override;
  void addClassicMenu(QMenu* menu, QWidget* button) override;
  // The Service page goes into its slot (index 5) when the service layer provides it.
  void setServicePage(QWidget* page);
  QWidget* servicePage() const { return FServicePage; }

  // Recent items of the ribbon: a file added at the top (once the ribbon has loaded, and only an
  // existing file); a chosen item opened, or removed with a message when its file has gone.
  void AddRecentItem(const QString& fileName) override;
  void cmdRecentExecute(const QString& path);

  QList<TAttachment> PrepareEmailSettings() override;

  TEngineBinding& binding() { return *FBinding; }
  TFoldersPage* foldersPage() const { return FFolders; }
  TActionPage* actionPage() const { return FAction; }
  TOptionsPage* optionsPage() const { return FOptions; }
  TNotesPage* notesPage() const { return FNotes; }
  TLiveLogPage* liveLogPage() const { return FLiveLog; }
  TActionList& actionList() { return *FActions; }
  TRibbon* ribbon() const { return FRibbon; }
  TClassicMenu* classicMenu() const { return FClassicMenu; }
  // The Service page, the service and system-control actions.
  TServiceActions* serviceActions() const { return FService; }

  QPushButton* startButton = nullptr;
  QPushButton* stopButton = nullptr;
  QAction* acnWatchStart = nullptr;
  QAction* acnWatchStop = nullptr;
  QAction* acnClearLog = nullptr;
  QAction* Setapplicaitonloglevel1 = nullptr;
  TDialogStrings* TestDialog = nullptr;

  // After the translation: the action test's button reads "Test" again.
  void AfterLanguageLoaded() override;
  // The suggestions of the Parameters field are translated too.
  QList<QComboBox*> translatedCombos() const override;

 protected:
  std::unique_ptr<TSettingsBase> createDocument() override;
  void showLogLevelCommand(bool visible) override;

 private:
  void createWatchActions();
  void connectActions();
  QWidget* takeContentArea() override;
  void setContentArea(QWidget* area) override;
  // Gives the help commands (made with the frame, after the actions) the actions of the category
  // "Help": acnHelp, acnContents1, acnIndex1, acnShowTipoftheDay1, the web entries,
  // acnCheckwebforupdates1, acnAbout1.
  void connectHelpActions();
  void connectLanguageAction(QAction* action);
  // The ribbon replaces the classic menu and tool bar (a window not started minimised).
  void startRibbon();
  void rbMainLoaded();
  void pageShown(int index);
  void sessionStateChanged(bool watching);
  // The window's values in a document of their own (the document's file name with them), for
  // the tests and "Send to...": the window stays marked as it was.
  std::unique_ptr<TSettings> windowValues();
  void Setapplicaitonloglevel1Click();

  TEngineBinding* FBinding;
  std::unique_ptr<TWatchTests> FTests;
  TFoldersPage* FFolders;
  TActionPage* FAction;
  TOptionsPage* FOptions;
  TNotesPage* FNotes;
  TLiveLogPage* FLiveLog;
  TServiceActions* FService = nullptr;
  QList<TSettingsPage*> FPages;
  QWidget* FServicePage = nullptr;
  TActionList* FActions = nullptr;
  TClassicMenu* FClassicMenu = nullptr;
  TRibbon* FRibbon = nullptr;
  QWidget* FContent = nullptr;  // below the ribbon
};
