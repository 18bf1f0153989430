// "Set Log Level": the level names under the track bar's marks at every width, and the window's
// command that opens the dialog at the document's level and stores the chosen one.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include "settings/settings.h"
#include "testenv.h"
#include "ui/frame/mainform.h"
#include "ui/watching/loglevelform.h"
#include "uitest.h"

namespace {

// The middle of the track bar's handle at a value, in the dialog's coordinates.
int markX(TLogLevelDialog& dialog, int value) {
  // The option copies the bar's own settings with the position set to value. subControlRect then
  // gives the handle's place at that value without moving the bar.
  QSlider* bar = dialog.trackBar();
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.orientation = bar->orientation();
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = value;
  option.sliderValue = value;
  option.tickPosition = bar->tickPosition();
  option.tickInterval = bar->tickInterval();
  const QRect handle = bar->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, bar);
  return bar->mapTo(&dialog, handle.center()).x();
}

// Eight labels for the values 0 to 7. At three widths, each label must sit within one pixel of its
// mark, be wide enough for its text and lie below the bar.
TEST(LogLevelDialog, EachLevelsNameSitsUnderItsMarkAtEveryWidth) {
  TLogLevelDialog dialog(llDebug);
  EXPECT_EQ(dialog.windowTitle(), "Set Log Level");
  EXPECT_EQ(dialog.trackBar()->minimum(), 0);
  EXPECT_EQ(dialog.trackBar()->maximum(), 7);
  EXPECT_EQ(dialog.level(), llDebug);
  QStringList captions;
  QList<QLabel*> names;
  // Every label except the caption counts as a level name, in findChildren order. The index checks
  // depend on that order following the levels.
  for (QLabel* label : dialog.findChildren<QLabel*>()) {
    if (label->text() == "Application LogLevel")
      captions << label->text();
    else
      names << label;
  }
  EXPECT_EQ(captions, QStringList{"Application LogLevel"});
  ASSERT_EQ(names.size(), 8);
  const QStringList expected = {"None", "Error", "Warn", "Info", "Debug", "FullDebug", "Disabled", "All"};
  dialog.show();
  for (int width : {dialog.minimumWidth(), 700, 1100}) {
    dialog.resize(width, dialog.height());
    // Waits until the resize has taken effect before measuring.
    ASSERT_TRUE(testenv::waitFor([&] { return dialog.width() == width; })) << width;
    for (int i = 0; i < 8; ++i) {
      QLabel* label = names[i];
      EXPECT_EQ(label->text(), expected[i]);
      const int labelMiddle = label->mapTo(&dialog, label->rect().center()).x();
      EXPECT_NEAR(labelMiddle, markX(dialog, i), 1) << expected[i].toStdString() << " at width " << width;
      EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
          << expected[i].toStdString() << " is clipped at width " << width;
      EXPECT_GT(label->mapTo(&dialog, QPoint(0, 0)).y(), dialog.trackBar()->mapTo(&dialog, QPoint(0, 0)).y());
    }
  }
}

class LogLevelCommand : public uitest::TFormTest {};

// Two dialog handlers are queued and used in order: the first cancels, the second accepts.
TEST_F(LogLevelCommand, OpensAtTheDocumentsLevelAndOkStoresTheChosenOne) {
  open({"/debug"});
  EXPECT_TRUE(form->Setapplicaitonloglevel1->isVisible());
  // The level is set on the document directly, so the first dialog shows whether it opens at the
  // document's level.
  form->document().setLogLevel(llWarn);
  int shownAt = -1;
  driver.expect([&](QWidget* w) {
    auto* dialog = qobject_cast<TLogLevelDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    shownAt = dialog->trackBar()->value();
    dialog->trackBar()->setValue(int(llFullDebug));
    dialog->reject();
  });
  driver.expect([&](QWidget* w) {
    auto* dialog = qobject_cast<TLogLevelDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    dialog->trackBar()->setValue(int(llFullDebug));
    dialog->accept();
  });
  // The first trigger has finished with its dialog when the checks that follow it run.
  form->Setapplicaitonloglevel1->trigger();
  EXPECT_EQ(shownAt, int(llWarn));
  EXPECT_EQ(form->document().LogLevel(), llWarn) << "Cancel keeps the level";
  form->Setapplicaitonloglevel1->trigger();
  EXPECT_TRUE(driver.waitDone());
  EXPECT_EQ(form->document().LogLevel(), llFullDebug);
  EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('|').toStdString();
}

}  // namespace
