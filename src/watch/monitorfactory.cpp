/*
 * Turns one folder line into its monitor. FTP and FTPS lines always get a TPollMonitor over a
 * TFtpListing, whatever Polling says. A local folder gets a TPollMonitor over a TLocalListing when
 * Polling is on, and a TDirectoryMonitor otherwise. Options reach only the TDirectoryMonitor; file
 * types, ReportExisting and the interval reach only the polled kinds.
 */
#include "watch/monitorfactory.h"

#include "base/filename.h"
#include "watch/directorymonitor.h"
#include "watch/ftpsource.h"
#include "watch/locallisting.h"
#include "watch/pollmonitor.h"

bool isFtpLine(const QString& line) {
  return line.startsWith(QLatin1String("ftp://"), Qt::CaseInsensitive) ||
         line.startsWith(QLatin1String("ftps://"), Qt::CaseInsensitive);
}

std::unique_ptr<TMonitor> makeMonitor(const TMonitorLine& line, const TFileFilter* filter,
                                      std::shared_ptr<TMonitorSink> sink) {
  // Checked before Polling, so an FTP line is polled even with Polling off.
  if (isFtpLine(line.Line))
    return std::make_unique<TPollMonitor>(std::make_unique<TFtpListing>(line.Line), line.FileTypes, filter,
                                          line.ReportExisting, line.PollEverySeconds, line.SubFolders,
                                          std::move(sink));
  const QByteArray folder = fileNameBytes(line.Line);
  // Only the polled listing gets the trailing slash; the TDirectoryMonitor takes the bytes as they
  // are.
  if (line.Polling)
    return std::make_unique<TPollMonitor>(std::make_unique<TLocalListing>(withTrailingSlash(folder)),
                                          line.FileTypes, filter, line.ReportExisting, line.PollEverySeconds,
                                          line.SubFolders, std::move(sink));
  return std::make_unique<TDirectoryMonitor>(folder, line.Options, line.SubFolders, filter, std::move(sink));
}
