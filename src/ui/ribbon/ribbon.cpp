/*
 * Hosts a ribbon over a window. Load finds the named markup and builds the quick-access bar, tab
 * row, tab pages and application menu from it, restores the saved state, then links each ribbon
 * button to the window's QAction of the same name, compared case-insensitively. Linking is redone
 * one event-loop turn after a button's presence changes or after an application-wide event filter
 * sees an object added under the window. Tab buttons follow each tab's content and the current
 * context. While minimized, a tab click moves the page stack into a popup frame and back.
 * Minimizing and quick-access or pin changes are written to the state file only after Load has
 * finished.
 */
#include "ui/ribbon/ribbon.h"

#include <QAction>
#include <QApplication>
#include <QChildEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "base/exception.h"
#include "logging/logger.h"
#include "ui/common/programicons.h"
#include "ui/ribbon/ribbonapplicationmenu.h"
#include "ui/ribbon/ribbonbutton.h"
#include "ui/ribbon/ribbongroup.h"
#include "ui/ribbon/ribbonpalette.h"
#include "ui/ribbon/ribbonquickaccess.h"
#include "ui/ribbon/ribbonrecentitems.h"
#include "ui/ribbon/ribbonstate.h"
#include "ui/ribbon/ribbontab.h"
#include "ui/ribbon/ribbontabbutton.h"
#include "ui/translation/translationtexts.h"

namespace rp = ribbonpalette;

namespace {
// Codes carried in the load error's text: one for markup not found, one for markup that failed to
// build.
constexpr int kNoMarkup = 1;
constexpr int kBadMarkup = 2;

TException loadError(const QString& resource, const QString& reason, int code) {
  return TException(numberedFormat(txtRibbonLoadError, {resource, reason, code}));
}

// Also true when object is ancestor itself.
bool within(const QObject* object, const QObject* ancestor) {
  for (const QObject* o = object; o; o = o->parent())
    if (o == ancestor) return true;
  return false;
}
}  // namespace

