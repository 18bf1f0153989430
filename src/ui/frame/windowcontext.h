// What a part of the desktop window may ask of the window, instead of the window itself: run one
// of its commands, show one of its pages, its document controller, add an action to it, and the
// widget its dialogs and questions belong to.
#pragma once

#include <functional>

class QAction;
class QWidget;
class TDocumentController;

class TWindowContext {
 public:
  virtual ~TWindowContext() = default;
  // Runs a command of the window: messages it raises are shown at once; an exception that leaves
  // fn is logged under where and shown as an error.
  virtual void runCommand(const char* where, const std::function<void()>& fn) = 0;
  // Shows the page of that index (a page the window does not have is ignored).
  virtual void showPage(int page) = 0;
  virtual TDocumentController& documents() = 0;
  // The action's shortcut works wherever the focus is in the window.
  virtual void addWindowAction(QAction* action) = 0;
  // The parent of the part's dialogs and questions: the window.
  virtual QWidget* dialogParent() = 0;
};
