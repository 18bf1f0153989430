// A tab page of the main window that edits part of a settings document. The page binds its
// controls to the settings they edit in one table (bind()): loadSettings copies the document's
// values into the controls, saveSettings copies them back. A page emits changed() whenever the
// user (or loadSettings) changes one of its bound controls.
#pragma once

#include <QWidget>

#include "ui/pages/settingsbinding.h"

class TSettings;

class TSettingsPage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  virtual void loadSettings(const TSettings& settings) { FBinding.load(settings); }
  virtual void saveSettings(TSettings& settings) const { FBinding.save(settings); }
  const TSettingsBinding& binding() const { return FBinding; }
  // The control that a failed validation of this page's values puts the cursor in.
  virtual QWidget* validationFocus() const { return nullptr; }

 signals:
  void changed();

 protected:
  void bind(std::initializer_list<TSettingsBinding::TRow> rows) { FBinding = TSettingsBinding(rows); }

 private:
  TSettingsBinding FBinding;
};
