/*
 * Builds a tab page as a row of TRibbonGroup widgets, one per group definition, and answers label,
 * button and visibility queries by asking those groups.
 */
#include "ui/ribbon/ribbontab.h"

#include <QHBoxLayout>

#include "ui/ribbon/ribbongroup.h"

TRibbonTab::TRibbonTab(const TRibbonMarkup& markup, const TRibbonTabDef& def, const TRibbonCommand* context,
                       QWidget* parent)
    : QWidget(parent), FCommand(markup.required(def.Command)), FContext(context) {
  setObjectName(QLatin1String(def.Command));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 0, 2, 0);
  row->setSpacing(0);
  for (const TRibbonGroupDef& group : def.Groups) {
    auto* g = new TRibbonGroup(markup, group, this);
    FGroups << g;
    row->addWidget(g);
  }
  // The stretch keeps the groups packed at the left edge.
  row->addStretch(1);
}

QString TRibbonTab::label() const { return ribbonText(FCommand.LabelId, FCommand.Label); }

QString TRibbonTab::contextLabel() const {
  return FContext ? ribbonText(FContext->LabelId, FContext->Label) : QString();
}

QList<TRibbonButton*> TRibbonTab::buttons() const {
  QList<TRibbonButton*> all;
  for (TRibbonGroup* g : FGroups) all << g->buttons();
  return all;
}

bool TRibbonTab::syncVisibility() {
  bool any = false;
  // The group's call comes first so every group is synced; with any first, || would skip the
  // remaining groups after the first true.
  for (TRibbonGroup* g : FGroups) any = g->syncVisibility() || any;
  return any;
}
