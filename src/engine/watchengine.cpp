#include "engine/watchengine.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <sys/stat.h>
#include <ctime>
#include <thread>

#include "base/appfolders.h"
#include "base/appidentity.h"
#include "base/exception.h"
#include "base/filename.h"
#include "base/longpath.h"
#include "base/utf8.h"
#include "base/version.h"
#include "engine/exclusiveaccess.h"
#include "engine/listfilerecord.h"
#include "engine/run.h"
#include "logging/logger.h"
#include "logging/sessionlog.h"
#include "settings/settings.h"
#include "watch/existingfilescan.h"
#include "watch/filefilter.h"

std::atomic<bool> TraceChannel{false};

namespace {
std::atomic<int> gInstances{0};
// A due batch with more exclusive-access tests than this has them done on a worker.
constexpr int kTestsOnWorker = 1000;

bool isExistingFolder(const QByteArray& name) {
  struct stat st {};
  return statPath(name, &st) == 0 && S_ISDIR(st.st_mode);
}

std::int64_t realTimeNs() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The no-file countdown in seconds, in 64 bits: the largest number of minutes a document allows
// is then about 4,000 years, practically never.
qint64 noFilesPeriod(const TWatchConfig& c) { return qint64(c.NoFileMinutes) * 60; }
}  // namespace

// The exclusive-access tests of one due batch, made on a worker thread so a burst of thousands
// of files never holds the main thread; the tick after they are done hands the batch on. The job
// works on copies and touches nothing of the engine's, so it may outlive the session.
class TAccessJob {
 public:
  struct TItem {
    QByteArray Name;
    TAccessStamp Stamp;    // in: as at the snapshot; out: as the test left it
    std::int64_t EventNs;  // the entry's last event at the snapshot
    bool Passed = false;
  };
  std::vector<TItem> Items;
  bool MayList = true;
  std::atomic<bool> Done{false};

  void run() {
    TExclusiveAccessTick tick(MayList, int(Items.size()));
    for (TItem& item : Items) item.Passed = tick.test(item.Name, item.Stamp);
    Done = true;
  }
};

