/*
 * Encodes and decodes the channel's bytes: texts to and from 7-bit ASCII, 32-bit big-endian
 * integers, bounded line splitting and reply codes. The functions keep no state;
 * serviceLogTakeLine's cursor is held by the caller in *pos and moves only when a whole line is
 * taken.
 */
#include "service/servicelogwire.h"

#include <QtEndian>

#include "settings/servicesettings.h"

quint16 serviceLogPort(const TServiceSettings& settings) {
  if (settings.LoadedFromFileRegistry() && settings.Port() > 0) return settings.Port();
  return kServiceLogDefaultPort;
}

QByteArray serviceLogWireText(QStringView text) {
  QByteArray out;
  out.reserve(qMin(text.size(), qsizetype(kServiceLogMaxLength)));
  for (qsizetype i = 0; i < text.size() && out.size() < kServiceLogMaxLength; ++i) {
    const char16_t c = text[i].unicode();
    // A high surrogate followed by a low one is stepped past, so the pair gives a single '?'. A
    // lone surrogate gives '?' on its own.
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    out.append(c < 0x80 && c != u'\r' && c != u'\n' ? char(c) : '?');
  }
  return out;
}

QString serviceLogText(QByteArrayView bytes) {
  QString out(bytes.size(), Qt::Uninitialized);
  QChar* d = out.data();
  for (const char b : bytes) *d++ = QLatin1Char(uchar(b) < 0x80 ? b : '?');
  return out;
}

QByteArray serviceLogInt(qint32 value) {
  QByteArray out(4, Qt::Uninitialized);
  qToBigEndian(value, out.data());
  return out;
}

qint32 serviceLogIntAt(const char* bytes) { return qFromBigEndian<qint32>(bytes); }

TWireLine serviceLogTakeLine(const QByteArray& input, qsizetype* pos, qsizetype bound, QByteArray* line) {
  const qsizetype start = *pos;
  const qsizetype eol = input.indexOf('\n', start);
  // Without its LF yet, a line may hold one byte more: its CR.
  if (eol < 0) return input.size() - start > bound + 1 ? TWireLine::wlTooLong : TWireLine::wlMore;
  // For example, "OK\r\n" read from 0 gives eol 3 and length 3 - 0 - 1 = 2, so the line is "OK"
  // and *pos becomes 4.
  const qsizetype length = eol - start - (eol > start && input[eol - 1] == '\r');
  if (length > bound) return TWireLine::wlTooLong;
  *line = input.mid(start, length);
  *pos = eol + 1;
  return TWireLine::wlLine;
}

int serviceLogReplyCode(QByteArrayView line) {
  if (line.size() < 3) return 0;
  int code = 0;
  for (int i = 0; i < 3; ++i) {
    // Only the first three bytes count: "250 done" gives 250, and "25x" gives 0.
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}
