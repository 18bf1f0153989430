// "Set Log Level": the application's diagnostic level on a track bar from 0 (None) to 7 (All),
// with each level's name under its mark. Shown by "&Set application loglevel", which only the
// "debug" switch of the command line makes visible.
#pragma once

#include <QDialog>

#include "logging/logger.h"

class QSlider;

class TLogLevelDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit TLogLevelDialog(TLogLevel level, QWidget* parent = nullptr);
  TLogLevel level() const;
  QSlider* trackBar() const { return FTrackBar; }

 private:
  QSlider* FTrackBar;
};
