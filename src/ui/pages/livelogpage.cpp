/*
 * Shows the live log in a memo set up by setUpLogView with kMaxLines, and binds the log file's
 * name to the LogFilename setting. Single lines first collect in FPending. The line that finds
 * FPending empty queues one flushLines call on the event loop, and that call appends the whole
 * batch in one edit and scrolls to the end. setLines and clearLines empty FPending, so a flush
 * that was queued before them finds nothing and adds no stale lines.
 */
#include "ui/pages/livelogpage.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include "settings/settings.h"
#include "ui/common/filenameedit.h"
#include "ui/common/uihelpers.h"

namespace {
// The most lines FPending holds between two flushes; the same number is handed to setUpLogView for
// the memo.
constexpr int kMaxLines = 1000;
}

TLiveLogPage::TLiveLogPage(QWidget* parent) : TSettingsPage(parent) {
  setObjectName(QStringLiteral("LogSheet"));
  Log = new QPlainTextEdit(this);
  Log->setObjectName(QStringLiteral("Log"));
  setUpLogView(Log, kMaxLines);

  auto* fileLabel = new QLabel(QStringLiteral("&Log to File"), this);
  fileLabel->setObjectName(QStringLiteral("lblLogFile"));
  logFilename = new TFileNameEdit(QStringLiteral("logFilename"), TFileNameEdit::dkSave, this);
  logFilename->Filter = QStringLiteral("Log files (*.log)|*.log|All files (*.*)|*.*");
  logFilename->DialogTitle = QStringLiteral("Browse for Log File");
  logFilename->DefaultExt = QStringLiteral(".log");
  // The "&L" in the label's text makes Alt+L move the focus to the file-name edit.
  fileLabel->setBuddy(logFilename);
  btnClearLog = new QPushButton(QStringLiteral("Clear log"), this);
  btnClearLog->setObjectName(QStringLiteral("btnClearLog"));

  auto* layout = new QGridLayout(this);
  layout->addWidget(Log, 0, 0, 1, 3);
  layout->addWidget(fileLabel, 1, 0);
  layout->addWidget(logFilename, 1, 1);
  layout->addWidget(btnClearLog, 1, 2);
  layout->setColumnStretch(1, 1);
  layout->setRowStretch(0, 1);

  connect(logFilename, &TFileNameEdit::textChanged, this, &TLiveLogPage::changed);
  bind({{"LogFilename", logFilename}});
}

void TLiveLogPage::setLines(const QStringList& lines) {
  // Pending lines are older than the new contents: dropping them keeps an already queued flush
  // from appending them after it.
  FPending.clear();
  Log->setPlainText(lines.join(QLatin1Char('\n')));
  // Scrolls to the newest line.
  Log->verticalScrollBar()->setValue(Log->verticalScrollBar()->maximum());
}

void TLiveLogPage::addLine(const QString& stampedLine) {
  // Only the line that starts a batch queues a flush; every later line rides on that same queued
  // call.
  const bool first = FPending.isEmpty();
  FPending << stampedLine;
  // Past kMaxLines the oldest pending line goes, e.g. the 1001st line pushes out the first, so one
  // flush never appends more lines than the memo is set up for.
  if (FPending.size() > kMaxLines) FPending.removeFirst();
  // Queued, so flushLines runs once control is back in the event loop, after the current batch of
  // events.
  if (first) QMetaObject::invokeMethod(this, &TLiveLogPage::flushLines, Qt::QueuedConnection);
}

void TLiveLogPage::flushLines() {
  // Nothing to add when the flush was called directly, or when setLines or clearLines emptied the
  // list after the flush was queued.
  if (FPending.isEmpty()) return;
  const QString text = FPending.join(QLatin1Char('\n'));
  // Emptied before appending, so the next addLine finds an empty list and queues a new flush.
  FPending.clear();
  Log->appendPlainText(text);
  Log->verticalScrollBar()->setValue(Log->verticalScrollBar()->maximum());
}

void TLiveLogPage::clearLines() {
  FPending.clear();
  Log->clear();
}

QString TLiveLogPage::text() const { return Log->toPlainText(); }
