// The maker's version list and what it says about this copy. The list is text, one product a
// line: name, release date, web address, version, separated by commas. The first line whose name
// is the program's (letter case ignored) counts; its release date is compared with the program's
// build time.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

struct TUpdateVerdict {
  enum TKind { ukNotFound, ukBadDate, ukAvailable, ukLatest };
  TKind Kind = ukNotFound;
  QString DateText;    // the release date as the line gives it
  QString Version;     // the line's version, "Unknown" when it has none
  QString WebAddress;  // the line's address, empty when it has none
};

// Release dates are "yyyy-mm-dd", optionally followed by a time "hh:mm:ss" (after a blank or a
// "T"), in local time. An update is available when the release is more than a second later than
// the build.
TUpdateVerdict evaluateVersionList(const QByteArray& answer, const QString& programName,
                                   const QDateTime& buildTime);

// An address from the answer may be opened only when it is https on the version list's host.
bool isOpenableUpdateAddress(const QString& address, const QUrl& versionList);

// When the program was built: the last write of the program file.
QDateTime programBuildTime();
