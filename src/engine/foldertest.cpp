/*
 * Builds the folder test's lines by running a TExistingFileScan on each folder line that names an
 * existing folder. The scan's Report callback appends one line per reported name.
 */
#include "engine/foldertest.h"

#include <sys/stat.h>

#include <memory>

#include "base/filename.h"
#include "base/longpath.h"
#include "settings/watchconfig.h"
#include "watch/existingfilescan.h"
#include "watch/filefilter.h"

QStringList folderTestLines(const TWatchConfig& c) {
  std::unique_ptr<TFileFilter> filter =
      TFileFilter::setupFilemask(c.FileTypes.isEmpty() ? QStringLiteral("*.*") : c.FileTypes);
  QStringList lines{QStringLiteral("Folder(s) test start")};
  for (QString line : c.folderLines()) {
    line = line.trimmed();
    if (line.isEmpty() || line.contains(QLatin1String("://"))) continue;
    const QByteArray folder = fileNameBytes(c.absolutePath(line));
    struct stat st {};
    if (statPath(folder, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    TExistingFileScan scan;
    scan.Filter = filter.get();
    scan.SubFolders = c.SubFolders;
    scan.Report = [&lines](const QByteArray& name, bool isFile, bool matched) {
      // The scan reports folders as matched, so only files the filter rejects are dropped.
      if (!matched) return;
      const QString kind = isFile ? QStringLiteral("file") : QStringLiteral("folder");
      // A width of -6 pads left-aligned, turning "file" into "file  " so both kinds line up.
      lines << QStringLiteral("Found %1: %2").arg(kind, -6).arg(displayName(name));
    };
    scan.scan(withTrailingSlash(folder));
  }
  lines << QStringLiteral("Folder(s) test stop");
  return lines;
}
