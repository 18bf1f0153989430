/*
 * Builds the application menu popup: a left column of menu-item buttons taken group by group from
 * the markup, with a line between groups, and a fixed-width right pane listing the recent items in
 * a scroll area. Each recent row reports its clicks through two callbacks bound to its index. The
 * whole list is rebuilt whenever the recent-items object signals changed, so those indexes follow
 * the current list. The constructor hides the recent pane; it shows only once linkRecent() is
 * given an action. Choosing an item hides the menu and triggers that action on a later event-loop
 * turn, with the item's path as the action's data.
 */
#include "ui/ribbon/ribbonapplicationmenu.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "ui/common/programicons.h"
#include "ui/ribbon/ribbonbutton.h"
#include "ui/ribbon/ribbonpalette.h"
#include "ui/ribbon/ribbonrecentitems.h"

namespace rp = ribbonpalette;

namespace {
constexpr int kRecentWidth = 330;
// With the row height of font height + 10 (as set on each row), a font height of 16 makes the
// scroll area 14 × 26 = 364 pixels, room for exactly 14 rows.
constexpr int kVisibleRows = 14;

// One recent item: its label (shortened in the middle when it is too long, the whole path in the
// tool tip) and its pin at the right.
class TRecentRow final : public QWidget {
 public:
  TRecentRow(const TRecentItem& item, std::function<void()> choose, std::function<void()> pin,
             QWidget* parent)
      : QWidget(parent), FItem(item), FChoose(std::move(choose)), FPin(std::move(pin)) {
    setObjectName(QStringLiteral("recentItem"));
    setAttribute(Qt::WA_Hover);
    setToolTip(item.Description);
    setFixedHeight(fontMetrics().height() + 10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  const TRecentItem& item() const { return FItem; }

 protected:
  // An 18 × 18 square ending 8 pixels before the right edge, centred vertically; for a
  // 314-pixel-wide row it starts at x 288. The text rect leaves 34 pixels on the right, so the
  // label never runs under the pin.
  QRect pinRect() const { return QRect(width() - 26, (height() - 18) / 2, 18, 18); }
  bool event(QEvent* e) override {
    // The painting depends on underMouse(), so entering or leaving must repaint.
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
    return QWidget::event(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // A release outside the row, after dragging off it, neither chooses nor pins.
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
    // The pin's hit area is 3 pixels wider on each side than its image: 24 × 24.
    if (pinRect().adjusted(-3, -3, 3, 3).contains(e->position().toPoint()))
      FPin();
    else
      FChoose();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
      p.setPen(rp::hoverBorder());
      p.setBrush(rp::hover());
      p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
    const QRect textRect(8, 0, width() - 8 - 34, height());
    p.setPen(rp::text());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(FItem.Label, Qt::ElideMiddle, textRect.width()));
    const QIcon pin = programIcon(FItem.Pinned ? QStringLiteral("pin-on") : QStringLiteral("pin-off"));
    // An unpinned pin is drawn greyed unless the row is hovered.
    pin.paint(&p, pinRect(), Qt::AlignCenter, FItem.Pinned || underMouse() ? QIcon::Normal : QIcon::Disabled);
  }

 private:
  TRecentItem FItem;
  std::function<void()> FChoose;
  std::function<void()> FPin;
};
}  // namespace

TRibbonApplicationMenu::TRibbonApplicationMenu(const TRibbonMarkup& markup, TRibbonRecentItems* items,
                                               QWidget* parent)
    : QFrame(parent, Qt::Popup),
      FRecent(markup.required(markup.RecentItems)),
      FItems(items),
      FRecentPane(new QWidget(this)),
      FRecentTitle(new QLabel(FRecentPane)),
      FRecentScroll(new QScrollArea(FRecentPane)) {
  setObjectName(QLatin1String(markup.ApplicationMenu));
  setFrameShape(QFrame::Box);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, rp::panel());
  pal.setColor(QPalette::WindowText, rp::border());
  setPalette(pal);

  auto* columns = new QHBoxLayout(this);
  columns->setContentsMargins(1, 1, 1, 1);
  columns->setSpacing(0);
  auto* left = new QVBoxLayout;
  left->setContentsMargins(6, 6, 6, 6);
  left->setSpacing(1);
  columns->addLayout(left);
  for (const std::vector<const char*>& group : markup.ApplicationMenuGroups) {
    // FGroups is still empty for the first group, so lines go only between groups.
    if (!FGroups.isEmpty()) {
      auto* line = new QFrame(this);
      line->setFrameShape(QFrame::HLine);
      line->setStyleSheet(QStringLiteral("color: %1;").arg(rp::separator().name()));
      left->addWidget(line);
    }
    QList<TRibbonButton*> buttons;
    for (const char* name : group) {
      auto* b = new TRibbonButton(markup.required(name), rbkMenuItem, this);
      // The menu hides on executed; the button triggers its action only later, after the popup has
      // closed.
      connect(b, &TRibbonButton::executed, this, &QWidget::hide);
      left->addWidget(b);
      buttons << b;
    }
    FButtons << buttons;
    FGroups << buttons;
  }
  left->addStretch(1);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::VLine);
  divider->setStyleSheet(QStringLiteral("color: %1;").arg(rp::separator().name()));
  columns->addWidget(divider);

