/*
 * Reads the version list answer line by line and turns the first line naming the program into a
 * verdict against the build time. It also vets an address the answer offers, and it reads the
 * build time from the program file.
 */
#include "ui/help/versionlist.h"

#include <QFileInfo>
#include <QStringList>

#include "base/modulefile.h"

namespace {
// Tries the three formats on the trimmed text in turn. When none parses, the result is a null
// QDateTime, which the caller reports as ukBadDate.
QDateTime releaseDate(const QString& text) {
  const QString t = text.trimmed();
  for (const char* format : {"yyyy-MM-dd", "yyyy-MM-dd hh:mm:ss", "yyyy-MM-ddThh:mm:ss"}) {
    const QDateTime d = QDateTime::fromString(t, QString::fromLatin1(format));
    if (d.isValid()) return d;
  }
  return QDateTime();
}
}  // namespace

TUpdateVerdict evaluateVersionList(const QByteArray& answer, const QString& programName,
                                   const QDateTime& buildTime) {
  TUpdateVerdict verdict;
  for (const QString& line : QString::fromUtf8(answer).split(QLatin1Char('\n'))) {
    const QStringList fields = line.split(QLatin1Char(','));
    // split always gives at least one field, so fields[0] exists even for an empty line; value()
    // yields empty strings for fields the line lacks.
    if (fields[0].trimmed().compare(programName, Qt::CaseInsensitive) != 0) continue;
    verdict.DateText = fields.value(1).trimmed();
    verdict.WebAddress = fields.value(2).trimmed();
    verdict.Version = fields.value(3).trimmed();
    if (verdict.Version.isEmpty()) verdict.Version = QStringLiteral("Unknown");
    const QDateTime released = releaseDate(verdict.DateText);
    if (!released.isValid())
      verdict.Kind = TUpdateVerdict::ukBadDate;
    else if (buildTime.msecsTo(released) > 1000)
      verdict.Kind = TUpdateVerdict::ukAvailable;
    else
      verdict.Kind = TUpdateVerdict::ukLatest;
    return verdict;
  }
  return verdict;
}

bool isOpenableUpdateAddress(const QString& address, const QUrl& versionList) {
  const QUrl url(address, QUrl::StrictMode);
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
         url.host().compare(versionList.host(), Qt::CaseInsensitive) == 0;
}

QDateTime programBuildTime() { return QFileInfo(ModuleFileName()).lastModified(); }
