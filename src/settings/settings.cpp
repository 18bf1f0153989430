#include "settings/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "base/appfolders.h"
#include "base/exception.h"
#include "base/runmode.h"

namespace {
// The user's home folder with a trailing "/": where a new configuration points.
QString defaultFolder() {
  QString home = qEnvironmentVariable("HOME");
  if (home.isEmpty()) home = QDir::homePath();
  return home.endsWith(QLatin1Char('/')) ? home : home + QLatin1Char('/');
}

bool fileExists(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  return info.exists() && !info.isDir();
}
}  // namespace

TSettings::TSettings(const QString& defaultExt) : FDefaultExt(defaultExt) {
  // The defaults go through the setters, in declaration order, as a loaded document's values do.
  setVersion(0);
  setLogLevel(llNone);
  setFileType(QStringLiteral("*.tvx"));
  setFolder(defaultFolder());
  setCommandLine(QStringLiteral("%FILE%"));
  setSubFolders(true);
  setDisableWatchWhileRunning(true);
  setNewWaitSeconds(20);
  setCommand(InstallFolder() + QStringLiteral("echo.sh"));
  setFileTypes(QStringLiteral("*.*"));
  setWatchNew(true);
  setWatchModify(false);
  setWatchDelete(false);
  setWatchAccess(false);
  setExclusive(true);
  setMinimized(false);
  setHowToRun(-1);
  setLogFilename(QString());
  setIgnoreFolders(true);
  setHandleExisting(false);
  setPolling(false);
  setNotes(QString());
  setNoFileCommand(QString());
  setNoFileMinutes(0);
  setRecheckExclusiveEvery(60);
  setPollEverySeconds(60);
  setCommandTimeOut(60);
}

TLogLevel TSettings::LogLevel() const { return GetGlobalLogLevel(); }

void TSettings::setLogLevel(TLogLevel level) {
  SetGlobalLogLevel(level);
  switch (level) {
    case llNone: setSessionLogThreshold(lvLogNothing); break;
    case llError: setSessionLogThreshold(lvError); break;
    case llWarn: setSessionLogThreshold(lvWarning); break;
    case llInfo: setSessionLogThreshold(lvInfo); break;
    default: setSessionLogThreshold(lvNone); break;
  }
}

void TSettings::validate(bool /*interactive*/) {
  auto fail = [](const QString& message, int page) {
    if (IsServiceMode()) {
      logError(message);
    } else if (QObject* target = mainWindowObject()) {
      QCoreApplication::postEvent(target, new TValidationPageEvent(page));
    }
    throw TException(message);
  };
  if (FCommand.trimmed().isEmpty()) fail(QStringLiteral("Action tab\\Command is blank"), 1);
  if (!fileExists(FCommand))
    fail(QStringLiteral("Action tab\\Command [") + FCommand +
             QStringLiteral("] does not exist - what will Tolvane do when an event occurs?"),
         1);
  if (FNoFileMinutes > 0 && !fileExists(FNoFileCommand))
    fail(QStringLiteral("Options tab\\If No Files Arrives command [") + FNoFileCommand +
             QStringLiteral("] does not exist - what will Tolvane do when no files arrive?"),
         2);
  if (!FWatchNew && !FWatchModify && !FWatchDelete && !FWatchAccess)
    fail(QStringLiteral("No Actions To Watch (watch deletes, watch new files etc) have been checked"), 0);
  if (FFileTypes.isEmpty()) FFileTypes = QStringLiteral("*.*");
}

QString TSettings::WScriptPath() {
  if (!fWScriptPath.isEmpty()) return fWScriptPath;
  const QString name = QStringLiteral("wscript.exe");
  QStringList candidates{name};
  QStringList entries{QDir::currentPath()};
  entries += qEnvironmentVariable("PATH").split(QLatin1Char(':'));
  for (const QString& entry : entries) {
    if (entry.isEmpty()) continue;
    candidates << (entry.endsWith(QLatin1Char('/')) ? entry + name : entry + QLatin1Char('/') + name);
  }
  for (const QString& c : candidates) {
    if (fileExists(c)) {
      fWScriptPath = QFileInfo(c).absoluteFilePath();
      break;
    }
  }
  return fWScriptPath;
}
