// The program's one test of a command-line switch, and the run mode it gives. A switch is a
// parameter that begins with "/" or "-" followed by the switch's name, in any letter case: "/svc",
// "-SVC". The entry's command-line reader, the logger and the service read their switches through
// these functions, so one rule holds everywhere.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// True when the parameter is the switch exactly ("/debug", "-Debug" for "debug").
bool isSwitch(QStringView parameter, QStringView name);
// True when the parameter begins with the switch ("/G", "/Go-now", "-g" for "G").
bool beginsWithSwitch(QStringView parameter, QStringView name);
// The value of a switch of the form name=value ("/F=doc.tvx", "-port=16000" for "F" and "port"),
// or none when the parameter is no such switch.
std::optional<QString> switchValue(QStringView parameter, QStringView name);

// True when a parameter is the switch "svc". Evaluated anew on every call.
bool IsServiceMode(const QStringList& arguments);
