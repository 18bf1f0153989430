// The tip of the day: reading "TIPS.TXT", stepping through the tips from CurrentTip, the
// scrolling, and ShowTips with the strip's close button and the menu command across a restart.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include "base/appfolders.h"
#include "settings/fileregistry.h"
#include "testenv.h"
#include "ui/frame/actionlist.h"
#include "ui/frame/defaultformdata.h"
#include "ui/help/helpcommands.h"
#include "ui/help/tipstrip.h"
#include "uitest.h"

namespace {
using testenv::writeFile;

// Every case writes to the same TIPS.TXT in the test folder, overwriting the one before, and gets
// its path back.
QString tipsFile(const QByteArray& content) {
  const QString file = testenv::testFolder() + "TIPS.TXT";
  writeFile(file, content);
  return file;
}

// Each line is one tip with its leading tab kept; CR LF endings are cut, lines empty or of blanks
// only are dropped, the bytes are read as UTF-8, and an empty file gives no tips.
TEST(TipStrip, ReadsOneTipALineAndDropsEmptyLines) {
  const struct {
    QByteArray content;
    QStringList tips;
  } cases[] = {
      {"\tFirst tip\n\tSecond tip\n", {"\tFirst tip", "\tSecond tip"}},
      {"\tWindows lines\r\n\r\n\r\n\tafter empty ones\r\n", {"\tWindows lines", "\tafter empty ones"}},
      {"\n  \n\tOnly one\n\n", {"\tOnly one"}},
      {"\tUmlauts: \xc3\xa4\xc3\xb6\xc3\xbc", {"\tUmlauts: \u00e4\u00f6\u00fc"}},
      {"", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TTipStrip::readTips(tipsFile(c.content)), c.tips) << c.content.toStdString();

  // The shipped file: real tips, each after a tab.
  const QStringList shipped = TTipStrip::readTips(TTipStrip::defaultTipsFile());
  EXPECT_EQ(TTipStrip::defaultTipsFile(), InstallFolder() + "TIPS.TXT");
  EXPECT_GE(shipped.size(), 10);
  for (const QString& tip : shipped)
    EXPECT_TRUE(tip.startsWith('\t') && tip.size() > 20) << tip.toStdString();
}

TEST(TipStrip, AMissingOrUnreadableFileIsShownAsTheOneTip) {
  const QString missing = testenv::testFolder() + "none/TIPS.TXT";
  TDefaultFormData data;
  // With no file the strip still has one tip, the message; shownText gives it without its leading
  // tab.
  TTipStrip strip(&data, missing);
  EXPECT_EQ(strip.tips(), QStringList{"\tCouldn't find Tip Of The Day file " + missing});
  strip.turnOn();
  EXPECT_EQ(strip.shownText(), "Couldn't find Tip Of The Day file " + missing);

  // A folder by that name exists, so the file cannot be read; the message then ends with the
  // reason after ": ".
  const QString folder = testenv::testFolder() + "dir/TIPS.TXT";
  QDir().mkpath(folder);
  const QStringList unreadable = TTipStrip::readTips(folder);
  ASSERT_EQ(unreadable.size(), 1);
  EXPECT_TRUE(unreadable[0].startsWith("\tCouldn't load Tip Of The Day file " + folder + ": "))
      << unreadable[0].toStdString();
  EXPECT_GT(unreadable[0].size(), ("\tCouldn't load Tip Of The Day file " + folder + ": ").size())
      << "and why";
}

TEST(TipStrip, StepsFromCurrentTipAndKeepsItInThePerUserState) {
  QByteArray ten;
  for (int i = 0; i < 10; ++i) ten += "\ttip " + QByteArray::number(i) + "\n";
  TDefaultFormData data;
  TTipStrip strip(&data, tipsFile(ten));
  // Both arrows are enabled since there is more than one tip.
  EXPECT_TRUE(strip.btnPreviousTip->isEnabled());
  EXPECT_TRUE(strip.btnNextTip->isEnabled());
  // CurrentTip holds the number of the tip to show next: showing from 23 gives tip 3 and stores 4,
  // and next from 10 gives tip 0, both wrapped into ten tips; previous steps back from the tip
  // last shown, so from 4 it gives tip 2; from -1, or previous from 0 or 1, the last tip, 9, is
  // shown and 10, one past it, is stored.
  const struct {
    const char* step;
    int before;
    QString shown;
    int after;
  } cases[] = {
      {"show", 23, "tip 3", 4},  {"previous", 4, "tip 2", 3},  {"next", 3, "tip 3", 4},
      {"show", -1, "tip 9", 10}, {"previous", 1, "tip 9", 10}, {"previous", 0, "tip 9", 10},
      {"next", 10, "tip 0", 1},
  };
  for (const auto& c : cases) {
    data.setCurrentTip(c.before);
    const QString step = QString::fromLatin1(c.step);
    if (step == "show")
      strip.turnOn();
    else if (step == "previous")
      strip.btnPreviousTip->click();
    else
      strip.btnNextTip->click();
    EXPECT_EQ(strip.shownText(), c.shown) << c.step << " from " << c.before;
    EXPECT_EQ(data.CurrentTip(), c.after) << c.step << " from " << c.before;
  }
}

TEST(TipStrip, WithOneTipTheArrowsAreDisabledAndTheTipRepeats) {
  TDefaultFormData data;
  // CurrentTip 5 with one tip lands on that tip; each showing stores 1, as the end checks.
  data.setCurrentTip(5);
  TTipStrip strip(&data, tipsFile("\tThe only tip\n"));
  // A fixed width gives viewWidth, and so the number of scroll steps, a known size.
  strip.resize(400, strip.sizeHint().height());
  strip.turnOn();
  EXPECT_FALSE(strip.btnPreviousTip->isEnabled());
  EXPECT_FALSE(strip.btnNextTip->isEnabled());
  EXPECT_EQ(strip.shownText(), "The only tip");
  // Once it has left the strip completely, it comes again from the right edge.
  const int steps = strip.viewWidth() + strip.textWidth() + 1;
  for (int i = 0; i < steps; ++i) strip.scrollStep();
  EXPECT_EQ(strip.shownText(), "The only tip");
  EXPECT_EQ(strip.textPosition(), strip.viewWidth());
  EXPECT_EQ(data.CurrentTip(), 1);
}

TEST(TipStrip, ATipScrollsLeftOnePixelAStepAndTheNextFollowsOnceItHasLeft) {
  TDefaultFormData data;
  TTipStrip strip(&data, tipsFile("\tfirst tip\n\tsecond tip\n"));
  strip.resize(300, strip.sizeHint().height());
  strip.turnOn();
  // waitFor gives the layout time to hand the strip its width before positions are compared.
  ASSERT_TRUE(testenv::waitFor([&] { return strip.viewWidth() > 100; }));
  EXPECT_TRUE(strip.isScrolling());
  EXPECT_EQ(strip.textPosition(), strip.viewWidth()) << "it starts at the right edge";
  strip.scrollStep();
  strip.scrollStep();
  // Two steps leave the text two pixels left of the right edge.
  EXPECT_EQ(strip.textPosition(), strip.viewWidth() - 2);

  // Resizing starts it again from the new right edge.
  strip.resize(500, strip.height());
  ASSERT_TRUE(testenv::waitFor([&] { return strip.viewWidth() > 300; }));
  EXPECT_EQ(strip.textPosition(), strip.viewWidth());

  // After viewWidth + textWidth steps the tip's last pixel column is still in view; one more step
  // brings the second tip in at the right edge.
  const int steps = strip.viewWidth() + strip.textWidth();
  for (int i = 0; i < steps; ++i) strip.scrollStep();
  EXPECT_EQ(strip.shownText(), "first tip") << "still partly in view";
  strip.scrollStep();
  EXPECT_EQ(strip.shownText(), "second tip");
  EXPECT_EQ(strip.textPosition(), strip.viewWidth());

  strip.stopScrolling();
  EXPECT_FALSE(strip.isScrolling());
  EXPECT_TRUE(strip.shownText().isEmpty()) << "stopping erases the text";
}

class TipsWindow : public uitest::TFormTest {
 protected:
  // The strip can be null when the tips have not been shown since the start, as the check after
  // the restart allows.
  TTipStrip* strip() { return form->helpCommands()->tipStrip(); }
  QAction* command() { return form->actionList().action(u"acnShowTipoftheDay1"); }
  // Closing and destroying the form, then dropping the stores, makes ShowTips and CurrentTip come
  // from what was saved, as a real restart would.
  void restart() {
    form->close();
    form.reset();
    freeApplicationStores();  // read again from the file
    open();
  }
};

TEST_F(TipsWindow, ClosedTipsStayClosedAfterARestartAndTheMenuCommandShowsThemAgain) {
  open();
  ASSERT_NE(strip(), nullptr) << "a first run shows the tips";
  EXPECT_TRUE(strip()->isVisible());
  EXPECT_TRUE(command()->isChecked());
  EXPECT_FALSE(strip()->shownText().isEmpty());
  // Between the pages and the status bar.
  const int stripBottom = strip()->mapTo(form.get(), QPoint(0, strip()->height())).y();
  EXPECT_LE(stripBottom, form->statusBar()->mapTo(form.get(), QPoint(0, 0)).y());
  EXPECT_GT(strip()->mapTo(form.get(), QPoint(0, 0)).y(),
            form->PageControl->mapTo(form.get(), QPoint(0, form->PageControl->height())).y());

  // Closing by the button must do what the command does: uncheck it and clear ShowTips.
  QTest::mouseClick(strip()->btnCloseTips, Qt::LeftButton);
  EXPECT_FALSE(strip()->isVisible());
  EXPECT_FALSE(strip()->isScrolling());
  EXPECT_FALSE(command()->isChecked());
  EXPECT_FALSE(form->defaultFormData()->ShowTips());

  restart();
  EXPECT_TRUE(strip() == nullptr || !strip()->isVisible());
  EXPECT_FALSE(command()->isChecked());
  EXPECT_FALSE(form->defaultFormData()->ShowTips());

  // The command creates the strip if the restart left none.
  command()->trigger();
  ASSERT_NE(strip(), nullptr);
  EXPECT_TRUE(strip()->isVisible());
  EXPECT_TRUE(strip()->isScrolling());
  EXPECT_TRUE(command()->isChecked());
  EXPECT_TRUE(form->defaultFormData()->ShowTips());

  // The command hides them again; the next tip is remembered across the restart.
  const int next = form->defaultFormData()->CurrentTip();
  command()->trigger();
  EXPECT_FALSE(strip()->isVisible());
  EXPECT_FALSE(command()->isChecked());
  // The third trigger shows the tips again, taking one tip, and the restart shows another, hence
  // next + 2.
  command()->trigger();
  restart();
  ASSERT_NE(strip(), nullptr);
  EXPECT_TRUE(strip()->isVisible());
  EXPECT_EQ(form->defaultFormData()->CurrentTip(), next + 2)
      << "one tip shown by the command, one at the start";
}

}  // namespace
