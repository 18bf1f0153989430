// The ribbon's quick access toolbar: small image-only buttons for the commands the user keeps at
// hand (by default the markup's: Open file, Save file, Start, Stop), and a button whose menu adds
// or removes the default commands and minimises the ribbon. Any command of the ribbon can be
// added from its button's context menu. The ribbon keeps the list in its state file.
#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include "ui/ribbon/ribbonmarkup.h"

class QAction;
class QHBoxLayout;
class QMenu;
class QToolButton;
class TRibbonButton;

class TQuickAccessToolbar final : public QWidget {
  Q_OBJECT
 public:
  TQuickAccessToolbar(const TRibbonMarkup& markup, QWidget* parent = nullptr);

  // Command names in order, as the markup spells them.
  QStringList commands() const;
  // Names the markup does not know, and repeats, are skipped.
  void setCommands(const QStringList& names);
  bool contains(const QString& name) const;
  void add(const QString& name);
  void remove(const QString& name);
  const QList<TRibbonButton*>& buttons() const { return FButtons; }
  QMenu* customizeMenu() const { return FMenu; }
  QToolButton* customizeButton() const { return FCustomize; }
  // The last entry of the customise menu.
  void setMinimizeAction(QAction* action) { FMinimize = action; }

 signals:
  // The list changed (the ribbon saves its state).
  void commandsChanged();
  // New buttons were made: they need their actions.
  void buttonsRebuilt();

 private:
  void rebuild(const QList<const TRibbonCommand*>& commands);
  void fillMenu();

  const TRibbonMarkup& FMarkup;
  QList<const TRibbonCommand*> FCommands;
  QList<TRibbonButton*> FButtons;
  QHBoxLayout* FRow;
  QToolButton* FCustomize;
  QMenu* FMenu;
  QAction* FMinimize = nullptr;
};
