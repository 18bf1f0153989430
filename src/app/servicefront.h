// "tolvane /svc ...": the service itself (no further switch: it runs in the foreground under its
// service manager), or a control command from a shell: /install [/F=doc.tvx] [/user=NAME]
// [/port=N] [/silent], /uninstall, /status, /start, /stop, /pause, /continue, /account
// [/user=NAME]. Commands that change the service's registration re-run themselves once through
// pkexec when they need root and do not have it; systemctl asks polkit itself for start and stop.
#pragma once

#include <QString>
#include <QStringList>

#include "app/commandline.h"

// mode: the verb the command line names (app/commandline.h); parameters: the command line without
// the program name. Returns the exit code.
int runServiceFront(const QString& startFolder, TServiceVerb mode, const QStringList& parameters, int& argc,
                    char** argv);
// The service part of "--help".
QString serviceUsage();
