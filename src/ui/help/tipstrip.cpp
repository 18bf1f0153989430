/*
 * Scrolls one tip at a time through a view that holds the tip's text and its horizontal position.
 * A 30 ms timer moves the text one pixel left and repaints; once the text has fully left the view,
 * showTip() takes the next tip. CurrentTip in FData is the index of the tip shown next: showTip()
 * reads it modulo the number of tips and stores the index plus one, and previousTip() steps it
 * back by two. Without FData, the first tip is always the one shown.
 */
#include "ui/help/tipstrip.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "base/appfolders.h"
#include "engine/messagefunctions.h"
#include "ui/frame/defaultformdata.h"
#include "ui/translation/baseform.h"
#include "ui/translation/translationtexts.h"

// The text that scrolls: drawn at a position of its own, clipped to the view.
class TTipView final : public QWidget {
 public:
  explicit TTipView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TipView"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Six pixels taller than a line of the font.
    setMinimumHeight(fontMetrics().height() + 6);
  }
  QString text;
  int x = 0;

 protected:
  // Resizing starts the tip again from the new right edge.
  void resizeEvent(QResizeEvent*) override {
    // Starts the text again at the new right edge.
    if (!text.isEmpty()) x = width();
  }
  void paintEvent(QPaintEvent*) override {
    if (text.isEmpty()) return;
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    // A negative x draws the text partly outside the view, which clips it; this is how the text
    // leaves on the left.
    p.drawText(QRect(x, 0, fontMetrics().horizontalAdvance(text) + 1, height()),
               Qt::AlignVCenter | Qt::AlignLeft, text);
  }
};

TTipStrip::TTipStrip(TDefaultFormData* data, QString tipsFile, QWidget* parent)
    : QFrame(parent),
      FData(data),
      FTipsFile(std::move(tipsFile)),
      FView(new TTipView(this)),
      FTimer(new QTimer(this)) {
  setObjectName(QStringLiteral("TipStrip"));
  setFrameShape(QFrame::StyledPanel);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  FTimer->setInterval(30);
  connect(FTimer, &QTimer::timeout, this, &TTipStrip::scrollStep);

  auto* bulb = new QLabel(this);
  bulb->setObjectName(QStringLiteral("imgTip"));
  bulb->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
  bulb->setToolTip(QStringLiteral("Tip of the Day"));
  auto button = [this](const char* name, QStyle::StandardPixmap icon, const QString& hint) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(style()->standardIcon(icon));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
  };
  btnPreviousTip = button("btnPreviousTip", QStyle::SP_ArrowLeft, QStringLiteral("Previous Tip"));
  btnNextTip = button("btnNextTip", QStyle::SP_ArrowRight, QStringLiteral("Next Tip"));
  btnCloseTips = button("btnCloseTips", QStyle::SP_TitleBarCloseButton, QStringLiteral("Close Tips Panel"));
  connect(btnPreviousTip, &QToolButton::clicked, this, &TTipStrip::previousTip);
  connect(btnNextTip, &QToolButton::clicked, this, &TTipStrip::nextTip);
  // Only the button emits closed(); calling closeTips() directly does not.
  connect(btnCloseTips, &QToolButton::clicked, this, [this] {
    closeTips();
    emit closed();
  });

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 1, 2, 1);
  layout->setSpacing(4);
  layout->addWidget(bulb);
  layout->addWidget(FView, 1);
  layout->addWidget(btnPreviousTip);
  layout->addWidget(btnNextTip);
  layout->addWidget(btnCloseTips);

  // The file is read once, here; with fewer than two tips, Previous and Next stay disabled.
  FTips = readTips(FTipsFile);
  btnPreviousTip->setEnabled(FTips.size() >= 2);
  btnNextTip->setEnabled(FTips.size() >= 2);
  // Stays hidden until turnOn() is called.
  hide();
}

QString TTipStrip::defaultTipsFile() { return localizedFile(InstallFolder(), QStringLiteral("TIPS.TXT")); }

QStringList TTipStrip::readTips(const QString& fileName) {
  if (!QFileInfo::exists(fileName)) return {numberedFormat(txtTipFileNotFound, {fileName})};
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    return {QStringLiteral("\tCouldn't load Tip Of The Day file ") + fileName + QStringLiteral(": ") +
            file.errorString()};
  QStringList tips;
  // Decoded as UTF-8; the trailing \r is dropped so CRLF files work. Blank lines are skipped, but
  // kept lines are stored untrimmed.
  for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
    QString tip = line;
    if (tip.endsWith(QLatin1Char('\r'))) tip.chop(1);
    if (!tip.trimmed().isEmpty()) tips << tip;
  }
  return tips;
}

void TTipStrip::turnOn() {
  show();
  showTip();
}

void TTipStrip::closeTips() {
  if (FData) FData->setShowTips(false);
  hide();
  stopScrolling();
}

void TTipStrip::showTip() {
  stopScrolling();
  if (FTips.isEmpty()) return;
  const int count = int(FTips.size());
  const int current = FData ? FData->CurrentTip() : 0;
  // Wraps negative and large values into range: with 5 tips, -1 gives 4 and 7 gives 2.
  const int index = ((current % count) + count) % count;
  // Drops the first character of each line.
  FView->text = FTips[index].mid(1);
  if (FData) FData->setCurrentTip(index + 1);
  FView->x = FView->width();
  FView->update();
  FTimer->start();
}

void TTipStrip::previousTip() {
  if (FData) {
    // Showing tip 3 left CurrentTip at 4; 4 - 2 gives 2, so showTip() shows tip 2. When tip 0 is
    // on screen, -1 wraps to the last tip.
    int current = FData->CurrentTip() - 2;
    if (current < 0) current = int(FTips.size()) - 1;
    FData->setCurrentTip(current);
  }
  showTip();
}

void TTipStrip::stopScrolling() {
  FTimer->stop();
  // With the text cleared, scrollStep() and paintEvent() do nothing.
  FView->text.clear();
  FView->update();
}

void TTipStrip::scrollStep() {
  if (FView->text.isEmpty()) return;
  --FView->x;
  // A 400 px view and a 300 px text take 701 ticks, about 21 s, before the next tip starts.
  if (FView->x + textWidth() < 0) {
    showTip();
    return;
  }
  FView->update();
}

QString TTipStrip::shownText() const { return FView->text; }
int TTipStrip::textPosition() const { return FView->x; }
bool TTipStrip::isScrolling() const { return FTimer->isActive(); }
int TTipStrip::viewWidth() const { return FView->width(); }
int TTipStrip::textWidth() const { return FView->fontMetrics().horizontalAdvance(FView->text); }
