// The desktop's message functions, delayed messages and task dialogs, with real boxes drawn
// offscreen and answered as a user would.
#include <gtest/gtest.h>

#include <QFile>

#include <QApplication>
#include <QCommandLinkButton>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include "base/exception.h"
#include "engine/messagefunctions.h"
#include "engine/watchengine.h"
#include "logging/livelog.h"
#include "settings/settings.h"
#include "testenv.h"
#include "ui/common/delayedmessages.h"
#include "ui/common/messagepresenter.h"
#include "ui/common/taskdialog.h"
#include "ui/watching/enginebinding.h"
#include "uitest.h"

namespace {
using uitest::TModalDriver;

// Drives the message functions with real message boxes drawn offscreen and answered by
// TModalDriver, which records each box's text, caption and the answers still pending. SetUp sets
// the application title that starts every caption. While a TDirectMessages object is alive, a
// message is shown and answered inside the call; outside it, or inside a TQueuedMessages scope,
// the call returns 0 at once and the box waits for the event loop. The tests also cover the
// delayed messages of TPushedMessageProcessor, with a clock set by hand, and TTaskDialog's button
// identifiers, cancellation and sizes.
class Messages : public testing::Test {
 protected:
  void SetUp() override { setApplicationTitle(QStringLiteral("Untitled - Tolvane")); }
  uitest::TDesktopEnvironment env;
  TModalDriver driver;
};

// Inside a TDirectMessages scope each box is shown and answered before the call returns, so
// nothing is left pending. ShowInfoBox returns nothing, so its case yields 0 and expects no icon.
TEST_F(Messages, CommandShowsAtOnceWithTheKindsIconAndTheTitledCaption) {
  const struct {
    std::function<int()> show;
    QMessageBox::Icon icon;
    int result;
  } cases[] = {
      {[] { return ShowInfoMessage("info"); }, QMessageBox::Information, 1},
      {[] { return ShowErrorMessage("error"); }, QMessageBox::Critical, 1},
      {[] { return ShowWarningMessage("warning"); }, QMessageBox::Warning, 1},
      {[] {
         ShowInfoBox("box");
         return 0;
       },
       QMessageBox::NoIcon, 0},
  };
  for (const auto& c : cases) {
    QMessageBox::Icon seen = QMessageBox::NoIcon;
    // expect installs a handler the driver runs on the next modal box; it records the box's icon
    // and clicks Ok.
    driver.expect([&](QWidget* w) {
      auto* box = static_cast<QMessageBox*>(w);
      seen = box->icon();
      box->button(QMessageBox::Ok)->click();
    });
    TDirectMessages direct;
    int result = -1;
    result = c.show();
    EXPECT_EQ(driver.pending(), 0) << "shown inside the call";
    EXPECT_EQ(seen, c.icon);
    EXPECT_EQ(result, c.result);
  }
  // The caption is the application title from SetUp followed by a build suffix; value(0) gives an
  // empty string when no caption was recorded, so the check fails instead of crashing.
  EXPECT_EQ(driver.captions.value(0), QStringLiteral("Untitled - Tolvane tolvane - v1.0.0.0 : x64"));
}

TEST_F(Messages, ABoxIsWideEnoughForItsCaptionAndALongDocumentNameIsShortenedFirst) {
  const QString suffix = QStringLiteral(" (modified) - Tolvane tolvane - v1.0.0.0 : x64");
  // 124 characters, meant to make the caption wider than the screen.
  const QString longName = QString(120, QLatin1Char('w')) + QStringLiteral(".tvx");
  const struct {
    const char* what;
    QString document;
    bool shortened;
  } cases[] = {
      {"a usual name", "mywatch.tvx", false},
      {"a name wider than the screen", longName, true},
  };
  for (const auto& c : cases) {
    // The document name is passed as well as the full title; the shortened case shows that only
    // the name loses its middle while the suffix stays whole.
    setApplicationTitle(c.document + " (modified) - Tolvane", c.document);
    QString caption;
    int width = 0, widthNeeded = 0, screenWidth = 0;
    driver.expect([&](QWidget* w) {
      caption = w->windowTitle();
      width = w->width();
      QFont bold = w->font();
      bold.setBold(true);
      // The caption's text and room for the frame's icon and buttons.
      widthNeeded = QFontMetrics(bold).horizontalAdvance(caption) + 4 * QFontMetrics(bold).height();
      screenWidth = w->screen()->availableGeometry().width();
      static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
    });
    TDirectMessages direct;
    ShowErrorMessage("short");
    EXPECT_TRUE(caption.endsWith(suffix)) << c.what << ": " << caption.toStdString();
    EXPECT_EQ(caption == c.document + suffix, !c.shortened) << c.what << ": " << caption.toStdString();
    if (c.shortened) {
      EXPECT_TRUE(caption.startsWith("www")) << caption.toStdString();
      // U+2026 is the horizontal ellipsis character.
      EXPECT_TRUE(caption.contains(QChar(0x2026))) << "shortened in its middle: " << caption.toStdString();
    }
    EXPECT_GE(width, widthNeeded) << c.what << ": " << caption.toStdString();
    EXPECT_LE(width, screenWidth) << c.what;
  }
}

// With no TDirectMessages alive, the first call returns 0 without a box. The inner TQueuedMessages
// overrides the outer direct scope, so the engine-code message is queued too, and both show later
// in the order they were raised.
TEST_F(Messages, OutsideACommandAndInsideEngineCallsMessagesWaitForTheEventLoop) {
  driver.press(QMessageBox::Ok);
  driver.press(QMessageBox::Ok);
  {
    EXPECT_EQ(ShowErrorMessage("from a tick"), 0);
    TDirectMessages direct;
    TQueuedMessages engineCall;
    EXPECT_EQ(ShowWarningMessage("from engine code"), 0);
  }
  EXPECT_EQ(driver.pending(), 2) << "nothing was shown inside the calls";
  ASSERT_TRUE(driver.waitDone());
  EXPECT_EQ(driver.texts, QStringList({"from a tick", "from engine code"}));
}

TEST_F(Messages, AMessageRaisedWhileABoxIsOpenWaitsForItToClose) {
  bool secondWhileFirstOpen = false;
  driver.expect([&](QWidget* w) {
    // The box's own event loop runs a timer that raises another message, even in a command.
    QTimer::singleShot(0, [] {
      TDirectMessages direct;
      ShowInfoMessage("second");
    });
    uitest::spin(100);
    // Had the second box opened, it would be the active modal widget instead of w.
    secondWhileFirstOpen = QApplication::activeModalWidget() != w;
    static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
  });
  driver.press(QMessageBox::Ok);
  {
    TDirectMessages direct;
    ShowInfoMessage("first");
  }
  ASSERT_TRUE(driver.waitDone());
  EXPECT_FALSE(secondWhileFirstOpen);
  EXPECT_EQ(driver.texts, QStringList({"first", "second"}));
}

// With true as the second argument the call throws EAbort, whose message is "Operation aborted "
// followed by the text, while the box itself is still shown later from the event loop.
TEST_F(Messages, AbortRaisesAlsoWhenTheMessageWaits) {
  driver.press(QMessageBox::Ok);
  try {
    ShowErrorMessage("Bad thing", true);
    FAIL() << "no abort";
  } catch (const EAbort& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Operation aborted Bad thing"));
  }
  EXPECT_TRUE(driver.waitDone());
}

TEST_F(Messages, AValidationErrorOfARestartTickIsShownAfterTheTick) {
  TEngineBinding binding;
  TSettings s;
  const QString command = testenv::testFolder() + "cmd.sh";
  testenv::writeFile(command, "#!/bin/sh\n", true);
  s.setCommand(command);
  // Command, run mode and folder are filled in so this first start passes validation.
  s.setHowToRun(0);
  s.setFolder(testenv::testFolder());
  binding.start(s);
  binding.stop();
  // The restart tick starts the last settings again; their command has gone meanwhile. Nothing may
  // wait for a click inside the tick.
  QFile::remove(command);
  driver.press(QMessageBox::Ok);
  // Runs the restart tick directly instead of waiting for the engine's timer.
  binding.engineForTesting().RestartTimerEvent();
  // The error box is pending when the tick returns, so it was queued, not shown inside the tick.
  EXPECT_EQ(driver.pending(), 1);
  ASSERT_TRUE(driver.waitDone());
  EXPECT_EQ(driver.texts, QStringList{"Action tab\\Command [" + command +
                                      "] does not exist - what will Tolvane do when an event occurs?"});
}

TEST_F(Messages, DelayedMessagesShowOneAtATimeWhenDueWithTheirPosition) {
  TPushedMessageProcessor& p = env.delayed();
  QDateTime now = QDateTime::currentDateTime();
  // Due times are compared with now, which the test moves by hand.
  p.setClockForTesting([&] { return now; });
  PushDelayedMessage("first", 3000);
  PushDelayedMessage("second", 3000);
  EXPECT_TRUE(p.timer().isActive());
  p.timer().stop();  // ticked by hand from here on
  p.tick();
  EXPECT_EQ(driver.texts.size(), 0) << "not due yet";

  // 3001 ms passes both messages' 3000 ms delay.
  now = now.addMSecs(3001);
  int ticksDuringBox = 0;
  driver.expect([&](QWidget* w) {
    // Further ticks while the box is open do nothing.
    p.tick();
    p.tick();
    // count() is 1 while the first box is open: the shown message has left the queue, and the two
    // extra ticks did not take the second.
    ticksDuringBox = p.count();
    static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
  });
  p.tick();
  ASSERT_TRUE(driver.waitDone());
  EXPECT_EQ(ticksDuringBox, 1);
  driver.press(QMessageBox::Ok);
  p.tick();
  ASSERT_TRUE(driver.waitDone());
  // The position counts the messages waiting when a box shows, so the second, shown after the
  // first has left, reads 1 of 1.
  EXPECT_EQ(driver.texts, QStringList({"Showing delayed message 1 of 2:\nfirst",
                                       "Showing delayed message 1 of 1:\nsecond"}));
}

// A delay of 0 shows at the next tick of the real timer, within 2500 ms; once the queue is empty
// the timer stops.
TEST_F(Messages, ADelayedMessageWithoutDelayAppearsAtTheNextTick) {
  driver.press(QMessageBox::Ok);
  PushDelayedMessage("now", 0);
  ASSERT_TRUE(driver.waitDone(2500));
  EXPECT_EQ(driver.texts, QStringList{"Showing delayed message 1 of 1:\nnow"});
  EXPECT_FALSE(env.delayed().timer().isActive()) << "the timer runs only while messages wait";
}

// Inst's lines are split by "\r"; each "\r"-separated Buttons entry has a caption and a note split
// by "\\n", as the link text "Yes" and its description show in the width test.
TTaskDialog sampleTask() {
  TTaskDialog d;
  d.Title = "Restart service?";
  d.Inst = "New settings saved!\rDo you want to restart service to use the new settings?";
  d.Buttons = "Yes\\nRestart service\rNo\\nI will restart it manually";
  d.Footer = "A footer";
  return d;
}

// Buttons take identifiers in order from 100, with object names TaskButton100 and TaskButton101.
// Escape and the close box give kTaskDialogCancel only with tdfAllowDialogCancellation.
TEST_F(Messages, TaskDialogAnswersWithTheChosenButtonsIdentifier) {
  const struct {
    const char* name;
    unsigned flags;
    std::function<void(QWidget*)> act;
    int result;
  } cases[] = {
      {"first link", tdfAllowDialogCancellation | tdfUseCommandLinks,
       [](QWidget* w) { w->findChild<QAbstractButton*>("TaskButton100")->click(); }, 100},
      {"second link", tdfAllowDialogCancellation | tdfUseCommandLinks,
       [](QWidget* w) { w->findChild<QAbstractButton*>("TaskButton101")->click(); }, 101},
      {"escape", tdfAllowDialogCancellation | tdfUseCommandLinks,
       [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, kTaskDialogCancel},
      {"close box", tdfAllowDialogCancellation | tdfUseCommandLinks, [](QWidget* w) { w->close(); },
       kTaskDialogCancel},
      {"escape not allowed", tdfUseCommandLinks,
       [](QWidget* w) {
         QTest::keyClick(w, Qt::Key_Escape);
         w->close();
         // Without cancellation, Escape and close leave the dialog open, so the second button is
         // clicked and the result is 101.
         if (w->isVisible()) w->findChild<QAbstractButton*>("TaskButton101")->click();
       },
       101},
  };
  for (const auto& c : cases) {
    driver.expect(c.act);
    TTaskDialog d = sampleTask();
    EXPECT_EQ(d.Execute(0, 0, c.flags, tdiQuestion, tdiInformation, 100, 220, nullptr, false, false),
              c.result)
        << c.name;
  }
}

TEST_F(Messages, TaskDialogWidthIsAMinimumInDialogUnitsAndNoNoteIsCutOff) {
  TTaskDialog d = sampleTask();
  d.Buttons =
      "Yes\\nOverride service settings and use current one, which is a long note that must wrap or widen "
      "the dialog so that every word of it stays visible\rNo\\nLeave the service settings untouched";
  std::unique_ptr<QDialog> dialog =
      d.build(0, tdfAllowDialogCancellation | tdfUseCommandLinks, tdiWarning, tdiInformation, 180, nullptr);
  dialog->show();
  testenv::waitFor([&] { return dialog->width() >= dialogUnitsToPixels(180, *dialog); }, 2000);
  EXPECT_GE(dialog->width(), dialogUnitsToPixels(180, *dialog));
  const auto links = dialog->findChildren<QCommandLinkButton*>();
  ASSERT_EQ(links.size(), 2);
  EXPECT_EQ(links[0]->text(), QStringLiteral("Yes"));
  EXPECT_TRUE(links[0]->description().startsWith("Override service settings"));
  for (QCommandLinkButton* link : links)
    EXPECT_GE(link->height(), link->heightForWidth(link->width())) << link->text().toStdString();
  EXPECT_TRUE(links[0]->isDefault() || links[0]->hasFocus()) << "the first button is the default";
  // Four dialog units are one average character of the dialog's font.
  const QFontMetrics fm(dialog->font());
  // The advance of the 52 letters divided by 52 and rounded up: (width + 51) / 52.
  const int average =
      (fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") + 51) / 52;
  EXPECT_EQ(dialogUnitsToPixels(4, *dialog), average);
  // The "\r" in Inst becomes a line break in the label.
  EXPECT_EQ(dialog->findChild<QLabel*>("Inst")->text(),
            QStringLiteral("New settings saved!\nDo you want to restart service to use the new settings?"));
}

}  // namespace
