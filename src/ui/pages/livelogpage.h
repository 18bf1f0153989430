// Page 4, "Live Log": the live log as the engine writes it (read-only, at most 1000 lines like the
// engine's own), the session log file's name and the Clear log button. Lines that arrive while
// one batch of events is handled are added together once control returns to the event loop.
#pragma once

#include <QStringList>

#include "ui/pages/settingspage.h"

class QPlainTextEdit;
class QPushButton;
class TFileNameEdit;

class TLiveLogPage final : public TSettingsPage {
  Q_OBJECT
 public:
  explicit TLiveLogPage(QWidget* parent = nullptr);

  // The live log's lines: all of them at once, one more, none.
  void setLines(const QStringList& lines);
  void addLine(const QString& stampedLine);
  void clearLines();
  // Adds the lines that are waiting now (tests, and before the log is read).
  void flushLines();
  // The memo's text.
  QString text() const;

  QPlainTextEdit* Log = nullptr;
  TFileNameEdit* logFilename = nullptr;
  QPushButton* btnClearLog = nullptr;

 private:
  QStringList FPending;
};
