/*
 * Maps an icon name to an SVG file under the installation folder and loads it once per name.
 */
#include "ui/common/programicons.h"

#include <QFile>
#include <QHash>

#include "base/appfolders.h"

QString programIconFile(const QString& name) {
  return InstallFolder() + QStringLiteral("icons/") + name + QStringLiteral(".svg");
}

QIcon programIcon(const QString& name) {
  // A missing file is cached as a null icon, so it is looked up on disk only once.
  static QHash<QString, QIcon> cache;
  const auto it = cache.constFind(name);
  if (it != cache.constEnd()) return *it;
  const QString file = programIconFile(name);
  const QIcon icon = QFile::exists(file) ? QIcon(file) : QIcon();
  cache.insert(name, icon);
  return icon;
}
