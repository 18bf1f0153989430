/*
 * Writes service-channel traces at debug level only while TraceChannel is set; channelTraceFmt
 * checks the flag before formatting.
 */
#include "service/channeltrace.h"

#include <cstdarg>

#include "logging/logger.h"

bool channelTracing() { return TraceChannel.load(std::memory_order_relaxed); }

void channelTrace(const QString& text) {
  if (channelTracing()) logDebug(text);
}

void channelTraceFmt(const char* format, ...) {
  if (!channelTracing()) return;
  va_list args;
  va_start(args, format);
  const QString text = QString::vasprintf(format, args);
  va_end(args);
  logDebug(text);
}
