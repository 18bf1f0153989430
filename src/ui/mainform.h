// The main window.
#pragma once

#include <QMainWindow>

// The application's main window, built from a start folder and an optional parent.
class TfrmMainForm final : public QMainWindow {
  Q_OBJECT
 public:
  explicit TfrmMainForm(const QString& startFolder, QWidget* parent = nullptr);
};
