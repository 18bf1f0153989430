/*
 * Builds the classic menu bar and tool bar from actions the action list already holds. need()
 * fetches each action by name and throws when it is missing, so the list and its actions must
 * exist before this constructor runs. "&Open..." and "&Save" are proxies made by entry(): they
 * have their own captions, forward each trigger to the real action and follow its enabled state.
 * addMenu lets another part extend both bars, and remove hides them once the ribbon takes over.
 */
#include "ui/frame/classicmenu.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "base/exception.h"
#include "ui/frame/actionlist.h"

namespace {
// A missing action means a name in this file and the table disagree; it is thrown at once rather
// than leaving a null entry in a menu.
QAction* need(const TActionList& actions, const char* name) {
  QAction* a = actions.action(QString::fromLatin1(name));
  if (!a) throw TException(QStringLiteral("PROGRAMMING ERROR: no action %1").arg(QLatin1String(name)));
  return a;
}

// A menu entry of its own caption that runs an action; it shows the action's key, which stays the
// action's alone.
QAction* entry(QObject* owner, const char* name, const QString& caption, QAction* target) {
  auto* a = new QAction(target->icon(), caption, owner);
  a->setObjectName(QLatin1String(name));
  a->setShortcut(target->shortcut());
  // With WidgetShortcut context, the copied key only labels the menu entry and does not compete
  // with the target's window-wide shortcut, which would leave both ambiguous.
  a->setShortcutContext(Qt::WidgetShortcut);
  a->setStatusTip(target->statusTip());
  QObject::connect(a, &QAction::triggered, target, &QAction::trigger);
  // Only the enabled state is mirrored; later changes to the target's text, icon or visibility do
  // not reach the proxy.
  QObject::connect(target, &QAction::changed, a, [a, target] { a->setEnabled(target->isEnabled()); });
  return a;
}
}  // namespace

TClassicMenu::TClassicMenu(QMainWindow* window, const TActionList& actions, QMenu* recentFiles)
    : QObject(window), FWindow(window) {
  setObjectName(QStringLiteral("MainMenu1"));
  QMenuBar* bar = window->menuBar();
  mnuFile = bar->addMenu(QStringLiteral("&File"));
  mnuFile->setObjectName(QStringLiteral("mnuFile"));
  Open1 = entry(this, "Open1", QStringLiteral("&Open..."), need(actions, "acnOpen1"));
  Save1 = entry(this, "Save1", QStringLiteral("&Save"), need(actions, "acnSave1"));
  mnuFile->addAction(Open1);
  // recentFiles is the frame's submenu, placed between Open and Save.
  mnuFile->addMenu(recentFiles);
  mnuFile->addAction(Save1);
  mnuFile->addAction(need(actions, "acnSaveas1"));
  mnuFile->addAction(need(actions, "acnSendto1"));
  mnuFile->addSeparator();
  mnuFile->addAction(need(actions, "acnExit1"));

  mnuEdit = bar->addMenu(QStringLiteral("&Edit"));
  mnuEdit->setObjectName(QStringLiteral("mnuEdit"));
  for (const char* name : {"acnEditCut1", "acnEditCopy1", "acnEditPaste1", "acnEditSelectAll1"})
    mnuEdit->addAction(need(actions, name));

  mnuOptions = bar->addMenu(QStringLiteral("&Options"));
  mnuOptions->setObjectName(QStringLiteral("mnuOptions"));
  mnuOptions->addAction(need(actions, "acnChangelanguage1"));
  FLogLevel = need(actions, "Setapplicaitonloglevel1");
  mnuOptions->addAction(FLogLevel);

  mnuHelp = bar->addMenu(QStringLiteral("&Help"));
  mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
  // An empty name in this list stands for a separator.
  for (const char* name : {"acnContents1", "acnIndex1", "acnShowTipoftheDay1", "", "acnProductHomePage1",
                           "acnCarvothontheWeb1", "acnSubscribetoProductupdatelist1", "acnTechnicalsupport1",
                           "acnTellAFriend", "", "acnCheckwebforupdates1", "", "acnAbout1"}) {
    if (*name)
      mnuHelp->addAction(need(actions, name));
    else
      mnuHelp->addSeparator();
  }

  ToolBar = window->addToolBar(QStringLiteral("Tools"));
  ToolBar->setObjectName(QStringLiteral("ToolBar"));
  ToolBar->setMovable(false);
  ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ToolBar->addAction(need(actions, "acnOpen1"));
  // The tool bar's Save is a separate proxy, with its key cleared and its own hint.
  QAction* save = entry(this, "tbSave", QStringLiteral("Save"), need(actions, "acnSave1"));
  save->setShortcut(QKeySequence());
  save->setToolTip(QStringLiteral("Save the current settings"));
  save->setStatusTip(QStringLiteral("Save the current settings"));
  ToolBar->addAction(save);
  ToolBar->addAction(need(actions, "acnHelp"));
  // The log-level entry starts hidden, and only a call to setLogLevelVisible shows it.
  setLogLevelVisible(false);
}

void TClassicMenu::setLogLevelVisible(bool visible) { FLogLevel->setVisible(visible); }

void TClassicMenu::addMenu(QMenu* menu, QWidget* button) {
  // Each added menu is inserted just before Options, so several added menus keep the order in
  // which they were added.
  FWindow->menuBar()->insertMenu(mnuOptions->menuAction(), menu);
  ToolBar->addSeparator();
  ToolBar->addWidget(button);
}

// Only hides the bars: the menus and actions stay, and isShown reports the menu bar's visibility
// alone.
void TClassicMenu::remove() {
  FWindow->menuBar()->hide();
  ToolBar->hide();
}

bool TClassicMenu::isShown() const { return !FWindow->menuBar()->isHidden(); }
