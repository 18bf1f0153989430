// The main window's ribbon, drawn by the program in Qt Widgets: the quick access toolbar above the
// tab row; the application button ("File") with its menu of file commands and recent items; the
// tabs with their groups of large and small buttons; the contextual tab groups that appear only
// while the window's context is theirs; and a minimised state in which only the tab row shows and
// a tab's page opens as a popup.
//
// The ribbon knows no action: each button finds the window's action of its command's name when it
// is linked, and commands without such an action are left out (a debug line names them). Actions
// made later are found by themselves: the ribbon links again whenever an object is added to the
// window or to one of its descendants, and on linkCommands().
//
// Until Load() the ribbon is empty and invisible. Load() builds it from the markup registered under
// the resource name + "_RIBBON", reads the user's state (minimised, quick access toolbar, pinned
// recent items) from the settings file, and reports loaded(); every later change of that state is
// written back at once.
#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include "ui/ribbon/ribbonmarkup.h"

class QAction;
class QFrame;
class QLabel;
class QStackedWidget;
class QToolButton;
class TQuickAccessToolbar;
class TRibbonApplicationMenu;
class TRibbonButton;
class TRibbonRecentItems;
class TRibbonTab;
class TRibbonTabButton;

// The id of the main window's contextual "Service" tab group.
constexpr int kServiceContext = 64;

class TRibbon final : public QWidget {
  Q_OBJECT
 public:
  // window: where the commands' actions are looked for (the window and its descendants).
  explicit TRibbon(QWidget* window, QWidget* parent = nullptr);
  ~TRibbon() override;

  void setResourceName(const QString& name) { FResourceName = name; }
  void setSettingsFileName(const QString& file) { FSettingsFile = file; }
  const QString& settingsFileName() const { return FSettingsFile; }
  // Raises "An error occurred while trying to load the Ribbon resource ..." when the markup is
  // missing or names a command it does not declare; the ribbon then stays empty.
  void Load();
  bool isLoaded() const { return FLoaded; }

  // Finds every command's action again now.
  void linkCommands();

  // The window's context: the contextual tab group of that id is shown and activated, the others
  // hidden. hideContext(): when a context is set, every contextual tab group is hidden.
  void setRibbonContext(int id);
  int ribbonContext() const { return FContext; }
  void hideContext();

  bool isMinimized() const { return FMinimized; }
  void setMinimized(bool minimized);
  QAction* minimizeAction() const { return FMinimizeAction; }

  // Every tab, the contextual ones after the others, in the markup's order.
  const QList<TRibbonTab*>& tabs() const { return FTabs; }
  TRibbonTab* tab(const QString& commandName) const;
  TRibbonTab* currentTab() const { return FCurrent; }
  // Shows a tab's page (as a popup while the ribbon is minimised).
  void selectTab(TRibbonTab* tab);
  bool isTabShown(const TRibbonTab* tab) const;
  TRibbonTabButton* applicationButton() const { return FAppButton; }
  TRibbonApplicationMenu* applicationMenu() const { return FAppMenu; }
  TQuickAccessToolbar* quickAccessToolbar() const { return FQuickAccess; }
  TRibbonRecentItems* recentItems() const { return FRecentItems; }
  // The page area: hidden while the ribbon is minimised, unless a tab's popup shows.
  QWidget* panel() const;
  bool isPanelPopupShown() const;

  // The ribbon's recent items from the recent-files list (existing files, in order), with the
  // pins the state file kept; pinned files that have left that list follow them.
  // A pinned file missing then keeps its pin in the state file until the file is listed again.
  void rebuildRecentItems(const QStringList& files);
  // Drops a file from the recent items, with its pin, also the kept pin of a missing file.
  void removeRecentItem(const QString& path);

 signals:
  void loaded();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void build(const TRibbonMarkup& markup);
  QList<TRibbonButton*> allButtons() const;
  void prepareButton(TRibbonButton* button);
  void scheduleLink();
  void syncTabs();
  void updateTabButtons();
  void tabClicked(TRibbonTab* tab);
  void showPanelPopup();
  void panelPopupClosed();
  void positionContextHeader();
  void commandMenu(TRibbonButton* button, const QPoint& at);
  void saveState();

  QWidget* FWindow;
  QString FResourceName;
  QString FSettingsFile;
  bool FLoaded = false;
  bool FLinkPending = false;
  bool FMinimized = false;
  int FContext = 0;
  QStringList FPinned;
  // Pinned files left out of the recent items because they did not exist when they were built.
  QStringList FMissingPins;
  QSet<QString> FReported;
  TRibbonRecentItems* FRecentItems;
  QAction* FMinimizeAction;

  QWidget* FBody = nullptr;
  TQuickAccessToolbar* FQuickAccess = nullptr;
  TRibbonTabButton* FAppButton = nullptr;
  TRibbonApplicationMenu* FAppMenu = nullptr;
  QToolButton* FMinimizeButton = nullptr;
  QWidget* FTabRow = nullptr;
  QStackedWidget* FStack = nullptr;
  QFrame* FPopup = nullptr;
  QLabel* FContextHeader = nullptr;
  QList<TRibbonTab*> FTabs;
  TRibbonTab* FCurrent = nullptr;
  // The ordinary tab to return to when the context is hidden.
  QPointer<TRibbonTab> FBeforeContext;
};
