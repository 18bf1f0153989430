#include "engine/watchengine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/appidentity.h"
#include "base/exception.h"
#include "base/filename.h"
#include "base/longpath.h"
#include "base/runmode.h"
#include "base/unixfd.h"
#include "base/urlmask.h"
#include "base/utf8.h"
#include "base/version.h"
#include "engine/exclusiveaccess.h"
#include "engine/existingfilescan.h"
#include "engine/listfilerecord.h"
#include "engine/messagefunctions.h"
#include "logging/logger.h"
#include "logging/sessionlog.h"
#include "settings/settings.h"
#include "watch/directorymonitor.h"
#include "watch/filefilter.h"
#include "watch/ftpmonitor.h"
#include "watch/pollmonitor.h"

std::atomic<bool> TraceChannel{false};

namespace {
std::atomic<int> gInstances{0};

bool isExistingFolder(const QByteArray& name) {
  struct stat st {};
  return statPath(name, &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs the event loop for a while (the shutdown wait: runners log through the main thread).
void processEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

std::int64_t realTimeNs() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The no-file countdown in seconds, in 64 bits: the largest number of minutes a document allows
// is then about 4,000 years, practically never.
qint64 noFilesPeriod(const TSettings& s) { return qint64(s.NoFileMinutes()) * 60; }

// The folder lines of the Folder setting, one folder per line.
QStringList folderLines(const QString& folders) {
  QStringList lines = folders.split(QLatin1Char('\n'));
  for (QString& line : lines)
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  return lines;
}
}  // namespace

TWatchEngine::TWatchEngine(TChildOutput childOutput, QObject* parent)
    : QObject(parent), FChildOutput(childOutput), FInstance(++gInstances) {
  FSettings = std::make_unique<TSettings>();
  TGUISynchronizableThread::Helper();  // the marshalling helper belongs to the main thread
  if (!mainWindowObject()) setMainWindowObject(this);
  TraceChannel = FSettings->LogLevel() == llFullDebug;

  connect(&FLiveLog, &TLiveLog::lineAdded, this, &TWatchEngine::lineAdded);
  connect(&FLiveLog, &TLiveLog::cleared, this, &TWatchEngine::logCleared);

  // Whole seconds: a coarse timer may fire up to 5 % early, which would cut waits short.
  for (QTimer* timer : {&FTimer, &FNoFilesTimer, &FRestartTimer, &FWatchDogTimer})
    timer->setTimerType(Qt::PreciseTimer);
  FTimer.setInterval(1000);
  FNoFilesTimer.setInterval(1000);
  FRestartTimer.setInterval(60000);
  FWatchDogTimer.setInterval(1000);
  connect(&FTimer, &QTimer::timeout, this, [this] { guarded("TimerTimer", &TWatchEngine::TimerTimer); });
  connect(&FNoFilesTimer, &QTimer::timeout, this,
          [this] { guarded("noFilesTimerTimer", &TWatchEngine::noFilesTimerTimer); });
  connect(&FRestartTimer, &QTimer::timeout, this,
          [this] { guarded("RestartTimerEvent", &TWatchEngine::RestartTimerEvent); });
  connect(&FWatchDogTimer, &QTimer::timeout, this,
          [this] { guarded("WatchDogTimerTimer", &TWatchEngine::WatchDogTimerTimer); });
  FWatchDogTimer.start();
}

TWatchEngine::~TWatchEngine() { shutdown(); }

void TWatchEngine::guarded(const char* where, void (TWatchEngine::*tick)()) {
  try {
    (this->*tick)();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    logError(QStringLiteral("Error in %1").arg(QLatin1String(where)), &e);
  }
}

// ---- session ------------------------------------------------------------------------------------

void TWatchEngine::setWatching(bool on) {
  if (FWatching == on) return;
  FWatching = on;
  emit sessionStateChanged(on);
}

void TWatchEngine::startMonitoring(bool isRestart) {
  setWatching(true);
  emit pageRequested(pgLiveLog);
  try {
    TSettings& s = *FSettings;
    if (FSaveSettingsHook) FSaveSettingsHook(s);
    if (s.CommandTimeOut() > 0)
      FWatchDogTimer.start();
    else
      FWatchDogTimer.stop();

    try {
      s.validate(false);
    } catch (const std::exception& e) {
      logError(QStringLiteral("startMonitoring"), &e);
      ShowErrorMessage(exceptionMessage(e));
      throw EAbort();
    }

    addLog(QStringLiteral("[Main]  => Starting watch v") + programVersionText());
    // List files kept for commands that outlived an earlier run of the program.
    for (const QByteArray& name : listfiles::removeFinished())
      logDebug(QStringLiteral("Removed the list file of an ended command: ") + displayName(name));
    std::unique_ptr<TFileFilter> filter = TFileFilter::setupFilemask(s.FileTypes());

    freeMonitors();
    dropPendingFiles();
    FFilter = std::move(filter);

    TActionsToWatch options = actionBit(awChangeFileName) | actionBit(awChangeDirName) |
                              actionBit(awChangeSize) | actionBit(awChangeLastWrite);
    if (s.WatchAccess()) options |= actionBit(awChangeLastAccess);

    for (const QString& line : folderLines(s.Folder())) {
      if (line.isEmpty()) continue;
      std::unique_ptr<TDirectoryMonitor> monitor;
      if (line.startsWith(QLatin1String("ftp://"), Qt::CaseInsensitive) ||
          line.startsWith(QLatin1String("ftps://"), Qt::CaseInsensitive)) {
        monitor = std::make_unique<TFtpMonitor>(this, line, s.FileTypes(), FFilter.get(),
                                                s.HandleExisting() && !isRestart, s.PollEverySeconds());
      } else {
        if (line.contains(QLatin1String("://")))
          throw TException(
              QStringLiteral("Folder line \"%1\" is neither a folder nor an ftp:// or ftps:// location")
                  .arg(maskUrlPasswords(line)));
        // A relative line is relative to the document's folder (the user folder when untitled), so
        // every name handed on is absolute.
        const QString path = s.absolutePath(line);
        const QByteArray folder = fileNameBytes(path);
        QString problem;
        if (!isExistingFolder(folder)) {
          problem = QStringLiteral("Folder ") + path + QStringLiteral(" does not exist");
        } else if (TFd fd(openPath(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC)); fd.get() < 0) {
          problem = QStringLiteral("Cannot watch \"%1\": %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (!problem.isEmpty()) {
          if (!FRestartTimer.isActive()) throw TException(problem);
          addLog(problem);
          throw EAbort();
        }
        if (s.HandleExisting() && !isRestart) {
          addLog(QStringLiteral("Checking for existing files..."));
          TExistingFileScan scan;
          scan.Filter = FFilter.get();
          scan.SubFolders = s.SubFolders();
          const std::int64_t scanned = realTimeNs();
          scan.OnMatch = [this, scanned](const QByteArray& name) {
            QMutexLocker lock(&FFiles);
            filesShadow.add(name, TDelay(0, false), scanned);
          };
          scan.scan(withTrailingSlash(folder));
          addLog(QStringLiteral("Done."));
        }
        if (s.Polling()) {
          // The session's own existing-file scan is the one treatment of existing files here.
          monitor = std::make_unique<TPollMonitor>(this, withTrailingSlash(folder), s.FileTypes(),
                                                   FFilter.get(), false, s.PollEverySeconds());
        } else {
          monitor = std::make_unique<TDirectoryMonitor>(this, s.FileTypes(), FFilter.get());
          monitor->setDirectoryToWatch(folder);
        }
      }
      monitor->setOptions(options);
      monitor->setWatchSubFolders(s.SubFolders());
      monitor->Start();
      Monitors.push_back(std::move(monitor));
    }

    rebuildExclusionList();
    if (!s.LogFilename().isEmpty()) {
      logFile = std::make_unique<TLog>(s.absolutePath(s.LogFilename()), true);
      FLiveLog.setLogFile(logFile.get());
      addExclusion(fileNameBytes(logFile->filename()));
    }

    FTimer.start();
    FNoFilesTimer.stop();
    if (s.NoFileMinutes() > 0 && !s.NoFileCommand().isEmpty()) {
      FNoFilesCountdown = noFilesPeriod(s);
      FNoFilesTimer.start();
    }
    if (FRestartTimer.isActive()) {
      FRestartTimer.stop();
      addLog(QStringLiteral("Restart successful"));
    }
  } catch (const EAbort&) {
    setWatching(false);
    closeSessionLog();
    throw;
  } catch (const std::exception& e) {
    // The reason the start failed stands in the live log too, after "Starting watch".
    addLog(exceptionMessage(e));
    setWatching(false);
    closeSessionLog();
    throw;
  }
}

void TWatchEngine::stopButtonClick() {
  addLog(QStringLiteral("[Main]  => Ending watch"));
  FTimer.stop();
  FNoFilesTimer.stop();
  dropPendingFiles();
  freeMonitors();
  FFilter.reset();
  setWatching(false);
  emit pageRequested(pgFoldersToWatch);
  closeSessionLog();
}

void TWatchEngine::lostConnection(const QString& systemText) {
  if (!FWatching) return;
  stopButtonClick();
  emit pageRequested(pgLiveLog);
  addLog(QStringLiteral("Lost connection - ") + systemText);
  addLog(QStringLiteral("Attempting automatic restart in 60 seconds"));
  FRestartTimer.start(60000);
}

void TWatchEngine::RestartTimerEvent() {
  addLog(QStringLiteral("Attempting restart..."));
  if (!FWatching) startMonitoring(true);
}

void TWatchEngine::freeMonitors() {
  Monitors.clear();
  // Events a stopped monitor posted before it stopped belong to the session that has ended.
  QCoreApplication::removePostedEvents(this, kFileEventMessage);
  QCoreApplication::removePostedEvents(this, kBarrierMessage);
  // No monitor is left that could still deliver an event of a deleted list file.
  for (const TBarrierWait& wait : std::as_const(FListFileBarriers)) removeExclusion(wait.Name);
  FListFileBarriers.clear();
}

void TWatchEngine::listFileDeleted(const QByteArray& name) {
  if (Monitors.empty()) {
    removeExclusion(name);
    return;
  }
  const quint64 token = ++FBarrierSerial;
  FListFileBarriers.insert(token, {name, int(Monitors.size())});
  for (const auto& monitor : Monitors) monitor->requestBarrier(token);
}

void TWatchEngine::dropPendingFiles() {
  QByteArrayList dropped;
  {
    QMutexLocker lock(&FFiles);
    if (filesShadow.isEmpty()) return;
    dropped.reserve(filesShadow.count());
    for (const TPendingFiles::Entry* e = filesShadow.first(); e; e = TPendingFiles::next(e))
      dropped << e->name;
    filesShadow.clear();
  }
  // Nothing is lost without a word: each file that was still waiting is named.
  for (const QByteArray& name : dropped) logWarning(QStringLiteral("not handed on: ") + displayName(name));
  emit filesNotHandedOn(dropped);
}

void TWatchEngine::closeSessionLog() {
  FLiveLog.setLogFile(nullptr);
  logFile.reset();
}

void TWatchEngine::rebuildExclusionList() {
  QSet<QByteArray> names;
  const QString logDir = TLogger::GetLogDir();
  names.insert(fileNameBytes(TLogger::GetLogger()->LogFileName()));
  const QString otherMode = IsServiceMode() ? CompanyNameProvider() : ServiceLogName();
  names.insert(fileNameBytes(logDir + otherMode.toLower() + QStringLiteral(".log")));
  for (int i = 0, n = TLogger::GetLoggerCount(); i < n; ++i)
    names.insert(fileNameBytes(TLogger::GetLogger(i)->LogFileName()));
  names.insert(fileNameBytes(logDir + QStringLiteral("intercept-server.log")));
  names.remove(QByteArray());
  QMutexLocker lock(&FExclude);
  exclusionList = std::move(names);
}

// ---- events -------------------------------------------------------------------------------------

bool TWatchEngine::event(QEvent* e) {
  if (e->type() == kFileEventMessage || e->type() == kLostConnectionMessage) {
    auto* fe = static_cast<TFileEvent*>(e);
    if (!FShuttingDown) {
      try {
        if (e->type() == kLostConnectionMessage)
          lostConnection(fe->Text);
        else if (fe->isProgress())
          addLog(fe->Text);
        else
          handleFileEvents(fe->Records);
      } catch (const EAbort&) {
      } catch (const std::exception& ex) {
        logError(QStringLiteral("Error handling a file event"), &ex);
      }
    }
    fe->markHandled();
    return true;
  }
  if (e->type() == kBarrierMessage) {
    auto it = FListFileBarriers.find(static_cast<TBarrierEvent*>(e)->Token);
    if (it != FListFileBarriers.end() && --it->Missing <= 0) {
      removeExclusion(it->Name);
      FListFileBarriers.erase(it);
    }
    return true;
  }
  if (e->type() == kValidationPageMessage) {
    emit validationPageRequested(static_cast<TValidationPageEvent*>(e)->Page);
    return true;
  }
  return QObject::event(e);
}

void TWatchEngine::handleFileEvent(int code, const QByteArray& fileName, const QString& text,
                                   qint8 isFolder) {
  if (code == kProgressCode) {
    addLog(text);
    return;
  }
  handleFileEvents({{fileName, code, isFolder}});
}

void TWatchEngine::handleFileEvents(const std::vector<TFileRecord>& records) {
  const TSettings& s = *FSettings;
  TIntakeOptions options;
  options.WatchNew = s.WatchNew();
  options.WatchModify = s.WatchModify();
  options.WatchDelete = s.WatchDelete();
  options.WatchAccess = s.WatchAccess();
  options.NewWaitSeconds = s.NewWaitSeconds();
  options.EventTimeNs = realTimeNs();
  const bool ignoreFolders = s.IgnoreFolders();
  bool arrival = false;
  for (const TFileRecord& r : records) {
    if (r.Action < 1 || r.Action > 5) continue;
    {
      QMutexLocker lock(&FExclude);
      if (exclusionList.contains(r.FileName)) continue;
    }
    // A name the kernel reported through an open file was no folder; any other is looked at.
    if (ignoreFolders && r.IsFolder != 0 && isExistingFolder(r.FileName)) continue;
    TIntakeResult result;
    {
      QMutexLocker lock(&FFiles);
      result = intakeEvent(filesShadow, r.Action, r.FileName, options);
    }
    arrival = arrival || result.arrival;
    if (!result.logLine.isEmpty()) addLog(result.logLine);
  }
  if (arrival && FNoFilesTimer.isActive()) FNoFilesCountdown = noFilesPeriod(s);
}

// ---- timers -------------------------------------------------------------------------------------

void TWatchEngine::TimerTimer() {
  {
    QMutexLocker lock(&FFiles);
    if (filesShadow.isEmpty()) return;
  }
  const TSettings& s = *FSettings;
  TSettleOptions options;
  options.HowToRun = s.HowToRun();
  options.Exclusive = s.Exclusive();
  options.RecheckExclusiveEvery = s.RecheckExclusiveEvery();
  TSettleResult result;
  {
    QMutexLocker lock(&FFiles);
    TExclusiveAccessTick access(!s.WatchAccess(), filesShadow.count());
    result = settleTick(filesShadow, options,
                        [&access](TPendingFiles::Entry& e) { return access.test(e.name, e.stamp); });
  }
  for (const QString& line : result.logLines) addLog(line);
  if (result.batch.isEmpty()) return;
  if (s.DisableWatchWhileRunning()) {
    addLog(QStringLiteral("[Main]  => Disabling trigger while Action runs"));
    FTimer.stop();
  }
  Launch(QString(), result.batch);
}

void TWatchEngine::Launch(const QString& prefix, const QByteArrayList& files) {
  FComposer.Launch(*this, prefix, files);
}

void TWatchEngine::noFilesTimerTimer() {
  if (FNoFilesCountdown >= 1) {
    --FNoFilesCountdown;
    return;
  }
  const TSettings& s = *FSettings;
  FNoFilesCountdown = noFilesPeriod(s);
  addLog(QStringLiteral("[NoFiles]  => No files in %1 minutes, running \"%2\"")
             .arg(s.NoFileMinutes())
             .arg(s.NoFileCommand()));
  FComposer.runNoFileCommand(*this);
}

void TWatchEngine::WatchDogTimerTimer() {
  const int timeOut = FSettings->CommandTimeOut();
  if (timeOut == 0) {
    FWatchDogTimer.stop();
    return;
  }
  FWatchDogTimer.stop();
  struct Restart {
    QTimer& timer;
    ~Restart() { timer.start(); }
  } restart{FWatchDogTimer};
  const TClock::time_point t = now();
  QMutexLocker lock(&FRun);
  for (const auto& [text, run] : RunList) {
    if (run->Killed() == TClock::time_point{}) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(t - run->Started()).count();
      if (elapsed < timeOut) continue;
      addLog(run->id() +
             QStringLiteral(" Command timeout of %1 seconds exceeded. Killing process.").arg(timeOut));
      QString reason;
      if (run->KillProcess(&reason)) {
        addLog(run->id() + QStringLiteral(" Command timeout occurred. Killed process."));
        run->setKilled(t);
      } else {
        addLog(run->id() + QStringLiteral(" Command timeout occurred. Could not terminate process: ") +
               reason);
      }
    } else if (t - run->Killed() >= std::chrono::seconds(5)) {
      addLog(run->id() + QStringLiteral(" Terminated waiting thread because processes not dead yet."));
      run->Terminate();
    }
  }
}

// ---- host ---------------------------------------------------------------------------------------

void TWatchEngine::addLog(const QString& text) { FLiveLog.addLog(text); }

void TWatchEngine::addExclusion(const QByteArray& name) {
  QMutexLocker lock(&FExclude);
  exclusionList.insert(name);
}

void TWatchEngine::removeExclusion(const QByteArray& name) {
  QMutexLocker lock(&FExclude);
  exclusionList.remove(name);
}

bool TWatchEngine::isExcluded(const QByteArray& name) {
  QMutexLocker lock(&FExclude);
  return exclusionList.contains(name);
}

void TWatchEngine::lockRunList() { FRun.lock(); }
void TWatchEngine::unlockRunList() { FRun.unlock(); }

void TWatchEngine::insertRun(const QString& text, TRun* run) { RunList.append({toUtf8Exact(text), run}); }

int TWatchEngine::removeRun(TRun* run) {
  QMutexLocker lock(&FRun);
  for (qsizetype i = 0; i < RunList.size(); ++i) {
    if (RunList[i].second == run) {
      RunList.removeAt(i);
      return int(RunList.size());
    }
  }
  return -1;
}

int TWatchEngine::nextRunProcessId() { return ++FRunProcessId; }

void TWatchEngine::enableTrigger() { FTimer.start(); }

QString TWatchEngine::documentFolder() {
  const QString& file = FSettings->current_filename();
  return file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
}

std::vector<QByteArray> TWatchEngine::pendingFileNames() {
  QMutexLocker lock(&FFiles);
  return filesShadow.names();
}

int TWatchEngine::pendingCount() {
  QMutexLocker lock(&FFiles);
  return filesShadow.count();
}

int TWatchEngine::runCount() {
  QMutexLocker lock(&FRun);
  return int(RunList.size());
}

QStringList TWatchEngine::runTexts() {
  QMutexLocker lock(&FRun);
  QStringList texts;
  for (const auto& entry : RunList) texts << QString::fromUtf8(entry.first);
  return texts;
}

std::vector<TRun*> TWatchEngine::runs() {
  QMutexLocker lock(&FRun);
  std::vector<TRun*> result;
  for (const auto& entry : RunList) result.push_back(entry.second);
  return result;
}

// ---- shutdown -----------------------------------------------------------------------------------

void TWatchEngine::shutdown() {
  if (FShuttingDown) return;
  FShuttingDown = true;
  FTimer.stop();
  FNoFilesTimer.stop();
  FRestartTimer.stop();
  FWatchDogTimer.stop();
  logDebug(QStringLiteral("destroying main form (instance %1). Disconnecting service TCP client...")
               .arg(FInstance));
  logDebug(QStringLiteral("  destroying %1 monitors").arg(Monitors.size()));
  try {
    freeMonitors();
  } catch (const std::exception& e) {
    logError(QStringLiteral("    error destroying monitors: ") + exceptionMessage(e));
  }
  const int tasks = runCount();
  logDebug(QStringLiteral("  terminating %1 tasks").arg(tasks));
  if (tasks > 0) {
    {
      QMutexLocker lock(&FRun);
      for (qsizetype i = RunList.size() - 1; i >= 0; --i) RunList[i].second->Terminate();
    }
    for (int step = 0; step < 20 && runCount() > 0; ++step) processEventsFor(50);
    // Whatever is still running goes on without the engine.
    for (TRun* run : runs()) run->DetachHost();
  }
  logDebug(QStringLiteral("  cleanup"));
  closeSessionLog();
  dropPendingFiles();
  if (mainWindowObject() == this) setMainWindowObject(nullptr);
  logDebug(QStringLiteral("  done destroying main form"));
}
