/*
 * Defines TSettings: its property table extends TSettingsBase's rows, its constructor registers
 * defaults and then applies them, and loadXMLHeader reads an older element layout through the
 * legacy names returned by str(). Relative paths and programs resolve against the folder of the
 * current file. validate delegates checking to TWatchConfig, WScriptPath searches for a program
 * and caches the result, and registerSettingsClasses adds three classes to the class registry so
 * they can be built by name.
 */
#include "settings/settings.h"

#include <QDir>
#include <QFileInfo>

#include "base/appfolders.h"
#include "base/exception.h"
#include "base/filename.h"
#include "settings/fileregistry.h"
#include "settings/servicesettings.h"
#include "settings/watchconfig.h"

namespace {
// The user's home folder with a trailing "/": where a new configuration points.
QString defaultFolder() {
  QString home = qEnvironmentVariable("HOME");
  // HOME is preferred; when it is unset or empty, Qt's home path is used instead.
  if (home.isEmpty()) home = QDir::homePath();
  // "/home/u" becomes "/home/u/", while a value that already ends in "/" is returned unchanged.
  return home.endsWith(QLatin1Char('/')) ? home : home + QLatin1Char('/');
}

// The installation folder's sample command.
QString defaultCommand() { return InstallFolder() + QStringLiteral("echo.sh"); }

bool fileExists(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  // An empty path or a folder counts as missing, so a folder that happens to carry the searched
  // name is skipped.
  return info.exists() && !info.isDir();
}

}  // namespace

QString TSettings::baseFolder() const {
  const QString& file = current_filename();
  // Without a current file, paths resolve against userFolder().
  if (file.isEmpty()) return userFolder();
  // absolutePath resolves a relative file name against the working folder, e.g. "cfg/a.tvx" under
  // "/w" gives "/w/cfg".
  return withTrailingSlash(QFileInfo(file).absolutePath());
}

QString TSettings::absolutePath(const QString& path) const { return absolutePathIn(path, baseFolder()); }

QString TSettings::resolveProgram(const QString& command) const {
  return resolveProgramIn(command, baseFolder());
}

const TPropTable& TSettings::propertyTable() {
  using namespace proptable;
  using S = TSettings;
  // Built once, on the first call, by the lambda; the base rows come first and TSettings' rows
  // follow in the listed order.
  static const TPropTable table = [] {
    TPropTable t = TSettingsBase::baseProperties();
    t.push_back(string<S>("FileType", &S::FileType, &S::setFileType));
    t.push_back(string<S>("Folder", &S::Folder, &S::setFolder));
    t.push_back(string<S>("CommandLine", &S::CommandLine, &S::setCommandLine));
    t.push_back(boolean<S>("SubFolders", &S::SubFolders, &S::setSubFolders));
    t.push_back(boolean<S>("DisableWatchWhileRunning", &S::DisableWatchWhileRunning,
                           &S::setDisableWatchWhileRunning));
    t.push_back(integer<S>("NewWaitSeconds", &S::NewWaitSeconds, &S::setNewWaitSeconds));
    t.push_back(string<S>("Command", &S::Command, &S::setCommand));
    t.push_back(string<S>("FileTypes", &S::FileTypes, &S::setFileTypes));
    t.push_back(boolean<S>("WatchNew", &S::WatchNew, &S::setWatchNew));
    t.push_back(boolean<S>("WatchModify", &S::WatchModify, &S::setWatchModify));
    t.push_back(boolean<S>("WatchDelete", &S::WatchDelete, &S::setWatchDelete));
    t.push_back(boolean<S>("WatchAccess", &S::WatchAccess, &S::setWatchAccess));
    t.push_back(boolean<S>("Exclusive", &S::Exclusive, &S::setExclusive));
    t.push_back(boolean<S>("Minimized", &S::Minimized, &S::setMinimized));
    t.push_back(integer<S>("HowToRun", &S::HowToRun, &S::setHowToRun));
    t.push_back(string<S>("LogFilename", &S::LogFilename, &S::setLogFilename));
    t.push_back(boolean<S>("IgnoreFolders", &S::IgnoreFolders, &S::setIgnoreFolders));
    t.push_back(boolean<S>("HandleExisting", &S::HandleExisting, &S::setHandleExisting));
    t.push_back(boolean<S>("Polling", &S::Polling, &S::setPolling));
    t.push_back(string<S>("Notes", &S::Notes, &S::setNotes));
    t.push_back(string<S>("NoFileCommand", &S::NoFileCommand, &S::setNoFileCommand));
    t.push_back(integer<S>("NoFileMinutes", &S::NoFileMinutes, &S::setNoFileMinutes));
    t.push_back(integer<S>("RecheckExclusiveEvery", &S::RecheckExclusiveEvery, &S::setRecheckExclusiveEvery));
    t.push_back(integer<S>("PollEverySeconds", &S::PollEverySeconds, &S::setPollEverySeconds));
    t.push_back(integer<S>("CommandTimeOut", &S::CommandTimeOut, &S::setCommandTimeOut));
    return t;
  }();
  return table;
}

