/*
 * Writes each message to standard error as one flushed UTF-8 line, then hands it to the service
 * presenter.
 */
#include "app/consolemessagepresenter.h"

#include <cstdio>

int TConsoleMessagePresenter::show(TMessageKind kind, const QString& text) {
  const QByteArray line = text.toUtf8() + '\n';
  std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
  std::fflush(stderr);
  return TServiceMessagePresenter::show(kind, text);
}
