// Page 3, "Notes": free text kept with the settings.
#pragma once

#include "ui/pages/settingspage.h"

class QPlainTextEdit;

class TNotesPage final : public TSettingsPage {
  Q_OBJECT
 public:
  explicit TNotesPage(QWidget* parent = nullptr);

  QPlainTextEdit* notes = nullptr;
};
