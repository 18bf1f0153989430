// One tab of the ribbon: the page of its groups in the markup's order, and the tab's label. A tab
// of a contextual tab group knows that group's command and id; it is shown only while the window's
// context is that id. A tab none of whose groups is shown is hidden too.
#pragma once

#include <QList>
#include <QWidget>

#include "ui/ribbon/ribbonmarkup.h"

class QAbstractButton;
class TRibbonButton;
class TRibbonGroup;

class TRibbonTab final : public QWidget {
  Q_OBJECT
 public:
  // context: the contextual tab group the tab belongs to, or null.
  TRibbonTab(const TRibbonMarkup& markup, const TRibbonTabDef& def, const TRibbonCommand* context,
             QWidget* parent = nullptr);

  QString commandName() const { return QLatin1String(FCommand.Name); }
  QString label() const;
  bool isContextual() const { return FContext != nullptr; }
  // The id of the contextual tab group; 0 for an ordinary tab.
  int contextId() const { return FContext ? FContext->Id : 0; }
  QString contextLabel() const;
  QList<TRibbonButton*> buttons() const;
  // The button of the tab row that selects this tab.
  QAbstractButton* tabButton() const { return FTabButton; }
  void setTabButton(QAbstractButton* button) { FTabButton = button; }
  // True when any group has a linked command.
  bool syncVisibility();

 private:
  const TRibbonCommand& FCommand;
  const TRibbonCommand* FContext;
  QList<TRibbonGroup*> FGroups;
  QAbstractButton* FTabButton = nullptr;
};