TSettings::TSettings(const QString& defaultExt) : TSettingsBase(&propertyTable(), defaultExt) {
  // Properties with no default registered below (WatchModify, WatchDelete, WatchAccess, Minimized,
  // LogFilename, HandleExisting, Polling, Notes, NoFileCommand, NoFileMinutes) keep the values
  // their fields start with.
  currentVersion = 4;
  SetDefaultPropertyValue(QStringLiteral("FileType"), QStringLiteral("*.tvx"));
  // Folder and Command defaults are computed at construction time, from HOME and InstallFolder().
  SetDefaultPropertyValue(QStringLiteral("Folder"), defaultFolder());
  SetDefaultPropertyValue(QStringLiteral("CommandLine"), QStringLiteral("%FILE%"));
  SetDefaultPropertyValue(QStringLiteral("SubFolders"), true);
  SetDefaultPropertyValue(QStringLiteral("DisableWatchWhileRunning"), true);
  SetDefaultPropertyValue(QStringLiteral("NewWaitSeconds"), 20);
  SetDefaultPropertyValue(QStringLiteral("Command"), defaultCommand());
  SetDefaultPropertyValue(QStringLiteral("FileTypes"), QStringLiteral("*.*"));
  SetDefaultPropertyValue(QStringLiteral("WatchNew"), true);
  SetDefaultPropertyValue(QStringLiteral("Exclusive"), true);
  SetDefaultPropertyValue(QStringLiteral("HowToRun"), -1);
  SetDefaultPropertyValue(QStringLiteral("RecheckExclusiveEvery"), 60);
  SetDefaultPropertyValue(QStringLiteral("PollEverySeconds"), 60);
  SetDefaultPropertyValue(QStringLiteral("IgnoreFolders"), true);
  SetDefaultPropertyValue(QStringLiteral("CommandTimeOut"), 60);
  // The defaults go through the setters once the object is complete.
  AfterConstruction();
}

// Maps numeric keys to the element names of the older layout; any key not listed here, including
// the 21 used for FileType, falls through to TSettingsBase::str. Several names differ in case from
// the property names, e.g. "watchNew" and "Subfolders".
QString TSettings::str(int i) const {
  switch (i) {
    case 0:
      return QStringLiteral("SOFTWARE\\Carvoth\\Tolvane");
    case 100:
      return QStringLiteral("Folder");
    case 101:
      return QStringLiteral("CommandLine");
    case 102:
      return QStringLiteral("Seconds");
    case 103:
      return QStringLiteral("Subfolders");
    case 104:
      return QStringLiteral("DisableWatchWhileRunning");
    case 105:
      return QStringLiteral("NewWaitSeconds");
    case 106:
      return QStringLiteral("Command");
    case 107:
      return QStringLiteral("FileTypes");
    case 108:
      return QStringLiteral("watchNew");
    case 109:
      return QStringLiteral("watchModify");
    case 110:
      return QStringLiteral("watchDelete");
    case 120:
      return QStringLiteral("exclusive");
    case 121:
      return QStringLiteral("minimized");
    case 122:
      return QStringLiteral("HowToRun");
    case 130:
      return QStringLiteral("LogFilename");
    case 140:
      return QStringLiteral("IgnoreFolders");
    case 150:
      return QStringLiteral("HandleExisting");
    case 160:
      return QStringLiteral("Polling");
    case 170:
      return QStringLiteral("Notes");
    case 180:
      return QStringLiteral("NoFileCommand");
    case 190:
      return QStringLiteral("noFileMinutes");
    case 200:
      return QStringLiteral("script");
    case 210:
      return QStringLiteral("scriptType");
    case 220:
      return QStringLiteral("recheckExclusiveEvery");
    case 230:
      return QStringLiteral("pollEverySeconds");
    default:
      return TSettingsBase::str(i);
  }
}

