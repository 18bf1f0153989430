/*
 * Builds every service path from one optional root taken from TOLVANE_SERVICE_ROOT. An empty root
 * gives the system folders, and a set one moves them all beneath it. Folder names end in "/", so
 * file names are appended directly.
 */
#include "service/servicepaths.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <cerrno>

#include "base/appidentity.h"
#include "base/filename.h"

const QString kServiceName = QStringLiteral("TolvaneService");
const QString kServiceDisplayName = QStringLiteral("Tolvane Service");
const QString kServiceDescription =
    QStringLiteral("Watches for file changes and executes various actions as a result.");
const QString kServiceGroup = QStringLiteral("tolvane");

QString serviceRelocationRoot() {
  QString root = qEnvironmentVariable("TOLVANE_SERVICE_ROOT");
  while (root.endsWith(QLatin1Char('/'))) root.chop(1);
  return root;
}

bool serviceRelocated() { return !serviceRelocationRoot().isEmpty(); }

QString serviceHomeFolder() { return serviceRelocationRoot() + QStringLiteral("/var/lib/tolvane/"); }
QString serviceTempFolder() { return serviceHomeFolder() + QStringLiteral("tmp/"); }
QString systemdUnitFolder() { return serviceRelocationRoot() + QStringLiteral("/etc/systemd/system/"); }
QString builtinUnitFolder() { return serviceRelocationRoot() + QStringLiteral("/etc/tolvane/"); }
QString builtinRuntimeFolder() { return serviceRelocationRoot() + QStringLiteral("/run/tolvane/"); }
QString serviceRuntimeFolder() { return builtinRuntimeFolder(); }
bool makeServiceRuntimeFolder() {
  QString path;
  // Each prefix is created in turn, like mkdir -p: root /tmp/x gives /tmp, /tmp/x, /tmp/x/run,
  // then /tmp/x/run/tolvane. An existing part is passed over, and any other failure stops.
  for (const QString& part : serviceRuntimeFolder().split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    path += QLatin1Char('/') + part;
    if (::mkdir(QFile::encodeName(path).constData(), 0755) != 0 && errno != EEXIST) return false;
  }
  // This check also catches a path part that exists as a plain file, since EEXIST was accepted for
  // it.
  return QFileInfo(serviceRuntimeFolder()).isDir();
}
QString serviceControlLockFile() { return serviceRuntimeFolder() + kServiceName + QStringLiteral(".lock"); }
QString servicePauseStateFile() { return serviceHomeFolder() + kServiceName + QStringLiteral(".state"); }
QString servicePublicStateFile() { return serviceRuntimeFolder() + kServiceName + QStringLiteral(".state"); }

QString serviceDiagnosticLogFile() {
  return serviceHomeFolder() + CompanyNameProvider() + QLatin1Char('/') + ApplicationNameProvider() +
         QStringLiteral("/logs/") + ServiceLogName().toLower() + QStringLiteral(".log");
}
