// The detailed traces of the service log channel: written to the diagnostic log at debug level,
// and only while the process-wide TraceChannel flag (logging/logger.h, set while the log level is
// llFullDebug) is set.
#pragma once

#include <QString>

void channelTrace(const QString& text);
// printf-style format ("%d", "%s" with UTF-8 text).
void channelTraceFmt(const char* format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);
// Whether the traces are written now.
bool channelTracing();
