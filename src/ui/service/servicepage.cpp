/*
 * Builds the "Service" page from the actions it is given, then updates it only through calls from
 * outside. The top row holds the state label and the refresh button. Below it are three action
 * groups, the system switch on its own row, and the log memo. Each tool button takes its caption,
 * icon and enabled state from its QAction, so the page keeps no state of the service itself.
 * showStatus and showLogState compare or redraw on every call, so the window can call them often.
 * The plug image is drawn on a 24-unit grid and scaled to each size the icon needs.
 */
#include "ui/service/servicepage.h"

#include "ui/translation/stringloader.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/common/uihelpers.h"
#include "ui/translation/translationtexts.h"

namespace {
// The memo keeps the last lines of a long session (each connect appends the whole live log again).
constexpr int kMaxLogLines = 10000;

// Names the button "b" plus the action's name (action "aStart" gives "bStart"). The caption sits
// under a 24-pixel icon.
QToolButton* actionButton(QAction* action, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setDefaultAction(action);
  b->setObjectName(QStringLiteral("b") + action->objectName());
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setIconSize(QSize(24, 24));
  b->setAutoRaise(true);
  b->setMinimumWidth(64);
  // Never narrower than its caption.
  b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  return b;
}

// Makes one flat button per action, in the order given, in a horizontal row. The buttons and the
// layout belong to the group box.
QGroupBox* actionGroup(const QString& title, const QList<QAction*>& actions, QWidget* parent) {
  auto* group = new QGroupBox(title, parent);
  auto* layout = new QHBoxLayout(group);
  layout->setContentsMargins(6, 4, 6, 4);
  for (QAction* a : actions) layout->addWidget(actionButton(a, group));
  return group;
}

// A plug: both halves joined (connected) or apart with a red stroke between them.
QPixmap plugImage(bool connected, int size) {
  // Starts from a transparent pixmap so that only the strokes show. The 24-unit grid is scaled to
  // size, so size 16 draws at 16/24, about 0.67.
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 24.0, size / 24.0);
  const QColor body = connected ? QColor(0x2e, 0x7d, 0x32) : QColor(0x75, 0x75, 0x75);
  // With a gap of 3 the plug is 3 units narrower and its pins move 3 left, while the socket moves
  // 3 right and narrows. Joined, the plug spans 5 to 11, the pins 11 to 13 and the socket 13 to
  // 19. Apart, they span 5 to 8, 8 to 10 and 16 to 19, which leaves 6 units between pins and
  // socket.
  const qreal gap = connected ? 0 : 3;
  p.setPen(QPen(body, 2, Qt::SolidLine, Qt::RoundCap));
  // Cables.
  p.drawLine(QPointF(1, 12), QPointF(5, 12));
  p.drawLine(QPointF(19, 12), QPointF(23, 12));
  // The plug with its pins, and the socket.
  p.setPen(Qt::NoPen);
  p.setBrush(body);
  p.drawRoundedRect(QRectF(5, 7, 6 - gap, 10), 2, 2);
  p.drawRect(QRectF(11 - gap, 9, 2, 1.6));
  p.drawRect(QRectF(11 - gap, 13.4, 2, 1.6));
  p.drawRoundedRect(QRectF(13 + gap, 7, 6 - gap, 10), 2, 2);
  if (!connected) {
    p.setPen(QPen(QColor(0xc6, 0x28, 0x28), 2, Qt::SolidLine, Qt::RoundCap));
    // The red stroke crosses that space diagonally, from the lower left to the upper right.
    p.drawLine(QPointF(8, 21), QPointF(16, 3));
  }
  return pixmap;
}
}  // namespace

// Index 0 draws the joined plug and any other index draws it apart. The three sizes give the icon
// a pixmap close to the sizes that buttons and menus ask for.
QIcon TServicePage::serviceLogImage(int index) {
  QIcon icon;
  for (int size : {16, 24, 32}) icon.addPixmap(plugImage(index == 0, size));
  return icon;
}

// Red and maroon are fixed colours, and hot light follows the palette's link colour. Window text,
// and any value the switch does not name, falls through to the palette's window-text colour.
QColor TServicePage::statusColour(TServiceStatusColour colour, const QPalette& palette) {
  switch (colour) {
    case sscRed:
      return QColor(0xd0, 0, 0);
    case sscMaroon:
      return QColor(0x80, 0, 0);
    case sscHotLight:
      return palette.color(QPalette::Link);
    case sscWindowText:
      break;
  }
  return palette.color(QPalette::WindowText);
}

