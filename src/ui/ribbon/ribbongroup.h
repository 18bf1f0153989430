// A group of a ribbon tab: its buttons side by side (a large button fills a column, small ones are
// stacked three to a column) over the group's label, with a line that parts it from the next
// group. A group none of whose commands is linked is hidden.
#pragma once

#include <QList>
#include <QWidget>

#include "ui/ribbon/ribbonmarkup.h"

class QHBoxLayout;
class TRibbonButton;

class TRibbonGroup final : public QWidget {
  Q_OBJECT
 public:
  TRibbonGroup(const TRibbonMarkup& markup, const TRibbonGroupDef& def, QWidget* parent = nullptr);

  QString label() const;
  const QList<TRibbonButton*>& buttons() const { return FButtons; }
  // Shown when any of its buttons is; true when it is.
  bool syncVisibility();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  int labelHeight() const;
  const TRibbonCommand& FCommand;
  QList<TRibbonButton*> FButtons;
};