TRibbon::TRibbon(QWidget* window, QWidget* parent)
    : QWidget(parent),
      FWindow(window),
      FRecentItems(new TRibbonRecentItems(this)),
      FMinimizeAction(new QAction(this)) {
  setObjectName(QStringLiteral("rbMain"));
  setVisible(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FMinimizeAction->setObjectName(QStringLiteral("ribbonMinimize"));
  FMinimizeAction->setCheckable(true);
  // toggled drives setMinimized, and setMinimized sets the action's check only when it differs, so
  // the two stay in step without looping.
  connect(FMinimizeAction, &QAction::toggled, this, &TRibbon::setMinimized);
  // Pin changes save at once; saveState ignores them until Load has set FLoaded.
  connect(FRecentItems, &TRibbonRecentItems::pinsChanged, this, &TRibbon::saveState);
}

TRibbon::~TRibbon() {
  // Removed first, so no event reaches the ribbon while it is being taken apart.
  qApp->removeEventFilter(this);
  // The parts go while the ribbon is whole: their signals reach it on the way.
  delete FPopup;
  delete FAppMenu;
  FAppMenu = nullptr;
  // The stack, the tab pages and the quick-access bar lived inside FBody, so after it is deleted
  // their pointers are cleared rather than left dangling.
  delete FBody;
  FBody = nullptr;
  FStack = nullptr;
  FTabs.clear();
  FCurrent = nullptr;
  FQuickAccess = nullptr;
}

void TRibbon::Load() {
  // A second call does nothing.
  if (FLoaded) return;
  // E.g. a FResourceName of "MAIN" looks up "MAIN_RIBBON".
  const QString resource = FResourceName + QStringLiteral("_RIBBON");
  const TRibbonMarkup* markup = findRibbonMarkup(resource);
  if (!markup) throw loadError(resource, QStringLiteral("no ribbon markup of that name"), kNoMarkup);
  try {
    // Any std::exception from build is rethrown as a load error with kBadMarkup; FLoaded stays
    // false then, so a later call tries again.
    build(*markup);
  } catch (const std::exception& e) {
    throw loadError(resource, exceptionMessage(e), kBadMarkup);
  }

  TRibbonState state;
  QString error;
  // A state file that can't be read is logged and the defaults of a fresh TRibbonState are used;
  // with no file name nothing is read.
  if (!FSettingsFile.isEmpty() && !state.load(FSettingsFile, &error))
    logWarning(QStringLiteral("Ribbon state %1 not used: %2").arg(FSettingsFile, error));
  // Without saved quick-access commands, the bar keeps the commands the markup gave it.
  if (state.HasQuickAccess) FQuickAccess->setCommands(state.QuickAccess);
  FPinned = state.Pinned;
  // Before the ribbon counts as loaded: the state read is not written back before the recent
  // items (and their pins) are there.
  FMinimizeAction->setChecked(state.Minimized);
  // Set before linking, since linkCommands and scheduleLink do nothing until FLoaded is true.
  FLoaded = true;
  linkCommands();
  // Sees the events of every object in the application: additions under the window, and geometry
  // changes of tab-row children.
  qApp->installEventFilter(this);
  // Connected only now, so the commands set from the state above are not written straight back.
  connect(FQuickAccess, &TQuickAccessToolbar::commandsChanged, this, &TRibbon::saveState);
  emit loaded();
}

void TRibbon::build(const TRibbonMarkup& markup) {
  // Everything is built under body until the end; if a step raises, the unique_ptr deletes the
  // partial build.
  auto body = std::make_unique<QWidget>();
  body->setObjectName(QStringLiteral("ribbonBody"));
  auto* column = new QVBoxLayout(body.get());
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* top = new QWidget(body.get());
  auto* topRow = new QHBoxLayout(top);
  topRow->setContentsMargins(4, 2, 4, 2);
  auto* quickAccess = new TQuickAccessToolbar(markup, top);
  FMinimizeAction->setText(numberedText(txtRibbonMinimize));
  quickAccess->setMinimizeAction(FMinimizeAction);
  topRow->addWidget(quickAccess);
  topRow->addStretch(1);
  column->addWidget(top);

  auto* tabRow = new QWidget(body.get());
  tabRow->setObjectName(QStringLiteral("ribbonTabRow"));
  auto* tabs = new QHBoxLayout(tabRow);
  tabs->setContentsMargins(0, 0, 4, 0);
  tabs->setSpacing(2);
  const TRibbonCommand& file = markup.required(markup.FileMenuGroup);
  markup.required(markup.ApplicationMenu);
  auto* appButton =
      new TRibbonTabButton(ribbonText(file.LabelId, file.Label), TRibbonTabButton::tsApplication, tabRow);
  appButton->setObjectName(QLatin1String(markup.ApplicationMenu));
  tabs->addWidget(appButton, 0, Qt::AlignBottom);
  tabs->addSpacing(4);
  column->addWidget(tabRow);

  auto* stack = new QStackedWidget(body.get());
  stack->setObjectName(QStringLiteral("ribbonPanel"));
  QList<TRibbonTab*> built;
  // Ordinary tabs come first, then each context's tabs, which carry their context's command.
  for (const TRibbonTabDef& def : markup.Tabs) built << new TRibbonTab(markup, def, nullptr, stack);
  for (const TRibbonContextDef& context : markup.Contexts) {
    const TRibbonCommand* group = &markup.required(context.Command);
    for (const TRibbonTabDef& def : context.Tabs) built << new TRibbonTab(markup, def, group, stack);
  }
  // One height for every page: a large button's with the group's label under it.
  const QFontMetrics fm = fontMetrics();
  // Margins plus a large icon, two text lines for its caption and one for the group label. With,
  // say, kLargeIcon at 32 and 16-pixel lines: 3+4+32+4+32+4+16+4+4 = 103 pixels.
  stack->setFixedHeight(3 + 4 + rp::kLargeIcon + 4 + 2 * fm.height() + 4 + fm.height() + 4 + 4);
  column->addWidget(stack);

  // Made with the ribbon as parent, not body, so it is not inside FBody.
  auto* menu = new TRibbonApplicationMenu(markup, FRecentItems, this);
  // Everything was built: from here on nothing raises.
  FBody = body.release();
  // body is released only once nothing left can raise, and from here on the layout owns it.
  layout()->addWidget(FBody);
  FQuickAccess = quickAccess;
  FAppButton = appButton;
  FAppMenu = menu;
  FTabRow = tabRow;
  FStack = stack;
  FTabs = built;
  for (TRibbonTab* tab : FTabs) {
    stack->addWidget(tab);
    auto* button = new TRibbonTabButton(
        tab->label(), tab->isContextual() ? TRibbonTabButton::tsContextTab : TRibbonTabButton::tsTab, tabRow);
    button->setObjectName(tab->commandName() + QStringLiteral("Tab"));
    tab->setTabButton(button);
    tabs->addWidget(button, 0, Qt::AlignBottom);
    // A click selects the tab and, while minimized, opens its page as a popup.
    connect(button, &QAbstractButton::clicked, this, [this, tab] { tabClicked(tab); });
    // A double-click selects the tab and flips the minimized state.
    connect(button, &TRibbonTabButton::doubleClicked, this, [this, tab] {
      selectTab(tab);
      FMinimizeAction->toggle();
    });
    for (TRibbonButton* b : tab->buttons()) prepareButton(b);
  }
  tabs->addStretch(1);
  FMinimizeButton = new QToolButton(tabRow);
  FMinimizeButton->setObjectName(QStringLiteral("ribbonMinimizeButton"));
  FMinimizeButton->setAutoRaise(true);
  FMinimizeButton->setFocusPolicy(Qt::NoFocus);
  FMinimizeButton->setIconSize(QSize(rp::kSmallIcon, rp::kSmallIcon));
  connect(FMinimizeButton, &QToolButton::clicked, FMinimizeAction, &QAction::toggle);
  tabs->addWidget(FMinimizeButton, 0, Qt::AlignVCenter);

  FContextHeader = new QLabel(FBody);
  FContextHeader->setObjectName(QStringLiteral("ribbonContextHeader"));
  FContextHeader->setAlignment(Qt::AlignCenter);
  FContextHeader->setAutoFillBackground(true);
  QPalette pal = FContextHeader->palette();
  pal.setColor(QPalette::Window, rp::contextLight());
  pal.setColor(QPalette::WindowText, rp::contextText());
  FContextHeader->setPalette(pal);
  FContextHeader->hide();

  // The application menu opens under its button rather than as a tab page.
  connect(FAppButton, &QAbstractButton::clicked, this, [this] { FAppMenu->popupUnder(FAppButton); });
  for (TRibbonButton* b : FAppMenu->buttons()) prepareButton(b);
  // The quick-access bar can rebuild its buttons; the new ones get the same preparation and, once
  // loaded, are linked at once.
  connect(FQuickAccess, &TQuickAccessToolbar::buttonsRebuilt, this, [this] {
    for (TRibbonButton* b : FQuickAccess->buttons()) prepareButton(b);
    if (FLoaded) linkCommands();
  });
  for (TRibbonButton* b : FQuickAccess->buttons()) prepareButton(b);

  // The first tab, or null when the markup has no tabs.
  FCurrent = FTabs.value(0);
  // Applies the current minimized state to the new stack and minimize button; nothing is saved
  // here because FLoaded is still false.
  setMinimized(FMinimized);
}

void TRibbon::prepareButton(TRibbonButton* button) {
  button->setContextMenuPolicy(Qt::CustomContextMenu);
  // A right-click on any ribbon button offers the quick-access and minimize entries.
  connect(button, &QWidget::customContextMenuRequested, this,
          [this, button](const QPoint& at) { commandMenu(button, button->mapToGlobal(at)); });
  // A button appearing or disappearing can change which tabs have content, and relinking waits one
  // event-loop turn.
  connect(button, &TRibbonButton::presenceChanged, this, [this] {
    syncTabs();
    scheduleLink();
  });
  // Running a command from the minimized ribbon's popup closes the popup.
  connect(button, &TRibbonButton::executed, this, [this] {
    if (FPopup && FPopup->isVisible()) FPopup->hide();
  });
}

QList<TRibbonButton*> TRibbon::allButtons() const {
  // Tab buttons first, then the application menu's, then the quick-access bar's; the last two are
  // skipped before build.
  QList<TRibbonButton*> all;
  for (TRibbonTab* tab : FTabs) all << tab->buttons();
  if (FAppMenu) all << FAppMenu->buttons();
  if (FQuickAccess) all << FQuickAccess->buttons();
  return all;
}

void TRibbon::linkCommands() {
  // Cleared first, so a later change can queue a new link even when this call returns early.
  FLinkPending = false;
  if (!FLoaded) return;
  QHash<QString, QAction*> actions;
  // The window's own actions: not the entries of the ribbon's menus.
  for (QAction* a : FWindow->findChildren<QAction*>())
    if (!a->objectName().isEmpty() && !within(a, this) && !actions.contains(a->objectName().toLower()))
      actions.insert(a->objectName().toLower(), a);
  // Each missing name is logged once. Once it is found it is forgotten, so losing it again is
  // logged anew.
  auto find = [&](const QString& name) -> QAction* {
    QAction* a = actions.value(name.toLower());
    if (!a && !FReported.contains(name)) {
      logDebug(QStringLiteral("Ribbon command %1 has no action of that name: left out").arg(name));
      FReported.insert(name);
    } else if (a) {
      FReported.remove(name);
    }
    return a;
  };
  // A button whose name has no action is linked to null.
  for (TRibbonButton* b : allButtons()) b->link(find(b->commandName()));
  // The application menu's recent-files command is linked the same way as the buttons.
  FAppMenu->linkRecent(find(QLatin1String(FAppMenu->recentCommand().Name)));
  syncTabs();
}

void TRibbon::scheduleLink() {
  // At most one link is queued at a time, and none before Load.
  if (FLinkPending || !FLoaded) return;
  FLinkPending = true;
  // A zero-delay timer, so linking runs after the current events.
  QTimer::singleShot(0, this, &TRibbon::linkCommands);
}

bool TRibbon::eventFilter(QObject* watched, QEvent* e) {
  switch (e->type()) {
    case QEvent::ChildAdded:
    case QEvent::ActionAdded:
      // An action may have been made: its name is set once its maker has finished with it.
      if (!FLinkPending && watched != this && within(watched, FWindow) && !within(watched, this))
        scheduleLink();
      break;
    case QEvent::Hide:
      // The page goes back under the tab row once its popup has closed.
      if (FPopup && watched == FPopup) QTimer::singleShot(0, this, &TRibbon::panelPopupClosed);
      [[fallthrough]];
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
      // A show, hide, move or resize of any tab-row child moves the context header back over the
      // contextual tab's button.
      if (FTabRow && watched->parent() == FTabRow) positionContextHeader();
      break;
    default:
      break;
  }
  // The base filter is called, so events pass on to their target.
  return QWidget::eventFilter(watched, e);
}

// ---- tabs and context ---------------------------------------------------------------------------

TRibbonTab* TRibbon::tab(const QString& commandName) const {
  // Compares case-insensitively.
  for (TRibbonTab* t : FTabs)
    if (t->commandName().compare(commandName, Qt::CaseInsensitive) == 0) return t;
  return nullptr;
}

// Null counts as not shown; a tab is shown when its tab button is not hidden.
bool TRibbon::isTabShown(const TRibbonTab* tab) const { return tab && !tab->tabButton()->isHidden(); }

void TRibbon::syncTabs() {
  for (TRibbonTab* tab : FTabs) {
    const bool content = tab->syncVisibility();
    // A tab's button shows only when syncVisibility reports content, and for a contextual tab only
    // while its context is the current one.
    tab->tabButton()->setHidden(!content || (tab->isContextual() && tab->contextId() != FContext));
  }
  // If the current tab lost its button, the first shown tab becomes current, or none does.
  if (FCurrent && !isTabShown(FCurrent)) {
    FCurrent = nullptr;
    for (TRibbonTab* tab : FTabs)
      if (!FCurrent && isTabShown(tab)) FCurrent = tab;
  }
  updateTabButtons();
  positionContextHeader();
}

void TRibbon::updateTabButtons() {
  if (!FStack) return;
  const bool popup = isPanelPopupShown();
  // Only the current tab's button is checked, and while minimized only while the popup is open.
  for (TRibbonTab* tab : FTabs) tab->tabButton()->setChecked(tab == FCurrent && (!FMinimized || popup));
  if (FCurrent) FStack->setCurrentWidget(FCurrent);
  update();
}

void TRibbon::selectTab(TRibbonTab* tab) {
  // A hidden tab can't be selected.
  if (!tab || !isTabShown(tab)) return;
  FCurrent = tab;
  // Remembers the last ordinary tab, so hideContext can go back to it.
  if (!tab->isContextual()) FBeforeContext = tab;
  updateTabButtons();
}

void TRibbon::tabClicked(TRibbonTab* tab) {
  selectTab(tab);
  if (FMinimized) showPanelPopup();
}

void TRibbon::setRibbonContext(int id) {
  FContext = id;
  syncTabs();
  // Switches to the first shown tab of the new context, remembering the ordinary tab it leaves; if
  // that context has no shown tab, the current tab stays.
  for (TRibbonTab* tab : FTabs)
    if (tab->isContextual() && tab->contextId() == id && isTabShown(tab)) {
      if (FCurrent && !FCurrent->isContextual()) FBeforeContext = FCurrent;
      FCurrent = tab;
      updateTabButtons();
      return;
    }
}

void TRibbon::hideContext() {
  // 0 means no context, so there is nothing to hide.
  if (FContext == 0) return;
  FContext = 0;
  syncTabs();
  // If the remembered tab is hidden, the tab that syncTabs chose stays current.
  if (FBeforeContext && isTabShown(FBeforeContext)) FCurrent = FBeforeContext;
  updateTabButtons();
}

void TRibbon::positionContextHeader() {
  if (!FContextHeader) return;
  TRibbonTab* shown = nullptr;
  // When several contextual tabs are shown, the last one wins.
  for (TRibbonTab* tab : FTabs)
    if (tab->isContextual() && isTabShown(tab)) shown = tab;
  if (!shown || !isVisible()) {
    FContextHeader->hide();
    return;
  }
  QWidget* button = shown->tabButton();
  const QPoint at = button->mapTo(FBody, QPoint(0, 0));
  FContextHeader->setText(shown->contextLabel());
  // The header runs from the body's top down to the tab row's top, over the quick-access row, and
  // is as wide as the tab button.
  const int h = FTabRow->mapTo(FBody, QPoint(0, 0)).y();
  FContextHeader->setGeometry(at.x(), 0, button->width(), h);
  FContextHeader->show();
  FContextHeader->raise();
}

// ---- minimised ribbon ---------------------------------------------------------------------------

QWidget* TRibbon::panel() const { return FStack; }

bool TRibbon::isPanelPopupShown() const { return FPopup && FPopup->isVisible(); }

void TRibbon::setMinimized(bool minimized) {
  // Remembered, so that only a real change is saved.
  const bool changed = FMinimized != minimized;
  FMinimized = minimized;
  // When called directly, this brings the action's check in line; when called from toggled, the
  // check already matches and nothing is emitted again.
  if (FMinimizeAction->isChecked() != minimized) FMinimizeAction->setChecked(minimized);
  // Before build there is nothing to show or hide.
  if (!FStack) return;
  // An open popup holds the stack: it is closed and the stack is put back in the body first.
  if (isPanelPopupShown()) {
    FPopup->hide();
    panelPopupClosed();
  }
  FStack->setVisible(!minimized);
  FMinimizeButton->setIcon(
      programIcon(minimized ? QStringLiteral("ribbon-expand") : QStringLiteral("ribbon-collapse")));
  FMinimizeButton->setToolTip(minimized ? numberedText(txtRibbonExpand) : numberedText(txtRibbonMinimize));
  updateTabButtons();
  if (changed) saveState();
}

void TRibbon::showPanelPopup() {
  if (!FPopup) {
    // A parentless popup, which the destructor deletes. A click outside it closes it, and the Hide
    // event then queues panelPopupClosed.
    FPopup = new QFrame(nullptr, Qt::Popup);
    FPopup->setObjectName(QStringLiteral("ribbonPanelPopup"));
    FPopup->setFrameShape(QFrame::Box);
    QPalette pal = FPopup->palette();
    pal.setColor(QPalette::Window, rp::panel());
    pal.setColor(QPalette::WindowText, rp::border());
    FPopup->setPalette(pal);
    FPopup->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(FPopup);
    layout->setContentsMargins(1, 1, 1, 1);
    // Keeps FPopup from pointing at a deleted frame.
    connect(FPopup, &QObject::destroyed, this, [this] { FPopup = nullptr; });
  }
  // The stack widget itself moves into the popup; panelPopupClosed puts it back.
  if (FStack->parentWidget() != FPopup) {
    FBody->layout()->removeWidget(FStack);
    FPopup->layout()->addWidget(FStack);
  }
  FStack->show();
  // +2 for the layout's one-pixel margin on each side.
  FPopup->resize(width(), FStack->height() + 2);
  // Just under the tab row, e.g. a tab row at global (100, 50) that is 24 pixels high puts the
  // popup's top-left corner at (100, 74).
  FPopup->move(FTabRow->mapToGlobal(QPoint(0, FTabRow->height())));
  FPopup->show();
  updateTabButtons();
}

void TRibbon::panelPopupClosed() {
  // Does nothing once the stack is back in the body, as when setMinimized has already returned it
  // before the queued Hide call arrives.
  if (!FStack || FStack->parentWidget() == FBody) return;
  FPopup->layout()->removeWidget(FStack);
  FStack->setParent(FBody);
  // Appended last, where build put it.
  static_cast<QVBoxLayout*>(FBody->layout())->addWidget(FStack);
  // Stays hidden while the ribbon is minimized.
  FStack->setVisible(!FMinimized);
  updateTabButtons();
}

// ---- quick access, state, drawing ---------------------------------------------------------------

void TRibbon::commandMenu(TRibbonButton* button, const QPoint& at) {
  // A local menu: exec blocks until it closes, and the menu goes when the function returns.
  QMenu menu(this);
  const QString name = button->commandName();
  // Offers removal if the command is already in the quick-access bar, addition otherwise.
  if (FQuickAccess->contains(name)) {
    menu.addAction(numberedText(txtRibbonRemoveFromQuickAccess), this,
                   [this, name] { FQuickAccess->remove(name); });
  } else {
    menu.addAction(numberedText(txtRibbonAddToQuickAccess), this, [this, name] { FQuickAccess->add(name); });
  }
  menu.addSeparator();
  // The same checkable action, so the entry shows the current minimized state.
  menu.addAction(FMinimizeAction);
  menu.exec(at);
}

void TRibbon::rebuildRecentItems(const QStringList& files) {
  {
    // The list's signals are blocked during the rebuild, so pinsChanged can't save a half-built
    // list; a single changed() is sent at the end.
    const QSignalBlocker blocker(FRecentItems);
    FRecentItems->clear();
    // Only files that exist are listed, and a listed file that is pinned keeps its pin.
    for (const QString& f : files)
      if (QFileInfo::exists(f)) FRecentItems->append(f, FPinned.contains(f));
    FMissingPins.clear();
    // Each pinned file that exists is appended as pinned; a missing one goes to FMissingPins, so
    // saveState still writes its pin.
    for (const QString& f : FPinned) {
      if (QFileInfo::exists(f))
        FRecentItems->append(f, true);
      else
        FMissingPins << f;
    }
  }
  emit FRecentItems->changed();
}

void TRibbon::removeRecentItem(const QString& path) {
  // Removing a kept pin changes what saveState writes, so it saves.
  const bool keptPin = FMissingPins.removeAll(path) > 0;
  FRecentItems->remove(path);
  if (keptPin) saveState();
}

void TRibbon::saveState() {
  // Nothing is written before Load or without a state file.
  if (!FLoaded || FSettingsFile.isEmpty()) return;
  TRibbonState state;
  state.Minimized = FMinimized;
  state.HasQuickAccess = true;
  state.QuickAccess = FQuickAccess->commands();
  // Pins are taken from the list's items, then the kept missing pins are added.
  FPinned = FRecentItems->pinnedPaths();
  // A pinned file missing now (an unmounted share) keeps its pin until it is seen again; once it
  // is listed, its item's pin holds.
  FMissingPins.removeIf([this](const QString& f) { return FRecentItems->indexOf(f) >= 0; });
  FPinned << FMissingPins;
  state.Pinned = FPinned;
  try {
    state.save(FSettingsFile);
  } catch (const std::exception& e) {
    // A failed save is logged, not raised.
    logError(QStringLiteral("Saving the ribbon state"), &e);
  }
}

void TRibbon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), rp::background());
  // With no stack, the stack in the popup, or the stack hidden, only a bottom border line is
  // drawn.
  if (!FStack || FStack->parentWidget() != FBody || FStack->isHidden()) {
    p.setPen(rp::border());
    p.drawLine(0, height() - 1, width(), height() - 1);
    return;
  }
  const QRect panel(FStack->mapTo(this, QPoint(0, 0)), FStack->size());
  p.fillRect(panel, rp::panel());
  p.setPen(rp::border());
  p.drawLine(panel.left(), panel.bottom(), panel.right(), panel.bottom());
  // The current tab opens into the page: the page's top line stops under it.
  int gapFrom = -1, gapTo = -1;
  if (FCurrent && FCurrent->tabButton()->isChecked()) {
    const QRect tab(FCurrent->tabButton()->mapTo(this, QPoint(0, 0)), FCurrent->tabButton()->size());
    // One pixel in from each side of the tab button, e.g. a button from x=40 to x=99 leaves the
    // top line open from 41 to 98.
    gapFrom = tab.left() + 1;
    gapTo = tab.right() - 1;
    // The gap is filled in the tab's own color, lighter for a contextual tab.
    p.fillRect(QRect(gapFrom, panel.top(), gapTo - gapFrom + 1, 1),
               FCurrent->isContextual() ? rp::contextLight() : rp::panel());
  }
  if (gapFrom < 0) {
    p.drawLine(panel.left(), panel.top(), panel.right(), panel.top());
  } else {
    p.drawLine(panel.left(), panel.top(), gapFrom - 1, panel.top());
    p.drawLine(gapTo + 1, panel.top(), panel.right(), panel.top());
  }
}
