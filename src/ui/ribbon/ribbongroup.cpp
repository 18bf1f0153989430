/*
 * Builds one ribbon group from its definition: a button for each item, looked up in the markup by
 * name, laid out in a single row of columns. The group's own command supplies the label that
 * paintEvent draws in the strip kept free below the buttons, along with a separator line at the
 * right edge. syncVisibility takes the group's visibility from its buttons, so it must be called
 * after they have been shown or hidden.
 */
#include "ui/ribbon/ribbongroup.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/ribbon/ribbonbutton.h"
#include "ui/ribbon/ribbonpalette.h"

namespace rp = ribbonpalette;

namespace {
constexpr int kSmallPerColumn = 3;

}  // namespace

TRibbonGroup::TRibbonGroup(const TRibbonMarkup& markup, const TRibbonGroupDef& def, QWidget* parent)
    : QWidget(parent), FCommand(markup.required(def.Command)) {
  setObjectName(QLatin1String(def.Command));
  auto* row = new QHBoxLayout(this);
  // The bottom margin keeps the buttons clear of the label strip that paintEvent draws at height()
  // - labelHeight() - 2.
  row->setContentsMargins(4, 3, 6, labelHeight() + 2);
  row->setSpacing(2);
  QVBoxLayout* column = nullptr;
  int inColumn = 0;
  for (const TRibbonItemDef& item : def.Items) {
    const TRibbonCommand& command = markup.required(item.Command);
    auto* button = new TRibbonButton(command, item.Size == rbsLarge ? rbkLarge : rbkSmall, this);
    FButtons << button;
    if (item.Size == rbsLarge) {
      row->addWidget(button, 0, Qt::AlignTop);
      // A large button closes the current column, so the small buttons after it start a new one.
      // In grpHomeEdit, Paste stands alone and Cut, Copy and Select all share one column.
      column = nullptr;
      continue;
    }
    if (!column || inColumn == kSmallPerColumn) {
      // A column of small buttons fills from the top; its buttons share the widest one's width.
      column = new QVBoxLayout;
      column->setSpacing(0);
      column->setContentsMargins(0, 0, 0, 0);
      // The stretch is added first, and each button is inserted at index inColumn in front of it,
      // so the stretch stays last and the buttons fill the column from the top.
      column->addStretch(1);
      row->addLayout(column);
      inColumn = 0;
    }
    column->insertWidget(inColumn++, button);
  }
}

QString TRibbonGroup::label() const { return ribbonText(FCommand.LabelId, FCommand.Label); }

bool TRibbonGroup::syncVisibility() {
  bool any = false;
  for (TRibbonButton* b : FButtons) any = any || !b->isHidden();
  setHidden(!any);
  return any;
}

int TRibbonGroup::labelHeight() const { return fontMetrics().height() + 2; }

QSize TRibbonGroup::sizeHint() const {
  QSize size = QWidget::sizeHint();
  // The group is at least as wide as its label plus 16 pixels, even when it has few buttons.
  size.setWidth(qMax(size.width(), fontMetrics().horizontalAdvance(label()) + 16));
  return size;
}

void TRibbonGroup::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int h = labelHeight();
  p.setPen(rp::groupLabel());
  p.drawText(QRect(0, height() - h - 2, width() - 2, h), Qt::AlignCenter, label());
  p.setPen(rp::separator());
  p.drawLine(width() - 1, 4, width() - 1, height() - 5);
}
