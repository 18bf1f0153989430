// The program's own icon set: SVG images drawn for Tolvane and shipped in the installation
// folder's "icons/" subfolder (data/icons in the sources). Every action, ribbon command and the
// tray use these, so the window shows one consistent set whatever the desktop's theme is.
#pragma once

#include <QIcon>
#include <QString>

// The icon named (the file's base name), cached; a null icon when no such file is shipped.
QIcon programIcon(const QString& name);
// The path of an icon's file (it need not exist).
QString programIconFile(const QString& name);
