// The one place that turns a folder line into its monitor: an "ftp://" or "ftps://" line (any
// letter case) is polled over FTP; any other line names a folder, polled when Polling is on and
// watched through inotify otherwise.
#pragma once

#include <QString>
#include <memory>

#include "watch/monitor.h"

class TFileFilter;

struct TMonitorLine {
  QString Line;  // an FTP URL, or the absolute path of a folder
  bool Polling = false;
  bool SubFolders = false;
  TActionsToWatch Options = 0;
  QString FileTypes;  // the file-type text for progress lines
  int PollEverySeconds = 60;
  // The first pass reports the files it finds as added (FTP lines with HandleExisting on a
  // session's first start); a polled local folder gets the session's own existing-file scan.
  bool ReportExisting = false;
};

bool isFtpLine(const QString& line);

// Throws TException when an FTP line cannot be split into its parts.
std::unique_ptr<TMonitor> makeMonitor(const TMonitorLine& line, const TFileFilter* filter,
                                      std::shared_ptr<TMonitorSink> sink);
