// The process's run mode and the objects that stand in for the original's main window.
#pragma once

#include <QObject>
#include <QStringList>

// The command line as the program received it (without the program name); set at entry.
void setProgramArguments(const QStringList& arguments);
QStringList programArguments();

// True when a parameter, after its first character "/" or "-", equals "svc" in any letter case.
// Evaluated anew on every call.
bool IsServiceMode();
bool IsServiceMode(const QStringList& arguments);

// The engine's main-thread object: the target of the events that the original posts to its main
// window (validation page 0x8192 and the like). Null when there is none.
void setMainWindowObject(QObject* object);
QObject* mainWindowObject();
