// The tip-of-the-day strip at the bottom of the main window: one tip at a time scrolls from the
// right edge to the left, one pixel every 30 ms, and the next follows once it has left; buttons
// step to the previous and the next tip and close the strip.
//
// The tips come from "TIPS.TXT" in the installation folder (in the window's language when it has
// a file of its own, "TIPS.de-DE.TXT"), one a line; empty lines are dropped and the first
// character of each line (a tab) is not shown. The strip reads and writes ShowTips and CurrentTip
// of the per-user state in place: CurrentTip is the tip shown next.
#pragma once

#include <QFrame>
#include <QStringList>

class QTimer;
class QToolButton;
class TDefaultFormData;
class TTipView;

class TTipStrip final : public QFrame {
  Q_OBJECT
 public:
  TTipStrip(TDefaultFormData* data, QString tipsFile, QWidget* parent = nullptr);
  static QString defaultTipsFile();

  // The tips as the file gives them (with their first character); a file that is missing or
  // cannot be read gives one line that says so.
  static QStringList readTips(const QString& fileName);
  const QStringList& tips() const { return FTips; }

  // Shows the strip and the current tip.
  void turnOn();
  // "Close Tips Panel": clears ShowTips, hides the strip and stops scrolling.
  void closeTips();
  // Shows the tip CurrentTip points to (modulo the count) and moves CurrentTip past it.
  void showTip();
  void nextTip() { showTip(); }
  void previousTip();
  // Stops scrolling and erases the text.
  void stopScrolling();
  // The scrolling's tick: the text one pixel further left; once it has left the strip, the next
  // tip.
  void scrollStep();

  QString shownText() const;
  // Where the text begins, in pixels from the view's left edge.
  int textPosition() const;
  bool isScrolling() const;
  int viewWidth() const;
  int textWidth() const;

  QToolButton* btnPreviousTip = nullptr;
  QToolButton* btnNextTip = nullptr;
  QToolButton* btnCloseTips = nullptr;

 signals:
  // The strip was closed by its button.
  void closed();

 private:
  TDefaultFormData* FData;
  QString FTipsFile;
  QStringList FTips;
  TTipView* FView;
  QTimer* FTimer;
};
