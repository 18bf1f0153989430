// What a part of the desktop window may ask of the window, instead of the window itself: run one
// of its commands, show one of its pages or learn which one shows, its document controller, add
// an action or a menu to it, wrap its content area, bring it forward, and the widget its dialogs
// and questions belong to.
#pragma once

#include <functional>

class QAction;
class QMenu;
class QWidget;
class TDocumentController;

class TWindowContext {
 public:
  // The window's pages, by index.
  enum TPage { pgFolders = 0, pgAction = 1, pgOptions = 2, pgNotes = 3, pgLiveLog = 4, pgService = 5 };

  virtual ~TWindowContext() = default;
  // Runs a command of the window: messages it raises are shown at once; an exception that leaves
  // fn is logged under where and shown as an error.
  virtual void runCommand(const char* where, const std::function<void()>& fn) = 0;
  // Shows the page of that index (a page the window does not have is ignored).
  virtual void showPage(int page) = 0;
  // The page the window shows (null without pages).
  virtual QWidget* currentPage() const = 0;
  virtual TDocumentController& documents() = 0;
  // The action's shortcut works wherever the focus is in the window.
  virtual void addWindowAction(QAction* action) = 0;
  // A menu of the part in the classic menu bar (before "Options"), and button, which opens it,
  // on the classic tool bar after a separator.
  virtual void addClassicMenu(QMenu* menu, QWidget* button) = 0;
  // The window's content area (the pages), taken out so that a part can put it into a widget
  // of its own, and that widget put back in its place.
  virtual QWidget* takeContentArea() = 0;
  virtual void setContentArea(QWidget* area) = 0;
  // The window shows (also from the tray or minimised), raised and active.
  virtual void comeForward() = 0;
  // The parent of the part's dialogs and questions: the window.
  virtual QWidget* dialogParent() = 0;
};
