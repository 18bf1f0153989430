/*
 * Keeps an ordered list of markup commands and shows one image-only ribbon button for each, placed
 * ahead of a customize button that stays last. setCommands is the only path that changes the list,
 * since add and remove both go through it. setCommands resolves names, removes duplicates, and
 * when the list has changed, rebuilds the buttons and emits commandsChanged. The customize menu is
 * refilled on every aboutToShow, with one checkable entry per offered command, and toggling an
 * entry calls add or remove. The constructor starts from the markup's defaults.
 */
#include "ui/ribbon/ribbonquickaccess.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

#include "ui/common/programicons.h"
#include "ui/ribbon/ribbonbutton.h"
#include "ui/translation/translationtexts.h"

TQuickAccessToolbar::TQuickAccessToolbar(const TRibbonMarkup& markup, QWidget* parent)
    : QWidget(parent),
      FMarkup(markup),
      FRow(new QHBoxLayout(this)),
      FCustomize(new QToolButton(this)),
      FMenu(new QMenu(this)) {
  setObjectName(QLatin1String(markup.QuickAccessToolbar));
  FRow->setContentsMargins(0, 0, 0, 0);
  FRow->setSpacing(1);
  FRow->addWidget(FCustomize);
  FCustomize->setObjectName(QStringLiteral("qatCustomize"));
  FCustomize->setAutoRaise(true);
  FCustomize->setFocusPolicy(Qt::NoFocus);
  FCustomize->setIcon(programIcon(QStringLiteral("qat-customize")));
  FCustomize->setPopupMode(QToolButton::InstantPopup);
  FCustomize->setMenu(FMenu);
  // This hides the drop-down arrow, so the customize button shows only its icon while still
  // opening the menu at once.
  FCustomize->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
  const TRibbonCommand& toolbar = markup.required(markup.QuickAccessToolbar);
  const QString title = numberedFormat(txtRibbonCustomize, {ribbonText(toolbar.LabelId, toolbar.Label)});
  FCustomize->setToolTip(title);
  FMenu->setObjectName(QStringLiteral("qatMenu"));
  FMenu->setTitle(title);
  connect(FMenu, &QMenu::aboutToShow, this, &TQuickAccessToolbar::fillMenu);
  QList<const TRibbonCommand*> defaults;
  // required() raises TException if a default name is unknown, so construction fails rather than
  // showing a partial toolbar.
  for (const char* name : markup.QuickAccessDefaults) defaults << &markup.required(name);
  rebuild(defaults);
}

QStringList TQuickAccessToolbar::commands() const {
  QStringList names;
  for (const TRibbonCommand* c : FCommands) names << QLatin1String(c->Name);
  return names;
}

void TQuickAccessToolbar::setCommands(const QStringList& names) {
  QList<const TRibbonCommand*> commands;
  for (const QString& name : names)
    if (const TRibbonCommand* c = FMarkup.command(name); c && !commands.contains(c)) commands << c;
  // The lists are compared by command pointer and order. An unchanged list skips the rebuild and
  // emits no commandsChanged, so removing a command that is absent does nothing.
  if (commands == FCommands) return;
  rebuild(commands);
  emit commandsChanged();
}

bool TQuickAccessToolbar::contains(const QString& name) const {
  const TRibbonCommand* c = FMarkup.command(name);
  return c && FCommands.contains(c);
}

void TQuickAccessToolbar::add(const QString& name) {
  // commands() returns names as the markup spells them. The appended name may differ in case
  // because setCommands resolves it.
  if (!contains(name)) setCommands(commands() << name);
}

void TQuickAccessToolbar::remove(const QString& name) {
  QStringList names = commands();
  names.removeIf([&](const QString& n) { return n.compare(name, Qt::CaseInsensitive) == 0; });
  setCommands(names);
}

void TQuickAccessToolbar::rebuild(const QList<const TRibbonCommand*>& commands) {
  // qDeleteAll destroys the old buttons, so anything holding pointers to them must refresh those
  // pointers when buttonsRebuilt arrives.
  qDeleteAll(FButtons);
  FButtons.clear();
  FCommands = commands;
  for (const TRibbonCommand* c : FCommands) {
    auto* b = new TRibbonButton(*c, rbkQuickAccess, this);
    // Inserting at the count of buttons already placed keeps them in list order and in front of
    // FCustomize.
    FRow->insertWidget(int(FButtons.size()), b);
    FButtons << b;
  }
  emit buttonsRebuilt();
}

void TQuickAccessToolbar::fillMenu() {
  // clear() drops the previous fill's entries together with their toggled connections, so entries
  // never accumulate across openings.
  FMenu->clear();
  // The title as a label of its own: a menu section's text does not widen the menu.
  auto* title = new QLabel(FMenu->title());
  title->setObjectName(QStringLiteral("qatMenuTitle"));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  title->setContentsMargins(8, 4, 8, 4);
  auto* titleAction = new QWidgetAction(FMenu);
  titleAction->setDefaultWidget(title);
  FMenu->addAction(titleAction);
  FMenu->addSeparator();
  QList<const TRibbonCommand*> offered;
  for (const char* name : FMarkup.QuickAccessDefaults) offered << &FMarkup.required(name);
  for (const TRibbonCommand* c : FCommands)
    if (!offered.contains(c)) offered << c;
  for (const TRibbonCommand* c : offered) {
    // The label the ribbon shows for it (its action's caption once linked).
    QString label = TRibbonButton::stripMnemonic(ribbonText(c->LabelId, c->Label));
    // Once a button exists for the command, its label replaces the markup's label, so the menu
    // shows the same text as the toolbar.
    for (TRibbonButton* b : FButtons)
      if (&b->command() == c) label = b->label();
    QAction* entry = FMenu->addAction(label);
    entry->setObjectName(QStringLiteral("qat_") + QLatin1String(c->Name));
    entry->setCheckable(true);
    entry->setChecked(FCommands.contains(c));
    const QString name = QLatin1String(c->Name);
    // The name is captured by value. Toggling goes through add or remove, which rebuilds the
    // toolbar at once, while the menu's check marks are refreshed only on its next opening.
    connect(entry, &QAction::toggled, this, [this, name](bool on) { on ? add(name) : remove(name); });
  }
  // FMinimize is optional, and when it is null the menu ends without the extra separator.
  if (FMinimize) {
    FMenu->addSeparator();
    FMenu->addAction(FMinimize);
  }
}
