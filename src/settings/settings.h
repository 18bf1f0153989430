// One watch configuration: which folders, which changes and file types, how long to wait, which
// command to run and how. The defaults come from the constructor; persistence (documents, the
// property table) is added by the document base.
#pragma once

#include <QEvent>
#include <QString>
#include <cstdint>

#include "logging/logger.h"

// Event posted to the main-window object when validation fails outside service mode; the
// receiver shows the page and focuses the failed field.
constexpr QEvent::Type kValidationPageMessage = QEvent::Type(0x8192);
class TValidationPageEvent final : public QEvent {
 public:
  explicit TValidationPageEvent(int page) : QEvent(kValidationPageMessage), Page(page) {}
  int Page;
};

class TSettings {
 public:
  explicit TSettings(const QString& defaultExt = QStringLiteral(".tvx"));
  virtual ~TSettings() = default;

  // Throws TException when the configuration cannot work; fills an empty FileTypes with "*.*"
  // when the other checks pass. interactive is accepted and not consulted.
  virtual void validate(bool interactive);

  static int thisVersion() { return 4; }
  // Full path of "wscript.exe" searched in the current folder and along PATH; empty when absent.
  QString WScriptPath();

  std::int32_t Version() const { return FVersion; }
  void setVersion(std::int32_t v) { FVersion = v; }
  // A view of the process-wide diagnostic level; writing it also sets the session-log threshold.
  TLogLevel LogLevel() const;
  void setLogLevel(TLogLevel level);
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

  const QString& defaultExt() const { return FDefaultExt; }

 protected:
  std::int32_t currentVersion = 4;

 private:
  QString FDefaultExt;
  QString fWScriptPath;
  std::int32_t FVersion = 0;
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
