// One watch configuration: which folders, which changes and file types, how long to wait, which
// command to run and how. A settings document (TSettingsBase): the 27 persisted properties are
// the rows of its property table in declaration order (Version and LogLevel from the base), and
// the defaults are registered in the constructor and applied through the setters once it ends.
#pragma once

#include <QString>
#include <cstdint>

#include "base/exception.h"
#include "logging/logger.h"
#include "settings/settingsbase.h"

// Validation failed: the message for the user and the settings page that holds the field at
// fault (0 folders, 1 action, 2 options), which a window shows with the field focused.
class EValidation final : public TException {
 public:
  EValidation(const QString& message, int page) : TException(message, "EValidation"), Page(page) {}
  const int Page;
};

class TSettings : public TSettingsBase {
 public:
  explicit TSettings(const QString& defaultExt = QStringLiteral(".tvx"));
  ~TSettings() override = default;

  QString ClassName() const override { return QStringLiteral("TSettings"); }
  TCarvothApplication GetApplicationID() const override { return cvaTolvane; }

  // Throws EValidation (with the page of the field at fault) when the configuration cannot work;
  // fills an empty FileTypes with "*.*" when the other checks pass. interactive is accepted and
  // not consulted.
  void validate(bool interactive) override;
  // The same checks without changing anything.
  void check() const;
  // Old element documents: the legacy elements with their defaults, then HowToRun derived from
  // the placeholders of CommandLine.
  void loadXMLHeader(const TXmlElement& root) override;
  QString str(int i) const override;

  static int thisVersion() { return 4; }

  // Relative paths in a document (folder lines, LogFilename, Command, NoFileCommand) are relative
  // to the document's folder; for an untitled document, to the user folder. Ends in "/".
  QString baseFolder() const;
  // A path of this document made absolute by that rule; an empty path stays empty.
  QString absolutePath(const QString& path) const;
  // The program a command setting names, as an absolute path: a name with "/" by the rule above;
  // a bare name in the document's folder, then along PATH (executable files only there). Empty
  // when no such file exists. Validation and running both use this one rule.
  QString resolveProgram(const QString& command) const;
  // Full path of "wscript.exe" searched in the current folder and along PATH; empty when absent.
  QString WScriptPath() const;

  // Version(), setVersion(), LogLevel() and setLogLevel() come from TSettingsBase.
  const QString& FileType() const { return FFileType; }
  void setFileType(const QString& v) { FFileType = v; }
  const QString& Folder() const { return FFolder; }
  void setFolder(const QString& v) { FFolder = v; }
  const QString& CommandLine() const { return FCommandLine; }
  void setCommandLine(const QString& v) { FCommandLine = v; }
  bool SubFolders() const { return FSubFolders; }
  void setSubFolders(bool v) { FSubFolders = v; }
  bool DisableWatchWhileRunning() const { return FDisableWatchWhileRunning; }
  void setDisableWatchWhileRunning(bool v) { FDisableWatchWhileRunning = v; }
  std::int32_t NewWaitSeconds() const { return FNewWaitSeconds; }
  void setNewWaitSeconds(std::int32_t v) { FNewWaitSeconds = v; }
  const QString& Command() const { return FCommand; }
  void setCommand(const QString& v) { FCommand = v; }
  const QString& FileTypes() const { return FFileTypes; }
  void setFileTypes(const QString& v) { FFileTypes = v; }
  bool WatchNew() const { return FWatchNew; }
  void setWatchNew(bool v) { FWatchNew = v; }
  bool WatchModify() const { return FWatchModify; }
  void setWatchModify(bool v) { FWatchModify = v; }
  bool WatchDelete() const { return FWatchDelete; }
  void setWatchDelete(bool v) { FWatchDelete = v; }
  bool WatchAccess() const { return FWatchAccess; }
  void setWatchAccess(bool v) { FWatchAccess = v; }
  bool Exclusive() const { return FExclusive; }
  void setExclusive(bool v) { FExclusive = v; }
  bool Minimized() const { return FMinimized; }
  void setMinimized(bool v) { FMinimized = v; }
  std::int32_t HowToRun() const { return FHowToRun; }
  void setHowToRun(std::int32_t v) { FHowToRun = v; }
  const QString& LogFilename() const { return FLogFilename; }
  void setLogFilename(const QString& v) { FLogFilename = v; }
  bool IgnoreFolders() const { return FIgnoreFolders; }
  void setIgnoreFolders(bool v) { FIgnoreFolders = v; }
  bool HandleExisting() const { return FHandleExisting; }
  void setHandleExisting(bool v) { FHandleExisting = v; }
  bool Polling() const { return FPolling; }
  void setPolling(bool v) { FPolling = v; }
  const QString& Notes() const { return FNotes; }
  void setNotes(const QString& v) { FNotes = v; }
  const QString& NoFileCommand() const { return FNoFileCommand; }
  void setNoFileCommand(const QString& v) { FNoFileCommand = v; }
  std::int32_t NoFileMinutes() const { return FNoFileMinutes; }
  void setNoFileMinutes(std::int32_t v) { FNoFileMinutes = v; }
  std::int32_t RecheckExclusiveEvery() const { return FRecheckExclusiveEvery; }
  void setRecheckExclusiveEvery(std::int32_t v) { FRecheckExclusiveEvery = v; }
  std::int32_t PollEverySeconds() const { return FPollEverySeconds; }
  void setPollEverySeconds(std::int32_t v) { FPollEverySeconds = v; }
  std::int32_t CommandTimeOut() const { return FCommandTimeOut; }
  void setCommandTimeOut(std::int32_t v) { FCommandTimeOut = v; }

  // The rows of the settings (the desktop binds its controls to them).
  static const TPropTable& propertyTable();

 private:
  mutable QString fWScriptPath;
  QString FFileType;
  QString FFolder;
  QString FCommandLine;
  bool FSubFolders = false;
  bool FDisableWatchWhileRunning = false;
  std::int32_t FNewWaitSeconds = 0;
  QString FCommand;
  QString FFileTypes;
  bool FWatchNew = false;
  bool FWatchModify = false;
  bool FWatchDelete = false;
  bool FWatchAccess = false;
  bool FExclusive = false;
  bool FMinimized = false;
  std::int32_t FHowToRun = 0;
  QString FLogFilename;
  bool FIgnoreFolders = false;
  bool FHandleExisting = false;
  bool FPolling = false;
  QString FNotes;
  QString FNoFileCommand;
  std::int32_t FNoFileMinutes = 0;
  std::int32_t FRecheckExclusiveEvery = 0;
  std::int32_t FPollEverySeconds = 0;
  std::int32_t FCommandTimeOut = 0;
};

// Registers the persisted classes of this library by name (TSettings, TServiceSettings,
// TFileRegistry), so documents and stores can create them. The program calls it once at start.
void registerSettingsClasses();
