/*
 * Paints the tab row's buttons itself: the application button as a filled accent block with bold
 * white text, and tabs with a rounded outline when checked, a light fill on hover and, for
 * contextual tabs, a coloured strip on top. Hover events drive repaints, and a left double click
 * on a tab becomes doubleClicked instead of a second click.
 */
#include "ui/ribbon/ribbontabbutton.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/ribbon/ribbonpalette.h"

namespace rp = ribbonpalette;

TRibbonTabButton::TRibbonTabButton(const QString& text, TStyle style, QWidget* parent)
    : QAbstractButton(parent), FStyle(style) {
  setText(text);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  // The application button only opens its menu, so it never holds a checked state.
  setCheckable(style != tsApplication);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TRibbonTabButton::sizeHint() const {
  const QFontMetrics fm = fontMetrics();
  // For a text 60 pixels wide a tab is 60 + 2 * 16 = 92 wide; the application button gets 22 on
  // each side, 104.
  const int pad = FStyle == tsApplication ? 22 : 16;
  return {fm.horizontalAdvance(text()) + 2 * pad, fm.height() + 12};
}

bool TRibbonTabButton::event(QEvent* e) {
  // WA_Hover only delivers these events; the repaint makes the underMouse() change visible.
  if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
  return QAbstractButton::event(e);
}

void TRibbonTabButton::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && FStyle != tsApplication) {
    emit doubleClicked();
    return;
  }
  QAbstractButton::mouseDoubleClickEvent(e);
}

void TRibbonTabButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect());
  if (FStyle == tsApplication) {
    p.fillRect(r, underMouse() || isDown() ? rp::accentHover() : rp::accent());
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, text());
    return;
  }
  const bool context = FStyle == tsContextTab;
  if (isChecked()) {
    // The current tab opens into the panel below it: no line at its foot.
    QPainterPath path;
    // Half-pixel offsets put the one-pixel pen on pixel centres; both sides run past the bottom
    // and are never joined there, so no foot line is drawn.
    path.moveTo(r.left() + 0.5, r.bottom() + 1);
    path.lineTo(r.left() + 0.5, r.top() + 2.5);
    path.quadTo(r.left() + 0.5, r.top() + 0.5, r.left() + 2.5, r.top() + 0.5);
    path.lineTo(r.right() - 2.5, r.top() + 0.5);
    path.quadTo(r.right() - 0.5, r.top() + 0.5, r.right() - 0.5, r.top() + 2.5);
    path.lineTo(r.right() - 0.5, r.bottom() + 1);
    p.fillPath(path, context ? rp::contextLight() : rp::panel());
    p.setPen(rp::border());
    p.drawPath(path);
  } else if (underMouse()) {
    p.fillRect(r.adjusted(1, 2, -1, 0), context ? rp::contextLight() : QColor(0xe8, 0xe8, 0xe8));
  }
  if (context) p.fillRect(QRectF(r.left() + 1, r.top(), r.width() - 2, 3), rp::context());
  p.setPen(context ? rp::contextText() : (isChecked() ? rp::accent() : rp::text()));
  p.drawText(rect(), Qt::AlignCenter, text());
}
