// Test environment shared by every test executable: a QCoreApplication, the staged installation
// folder as the executable's home, and a private temporary folder per test that HOME, the data
// folders and TEMP point into.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QProcess;

namespace testenv {
// The current test's private folder (ends in "/").
QString testFolder();
// Registers a hook run before and after every test (resetting process-wide caches).
void registerReset(std::function<void()> hook);
// The staged installation folder (ends in "/").
QString stageFolder();
// Writes a whole file (test failure when it cannot be opened), optionally executable by its owner.
void writeFile(const QString& path, const QByteArray& data, bool executable = false);
// Writes an executable script that appends "RUN" and then each of its arguments to callsFile,
// every item ended by a zero byte; a run's record is written whole under a lock, so commands
// that run at the same time never interleave. runs() reads the records back.
void writeRecorder(const QString& script, const QString& callsFile, const QByteArray& more = {});
// The argument lists recorded by writeRecorder's script, in the order the runs wrote them.
std::vector<QByteArrayList> runs(const QString& callsFile);
// The whole file, or empty when it cannot be read.
QByteArray readFile(const QString& path);
// Spins the Qt event loop until pred() is true or the time runs out; returns pred().
bool waitFor(const std::function<bool()>& pred, int timeoutMs = 5000);
// A self-signed certificate for 127.0.0.1 made by openssl (kept when certFile exists already);
// false with why in *error when openssl fails.
bool makeLoopbackCertificate(const QString& certFile, const QString& keyFile, QString* error);
// Starts a test server script with the system's Python and reads the "PORT <n>" line it prints
// once it listens; false with why in *error when it does not come up.
bool startServerScript(QProcess& process, const QStringList& args, int* port, QString* error);
}  // namespace testenv
