// The ribbon's application menu, a popup under the application button: the menu groups of the
// markup (File: Open file, Save file, Save as...; Send to...; Exit) as large items with their
// descriptions, and beside them the recent-items list ("Recent files") with a pin for each item.
// Choosing an item runs the recent-items command's action with the item's path as the action's
// data; the list is left out while that action does not exist.
#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>

#include "ui/ribbon/ribbonmarkup.h"

class QAction;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class TRibbonButton;
class TRibbonRecentItems;

class TRibbonApplicationMenu final : public QFrame {
  Q_OBJECT
 public:
  TRibbonApplicationMenu(const TRibbonMarkup& markup, TRibbonRecentItems* items, QWidget* parent = nullptr);

  const QList<TRibbonButton*>& buttons() const { return FButtons; }
  // The menu groups' buttons, group by group.
  const QList<QList<TRibbonButton*>>& groups() const { return FGroups; }
  const TRibbonCommand& recentCommand() const { return FRecent; }
  // Links the recent-items list to its action (null: the list is hidden).
  void linkRecent(QAction* action);
  // Runs the recent-items action for the item at index (what a click on it does).
  void chooseRecent(int index);
  void togglePin(int index);
  void popupUnder(QWidget* anchor);

 private:
  void rebuildRecent();

  const TRibbonCommand& FRecent;
  TRibbonRecentItems* FItems;
  QList<TRibbonButton*> FButtons;
  QList<QList<TRibbonButton*>> FGroups;
  QPointer<QAction> FRecentAction;
  QWidget* FRecentPane;
  QLabel* FRecentTitle;
  QScrollArea* FRecentScroll;
};
