/*
 * Runs the configuration tests here rather than in the engine. The folder test scans each existing
 * folder line with the filter built from the file types and logs what it finds. The action test
 * applies and validates the settings, keeps only the chosen files whose names pass the filter, and
 * launches the test with those.
 */
#include "ui/watchtests.h"

#include <QFileInfo>

#include "base/exception.h"
#include "base/filename.h"
#include "engine/existingfilescan.h"
#include "engine/messagefunctions.h"
#include "logging/logger.h"
#include "settings/settings.h"
#include "ui/enginebinding.h"
#include "watch/filefilter.h"

namespace {
// The folder setting holds one folder per line. A trailing "\r" is removed, so "\r\n" line endings
// leave no "\r" on a name.
QStringList folderLines(const QString& folders) {
  QStringList lines = folders.split(QLatin1Char('\n'));
  for (QString& line : lines)
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  return lines;
}

// Empty file types count as "*.*", which setupFilemask turns into a null filter that matches every
// name.
QString fileTypesOf(const TSettings& s) {
  return s.FileTypes().isEmpty() ? QStringLiteral("*.*") : s.FileTypes();
}
}  // namespace

void TWatchTests::folderTest(const TSettings& s) {
  const std::unique_ptr<TFileFilter> filter = TFileFilter::setupFilemask(fileTypesOf(s));
  FBinding.clearLog();
  FBinding.addLog(QStringLiteral("Folder(s) test start"));
  for (const QString& raw : folderLines(s.Folder())) {
    const QString line = raw.trimmed();
    // Blank lines, lines containing "://" (remote folders) and lines that are not existing folders
    // are skipped silently.
    if (line.isEmpty() || line.contains(QLatin1String("://")) || !QFileInfo(line).isDir()) continue;
    TExistingFileScan scan;
    scan.Filter = filter.get();
    scan.SubFolders = s.SubFolders();
    // Folders arrive with matched set to true, and files arrive with their filter result. Only
    // matches are logged. The -6 field width pads "file" to "file  ", so it lines up with
    // "folder".
    scan.Report = [this](const QByteArray& name, bool isFile, bool matched) {
      if (!matched) return;
      FBinding.addLog(QStringLiteral("Found %1: %2")
                          .arg(isFile ? QStringLiteral("file") : QStringLiteral("folder"), -6)
                          .arg(displayName(name)));
    };
    scan.scan(withTrailingSlash(fileNameBytes(line)));
  }
  FBinding.addLog(QStringLiteral("Folder(s) test stop"));
}

bool TWatchTests::prepareActionTest(const TSettings& s) {
  try {
    FBinding.applySettings(s);
    FBinding.validate();
  } catch (const std::exception& e) {
    ShowErrorMessage(exceptionMessage(e));
    logError(QStringLiteral("btnTestClick"), &e);
    return false;
  }
  return true;
}

void TWatchTests::runActionTest(const TSettings& s, const QStringList& files) {
  const QString fileTypes = fileTypesOf(s);
  const std::unique_ptr<TFileFilter> filter = TFileFilter::setupFilemask(fileTypes);
  QByteArrayList kept;
  int ignored = 0;
  for (const QString& f : files) {
    const QByteArray name = fileNameBytes(f);
    // Only the last component of the name is tested against the filter.
    if (nameMatchesFilter(name, filter.get()))
      kept << name;
    else
      ++ignored;
  }
  if (ignored > 0)
    ShowInfoMessage(QStringLiteral("Note: ") + QString::number(ignored) +
                    QStringLiteral(" files(s) were ignored due to not matching filespec of ") + fileTypes);
  FBinding.launchTest(kept);
}
