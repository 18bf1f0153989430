// The window's action list: every command of the desktop as an action with its category, caption,
// hint ("tool tip|status text", or one text for both), shortcut and image, found by name. The
// ribbon, the classic menu, the tool bar and the tray reach the commands through these actions.
//
// The list creates the actions of its table that the window has not made yet (the frame makes the
// File and Edit actions, the main window the watching ones) and completes those that exist with
// the table's category and image. The service and system-control actions are the Service page's
// to make: the list never creates them, and completes each with its category and image when it is
// added to the window. Update handlers run when the program is idle: on a short timer,
// after every action the list knows has run, and whenever updateActions() is called.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <functional>
#include <vector>

class QAction;
class QTimer;
class QWidget;

struct TActionDef {
  const char* Name;
  const char* Category;
  const char* Caption;
  const char* Hint;      // null: none
  const char* Shortcut;  // portable text ("Ctrl+O"); null: none
  const char* Image;     // base name in the program's icon set
  // Made by the part of the window it belongs to (the Service page), never by the list.
  bool MadeByOwner = false;
};

class TActionList final : public QObject {
  Q_OBJECT
 public:
  // Creates the missing actions of the table as children of window (added to it, so their
  // shortcuts work while it is active) and completes the existing ones.
  explicit TActionList(QWidget* window);
  ~TActionList() override;

  static const std::vector<TActionDef>& table();
  // The window's action of that name (letter case ignored), or null.
  QAction* action(QStringView name) const;
  static QAction* findAction(const QObject* window, QStringView name);

  using TUpdateHandler = std::function<void(QAction&)>;
  void setUpdateHandler(QAction* action, TUpdateHandler handler);
  void updateActions();

  // The category an action was given ("File", "Edit", ...).
  static QString category(const QAction* action);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void apply(QAction* action, const TActionDef& def, bool created);

  QWidget* FWindow;
  QTimer* FIdle;
  std::vector<std::pair<QPointer<QAction>, TUpdateHandler>> FHandlers;
};
