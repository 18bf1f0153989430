// "tolvane /svc ...": the service itself (no further switch: it runs in the foreground under its
// service manager), or a control command from a shell: /install [/F=doc.tvx] [/user=NAME]
// [/port=N] [/silent], /uninstall, /status, /start, /stop, /restart, /pause, /continue, /account
// [/user=NAME]. Any other word is an invalid parameter (exit 2): only the unit's exact command line
// ("<program> /svc") runs the service itself. Commands that change the service's registration re-run
// themselves once through pkexec when they need root and do not have it; systemctl asks polkit itself for
// start and stop.
#pragma once

#include <QString>
#include <QStringList>

#include "app/commandline.h"

class TSignalChannel;

// commandLine: the program's command line, its front the service (app/commandline.h). Returns the
// exit code.
int runServiceFront(const QString& startFolder, const TCommandLine& commandLine, int& argc, char** argv,
                    TSignalChannel& signalChannel);
// The verbs "/svc" knows, as the text that follows "Invalid command line parameter".
QString serviceVerbsText();
// The service part of "--help".
QString serviceUsage();
