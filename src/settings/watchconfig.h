// The values one watch session works with, copied from a settings document when the session
// starts: later edits of the document (the window's own copy) never reach a running session, its
// commands or its timers. Plain values, with the document's place resolved: relative paths are
// taken against BaseFolder (the document's folder, the user folder for an untitled document).
#pragma once

#include <QString>
#include <cstdint>

class TSettings;

struct TWatchConfig {
  QString Folder;
  QString CommandLine;
  bool SubFolders = false;
  bool DisableWatchWhileRunning = false;
  std::int32_t NewWaitSeconds = 0;
  QString Command;
  QString FileTypes;
  bool WatchNew = false;
  bool WatchModify = false;
  bool WatchDelete = false;
  bool WatchAccess = false;
  bool Exclusive = false;
  bool Minimized = false;
  std::int32_t HowToRun = 0;
  QString LogFilename;
  bool IgnoreFolders = false;
  bool HandleExisting = false;
  bool Polling = false;
  QString NoFileCommand;
  std::int32_t NoFileMinutes = 0;
  std::int32_t RecheckExclusiveEvery = 0;
  std::int32_t PollEverySeconds = 0;
  std::int32_t CommandTimeOut = 0;

  QString BaseFolder;      // ends in "/"
  QString DocumentFolder;  // the commands' working folder: the document's, empty when untitled
  QString WScriptPath;     // the script host for ".vbs" and ".js", empty when there is none

  // A copy of the document's values.
  static TWatchConfig of(const TSettings& settings);

  // Throws EValidation (the message and the settings page of the field at fault) when these
  // settings cannot work.
  void check() const;
  // The same for watching them: at least one folder line (the action test needs none).
  void checkFolders() const;

  // A path made absolute against BaseFolder; an empty path stays empty.
  QString absolutePath(const QString& path) const;
  // The absolute path of the program a command names, by the rule validation uses (see
  // TSettings::resolveProgram); empty when there is none.
  QString resolveProgram(const QString& command) const;
  // The folder lines of Folder, one per line (a trailing CR dropped), empty lines included.
  QStringList folderLines() const;
};

// The first file placeholder the parameters hold (%FILE%, %FILEPATH%, %FILENAME%, %NAME%, %EXT%,
// %FILELIST%, any letter case), as written there; empty when they hold none.
QString filePlaceholderIn(const QString& parameters);
// A path made absolute against a folder ending in "/".
QString absolutePathIn(const QString& path, const QString& baseFolder);
// A command's program: a name with "/" against baseFolder; a bare name in baseFolder, then along
// PATH (executable files only there). Empty when none exists.
QString resolveProgramIn(const QString& command, const QString& baseFolder);
