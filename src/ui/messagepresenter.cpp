/*
 * Decides whether a user message opens a box at once or waits in a queue that is shown one box at
 * a time. TDirectMessages scopes raise a main-thread depth that allows direct boxes, while
 * TQueuedMessages zeroes it for a scope and restores it afterwards. show() opens a box only on the
 * presenter's thread, under a direct scope, and when no box is open; otherwise it queues the
 * message and posts a drain. Each drain shows one box, and each closed box posts again while
 * messages remain. runUserStep runs a step under a direct scope and turns its exceptions into a
 * log entry and a message.
 */
#include "ui/messagepresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "base/exception.h"
#include "base/version.h"
#include "logging/logger.h"
#include "ui/translationtexts.h"

namespace {
// Nesting depth of TDirectMessages scopes; above zero means messages may open boxes directly.
int gDirectDepth = 0;  // main thread only
QString gApplicationTitle = QStringLiteral("Tolvane");
}  // namespace

TDirectMessages::TDirectMessages() { ++gDirectDepth; }
TDirectMessages::~TDirectMessages() { --gDirectDepth; }
bool TDirectMessages::active() { return gDirectDepth > 0; }

// The outer depth is saved and restored, so nested direct scopes survive a queued scope between
// them.
TQueuedMessages::TQueuedMessages() : FSaved(gDirectDepth) { gDirectDepth = 0; }
TQueuedMessages::~TQueuedMessages() { gDirectDepth = FSaved; }

QString titleSuffix() {
  static const QString suffix = [] {
    const auto v = programVersionNumbers();
    return QStringLiteral("%1 - v%2.%3.%4.%5 : %6")
        .arg(QStringLiteral("tolvane"))
        .arg(v[0])
        .arg(v[1])
        .arg(v[2])
        .arg(v[3])
        .arg(QStringLiteral("x64"));
  }();
  return suffix;
}

void setApplicationTitle(const QString& title) { gApplicationTitle = title; }
QString applicationTitle() { return gApplicationTitle; }
QString messageCaption() { return applicationTitle() + QLatin1Char(' ') + titleSuffix(); }

QString displayText(const QString& text) {
  QString out = text;
  out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  // Pairs are replaced first, so "a\r\nb" ends with one newline, not two; lone carriage returns
  // then become newlines.
  out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return out;
}

QWidget* messageParent() {
  // The open modal dialog comes first, then the active window, then any visible main window; with
  // none of them the box has no parent.
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  if (QWidget* w = QApplication::activeWindow()) return w;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->inherits("QMainWindow") && w->isVisible()) return w;
  return nullptr;
}

TDesktopMessagePresenter::TDesktopMessagePresenter(QObject* parent) : QObject(parent) {}
TDesktopMessagePresenter::~TDesktopMessagePresenter() = default;

int TDesktopMessagePresenter::queuedCount() {
  QMutexLocker lock(&FLock);
  return int(FQueue.size());
}

int TDesktopMessagePresenter::show(TMessageKind kind, const QString& text) {
  const bool mainThread = QThread::currentThread() == thread();
  // Only a direct box returns its result: 1 for a shown box, 0 for mkInfoBox or on failure; a
  // queued message returns 0.
  if (mainThread && TDirectMessages::active() && !FShowing) return showBox(kind, text);
  {
    QMutexLocker lock(&FLock);
    FQueue.emplace_back(kind, text);
  }
  post();
  return 0;
}

void TDesktopMessagePresenter::post() {
  {
    QMutexLocker lock(&FLock);
    // At most one drain is pending at a time, however many messages arrive.
    if (FPosted) return;
    FPosted = true;
  }
  QMetaObject::invokeMethod(this, &TDesktopMessagePresenter::drain, Qt::QueuedConnection);
}

void TDesktopMessagePresenter::drain() {
  {
    QMutexLocker lock(&FLock);
    // Cleared before the checks, so a message arriving during this drain can post a new one.
    FPosted = false;
  }
  // The box that is open now posts again when it closes.
  if (FShowing) return;
  std::pair<TMessageKind, QString> next;
  {
    QMutexLocker lock(&FLock);
    if (FQueue.empty()) return;
    next = std::move(FQueue.front());
    FQueue.pop_front();
  }
  showBox(next.first, next.second);
}

int TDesktopMessagePresenter::showBox(TMessageKind kind, const QString& text) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (kind) {
    case mkInfoBox:
      break;
    case mkInfo:
      icon = QMessageBox::Information;
      break;
    case mkError:
      icon = QMessageBox::Critical;
      break;
    case mkWarning:
      icon = QMessageBox::Warning;
      break;
  }
  int result = 0;
  FShowing = true;
  {
    // Whatever the box's own event loop runs is no command of the window.
    TQueuedMessages queued;
    try {
      QMessageBox box(icon, messageCaption(), displayText(text), QMessageBox::Ok, messageParent());
      box.setTextInteractionFlags(Qt::TextSelectableByMouse);
      box.exec();
      result = kind == mkInfoBox ? 0 : 1;
    } catch (const std::exception& e) {
      logError(QStringLiteral("Error showing a message"), &e);
    }
  }
  FShowing = false;
  bool more = false;
  {
    QMutexLocker lock(&FLock);
    more = !FQueue.empty();
  }
  // Posting rather than draining here keeps each next box off the closed box's call stack.
  if (more) post();
  return result;
}

void runUserStep(const char* where, const std::function<void()>& fn) {
  TDirectMessages direct;
  try {
    fn();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    logError(QString::fromLatin1(where), &e);
    ShowErrorMessage(translatedMessageText(exceptionMessage(e)));
  }
}
