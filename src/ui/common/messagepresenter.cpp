/*
 * Implements the desktop message presenter and the caption helpers its boxes use. show either
 * opens a box at once or appends the message to a mutex-guarded queue. post schedules one drain on
 * the presenter's thread; drain takes one message, and showBox shows it and posts again while more
 * wait, so queued boxes appear one after another. A global depth counter, shared by
 * TDirectMessages and TQueuedMessages, decides whether immediate display is allowed, and FShowing
 * keeps a second box from opening inside the first.
 */
#include "ui/common/messagepresenter.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QThread>

#include "base/exception.h"
#include "base/version.h"
#include "logging/logger.h"
#include "ui/translation/translationtexts.h"

namespace {
// Count of live TDirectMessages scopes; a TQueuedMessages scope zeroes it for its lifetime.
int gDirectDepth = 0;  // main thread only
QString gApplicationTitle = QStringLiteral("Tolvane");
QString gDocumentName;
}  // namespace

TDirectMessages::TDirectMessages() { ++gDirectDepth; }
TDirectMessages::~TDirectMessages() { --gDirectDepth; }
bool TDirectMessages::active() { return gDirectDepth > 0; }

// Saves and zeroes the depth so active() is false inside, then restores it: with depth 2 the scope
// sees 0, and 2 comes back on exit.
TQueuedMessages::TQueuedMessages() : FSaved(gDirectDepth) { gDirectDepth = 0; }
TQueuedMessages::~TQueuedMessages() { gDirectDepth = FSaved; }

QString titleSuffix() {
  // Built on the first call only, so the version is read once per run.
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

void setApplicationTitle(const QString& title, const QString& documentName) {
  gApplicationTitle = title;
  gDocumentName = documentName;
}
QString applicationTitle() { return gApplicationTitle; }
QString messageCaption() { return applicationTitle() + QLatin1Char(' ') + titleSuffix(); }

void setMessageCaption(QMessageBox& box, const QString& caption) {
  // The window manager draws the caption in a bold font of about the box's size, between the
  // box's icon and its buttons.
  QFont bold = box.font();
  bold.setBold(true);
  const QFontMetrics fm(bold);
  const int decoration = 8 * fm.height();
  // The widest box Qt makes of a message box.
  const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
  const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
  // Screens up to 1024 pixels wide allow their full width; wider ones leave 480 pixels and cap at
  // 1000: a 1920-pixel screen gives min(1440, 1000) = 1000, a 1280-pixel one 800.
  const int widest = screenWidth <= 1024 ? screenWidth : qMin(screenWidth - 480, 1000);
  QString title = caption;
  // The document name is shortened only when the caption does not fit, a document name is known
  // and the caption begins with it; otherwise the caption is set unchanged.
  if (fm.horizontalAdvance(title) + decoration > widest && !gDocumentName.isEmpty() &&
      title.startsWith(gDocumentName)) {
    const QString rest = title.mid(gDocumentName.size());
    // Room for the name is what the decoration and the untouched rest leave, but never less than
    // eight average characters, so the elided name keeps some readable text.
    const int room = qMax(widest - decoration - fm.horizontalAdvance(rest), fm.averageCharWidth() * 8);
    title = fm.elidedText(gDocumentName, Qt::ElideMiddle, room) + rest;
  }
  box.setWindowTitle(title);
  // A message box sizes itself to its texts; a spacer as wide as the caption needs makes it wider.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(qMin(fm.horizontalAdvance(title) + decoration, widest), 0,
                                  QSizePolicy::Fixed, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

QString displayText(const QString& text) {
  QString out = text;
  // The CR LF pair is replaced before a lone CR so each such line end becomes one break: "a", CR
  // LF, "b" gives two lines, where the reverse order would leave an empty line between them.
  out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return out;
}

QWidget* messageParent() {
  // A modal dialog comes first so the box sits above any open dialog; a main window is taken only
  // when it is visible.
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
  // Immediate display needs all three: the presenter's own thread, a direct scope with no queued
  // scope over it, and no box already open.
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
    // FPosted keeps at most one drain pending in the event queue, however many messages arrive
    // before it runs.
    if (FPosted) return;
    FPosted = true;
  }
  QMetaObject::invokeMethod(this, &TDesktopMessagePresenter::drain, Qt::QueuedConnection);
}

void TDesktopMessagePresenter::drain() {
  {
    QMutexLocker lock(&FLock);
    // Cleared first, so a message queued from here on schedules a fresh drain.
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
  // Set before exec: a show call made while the box's event loop runs then queues instead of
  // opening a second box.
  FShowing = true;
  {
    // Whatever the box's own event loop runs is no command of the window.
    TQueuedMessages queued;
    try {
      QMessageBox box(icon, messageCaption(), displayText(text), QMessageBox::Ok, messageParent());
      box.setTextInteractionFlags(Qt::TextSelectableByMouse);
      setMessageCaption(box);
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
  // Each box ends by scheduling the next, so three queued messages show three boxes one after
  // another.
  if (more) post();
  return result;
}

void runUserStep(const char* where, const std::function<void()>& fn) {
  TDirectMessages direct;
  // The direct scope lasts for fn's whole run; EAbort is swallowed with no log and no box, and any
  // other std::exception is logged under where and shown as a translated error.
  try {
    fn();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    logError(QString::fromLatin1(where), &e);
    ShowErrorMessage(translatedMessageText(exceptionMessage(e)));
  }
}
