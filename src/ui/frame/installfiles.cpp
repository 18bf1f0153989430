/*
 * Copies the installed files that match a wildcard from a subfolder of the installation folder
 * into a target folder. It returns how many files were copied and logs each file it has to skip.
 */
#include "ui/frame/installfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "base/appfolders.h"
#include "base/exception.h"
#include "base/filename.h"
#include "logging/logger.h"

int copyInstallStep(const QString& installFolder, const QString& subFolder, const QString& wildcard,
                    const QString& targetFolder, TCopyInstallFileMode mode) {
  // Any mode other than the three is rejected before any folder is created.
  if (mode != cifmFirstRun && mode != cifmUpgradeKeepExisting && mode != cifmUpgradeOverwrite)
    throw TException(QStringLiteral("Not implemented: ") + QString::number(int(mode)));
  const QString target = withTrailingSlash(targetFolder);
  // The target is created even when the source subfolder turns out to be missing.
  forceFolder(target);
  QDir source(withTrailingSlash(installFolder) + subFolder);
  if (!source.exists()) return 0;
  // "*.*" stands for every file, also one without an extension.
  const QString pattern = wildcard == QLatin1String("*.*") ? QStringLiteral("*") : wildcard;
  int count = 0;
  // Only plain files are taken, hidden ones included, in name order; subfolders are not entered.
  const QFileInfoList files = source.entryInfoList({pattern}, QDir::Files | QDir::Hidden, QDir::Name);
  for (const QFileInfo& file : files) {
    const QString to = target + file.fileName();
    const QFileInfo existing(to);
    // In first-run and keep-existing mode an existing target is never touched. In overwrite mode
    // it is replaced only when its time is strictly earlier than the installed file's, so equal
    // times keep it.
    bool copy = !existing.exists();
    if (!copy && mode == cifmUpgradeOverwrite) copy = existing.lastModified() < file.lastModified();
    if (!copy) continue;
    // The old copy is removed first because QFile::copy does not overwrite an existing file.
    if (existing.exists() && !QFile::remove(to)) {
      logWarning(QStringLiteral("Cannot replace %1").arg(to));
      continue;
    }
    if (!QFile::copy(file.absoluteFilePath(), to)) {
      logWarning(QStringLiteral("Cannot copy %1 to %2").arg(file.absoluteFilePath(), to));
      continue;
    }
    // The copy keeps the installed file's time, so a later, newer installed file replaces it.
    QFile copied(to);
    // The file is opened read-only only so that its time can be set. A failure here is logged, yet
    // the file still counts as copied.
    if (!copied.open(QIODevice::ReadOnly) ||
        !copied.setFileTime(file.lastModified(), QFileDevice::FileModificationTime))
      logWarning(QStringLiteral("Cannot set the time of %1").arg(to));
    ++count;
  }
  return count;
}
