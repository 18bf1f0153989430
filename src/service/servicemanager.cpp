#include "service/servicemanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "logging/logger.h"
#include "service/builtinservicemanager.h"
#include "service/servicepaths.h"
#include "service/systemdservicemanager.h"
#include "settings/atomicfile.h"

std::unique_ptr<TServiceManager> createServiceManager() {
  const QString choice = qEnvironmentVariable("TOLVANE_SERVICE_MANAGER").trimmed().toLower();
  bool systemd = QFileInfo(QStringLiteral("/run/systemd/system")).isDir();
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
  if (!QFile::remove(fileName) && QFileInfo::exists(fileName)) {
    error = {EACCES, QStringLiteral("Cannot remove ") + fileName};
    return false;
  }
  return true;
}

void writeServiceRunState(const QString& state) {
  try {
    QDir().mkpath(serviceHomeFolder());
    writeFileAtomically(servicePauseStateFile(),
                        QByteArray::number(qint64(::getpid())) + ' ' + state.toUtf8() + '\n', 0664);
  } catch (const std::exception& e) {
    logError(QStringLiteral("Cannot record the service's state"), &e);
  }
}

void removeServiceRunState() {
  // Only the file this process wrote: a new service may already have written its own.
  if (!readServiceRunState(::getpid()).isEmpty()) QFile::remove(servicePauseStateFile());
}

QString readServiceRunState(pid_t mainPid) {
  if (mainPid <= 0) return {};
  QFile f(servicePauseStateFile());
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QList<QByteArray> parts = f.read(256).trimmed().split(' ');
  if (parts.size() != 2 || parts[0].toLongLong() != qint64(mainPid)) return {};
  return QString::fromLatin1(parts[1]);
}

int runStateToServiceState(const QString& runState) {
  if (runState == QLatin1String("paused")) return 7;
  if (runState == QLatin1String("pausing")) return 6;
  if (runState == QLatin1String("continuing")) return 5;
  return 4;
}

int runTool(const QString& program, const QStringList& arguments, QByteArray* out, QByteArray* err,
            int timeoutMs, TServiceError* error) {
  QProcess p;
  p.setProgram(program);
  p.setArguments(arguments);
  p.setStandardInputFile(QProcess::nullDevice());
  p.start();
  if (!p.waitForStarted(timeoutMs)) {
    if (error) *error = {ENOENT, QStringLiteral("Cannot run %1: %2").arg(program, p.errorString())};
    return -1;
  }
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(2000);
    if (error) *error = {ETIMEDOUT, QStringLiteral("%1 did not end in time").arg(program)};
    return -1;
  }
  if (out) *out = p.readAllStandardOutput();
  if (err) *err = p.readAllStandardError();
  if (p.exitStatus() != QProcess::NormalExit) {
    if (error) *error = {EINTR, QStringLiteral("%1 ended by a signal").arg(program)};
    return -1;
  }
  return p.exitCode();
}
