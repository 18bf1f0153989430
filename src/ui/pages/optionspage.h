// Page 2, "Options": whether a running action holds new ones back, how the command is run, the
// command for when no file arrives, and the exclusive-access wait.
#pragma once

#include "ui/pages/settingspage.h"

class QButtonGroup;
class QCheckBox;
class QRadioButton;
class QSpinBox;
class TFileNameEdit;

class TOptionsPage final : public TSettingsPage {
  Q_OBJECT
 public:
  explicit TOptionsPage(QWidget* parent = nullptr);
  QWidget* validationFocus() const override;

  // The item index of the "How to Run the Command" group (0 to 2; -1 while no item is chosen).
  int howToRunIndex() const;
  // Where a missing run mode puts the cursor: the group's first item.
  QWidget* howToRunFocus() const;

  QCheckBox* disableWatchWhileRunning = nullptr;
  QCheckBox* minimized = nullptr;
  QButtonGroup* howToRun = nullptr;
  QSpinBox* noFileMinutes = nullptr;
  TFileNameEdit* noFileCommand = nullptr;
  QCheckBox* exclusive = nullptr;
  QSpinBox* recheckExclusiveEvery = nullptr;
};
