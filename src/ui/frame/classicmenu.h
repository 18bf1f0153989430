// The classic main menu and tool bar of the main window, shown only while the ribbon is not
// loaded (a window started minimised keeps them for its whole run). File: "&Open...", "&Recent
// files", "&Save", "Save as...", "Send to...", "E&xit"; Edit: the four edit actions; Options:
// "&Change language..." and "&Set application loglevel" (only with the "debug" switch); Help:
// contents, index, the tip of the day, the web entries, the update check and About. The tool bar
// has Open, Save and Help.
#pragma once

#include <QObject>

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;
class QWidget;
class TActionList;

class TClassicMenu final : public QObject {
  Q_OBJECT
 public:
  // recentFiles: the frame's "&Recent files" submenu.
  TClassicMenu(QMainWindow* window, const TActionList& actions, QMenu* recentFiles);

  void setLogLevelVisible(bool visible);
  // Another part's menu, in the menu bar before "Options", and button, which opens it, on the
  // tool bar after a separator.
  void addMenu(QMenu* menu, QWidget* button);
  // The ribbon has loaded: the menu bar goes and the tool bar is hidden.
  void remove();
  bool isShown() const;

  QMenu* mnuFile;
  QMenu* mnuEdit;
  QMenu* mnuOptions;
  QMenu* mnuHelp;
  QToolBar* ToolBar;
  QAction* Open1;
  QAction* Save1;

 private:
  QMainWindow* FWindow;
  QAction* FLogLevel;
};