// Lays the page out from top to bottom: status row, action groups, system row, log caption row,
// memo.
TServicePage::TServicePage(const TActions& a, QWidget* parent) : QWidget(parent) {
  auto* statusCaption = new QLabel(QStringLiteral("Service status:"), this);
  statusCaption->setObjectName(QStringLiteral("lblSrvStatus"));
  lSrvStatus = new QLabel(this);
  lSrvStatus->setObjectName(QStringLiteral("lSrvStatus"));
  // The state texts follow the service as it changes: not translated by name.
  TStringLoader::MakeUntranslatable(lSrvStatus, QStringLiteral("Caption"));
  QFont bold = lSrvStatus->font();
  bold.setBold(true);
  lSrvStatus->setFont(bold);
  lSrvStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* refresh = new QToolButton(this);
  refresh->setDefaultAction(a.Status);
  refresh->setObjectName(QStringLiteral("bactSrvStatus"));
  refresh->setAutoRaise(true);
  auto* statusRow = new QHBoxLayout;
  statusRow->addWidget(statusCaption);
  statusRow->addWidget(lSrvStatus);
  statusRow->addWidget(refresh);
  statusRow->addStretch(1);

  auto* groups = new QHBoxLayout;
  groups->addWidget(actionGroup(QStringLiteral("Service settings"), {a.Load, a.Save}, this));
  // The last item is the group just added, so each group is named right after it is added.
  groups->itemAt(groups->count() - 1)->widget()->setObjectName(QStringLiteral("grpSrvSettings"));
  groups->addWidget(actionGroup(QStringLiteral("Control"), {a.Start, a.Stop, a.Restart}, this));
  groups->itemAt(groups->count() - 1)->widget()->setObjectName(QStringLiteral("grpSrvControl"));
  // The options dialog, as the question "Service not found!" names it.
  groups->addWidget(actionGroup(QStringLiteral("Options"), {a.Install, a.User}, this));
  groups->itemAt(groups->count() - 1)->widget()->setObjectName(QStringLiteral("grpSrvOptions"));
  QGroupBox* system = actionGroup(QStringLiteral("System control set"), {a.LastAccess}, this);
  system->setObjectName(QStringLiteral("grpSystemControl"));
  // Wide enough for the longer of the switch's two captions.
  if (auto* b = system->findChild<QToolButton*>())
    b->setMinimumWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("File last access disabled")) + 16);
  // The stretch keeps the groups at their own width, packed to the left.
  groups->addStretch(1);
  // The system switch on a row of its own: the service's groups keep the whole width for their
  // captions in every language.
  auto* systemRow = new QHBoxLayout;
  systemRow->addWidget(system);
  systemRow->addStretch(1);

  auto* logCaption = new QLabel(QStringLiteral("Service status log"), this);
  logCaption->setObjectName(QStringLiteral("lblServiceLog"));
  bServiceLog = new QToolButton(this);
  bServiceLog->setObjectName(QStringLiteral("bServiceLog"));
  bServiceLog->setIconSize(QSize(24, 24));
  bServiceLog->setToolButtonStyle(Qt::ToolButtonIconOnly);
  lServiceLogState = new QLabel(this);
  lServiceLogState->setObjectName(QStringLiteral("lServiceLogState"));
  TStringLoader::MakeUntranslatable(lServiceLogState, QStringLiteral("Caption"));
  auto* logRow = new QHBoxLayout;
  logRow->addWidget(logCaption);
  logRow->addStretch(1);
  logRow->addWidget(lServiceLogState);
  logRow->addWidget(bServiceLog);

  memServiceLog = new QPlainTextEdit(this);
  memServiceLog->setObjectName(QStringLiteral("memServiceLog"));
  // The memo is set up with the line cap above.
  setUpLogView(memServiceLog, kMaxLogLines);
  logCaption->setBuddy(memServiceLog);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(statusRow);
  layout->addLayout(groups);
  layout->addLayout(systemRow);
  layout->addSpacing(4);
  layout->addLayout(logRow);
  // Stretch factor 1 gives the memo all of the page's spare height.
  layout->addWidget(memServiceLog, 1);

  // The page starts out disconnected, with no caption and no hint.
  showLogState(false, QString(), QString());
  bServiceLog->setIcon(serviceLogImage(0));
}

void TServicePage::showStatus(int state) {
  const TServiceStatusText display = ServiceStatusDisplay(state);
  const QString text = translatedStateText(display.Text);
  // The label is only set when the text differs, so repeated polls with the same state do not
  // touch it.
  if (lSrvStatus->text() != text) lSrvStatus->setText(text);
  QPalette palette = lSrvStatus->palette();
  // From the page's own colours: the label's were changed by the last state.
  const QColor colour = statusColour(display.Colour, this->palette());
  // The palette is replaced only when the colour changed.
  if (palette.color(QPalette::WindowText) != colour) {
    palette.setColor(QPalette::WindowText, colour);
    lSrvStatus->setPalette(palette);
  }
}

void TServicePage::appendLines(const QStringList& lines) {
  // An empty list returns early, so appendPlainText never adds a blank paragraph.
  if (lines.isEmpty()) return;
  memServiceLog->appendPlainText(lines.join(QLatin1Char('\n')));
  // After each append the memo scrolls to the bottom so that the newest lines stay in view.
  memServiceLog->verticalScrollBar()->setValue(memServiceLog->verticalScrollBar()->maximum());
}

void TServicePage::clearLog() { memServiceLog->clear(); }

void TServicePage::showLogText(const QString& text) {
  QString shown = text;
  // Only one trailing newline is dropped: "a\nb\n" shows as "a\nb", so the caret does not end on
  // an empty line.
  if (shown.endsWith(QLatin1Char('\n'))) shown.chop(1);
  memServiceLog->setPlainText(shown);
  memServiceLog->moveCursor(QTextCursor::End);
  memServiceLog->ensureCursorVisible();
}

QString TServicePage::logText() const { return memServiceLog->toPlainText(); }

void TServicePage::showLogState(bool connected, const QString& caption, const QString& clickHint) {
  // Connected shows image 0, the joined plug; disconnected shows image 1.
  bServiceLog->setIcon(serviceLogImage(connected ? 0 : 1));
  bServiceLog->setToolTip(clickHint);
  bServiceLog->setStatusTip(clickHint);
  lServiceLogState->setText(caption);
}
