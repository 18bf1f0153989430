/*
 * Builds the dialog that picks a log level on a horizontal slider, from 0 to llAll, with each
 * level's name shown under its mark. The constructor sets up the slider and hands it to a panel.
 * The panel takes the slider as its child, and on every resize it places the slider and centres
 * each label under the handle position the style reports for that value. level() turns the
 * slider's current value back into a TLogLevel.
 */
#include "ui/watching/loglevelform.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// One slider position for each value from 0 through llAll.
constexpr int kLevels = int(llAll) + 1;

// The track bar with one label under each of its marks, placed anew whenever the panel is
// resized. The track bar leaves half a label's width free at either end so the outer names fit.
class TTrackBarPanel final : public QWidget {
 public:
  TTrackBarPanel(QSlider* bar, QWidget* parent) : QWidget(parent), FBar(bar) {
    FBar->setParent(this);
    for (int i = 0; i < kLevels; ++i) {
      auto* label = new QLabel(LogLevelToName(TLogLevel(i)), this);
      label->setObjectName(QStringLiteral("lblLevel%1").arg(i));
      label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
      FLabels << label;
      // Every label gets the width of the widest one plus 6 pixels, so all marks get equal cells
      // and names do not touch.
      FLabelWidth = std::max(FLabelWidth, label->sizeHint().width() + 6);
    }
  }
  QSize sizeHint() const override {
    // Width gives each level one label cell. Height is the slider, a 2-pixel gap and one label,
    // the same layout resizeEvent applies.
    return {FLabelWidth * kLevels, FBar->sizeHint().height() + 2 + FLabels[0]->sizeHint().height()};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const int barHeight = FBar->sizeHint().height();
    // The slider is inset by half a label width on each side, so the outer labels, centred under
    // the end marks, stay inside the panel. max(0) keeps the width from going negative on a narrow
    // panel.
    FBar->setGeometry(FLabelWidth / 2, 0, std::max(0, width() - FLabelWidth), barHeight);
    // The option copies the slider's own settings, so the style computes handle rectangles exactly
    // as it draws them.
    QStyleOptionSlider option;
    option.initFrom(FBar);
    option.orientation = FBar->orientation();
    option.minimum = FBar->minimum();
    option.maximum = FBar->maximum();
    option.tickPosition = FBar->tickPosition();
    option.tickInterval = FBar->tickInterval();
    const int labelHeight = FLabels[0]->sizeHint().height();
    for (int i = 0; i < kLevels; ++i) {
      // This asks where the handle would sit if the value were i, which gives the centre of mark
      // i.
      option.sliderPosition = option.sliderValue = i;
      const QRect handle =
          FBar->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, FBar);
      // The handle rectangle is in slider coordinates; adding the slider's x converts it to panel
      // coordinates.
      const int middle = FBar->x() + handle.center().x();
      FLabels[i]->setGeometry(middle - FLabelWidth / 2, barHeight + 2, FLabelWidth, labelHeight);
    }
  }

 private:
  QSlider* FBar;
  QList<QLabel*> FLabels;
  int FLabelWidth = 0;
};
}  // namespace

TLogLevelDialog::TLogLevelDialog(TLogLevel level, QWidget* parent)
    : QDialog(parent), FTrackBar(new QSlider(Qt::Horizontal, this)) {
  setObjectName(QStringLiteral("LogLevelForm"));
  setWindowTitle(QStringLiteral("Set Log Level"));
  auto* caption = new QLabel(QStringLiteral("Application LogLevel"), this);
  caption->setObjectName(QStringLiteral("lblCaption"));
  FTrackBar->setObjectName(QStringLiteral("TrackBar"));
  FTrackBar->setRange(0, kLevels - 1);
  FTrackBar->setTickPosition(QSlider::TicksBelow);
  FTrackBar->setTickInterval(1);
  // A page step of 1 makes a click on the track move one level at a time.
  FTrackBar->setPageStep(1);
  FTrackBar->setValue(int(level));
  caption->setBuddy(FTrackBar);
  auto* panel = new TTrackBarPanel(FTrackBar, this);
  panel->setObjectName(QStringLiteral("pnlTrackBar"));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(caption);
  layout->addWidget(panel);
  layout->addWidget(buttons);
}

TLogLevel TLogLevelDialog::level() const { return TLogLevel(FTrackBar->value()); }
