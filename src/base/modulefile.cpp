#include "base/modulefile.h"

#include <QFile>
#include <QMutex>

#include <unistd.h>
#include <cerrno>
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
    if (realpath("/proc/self/exe", buf)) {
      gModuleFileName = QFile::decodeName(buf);
    } else {
      // The link's own text is the resolved path as well. realpath fails where the account may
      // not search a folder on the way (a program started through a descriptor by another
      // account) or the file was replaced since the start (an update): neither stops the program.
      const bool replaced = errno == ENOENT;
      const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
      if (n <= 0 || buf[0] != '/') throw TException(QStringLiteral("Cannot get module name"));
      QByteArray path(buf, n);
      if (replaced && path.endsWith(" (deleted)")) path.chop(10);
      gModuleFileName = QFile::decodeName(path);
    }
  }
  return gModuleFileName;
}

void setModuleFileNameForTesting(const QString& path) {
  QMutexLocker lock(&gMutex);
  gModuleFileName = path;
}
