// File names on Linux are byte strings that need not be valid UTF-8. The engine carries them as
// QByteArray from the kernel to the command; these helpers convert only for display and for the
// few places where a name is built from user text.
#pragma once

#include <QByteArray>
#include <QString>

// The name for display, always one readable line: valid UTF-8 decoded; every invalid byte and
// every control character (line breaks, tabs, escape) shown as "\xNN"; a backslash doubled.
QString displayName(const QByteArray& name);
// User text (a folder line, a setting) as a file name.
inline QByteArray fileNameBytes(const QString& text) { return text.toUtf8(); }
// Ensures a trailing "/".
QByteArray withTrailingSlash(const QByteArray& path);
QString withTrailingSlash(const QString& path);
