/*
 * Routes every message to one process-wide presenter, or to the log while none is installed, and
 * then optionally ends the operation with an abort exception. The presenter pointer is guarded by
 * a mutex but copied out before showing, so a presenter can be replaced while a copy of it is
 * still showing a message. The formatted variants pass their format through formatMessage, a small
 * printf-like substitution.
 */
#include "engine/messagefunctions.h"

#include <QMutex>

#include "base/exception.h"
#include "logging/logger.h"

namespace {
// Guards only the pointer; gPresenter stays empty until setMessagePresenter installs one.
QMutex gPresenterLock;
std::shared_ptr<TMessagePresenter> gPresenter;

int present(TMessageKind kind, const QString& text, bool abort) {
  // Shown outside the lock: a desktop presenter's box runs an event loop of its own, in which
  // another message may be raised.
  std::shared_ptr<TMessagePresenter> presenter;
  {
    QMutexLocker lock(&gPresenterLock);
    presenter = gPresenter;
  }
  // The local shared_ptr keeps the presenter alive while it shows, even if it is replaced
  // meanwhile; without one the message is logged and 0 is returned.
  const int result = presenter ? presenter->show(kind, text) : (writeMessageToLog(kind, text), 0);
  // Thrown after presenting, also when the message was only logged, so the text is out before the
  // operation ends.
  if (abort) throw EAbort(QStringLiteral("Operation aborted ") + text);
  return result;
}
}  // namespace

void writeMessageToLog(TMessageKind kind, const QString& text) {
  switch (kind) {
    case mkError:
      logError(text);
      break;
    case mkWarning:
      logWarning(text);
      break;
    case mkInfoBox:
    case mkInfo:
      logInfo(text);
      break;
  }
}

std::shared_ptr<TMessagePresenter> setMessagePresenter(std::shared_ptr<TMessagePresenter> presenter) {
  QMutexLocker lock(&gPresenterLock);
  // The previous presenter goes back to the caller, so its release happens outside the lock.
  std::swap(gPresenter, presenter);
  return presenter;
}

void presentMessage(TMessageKind kind, const QString& text) { present(kind, text, false); }

void ShowInfoBox(const QString& text) { present(mkInfoBox, text, false); }
int ShowInfoMessage(const QString& text, bool abort) { return present(mkInfo, text, abort); }
int ShowErrorMessage(const QString& text, bool abort) { return present(mkError, text, abort); }
int ShowWarningMessage(const QString& text, bool abort) { return present(mkWarning, text, abort); }

int ShowErrorMessageFmt(const QString& format, std::initializer_list<QVariant> args, bool abort) {
  return ShowErrorMessage(formatMessage(format, args), abort);
}

int ShowWarningMessageFmt(const QString& format, std::initializer_list<QVariant> args, bool abort) {
  return ShowWarningMessage(formatMessage(format, args), abort);
}

// For example "%s of %d%%" with {"a", 3} gives "a of 3%"; surplus arguments are ignored.
QString formatMessage(const QString& format, std::initializer_list<QVariant> args) {
  QString out;
  out.reserve(format.size() + 32);
  auto arg = args.begin();
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    // A "%" at the very end is copied as it is.
    if (c != QLatin1Char('%') || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    const QChar spec = format[i + 1];
    if (spec == QLatin1Char('%')) {
      out += QLatin1Char('%');
      ++i;
    } else if ((spec == QLatin1Char('s') || spec == QLatin1Char('d')) && arg != args.end()) {
      out += arg->toString();
      ++arg;
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}
