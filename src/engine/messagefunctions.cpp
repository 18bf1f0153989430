#include "engine/messagefunctions.h"

#include <QMutex>
#include <cstdio>

#include "base/exception.h"
#include "logging/logger.h"

namespace {
QMutex gPresenterLock;
std::unique_ptr<TMessagePresenter> gPresenter;

int present(TMessageKind kind, const QString& text, bool abort) {
  TMessagePresenter* presenter = nullptr;
  {
    QMutexLocker lock(&gPresenterLock);
    if (!gPresenter) gPresenter = std::make_unique<TServiceMessagePresenter>();
    presenter = gPresenter.get();
  }
  // Shown outside the lock: a desktop box runs an event loop of its own, in which further
  // messages may be raised on the same thread.
  const int result = presenter->show(kind, text);
  if (abort) throw EAbort(QStringLiteral("Operation aborted ") + text);
  return result;
}
}  // namespace

int TServiceMessagePresenter::show(TMessageKind kind, const QString& text) {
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
  return 0;
}

int TConsoleMessagePresenter::show(TMessageKind kind, const QString& text) {
  const QByteArray line = text.toUtf8() + '\n';
  std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
  std::fflush(stderr);
  return TServiceMessagePresenter::show(kind, text);
}

std::unique_ptr<TMessagePresenter> setMessagePresenter(std::unique_ptr<TMessagePresenter> presenter) {
  QMutexLocker lock(&gPresenterLock);
  std::swap(gPresenter, presenter);
  return presenter;
}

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

QString formatMessage(const QString& format, std::initializer_list<QVariant> args) {
  QString out;
  out.reserve(format.size() + 32);
  auto arg = args.begin();
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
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
