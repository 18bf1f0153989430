// UTF-8 copies of texts that are kept or queued: QString::toUtf8 reserves three bytes per
// character and keeps that capacity, which matters for the long lines of a large batch.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// The UTF-8 bytes of text in a buffer of exactly their size.
inline QByteArray toUtf8Exact(QStringView text) {
  if (QtPrivate::isAscii(text)) return text.toLatin1();
  QByteArray bytes = text.toUtf8();
  bytes.squeeze();
  return bytes;
}
