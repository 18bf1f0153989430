/*
 * Records channel traffic as timestamped lines appended to one file, flushing each line at once.
 * event writes a fixed text, while sent and received escape the bytes first. While no file is
 * open, every call does nothing.
 */
#include "service/servicelogtraffic.h"

#include <QDateTime>

#include "logging/logger.h"

void TServiceLogTraffic::open(const QString& fileName) {
  // Closing first means a new name, or an empty one, always ends recording to the previous file.
  FFile.close();
  if (fileName.isEmpty()) return;
  FFile.setFileName(fileName);
  if (!FFile.open(QIODevice::WriteOnly | QIODevice::Append))
    logWarning(QStringLiteral("Cannot open the traffic log \"%1\": %2").arg(fileName, FFile.errorString()));
}

void TServiceLogTraffic::event(const QString& peer, const char* text) {
  if (FFile.isOpen()) write(peer, QByteArray(text));
}

void TServiceLogTraffic::data(const QString& peer, const char* what, const QByteArray& bytes) {
  if (!FFile.isOpen()) return;
  static const char hex[] = "0123456789ABCDEF";
  QByteArray text(what);
  text.reserve(text.size() + bytes.size() + 16);
  for (const char c : bytes) {
    const uchar b = uchar(c);
    if (b == '\r') {
      text += "<CR>";
    } else if (b == '\n') {
      text += "<LF>";
    } else if (b >= 0x20 && b < 0x7f && b != '<') {
      text += char(b);
    } else {
      // For example, byte 0x1B becomes <1B>. '<' itself is escaped, so a literal '<' never looks
      // like the start of an escape.
      const char escaped[] = {'<', hex[b >> 4], hex[b & 15], '>'};
      text.append(escaped, 4);
    }
  }
  write(peer, text);
}

void TServiceLogTraffic::write(const QString& peer, const QByteArray& text) {
  const QByteArray line =
      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")).toLatin1() +
      peer.toLatin1() + ' ' + text + '\n';
  FFile.write(line);
  FFile.flush();
}
