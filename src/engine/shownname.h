// A file name as the live log and the run lines show it: the text displayName makes, made in one
// step when the name is plain printable ASCII without a backslash (the usual case), which
// displayName would convert character by character.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "base/filename.h"

// Bytes shown as they are: plain printable ASCII without a backslash.
inline bool isPlainName(QByteArrayView name) {
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x7F || u < 0x20 || u == '\\') return false;
  }
  return true;
}

inline QString shownName(const QByteArray& name) {
  return isPlainName(name) ? QString::fromLatin1(name) : displayName(name);
}
