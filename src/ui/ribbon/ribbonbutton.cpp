/*
 * Draws a command button by hand in four kinds: large (image above a label of one or two lines),
 * small (image left of the label), quick access (image only) and menu item (large image, bold
 * label and a wrapped description). Until an action is linked the button is hidden and disabled.
 * sync() then mirrors the action's text, enabled, checked and visible states, builds a tool tip
 * from the markup and the action, and emits presenceChanged whenever the hidden state flips, so
 * the owner can lay out again. A click emits executed and triggers the action on a later
 * event-loop turn. The image comes from the command's program icon, falling back to the action's
 * icon.
 */
#include "ui/ribbon/ribbonbutton.h"

#include <QAction>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>

#include "ui/common/programicons.h"
#include "ui/ribbon/ribbonpalette.h"

namespace rp = ribbonpalette;

namespace {
constexpr int kPad = 6;
// Width at which menu-item descriptions wrap; sizeHint reserves exactly this width for the text.
constexpr int kMenuTextWidth = 250;

// Two lines balanced at the blank nearest the middle, when one line is much wider than the image.
QStringList largeLines(const QString& label, const QFontMetrics& fm) {
  // One line when the label fits within twice the large image width + 8, or when it has no blank.
  if (fm.horizontalAdvance(label) <= 2 * rp::kLargeIcon + 8 || !label.contains(QLatin1Char(' ')))
    return {label};
  const qsizetype middle = label.size() / 2;
  qsizetype best = -1;
  for (qsizetype i = 0; i < label.size(); ++i)
    if (label[i] == QLatin1Char(' ') && (best < 0 || qAbs(i - middle) < qAbs(best - middle))) best = i;
  return {label.left(best), label.mid(best + 1)};
}

QFont boldFont(QFont f) {
  f.setBold(true);
  return f;
}

QFont smallerFont(QFont f) {
  // pointSizeF() is -1 for a font sized in pixels; such a font is returned unchanged.
  if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * 0.9);
  return f;
}

// The description of an application-menu item, wrapped to the menu's text width.
QStringList wrapped(const QString& text, const QFont& font) {
  QStringList lines;
  QTextLayout layout(text, font);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(kMenuTextWidth);
    // trimmed() drops the blank left at each break.
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}
}  // namespace

TRibbonButton::TRibbonButton(const TRibbonCommand& command, TRibbonButtonKind kind, QWidget* parent)
    : QAbstractButton(parent), FCommand(command), FKind(kind) {
  setObjectName(QLatin1String(command.Name));
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  // Small buttons and menu items may grow horizontally; large and quick-access buttons keep their
  // hinted size.
  setSizePolicy(kind == rbkSmall || kind == rbkMenuItem ? QSizePolicy::Minimum : QSizePolicy::Fixed,
                QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, &TRibbonButton::run);
  // With no action yet, sync() leaves the button hidden and disabled.
  sync();
}

TRibbonButton::~TRibbonButton() = default;

QString TRibbonButton::stripMnemonic(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&')) {
      // "&&" becomes a literal "&"; a single "&" is dropped. "Save &as" gives "Save as", "Cut &&
      // Paste" gives "Cut & Paste", and a trailing "&" vanishes.
      if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) out += QLatin1Char('&'), ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

void TRibbonButton::link(QAction* action) {
  // Relinking the same action would only duplicate its connections.
  if (action == FAction) return;
  // The previous action's connections go first, so it no longer updates this button.
  disconnect(FChanged);
  disconnect(FDestroyed);
  FAction = action;
  if (action) {
    FChanged = connect(action, &QAction::changed, this, &TRibbonButton::sync);
    // An action that goes leaves its button hidden until the ribbon links it again.
    FDestroyed = connect(action, &QObject::destroyed, this, [this] {
      FAction = nullptr;
      setHidden(true);
      emit presenceChanged();
    });
  }
  sync();
}

void TRibbonButton::sync() {
  // Kept so that presenceChanged fires only on a real change of visibility.
  const bool wasHidden = isHidden();
  const QString caption = FAction ? stripMnemonic(FAction->text()) : QString();
  // The action's text wins; the markup label is used only when the action's text is empty or no
  // action is linked.
  FLabel = caption.isEmpty() ? stripMnemonic(ribbonText(FCommand.LabelId, FCommand.Label)) : caption;
  FLines = FKind == rbkLarge ? largeLines(FLabel, fontMetrics()) : QStringList{FLabel};
  setText(FLabel);
  setEnabled(FAction && FAction->isEnabled());
  setCheckable(FAction && FAction->isCheckable());
  setChecked(FAction && FAction->isChecked());
  setStatusTip(FAction ? FAction->statusTip() : QString());

  QString title = ribbonText(FCommand.TooltipTitleId, FCommand.TooltipTitle);
  QString detail = ribbonText(FCommand.TooltipDescriptionId, FCommand.TooltipDescription);
  if (title.isEmpty()) title = FLabel;
  // The action's status tip, or else its tool tip, becomes the detail only when the markup gives
  // none and the hint adds something beyond the title and the label.
  if (detail.isEmpty() && FAction) {
    const QString hint = FAction->statusTip().isEmpty() ? FAction->toolTip() : FAction->statusTip();
    if (hint != title && hint != FLabel && hint != stripMnemonic(FAction->text())) detail = hint;
  }
  // Plain title alone, or escaped bold title and detail on two lines.
  setToolTip(detail.isEmpty()
                 ? title
                 : QStringLiteral("<b>%1</b><br/>%2").arg(title.toHtmlEscaped(), detail.toHtmlEscaped()));

  const bool hidden = !FAction || !FAction->isVisible();
  setHidden(hidden);
  updateGeometry();
  update();
  if (hidden != wasHidden) emit presenceChanged();
}

