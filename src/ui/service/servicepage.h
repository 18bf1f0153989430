// Page 5, "Service": the service's state in its colour, buttons for the service's actions (its
// settings document, start, stop and restart, the options dialog, the last-access switch), and
// the memo "Service status log" that shows the service's live log while the desktop follows it
// (or the service's diagnostic log after a start that failed). The page only shows: the actions
// and the log channel belong to TServiceActions and TServiceLogActions.
#pragma once

#include <QColor>
#include <QIcon>
#include <QStringList>
#include <QWidget>

#include "service/servicecontrol.h"

class QAction;
class QLabel;
class QPalette;
class QPlainTextEdit;
class QToolButton;

class TServicePage final : public QWidget {
  Q_OBJECT
 public:
  struct TActions {
    QAction* Load;
    QAction* Save;
    QAction* Start;
    QAction* Stop;
    QAction* Restart;
    QAction* Install;
    QAction* User;
    QAction* Status;
    QAction* LastAccess;
  };

  explicit TServicePage(const TActions& actions, QWidget* parent = nullptr);

  // The state's text in lSrvStatus, in its colour.
  void showStatus(int state);
  static QColor statusColour(TServiceStatusColour colour, const QPalette& palette);

  // The memo: lines of the service's live log as they arrive, emptied, or a whole file's text
  // with the caret at its end so that the last lines show.
  void appendLines(const QStringList& lines);
  void clearLog();
  void showLogText(const QString& text);
  QString logText() const;

  // The log button: the image of the connect (connected) or disconnect action, the tool tip of
  // what a click does, and the toggle's caption beside it.
  void showLogState(bool connected, const QString& caption, const QString& clickHint);

  QLabel* lSrvStatus = nullptr;
  QPlainTextEdit* memServiceLog = nullptr;
  QToolButton* bServiceLog = nullptr;
  QLabel* lServiceLogState = nullptr;

  // The images of the log actions: 0 connect, 1 disconnect.
  static QIcon serviceLogImage(int index);
};
