// The running executable's own file: what the program's identity, its installation folder and
// its log names are derived from.
#pragma once

#include <QString>

// Full path of the executable (realpath of /proc/self/exe, else the link's own text), cached.
// Throws TException "Cannot get module name" when it cannot be had.
QString ModuleFileName();

// Test support: pretend the executable lives at this path (identity and installation folder
// follow it).
void setModuleFileNameForTesting(const QString& path);
