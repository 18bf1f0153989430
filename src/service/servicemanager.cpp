/*
 * Chooses the service-manager back end, keeps unit files, records the service's run state and runs
 * external tools with a time bound. Unit-file helpers turn missing files and exceptions into
 * TServiceError codes, so callers test only a return value. writeServiceRunState writes one record
 * in two places; readServiceRunState tries the public copy first and then the home;
 * removeServiceRunState deletes only records holding this process's pid.
 */
#include "service/servicemanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "base/exception.h"
#include "logging/logger.h"
#include "service/builtinservicemanager.h"
#include "service/servicepaths.h"
#include "service/systemdservicemanager.h"
#include "settings/atomicfile.h"

std::unique_ptr<TServiceManager> createServiceManager() {
  const QString choice = qEnvironmentVariable("TOLVANE_SERVICE_MANAGER").trimmed().toLower();
  bool systemd = QFileInfo(QStringLiteral("/run/systemd/system")).isDir();
  // The environment variable overrides detection; any other value keeps what the folder test
  // found.
  if (choice == QLatin1String("systemd"))
    systemd = true;
  else if (choice == QLatin1String("builtin") || choice == QLatin1String("built-in"))
    systemd = false;
  if (systemd) return std::make_unique<TSystemdServiceManager>();
  return std::make_unique<TBuiltinServiceManager>();
}

std::optional<TServiceUnit> readUnitFile(const QString& fileName, TServiceError& error) {
  try {
    if (!QFileInfo::exists(fileName)) {
      error = {ENOENT, QString::fromLocal8Bit(std::strerror(ENOENT)) + QStringLiteral(": ") + fileName};
      return std::nullopt;
    }
    // The read is bounded by 1 << 20 bytes. Whatever readWholeFile or fromText throws is reported
    // as EINVAL.
    return TServiceUnit::fromText(QString::fromUtf8(readWholeFile(fileName, 1 << 20)));
  } catch (const std::exception& e) {
    error = {EINVAL, QString::fromUtf8(e.what())};
    return std::nullopt;
  }
}

bool writeUnitFile(const QString& fileName, const TServiceUnit& unit, TServiceError& error) {
  try {
    writeFileAtomically(fileName, unit.toText().toUtf8(), 0644);
    return true;
  } catch (const std::exception& e) {
    error = {EIO, QString::fromUtf8(e.what())};
    return false;
  }
}

bool removeUnitFile(const QString& fileName, TServiceError& error) {
  // A failed remove counts only when the file is still there, so removing a file that never
  // existed succeeds.
  if (!QFile::remove(fileName) && QFileInfo::exists(fileName)) {
    error = {EACCES, QStringLiteral("Cannot remove ") + fileName};
    return false;
  }
  return true;
}

void writeServiceRunState(const QString& state) {
  // For example, pid 1234 in state pausing gives "1234 pausing\n", which runStateIn splits back
  // into exactly two parts.
  const QByteArray record = QByteArray::number(qint64(::getpid())) + ' ' + state.toUtf8() + '\n';
  try {
    QDir().mkpath(serviceHomeFolder());
    writeFileAtomically(servicePauseStateFile(), record, 0664);
  } catch (const std::exception& e) {
    logError(QStringLiteral("Cannot record the service's state"), &e);
  }
  // The copy every account reads (a status query outside the group cannot read the home). An
  // account that may not write the run-time folder leaves it out: readers then say the state is
  // unknown rather than guess.
  try {
    // Only root creates the run-time folder. Other accounts publish only where the folder already
    // exists and is writable.
    if (::geteuid() == 0) makeServiceRuntimeFolder();
    if (QFileInfo(serviceRuntimeFolder()).isDir() && QFileInfo(serviceRuntimeFolder()).isWritable())
      writeFileAtomically(servicePublicStateFile(), record, 0644);
  } catch (const std::exception& e) {
    logDebug(QStringLiteral("The service's state is not published: ") + exceptionMessage(e));
  }
}

namespace {
// The state in one run-state file when it is mainPid's; empty when the file is another process's
// or missing; "unknown" when it cannot be read.
QString runStateIn(const QString& fileName, pid_t mainPid, bool* found) {
  *found = false;
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly))
    return f.error() == QFileDevice::OpenError && QFileInfo::exists(fileName) ? QStringLiteral("unknown")
                                                                              : QString();
  const QList<QByteArray> parts = f.read(256).trimmed().split(' ');
  // A record for another pid, or one without exactly two words, leaves *found false and returns
  // empty, which runStateToServiceState maps to 4.
  if (parts.size() != 2 || parts[0].toLongLong() != qint64(mainPid)) return {};
  *found = true;
  return QString::fromLatin1(parts[1]);
}
}  // namespace

void removeServiceRunState() {
  // Only the files this process wrote: a new service may already have written its own.
  for (const QString& name : {servicePublicStateFile(), servicePauseStateFile()}) {
    bool found = false;
    runStateIn(name, ::getpid(), &found);
    if (found) QFile::remove(name);
  }
}

QString readServiceRunState(pid_t mainPid) {
  if (mainPid <= 0) return {};
  bool found = false;
  const QString published = runStateIn(servicePublicStateFile(), mainPid, &found);
  if (found) return published;
  // The service's home: readable by root and the group only.
  const QString home = serviceHomeFolder();
  const QFileInfo folder(home);
  // Without search permission on the home the private copy cannot be opened, so the answer is
  // "unknown".
  if (folder.exists() && !folder.isExecutable()) return QStringLiteral("unknown");
  return runStateIn(servicePauseStateFile(), mainPid, &found);
}

int runStateToServiceState(const QString& runState) {
  if (runState == QLatin1String("unknown")) return -1;
  if (runState == QLatin1String("paused")) return 7;
  if (runState == QLatin1String("pausing")) return 6;
  if (runState == QLatin1String("continuing")) return 5;
  // Any other text, including empty and "running", maps to 4.
  return 4;
}

int runTool(const QString& program, const QStringList& arguments, QByteArray* out, QByteArray* err,
            int timeoutMs, TServiceError* error) {
  QProcess p;
  p.setProgram(program);
  p.setArguments(arguments);
  // Standard input is the null device, so a tool that reads input sees end of file instead of
  // waiting out the timeout.
  p.setStandardInputFile(QProcess::nullDevice());
  p.start();
  if (!p.waitForStarted(timeoutMs)) {
    if (error) *error = {ENOENT, QStringLiteral("Cannot run %1: %2").arg(program, p.errorString())};
    return -1;
  }
  if (!p.waitForFinished(timeoutMs)) {
    // The killed process gets up to two seconds to end before QProcess is destroyed.
    p.kill();
    p.waitForFinished(2000);
    if (error) *error = {ETIMEDOUT, QStringLiteral("%1 did not end in time").arg(program)};
    return -1;
  }
  if (out) *out = p.readAllStandardOutput();
  if (err) *err = p.readAllStandardError();
  // Output is captured before this check, so a tool ended by a signal still hands back what it
  // wrote.
  if (p.exitStatus() != QProcess::NormalExit) {
    if (error) *error = {EINTR, QStringLiteral("%1 ended by a signal").arg(program)};
    return -1;
  }
  return p.exitCode();
}
