// The current thread's call stack as text: one frame a line (CR LF between them), each as
// "module(function+offset) [address]" with the function name demangled where it can be.
#include <cxxabi.h>
#include <execinfo.h>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <cstring>

#include "logging/logger.h"

namespace {
QString demangledFrame(const char* symbol) {
  const QByteArray text(symbol);
  const qsizetype open = text.indexOf('(');
  const qsizetype plus = open < 0 ? -1 : text.indexOf('+', open);
  const qsizetype close = open < 0 ? -1 : text.indexOf(')', open);
  if (open < 0 || close < 0) return QString::fromLocal8Bit(text);
  const qsizetype end = (plus >= 0 && plus < close) ? plus : close;
  const QByteArray mangled = text.mid(open + 1, end - open - 1);
  if (mangled.isEmpty()) return QString::fromLocal8Bit(text);
  int status = 0;
  char* name = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
  if (status != 0 || !name) {
    std::free(name);
    return QString::fromLocal8Bit(text);
  }
  const QString result = QString::fromLocal8Bit(text.left(open + 1)) + QString::fromLocal8Bit(name) +
                         QString::fromLocal8Bit(text.mid(end));
  std::free(name);
  return result;
}
}  // namespace

QString currentCallStack() {
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  char** symbols = ::backtrace_symbols(frames, count);
  if (!symbols) return {};
  // The stack starts at our caller: skip this function's frame (and, in sanitizer builds, the
  // frame of the intercepting backtrace before it).
  int first = 1;
  for (int i = 0; i < count && i < 4; ++i)
    if (std::strstr(symbols[i], "currentCallStack")) first = i + 1;
  QStringList lines;
  for (int i = first; i < count; ++i) lines << demangledFrame(symbols[i]);
  std::free(symbols);
  return lines.join(QStringLiteral("\r\n"));
}
