// The process's run mode, decided once at entry from the command line.
#pragma once

#include <QStringList>

// The command line as the program received it (without the program name); set at entry.
void setProgramArguments(const QStringList& arguments);
QStringList programArguments();

// True when a parameter, after its first character "/" or "-", equals "svc" in any letter case.
// Evaluated anew on every call.
bool IsServiceMode();
bool IsServiceMode(const QStringList& arguments);
