// The context menus of the command and parameter fields: the six placeholders ("%FILE%" ...
// "%FILELIST%") and a "System Variables" submenu with one entry per environment variable of the
// program, in the order of its environment. Choosing an entry inserts its text, in double quotes,
// at the caret of the menu's own field, replacing any selection, as an edit that Undo takes back.
#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QLineEdit;
class QWidget;

class TPlaceholderMenus final : public QObject {
  Q_OBJECT
 public:
  // parameters: the edit of the Parameters combo; command: the edit of the command field.
  TPlaceholderMenus(QLineEdit* parameters, QLineEdit* command, QObject* parent = nullptr);
  ~TPlaceholderMenus() override;

  QMenu* popParameters() const { return FParameters.data(); }
  QMenu* popCommand() const { return FCommand.data(); }

  // The handler of every entry: inserts "\"" + the entry's text + "\"" into the field of the menu
  // the entry belongs to; raises "Not implemented: " for an entry of any other menu.
  void insFilenameClick(QAction* entry);

 private:
  void fill(QMenu* menu);
  QLineEdit* FParametersEdit;
  QLineEdit* FCommandEdit;
  // Children of their fields, so the window's translation reaches them.
  QPointer<QMenu> FParameters;
  QPointer<QMenu> FCommand;
};
