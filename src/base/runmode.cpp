#include "base/runmode.h"

#include <QMutex>

namespace {
QMutex gMutex;
QStringList gArguments;
}  // namespace

void setProgramArguments(const QStringList& arguments) {
  QMutexLocker lock(&gMutex);
  gArguments = arguments;
}

QStringList programArguments() {
  QMutexLocker lock(&gMutex);
  return gArguments;
}

bool IsServiceMode(const QStringList& arguments) {
  for (const QString& a : arguments) {
    if (a.size() < 2 || (a[0] != QLatin1Char('/') && a[0] != QLatin1Char('-'))) continue;
    if (a.mid(1).compare(QLatin1String("svc"), Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

bool IsServiceMode() { return IsServiceMode(programArguments()); }