  FRecentPane->setObjectName(QStringLiteral("recentPane"));
  FRecentPane->setFixedWidth(kRecentWidth);
  columns->addWidget(FRecentPane);
  auto* right = new QVBoxLayout(FRecentPane);
  right->setContentsMargins(8, 8, 8, 8);
  right->setSpacing(4);
  QFont bold = font();
  bold.setBold(true);
  FRecentTitle->setFont(bold);
  FRecentTitle->setObjectName(QLatin1String(FRecent.Name));
  FRecentTitle->setText(ribbonText(FRecent.LabelId, FRecent.Label));
  right->addWidget(FRecentTitle);
  auto* line = new QFrame(FRecentPane);
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color: %1;").arg(rp::separator().name()));
  right->addWidget(line);
  FRecentScroll->setFrameShape(QFrame::NoFrame);
  FRecentScroll->setWidgetResizable(true);
  FRecentScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FRecentScroll->setFixedHeight(kVisibleRows * (fontMetrics().height() + 10));
  right->addWidget(FRecentScroll, 1);

  connect(FItems, &TRibbonRecentItems::changed, this, &TRibbonApplicationMenu::rebuildRecent);
  rebuildRecent();
  // The pane stays hidden until an action is linked.
  linkRecent(nullptr);
}

void TRibbonApplicationMenu::linkRecent(QAction* action) {
  FRecentAction = action;
  FRecentPane->setHidden(!action);
  // The action's text, without its mnemonic ampersands, replaces the markup label as the title.
  if (action) FRecentTitle->setText(TRibbonButton::stripMnemonic(action->text()));
}

void TRibbonApplicationMenu::rebuildRecent() {
  // A fresh list widget each time; setWidget() gives it to the scroll area.
  auto* list = new QWidget;
  list->setAutoFillBackground(false);
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  const QList<TRecentItem>& items = FItems->items();
  for (int i = 0; i < items.size(); ++i)
    rows->addWidget(new TRecentRow(
        items[i], [this, i] { chooseRecent(i); }, [this, i] { togglePin(i); }, list));
  rows->addStretch(1);
  // The old list may be the one whose row was clicked: it goes once that click is over.
  if (QWidget* old = FRecentScroll->takeWidget()) old->deleteLater();
  FRecentScroll->setWidget(list);
  list->setStyleSheet(QStringLiteral("background: transparent;"));
}

void TRibbonApplicationMenu::chooseRecent(int index) {
  // The index is checked against the current count because the list may have changed since the row
  // was built; without a linked action nothing happens.
  if (index < 0 || index >= FItems->count() || !FRecentAction) return;
  const QString path = FItems->items()[index].Description;
  hide();
  QPointer<QAction> action = FRecentAction;
  // The action is the timer's context object, so if it is destroyed before the call, Qt drops the
  // call.
  QTimer::singleShot(0, action, [action, path] {
    if (!action) return;
    action->setData(path);
    action->trigger();
  });
}

void TRibbonApplicationMenu::togglePin(int index) {
  // The pin is flipped for the item at that index in the recent-items object; out-of-range indexes
  // are ignored.
  if (index < 0 || index >= FItems->count()) return;
  FItems->setPinned(index, !FItems->items()[index].Pinned);
}

void TRibbonApplicationMenu::popupUnder(QWidget* anchor) {
  // The size is brought up to date first, because the clamping below uses width() and height().
  adjustSize();
  QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
  if (const QScreen* screen = anchor->screen()) {
    const QRect avail = screen->availableGeometry();
    // Keeps the popup on the screen. For a 0–1919 available area, a width of 600 and an anchor at
    // x 1500, x becomes 1319. qMax keeps the bounds ordered when the popup is wider than the
    // screen; it then sits at the left edge.
    at.setX(qBound(avail.left(), at.x(), qMax(avail.left(), avail.right() - width())));
    at.setY(qBound(avail.top(), at.y(), qMax(avail.top(), avail.bottom() - height())));
  }
  move(at);
  show();
}
