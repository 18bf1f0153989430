// Page 1, "Action": the command to run, its parameters (with the suggested entries and the
// placeholder menus), the command's time-out, and the action test's button.
#pragma once

#include "ui/pages/settingspage.h"

class QComboBox;
class QPushButton;
class QSpinBox;
class TFileNameEdit;
class TPlaceholderMenus;

class TActionPage final : public TSettingsPage {
  Q_OBJECT
 public:
  explicit TActionPage(QWidget* parent = nullptr);
  QWidget* validationFocus() const override;

  TFileNameEdit* command = nullptr;
  QComboBox* commandLine = nullptr;
  QSpinBox* spnCommandTimeOut = nullptr;
  QPushButton* btnTest = nullptr;
  TPlaceholderMenus* placeholders = nullptr;
};

// The program browse dialog's filter.
extern const QString kProgramFilter;