void TSettings::loadXMLHeader(const TXmlElement& root) {
  // The base header is read first; each field then takes its legacy element, falling back to the
  // same value the constructor registers as default, while WatchModify, WatchDelete, Minimized and
  // HandleExisting fall back to false and LogFilename to empty.
  TSettingsBase::loadXMLHeader(root);
  setFileType(legacyString(root, str(21), QStringLiteral("*.tvx")));
  setFolder(legacyString(root, str(100), defaultFolder()));
  setCommandLine(legacyString(root, str(101), QStringLiteral("%FILE%")));
  setSubFolders(legacyBoolean(root, str(103), true));
  setDisableWatchWhileRunning(legacyBoolean(root, str(104), true));
  setNewWaitSeconds(legacyInteger(root, str(105), 20));
  setCommand(legacyString(root, str(106), defaultCommand()));
  setFileTypes(legacyString(root, str(107), QStringLiteral("*.*")));
  setWatchNew(legacyBoolean(root, str(108), true));
  setWatchModify(legacyBoolean(root, str(109), false));
  setWatchDelete(legacyBoolean(root, str(110), false));
  setExclusive(legacyBoolean(root, str(120), true));
  setMinimized(legacyBoolean(root, str(121), false));
  setHowToRun(legacyInteger(root, str(122), -1));
  setRecheckExclusiveEvery(legacyInteger(root, str(220), 60));
  setPollEverySeconds(legacyInteger(root, str(230), 60));
  setLogFilename(legacyString(root, str(130), QString()));
  setIgnoreFolders(legacyBoolean(root, str(140), true));
  setHandleExisting(legacyBoolean(root, str(150), false));
  // A blank stored command is replaced by the sample command, so Command is never left empty after
  // a load.
  if (FCommand.isEmpty()) setCommand(defaultCommand());
  // -1 means no run mode was stored, so it is derived from the command line's placeholder, which
  // is also normalized. E.g. "run %FileList%" becomes "run %FILE%" with HowToRun 2; "%FILES%"
  // gives 1, anything else 0. %FILELIST% is checked first, so when both appear only it is
  // replaced.
  if (FHowToRun == -1) {
    // Older versions implied the run mode by the placeholder in the command line.
    QString commandLine = FCommandLine;
    if (commandLine.contains(QLatin1String("%FILELIST%"), Qt::CaseInsensitive)) {
      commandLine.replace(QLatin1String("%FILELIST%"), QLatin1String("%FILE%"), Qt::CaseInsensitive);
      setHowToRun(2);
    } else if (commandLine.contains(QLatin1String("%FILES%"), Qt::CaseInsensitive)) {
      commandLine.replace(QLatin1String("%FILES%"), QLatin1String("%FILE%"), Qt::CaseInsensitive);
      setHowToRun(1);
    } else {
      setHowToRun(0);
    }
    // Runs in every branch, so the command line is written back even when nothing was replaced.
    setCommandLine(commandLine);
  }
}

void TSettings::check() const { TWatchConfig::of(*this).check(); }

void TSettings::validate(bool /*interactive*/) {
  check();
  // The field is set directly, without the setter, and only after check() returns.
  if (FFileTypes.isEmpty()) FFileTypes = QStringLiteral("*.*");
}

QString TSettings::WScriptPath() const {
  // A found path is cached in fWScriptPath, which must therefore be mutable; a miss is not cached,
  // so every call searches again.
  if (!fWScriptPath.isEmpty()) return fWScriptPath;
  const QString name = QStringLiteral("wscript.exe");
  // Candidates, in order: the bare name relative to the working folder, the working folder, then
  // each non-empty PATH entry split on ':'. The first existing non-folder wins and is stored as an
  // absolute path.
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

// Each factory constructs its class by its default constructor; the registration must run before
// anything asks CreateNewInstance for one of these names.
void registerSettingsClasses() {
  TSerializableObject::RegisterClass(QStringLiteral("TSettings"),
                                     [] { return std::make_unique<TSettings>(); });
  TSerializableObject::RegisterClass(QStringLiteral("TServiceSettings"),
                                     [] { return std::make_unique<TServiceSettings>(); });
  TSerializableObject::RegisterClass(QStringLiteral("TFileRegistry"),
                                     [] { return std::make_unique<TFileRegistry>(); });
}