TWatchEngine::TWatchEngine(TChildOutput childOutput, QObject* parent)
    : QObject(parent), FChildOutput(childOutput), FInstance(++gInstances) {
  TraceChannel = GetGlobalLogLevel() == llFullDebug;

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

void TWatchEngine::setState(TSessionState state) {
  if (FState == state) return;
  FState = state;
  emit stateChanged(state);
}

TTimerInfo TWatchEngine::timerInfo(TEngineTimer timer) const {
  const QTimer* t = timer == etSettling  ? &FTimer
                    : timer == etNoFiles ? &FNoFilesTimer
                    : timer == etRestart ? &FRestartTimer
                                         : &FWatchDogTimer;
  return {t->isActive(), t->interval(), t->timerType()};
}

// ---- session ------------------------------------------------------------------------------------

bool TWatchEngine::start(const TSettings& settings) { return startConfig(TWatchConfig::of(settings), false); }

bool TWatchEngine::startConfig(TWatchConfig config, bool isRestart) {
  if (FShutDown) return false;
  setState(ssStarting);
  emit pageRequested(pgLiveLog);
  setCommandTimeOut(config.CommandTimeOut);
  try {
    try {
      config.check();
    } catch (const EValidation& e) {
      logError(QStringLiteral("startMonitoring"), &e);
      // A running session goes on: only the start that was asked for failed.
      setState(FSession && FSession->started() ? ssWatching : ssIdle);
      emit validationFailed(e.Page, e.message());
      emit message(mkError, e.message());
      return false;
    }
    if (config.FileTypes.isEmpty()) config.FileTypes = QStringLiteral("*.*");

    addLog(QStringLiteral("[Main]  => Starting watch v") + programVersionText());
    // List files kept for commands that outlived an earlier run of the program.
    for (const QByteArray& name : listfiles::removeFinished())
      logDebug(QStringLiteral("Removed the list file of an ended command: ") + displayName(name));
    std::shared_ptr<const TFileFilter> filter = TFileFilter::setupFilemask(config.FileTypes);

    // A session that runs is replaced: its monitors go and its waiting files are dropped.
    endSession();
    FLastConfig = config;
    FHaveLastConfig = true;
    FStartIsRestart = isRestart;
    TSessionOwner& owner = *this;
    TMonitorHandler& handler = *this;
    FSession = std::make_unique<TWatchSession>(config, std::move(filter), isRestart, owner, handler);
    FSession->begin();
    return true;
  } catch (const std::exception& e) {
    failStart(exceptionMessage(e));
    return true;  // the start was taken up and failed: startFailed says why
  }
}

void TWatchEngine::sessionFound(const QByteArrayList& names, std::int64_t scannedNs) {
  if (!FSession) return;
  TPendingFiles& pending = FSession->pending();
  for (const QByteArray& name : names) pending.add(name, TDelay(0, false), scannedNs);
}

void TWatchEngine::sessionPrepared() {
  try {
    const TWatchConfig& c = FSession->config();
    rebuildExclusionList();
    if (!c.LogFilename.isEmpty()) {
      FSession->openLogFile();
      FLiveLog.setLogFile(FSession->logFile());
      exclusionList.insert(fileNameBytes(FSession->logFile()->filename()));
    }
    FSession->startMonitors();
    FTimer.start();
    FNoFilesTimer.stop();
    if (c.NoFileMinutes > 0 && !c.NoFileCommand.isEmpty()) {
      FNoFilesCountdown = noFilesPeriod(c);
      FNoFilesTimer.start();
    }
    if (FRestartTimer.isActive()) {
      FRestartTimer.stop();
      addLog(QStringLiteral("Restart successful"));
    }
    setState(ssWatching);
    emit sessionStarted();
  } catch (const std::exception& e) {
    failStart(exceptionMessage(e));
  }
}

void TWatchEngine::sessionFailed(const QString& text, bool folderProblem) {
  if (folderProblem && FRestartTimer.isActive()) {
    // Waiting for a lost folder: the try is abandoned quietly until the next one.
    addLog(text);
    FLiveLog.setLogFile(nullptr);
    dropPendingFiles();
    FSession.reset();
    setState(ssIdle);
    return;
  }
  failStart(text);
}

void TWatchEngine::failStart(const QString& text) {
  // The reason stands in the live log too, after "Starting watch".
  addLog(text);
  FTimer.stop();
  FNoFilesTimer.stop();
  FLiveLog.setLogFile(nullptr);
  dropPendingFiles();
  FSession.reset();
  setState(ssIdle);
  emit startFailed(text);
  // A restart that fails is tried again in a minute; only a start asked for is reported.
  if (FStartIsRestart)
    logError(QStringLiteral("Error in RestartTimerEvent: ") + text);
  else
    emit message(mkError, text);
}

void TWatchEngine::setCommandTimeOut(int seconds) {
  FCommandTimeOut = seconds;
  if (seconds > 0)
    FWatchDogTimer.start();
  else
    FWatchDogTimer.stop();
}

void TWatchEngine::endSession() {
  FTimer.stop();
  FNoFilesTimer.stop();
  FAccessJob.reset();
  dropPendingFiles();
  FLiveLog.setLogFile(nullptr);
  FSession.reset();
  // No monitor is left that could still deliver an event of a deleted list file.
  for (const TBarrierWait& wait : std::as_const(FListFileBarriers)) FListFiles.remove(wait.Name);
  FListFileBarriers.clear();
}

void TWatchEngine::stop() {
  if (FState == ssIdle) return;
  addLog(QStringLiteral("[Main]  => Ending watch"));
  endSession();
  setState(ssIdle);
  emit pageRequested(pgFoldersToWatch);
  emit sessionStopped(srStopped, QString());
}

void TWatchEngine::monitorLost(const QString& systemText) {
  if (FState != ssWatching) return;
  stop();
  emit pageRequested(pgLiveLog);
  addLog(QStringLiteral("Lost connection - ") + systemText);
  addLog(QStringLiteral("Attempting automatic restart in 60 seconds"));
  FRestartTimer.start(60000);
  emit sessionStopped(srLostConnection, systemText);
  emit restartScheduled(60);
}

void TWatchEngine::RestartTimerEvent() {
  addLog(QStringLiteral("Attempting restart..."));
  if (FState == ssIdle && FHaveLastConfig) startConfig(FLastConfig, true);
}

void TWatchEngine::dropPendingFiles() {
  if (!FSession || FSession->pending().isEmpty()) return;
  TPendingFiles& pending = FSession->pending();
  QByteArrayList dropped;
  dropped.reserve(pending.count());
  for (const TPendingFiles::Entry* e = pending.first(); e; e = TPendingFiles::next(e)) dropped << e->name;
  pending.clear();
  // Nothing is lost without a word: each file that was still waiting is named.
  for (const QByteArray& name : dropped) logWarning(QStringLiteral("not handed on: ") + displayName(name));
  emit filesNotHandedOn(dropped);
}

void TWatchEngine::rebuildExclusionList() {
  QSet<QByteArray> names;
  const QString logDir = TLogger::GetLogDir();
  // The diagnostic logs of both run modes lie in the same folder.
  names.insert(fileNameBytes(TLogger::GetLogger()->LogFileName()));
  names.insert(fileNameBytes(logDir + CompanyNameProvider().toLower() + QStringLiteral(".log")));
  names.insert(fileNameBytes(logDir + ServiceLogName().toLower() + QStringLiteral(".log")));
  for (int i = 0, n = TLogger::GetLoggerCount(); i < n; ++i)
    names.insert(fileNameBytes(TLogger::GetLogger(i)->LogFileName()));
  names.insert(fileNameBytes(logDir + QStringLiteral("intercept-server.log")));
  names.remove(QByteArray());
  exclusionList = std::move(names);
}

// ---- events -------------------------------------------------------------------------------------

void TWatchEngine::handleFileEvent(int code, const QByteArray& fileName) {
  handleFileEvents({{fileName, code}});
}

void TWatchEngine::handleFileEvents(const std::vector<TFileRecord>& records) {
  if (!FSession) return;
  const TWatchConfig& c = FSession->config();
  TPendingFiles& pending = FSession->pending();
  TIntakeOptions options;
  options.WatchNew = c.WatchNew;
  options.WatchModify = c.WatchModify;
  options.WatchDelete = c.WatchDelete;
  options.WatchAccess = c.WatchAccess;
  options.NewWaitSeconds = c.NewWaitSeconds;
  options.EventTimeNs = realTimeNs();
  const bool ignoreFolders = c.IgnoreFolders;
  bool arrival = false;
  for (const TFileRecord& r : records) {
    if (r.Action < 1 || r.Action > 5) continue;
    if (isExcluded(r.FileName)) continue;
    // A name the kernel reported through an open file was no folder; any other is looked at.
    if (ignoreFolders && r.IsFolder != 0 && isExistingFolder(r.FileName)) continue;
    const TIntakeResult result = intakeEvent(pending, r.Action, r.FileName, options);
    arrival = arrival || result.arrival;
    if (!result.logLine.isEmpty()) addLog(result.logLine);
  }
  if (arrival && FNoFilesTimer.isActive()) FNoFilesCountdown = noFilesPeriod(c);
}

void TWatchEngine::listFileDeleted(const QByteArray& name) {
  const quint64 token = ++FBarrierSerial;
  const int asked = FSession ? FSession->requestBarrier(token) : 0;
  if (asked == 0) {
    FListFiles.remove(name);
    return;
  }
  FListFileBarriers.insert(token, {name, asked});
}

void TWatchEngine::monitorBarrier(quint64 token) {
  auto it = FListFileBarriers.find(token);
  if (it != FListFileBarriers.end() && --it->Missing <= 0) {
    FListFiles.remove(it->Name);
    FListFileBarriers.erase(it);
  }
}

// ---- timers -------------------------------------------------------------------------------------

void TWatchEngine::TimerTimer() {
  if (!FSession || FSession->pending().isEmpty()) return;
  const TWatchConfig& c = FSession->config();
  TPendingFiles& pending = FSession->pending();
  TSettleOptions options;
  options.HowToRun = c.HowToRun;
  options.Exclusive = c.Exclusive;
  options.RecheckExclusiveEvery = c.RecheckExclusiveEvery;
  TSettleResult result;
  if (FAccessJob) {
    // The tests of a due batch are under way on a worker: their tick hands the batch on.
    if (!FAccessJob->Done) return;
    const std::shared_ptr<TAccessJob> job = std::exchange(FAccessJob, nullptr);
    QHash<QByteArray, TAccessJob::TItem*> results;
    results.reserve(qsizetype(job->Items.size()));
    for (TAccessJob::TItem& item : job->Items) results.insert(item.Name, &item);
    TExclusiveAccessTick access(!c.WatchAccess);
    takeDueBatch(
        pending, options,
        [&](TPendingFiles::Entry& e) {
          TAccessJob::TItem* item = results.value(e.name);
          // An entry that arrived or changed since the tests began is tested now.
          if (!item || item->EventNs != e.stamp.EventNs) return access.test(e.name, e.stamp);
          e.stamp = item->Stamp;
          return item->Passed;
        },
        result);
  } else if (options.HowToRun != 0 && options.Exclusive && pending.count() > kTestsOnWorker) {
    if (!countDown(pending)) return;
    auto job = std::make_shared<TAccessJob>();
    job->MayList = !c.WatchAccess;
    job->Items.reserve(size_t(pending.count()));
    for (const TPendingFiles::Entry* e = pending.first(); e; e = TPendingFiles::next(e))
      if (!e->delay.wasDeleted) job->Items.push_back({e->name, e->stamp, e->stamp.EventNs});
    FAccessJob = job;
    std::thread([job] { job->run(); }).detach();
    return;
  } else {
    TExclusiveAccessTick access(!c.WatchAccess, pending.count());
    result = settleTick(pending, options,
                        [&access](TPendingFiles::Entry& e) { return access.test(e.name, e.stamp); });
  }
  for (const QString& line : result.logLines) addLog(line);
  if (result.batch.isEmpty()) return;
  if (c.DisableWatchWhileRunning) {
    addLog(QStringLiteral("[Main]  => Disabling trigger while Action runs"));
    FTimer.stop();
  }
  launch(QString(), result.batch);
}

void TWatchEngine::launch(const QString& prefix, const QByteArrayList& files) {
  FComposer.Launch(*this, FSession->config(), prefix, files);
}

void TWatchEngine::noFilesTimerTimer() {
  if (FNoFilesCountdown >= 1) {
    --FNoFilesCountdown;
    return;
  }
  if (!FSession) return;
  const TWatchConfig& c = FSession->config();
  FNoFilesCountdown = noFilesPeriod(c);
  addLog(QStringLiteral("[NoFiles]  => No files in %1 minutes, running \"%2\"")
             .arg(c.NoFileMinutes)
             .arg(c.NoFileCommand));
  FComposer.runNoFileCommand(*this, c);
}

void TWatchEngine::WatchDogTimerTimer() {
  const int timeOut = FCommandTimeOut;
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
  // A run that is given up leaves the list: walk a copy of the runs.
  std::vector<TRun*> runs;
  for (const TRunEntry& entry : RunList) runs.push_back(entry.Run.get());
  for (TRun* run : runs) {
    if (run->ended()) continue;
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

// ---- runs ---------------------------------------------------------------------------------------

void TWatchEngine::addLog(const QString& text) { FLiveLog.addLog(text); }

void TWatchEngine::addRun(std::unique_ptr<TRun> run, const QString& text) {
  RunList.push_back({std::move(run), toUtf8Exact(text)});
}

int TWatchEngine::runEnded(TRun& run) {
  for (auto it = RunList.begin(); it != RunList.end(); ++it) {
    if (it->Run.get() != &run) continue;
    // Freed once its ending is done (it goes on logging after this call).
    FEndedRuns.push_back(std::move(it->Run));
    RunList.erase(it);
    QMetaObject::invokeMethod(
        this, [this] { FEndedRuns.clear(); }, Qt::QueuedConnection);
    break;
  }
  return int(RunList.size());
}

QStringList TWatchEngine::runTexts() const {
  QStringList texts;
  for (const TRunEntry& entry : RunList) texts << QString::fromUtf8(entry.Text);
  return texts;
}

std::vector<pid_t> TWatchEngine::runProcessIds() const {
  std::vector<pid_t> pids;
  for (const TRunEntry& entry : RunList) pids.push_back(entry.Run->pid());
  return pids;
}

std::vector<QByteArray> TWatchEngine::pendingFileNames() const {
  return FSession ? FSession->pending().names() : std::vector<QByteArray>();
}

int TWatchEngine::pendingCount() const { return FSession ? FSession->pending().count() : 0; }

// ---- tests --------------------------------------------------------------------------------------

void TWatchEngine::testFolders(const TSettings& settings) {
  const TWatchConfig c = TWatchConfig::of(settings);
  std::unique_ptr<TFileFilter> filter =
      TFileFilter::setupFilemask(c.FileTypes.isEmpty() ? QStringLiteral("*.*") : c.FileTypes);
  FLiveLog.clear();
  addLog(QStringLiteral("Folder(s) test start"));
  for (QString line : c.folderLines()) {
    line = line.trimmed();
    if (line.isEmpty() || line.contains(QLatin1String("://"))) continue;
    const QByteArray folder = fileNameBytes(c.absolutePath(line));
    if (!isExistingFolder(folder)) continue;
    TExistingFileScan scan;
    scan.Filter = filter.get();
    scan.SubFolders = c.SubFolders;
    scan.Report = [this](const QByteArray& name, bool isFile, bool matched) {
      if (!matched) return;
      const QString kind = isFile ? QStringLiteral("file") : QStringLiteral("folder");
      addLog(QStringLiteral("Found %1: %2").arg(kind, -6).arg(displayName(name)));
    };
    scan.scan(withTrailingSlash(folder));
  }
  addLog(QStringLiteral("Folder(s) test stop"));
  emit pageRequested(pgLiveLog);
}

bool TWatchEngine::testAction(const TSettings& settings, const QByteArrayList& files) {
  TWatchConfig c = TWatchConfig::of(settings);
  try {
    c.check();
  } catch (const EValidation& e) {
    emit message(mkError, e.message());
    logError(QStringLiteral("btnTestClick"), &e);
    emit validationFailed(e.Page, e.message());
    return false;
  }
  if (c.FileTypes.isEmpty()) c.FileTypes = QStringLiteral("*.*");
  setCommandTimeOut(c.CommandTimeOut);
  try {
    const std::unique_ptr<TFileFilter> filter = TFileFilter::setupFilemask(c.FileTypes);
    emit pageRequested(pgLiveLog);
    QByteArrayList kept;
    int ignored = 0;
    for (const QByteArray& f : files) {
      if (nameMatchesFilter(f, filter.get()))
        kept << f;
      else
        ++ignored;
    }
    if (ignored > 0)
      emit message(mkInfo, QStringLiteral("Note: %1 files(s) were ignored due to not matching filespec of %2")
                               .arg(ignored)
                               .arg(c.FileTypes));
    FComposer.Launch(*this, c, QStringLiteral("TEST"), kept);
    return true;
  } catch (const std::exception& e) {
    emit message(mkError, exceptionMessage(e));
    return false;
  }
}

// ---- shutdown -----------------------------------------------------------------------------------

void TWatchEngine::shutdown() {
  if (FShutDown) return;
  FShutDown = true;
  FTimer.stop();
  FNoFilesTimer.stop();
  FRestartTimer.stop();
  FWatchDogTimer.stop();
  logDebug(QStringLiteral("destroying main form (instance %1). Disconnecting service TCP client...")
               .arg(FInstance));
  logDebug(QStringLiteral("  destroying %1 monitors").arg(monitorCount()));
  try {
    if (FState != ssIdle) {
      endSession();
      setState(ssIdle);
    }
  } catch (const std::exception& e) {
    logError(QStringLiteral("    error destroying monitors: ") + exceptionMessage(e));
  }
  logDebug(QStringLiteral("  terminating %1 tasks").arg(runCount()));
  // Asked to stop, a run ends at once (from the last to the first): a command that still runs
  // goes on without it.
  std::vector<TRun*> runs;
  for (const TRunEntry& entry : RunList) runs.push_back(entry.Run.get());
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) (*it)->Terminate();
  RunList.clear();
  logDebug(QStringLiteral("  cleanup"));
  FEndedRuns.clear();
  logDebug(QStringLiteral("  done destroying main form"));
  emit finished();
}
