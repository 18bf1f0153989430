// A file name as the live log and the run lines show it: the text displayName makes, made in one
// step when the name is plain ASCII (the usual case), which displayName would convert character
// by character.
#pragma once

#include <QByteArray>
#include <QString>

#include "base/filename.h"

inline QString shownName(const QByteArray& name) {
  for (const char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return displayName(name);
  return QString::fromLatin1(name);
}
