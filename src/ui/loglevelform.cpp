/*
 * A modal dialog that offers the eight log levels on a stepped slider, with a name under each
 * mark, starting at the given level. level() reads the slider back as a TLogLevel.
 */
#include "ui/loglevelform.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

TLogLevelDialog::TLogLevelDialog(TLogLevel level, QWidget* parent)
    : QDialog(parent), FTrackBar(new QSlider(Qt::Horizontal, this)) {
  setObjectName(QStringLiteral("LogLevelForm"));
  setWindowTitle(QStringLiteral("Set Log Level"));
  auto* caption = new QLabel(QStringLiteral("Application LogLevel"), this);
  FTrackBar->setObjectName(QStringLiteral("TrackBar"));
  // Slider positions 0 to 7 are the TLogLevel values themselves, cast both ways.
  FTrackBar->setRange(0, 7);
  FTrackBar->setTickPosition(QSlider::TicksBelow);
  FTrackBar->setTickInterval(1);
  FTrackBar->setPageStep(1);
  FTrackBar->setValue(int(level));
  caption->setBuddy(FTrackBar);

  // One label under each mark: a grid of eight equal columns, the track bar across them, inset
  // by half a column so that each mark sits in the middle of its column.
  static const char* const kNames[] = {"None",  "Error",     "Warn",     "Info",
                                       "Debug", "FullDebug", "Disabled", "All"};
  auto* marks = new QGridLayout;
  marks->setHorizontalSpacing(0);
  for (int i = 0; i < 8; ++i) {
    auto* name = new QLabel(QString::fromLatin1(kNames[i]), this);
    name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Name i spans grid columns 2i and 2i+1 of sixteen.
    marks->addWidget(name, 1, 2 * i, 1, 2);
  }
  // The slider spans columns 1 to 14, so its first mark falls mid-way over columns 0–1 and its
  // last mid-way over columns 14–15.
  marks->addWidget(FTrackBar, 0, 1, 1, 14);
  for (int c = 0; c < 16; ++c) marks->setColumnStretch(c, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(caption);
  layout->addLayout(marks);
  layout->addWidget(buttons);
  // Wide enough for eight copies of the longest name, plus 40 pixels of margin.
  setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("FullDebug")) * 8 + 40);
}

TLogLevel TLogLevelDialog::level() const { return TLogLevel(FTrackBar->value()); }
