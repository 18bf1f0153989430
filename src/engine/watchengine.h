// The watch engine without a window: the settings in force, the monitors of the running session,
// the pending files, the running commands, the exclusion list, the live log and the four timers
// (settling, no-file, restart, watchdog). The desktop window and the service host each own one
// and present it through its signals; the console front prints its live log. It lives on the
// main thread and receives the monitors' posted events (0x0800, 0x0801) and, when no window
// exists, the validation page event (0x8192).
//
// Every timer's tick is a public method, so tests drive the engine tick by tick; the watchdog
// reads the time from a clock that tests can replace.
//
// Runners that outlive the engine's shutdown wait (one second) are detached from it: they finish
// on their own, writing only to the diagnostic log, and never touch the engine again.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "engine/commandcomposer.h"
#include "engine/pendingfiles.h"
#include "engine/run.h"
#include "engine/runhost.h"
#include "logging/livelog.h"

class TDirectoryMonitor;
class TFileFilter;
struct TFileRecord;
class TNullLog;
class TSettings;

// Set at engine creation when the diagnostic level is llFullDebug: the service log channel then
// writes its detailed traces.
extern std::atomic<bool> TraceChannel;

// Pages an owner may be asked to show.
enum TEnginePage { pgLiveLog, pgFoldersToWatch };

class TWatchEngine final : public QObject, public TRunHost {
  Q_OBJECT
 public:
  using TClock = TRun::TClock;

  // The engine part of the main window's creation. childOutput says where started commands
  // write (the desktop: /dev/null; the service: inherited; the console: standard error). When no
  // main-window object is registered yet, the engine becomes it.
  explicit TWatchEngine(TChildOutput childOutput, QObject* parent = nullptr);
  // The engine part of the main window's destruction: monitors stopped and freed, running
  // commands asked to stop and given at most 1000 ms (50 ms steps) to end, then detached.
  ~TWatchEngine() override;

  // The settings in force (owned by the engine; owners load documents into it).
  TSettings& settings() { return *FSettings; }
  // Filled by the owner: copies the window's values into the settings before a start (the
  // desktop's saveSettings; nothing in the console and the service).
  void setSaveSettingsHook(std::function<void(TSettings&)> hook) { FSaveSettingsHook = std::move(hook); }

  // Session. startMonitoring raises on failure (EAbort after the message was shown or logged).
  void startMonitoring(bool isRestart);
  void stopButtonClick();
  // The lost-connection message (0x0801).
  void lostConnection(const QString& systemText);
  // One file event (0x0800): action code 1-5, 1000 for a progress text (text), others ignored.
  void handleFileEvent(int code, const QByteArray& fileName, const QString& text = QString(),
                       qint8 isFolder = -1);
  // The records of one file message, in order.
  void handleFileEvents(const std::vector<TFileRecord>& records);
  // True while a session runs (the Stop button is enabled; Start is enabled otherwise).
  bool isWatching() const { return FWatching; }

  // Timer ticks. They raise as the engine's operations do; the timers themselves call them
  // through a guard that logs what they raise.
  void TimerTimer();
  void noFilesTimerTimer();
  void RestartTimerEvent();
  void WatchDogTimerTimer();
  QTimer& Timer() { return FTimer; }
  QTimer& noFilesTimer() { return FNoFilesTimer; }
  QTimer& RestartTimer() { return FRestartTimer; }
  QTimer& WatchDogTimer() { return FWatchDogTimer; }
  qint64 noFilesCountdown() const { return FNoFilesCountdown; }

  // The live log.
  TLiveLog& liveLog() { return FLiveLog; }
  QMutex& logCS() { return FLiveLog.logCS(); }
  // Launches a batch now (the settling tick's hand-over; the action test passes "TEST").
  void Launch(const QString& prefix, const QByteArrayList& files);

  // Inspection (tests, owners).
  std::vector<QByteArray> pendingFileNames();
  int pendingCount();
  int runCount();
  QStringList runTexts();
  std::vector<TRun*> runs();
  bool isExcluded(const QByteArray& name);
  int monitorCount() const { return int(Monitors.size()); }
  int runProcessId() const { return FRunProcessId; }
  // Tests: the watchdog's clock.
  void setClockForTesting(std::function<TClock::time_point()> clock) { FClock = std::move(clock); }
  TClock::time_point now() const { return FClock ? FClock() : TClock::now(); }

  // TRunHost.
  void addLog(const QString& text) override;
  void addExclusion(const QByteArray& name) override;
  void removeExclusion(const QByteArray& name) override;
  void listFileDeleted(const QByteArray& name) override;
  void lockRunList() override;
  void unlockRunList() override;
  void insertRun(const QString& text, TRun* run) override;
  int removeRun(TRun* run) override;
  int nextRunProcessId() override;
  TSettings& runSettings() override { return *FSettings; }
  // Folder of the loaded settings document, "" while it is untitled.
  QString documentFolder() override;
  void enableTrigger() override;
  TChildOutput childOutput() const override { return FChildOutput; }

 signals:
  // A live-log line ("yyyymmdd hh:nn:ss " + message) was added / the live log was cleared.
  void lineAdded(const QString& stampedLine);
  void logCleared();
  // The session started (true: Stop enabled, Start disabled) or ended (false).
  void sessionStateChanged(bool watching);
  // The owner should show this page.
  void pageRequested(TEnginePage page);
  // Validation failed on this settings page (event 0x8192): show it and focus the field.
  void validationPageRequested(int page);
  // Files that were still waiting when the session stopped or was replaced, in arrival order;
  // each is also named in the diagnostic log ("not handed on: " + name, a warning).
  void filesNotHandedOn(const QByteArrayList& names);

 protected:
  bool event(QEvent* e) override;

 private:
  void setWatching(bool on);
  void freeMonitors();
  void closeSessionLog();
  void dropPendingFiles();
  void rebuildExclusionList();
  void guarded(const char* where, void (TWatchEngine::*tick)());
  void shutdown();

  std::unique_ptr<TSettings> FSettings;
  std::function<void(TSettings&)> FSaveSettingsHook;
  TChildOutput FChildOutput;
  TLiveLog FLiveLog;

  std::vector<std::unique_ptr<TDirectoryMonitor>> Monitors;
  std::unique_ptr<TFileFilter> FFilter;

  QMutex FRun;
  // The text of each run (UTF-8: a run of a large batch has the whole file list as its text).
  QList<QPair<QByteArray, TRun*>> RunList;
  QMutex FFiles;
  TPendingFiles filesShadow;
  QMutex FExclude;
  QSet<QByteArray> exclusionList;
  // Deleted list files waiting for their monitors' barriers: token -> name and answers missing.
  struct TBarrierWait {
    QByteArray Name;
    int Missing = 0;
  };
  QHash<quint64, TBarrierWait> FListFileBarriers;
  quint64 FBarrierSerial = 0;

  int FRunProcessId = 0;  // runProcessId
  std::unique_ptr<TNullLog> logFile;
  TCommandComposer FComposer;

  QTimer FTimer;
  QTimer FNoFilesTimer;
  QTimer FRestartTimer;
  QTimer FWatchDogTimer;
  qint64 FNoFilesCountdown = 0;

  bool FWatching = false;
  bool FShuttingDown = false;
  int FInstance = 0;
  std::function<TClock::time_point()> FClock;
};
