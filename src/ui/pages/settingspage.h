// A tab page of the main window that edits part of a settings document: loadSettings copies the
// document's values into the page's controls, saveSettings copies them back. A page emits changed()
// whenever the user (or loadSettings) changes one of its bound controls.
#pragma once

#include <QWidget>

class TSettings;

class TSettingsPage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  virtual void loadSettings(const TSettings& settings) = 0;
  virtual void saveSettings(TSettings& settings) const = 0;
  // The control that a failed validation of this page's values puts the cursor in.
  virtual QWidget* validationFocus() const { return nullptr; }

 signals:
  void changed();
};