void TRibbonButton::run() {
  // A disabled or missing action makes the click do nothing, not even emit executed.
  if (!FAction || !FAction->isEnabled()) return;
  emit executed();
  // Run once the click is over: a popup the button sits in has closed by then and the focus is
  // back on the control that Cut, Copy and Paste act on.
  QPointer<QAction> action = FAction;
  QTimer::singleShot(0, action, [action] {
    // Checked again, since the action may have been disabled before this runs.
    if (action && action->isEnabled()) action->trigger();
  });
}

QIcon TRibbonButton::image() const {
  // The markup's image comes first; the action's icon is only a fallback.
  QIcon icon = FCommand.Image ? programIcon(QLatin1String(FCommand.Image)) : QIcon();
  if (icon.isNull() && FAction) icon = FAction->icon();
  return icon;
}

QString TRibbonButton::description() const {
  return ribbonText(FCommand.DescriptionId, FCommand.Description);
}

QSize TRibbonButton::sizeHint() const {
  const QFontMetrics fm = fontMetrics();
  switch (FKind) {
    case rbkLarge: {
      int w = rp::kLargeIcon;
      for (const QString& line : FLines) w = qMax(w, fm.horizontalAdvance(line));
      // The height is 4 + image + 4 + two text lines + 4, even for a one-line label. All large
      // buttons therefore share one height.
      return {w + 2 * kPad, 4 + rp::kLargeIcon + 4 + 2 * fm.height() + 4};
    }
    case rbkSmall:
      // 4 + small image + 5 + label + 8, and at least the small button height.
      return {4 + rp::kSmallIcon + 5 + fm.horizontalAdvance(FLabel) + 8,
              qMax(rp::kSmallButtonHeight, fm.height() + 6)};
    case rbkQuickAccess:
      return {rp::kSmallButtonHeight, rp::kSmallButtonHeight};
    case rbkMenuItem: {
      const QFontMetrics bold(boldFont(font()));
      const QString desc = description();
      const int descLines = desc.isEmpty() ? 0 : int(wrapped(desc, smallerFont(font())).size());
      // The bold label plus each wrapped description line in the smaller font. With a bold height
      // of 17 and two lines of 14, textH is 45 and the hint height is 57, at least the large image
      // + 12.
      const int textH = bold.height() + descLines * QFontMetrics(smallerFont(font())).height();
      return {8 + rp::kLargeIcon + 10 + kMenuTextWidth + 8, qMax(rp::kLargeIcon + 12, textH + 12)};
    }
  }
  // Reached only for a kind outside the four handled above.
  return {};
}

bool TRibbonButton::event(QEvent* e) {
  if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
  return QAbstractButton::event(e);
}

void TRibbonButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const bool enabled = isEnabled();
  // Disabled buttons are never highlighted; down or checked beats hover.
  if (enabled && (isDown() || isChecked())) {
    p.setPen(rp::pressedBorder());
    p.setBrush(rp::pressed());
    p.drawRoundedRect(frame, 3, 3);
  } else if (enabled && underMouse()) {
    p.setPen(rp::hoverBorder());
    p.setBrush(rp::hover());
    p.drawRoundedRect(frame, 3, 3);
  }
  const QIcon::Mode mode = enabled ? QIcon::Normal : QIcon::Disabled;
  const QIcon icon = image();
  p.setPen(enabled ? rp::text() : rp::disabledText());
  const QFontMetrics fm = fontMetrics();
  switch (FKind) {
    case rbkLarge: {
      icon.paint(&p, QRect((width() - rp::kLargeIcon) / 2, 4, rp::kLargeIcon, rp::kLargeIcon),
                 Qt::AlignCenter, mode);
      // The text starts under the image, at the same offsets sizeHint counts.
      int y = 4 + rp::kLargeIcon + 4;
      for (const QString& line : FLines) {
        p.drawText(QRect(0, y, width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop, line);
        y += fm.height();
      }
      break;
    }
    case rbkSmall: {
      icon.paint(&p, QRect(4, (height() - rp::kSmallIcon) / 2, rp::kSmallIcon, rp::kSmallIcon),
                 Qt::AlignCenter, mode);
      const int x = 4 + rp::kSmallIcon + 5;
      p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, FLabel);
      break;
    }
    case rbkQuickAccess:
      icon.paint(&p,
                 QRect((width() - rp::kSmallIcon) / 2, (height() - rp::kSmallIcon) / 2, rp::kSmallIcon,
                       rp::kSmallIcon),
                 Qt::AlignCenter, mode);
      break;
    case rbkMenuItem: {
      icon.paint(&p, QRect(8, 6, rp::kLargeIcon, rp::kLargeIcon), Qt::AlignCenter, mode);
      const int x = 8 + rp::kLargeIcon + 10;
      const QFont bold = boldFont(font());
      p.setFont(bold);
      const QString desc = description();
      const int labelH = QFontMetrics(bold).height();
      // Without a description the label is centred vertically; otherwise it starts at 6, with the
      // description lines below.
      int y = desc.isEmpty() ? (height() - labelH) / 2 : 6;
      p.drawText(QRect(x, y, width() - x - 4, labelH), Qt::AlignLeft | Qt::AlignVCenter, FLabel);
      y += labelH;
      if (!desc.isEmpty()) {
        const QFont small = smallerFont(font());
        p.setFont(small);
        p.setPen(enabled ? rp::description() : rp::disabledText());
        const int lineH = QFontMetrics(small).height();
        for (const QString& line : wrapped(desc, small)) {
          p.drawText(QRect(x, y, width() - x - 4, lineH), Qt::AlignLeft | Qt::AlignVCenter, line);
          y += lineH;
        }
      }
      break;
    }
  }
}
