#include "base/modulefile.h"

#include <QFile>
#include <QMutex>

#include <climits>
#include <cstdlib>

#include "base/exception.h"

namespace {
QMutex gMutex;
QString gModuleFileName;
}  // namespace

QString ModuleFileName() {
  QMutexLocker lock(&gMutex);
  if (gModuleFileName.isEmpty()) {
    char buf[PATH_MAX];
    if (!realpath("/proc/self/exe", buf)) throw TException(QStringLiteral("Cannot get module name"));
    gModuleFileName = QFile::decodeName(buf);
  }
  return gModuleFileName;
}

void setModuleFileNameForTesting(const QString& path) {
  QMutexLocker lock(&gMutex);
  gModuleFileName = path;
}
