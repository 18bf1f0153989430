#include "engine/watchengineimpl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QMutexLocker>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ctime>
#include <limits>
#include <thread>

#include "base/appfolders.h"
#include "base/appidentity.h"
#include "base/exception.h"
#include "base/filename.h"
#include "base/longpath.h"
#include "base/version.h"
#include "engine/exclusiveaccess.h"
#include "engine/foldertest.h"
#include "engine/listfilerecord.h"
#include "engine/run.h"
#include "logging/logger.h"
#include "logging/sessionlog.h"
#include "settings/settings.h"
#include "watch/existingfilescan.h"
#include "watch/filefilter.h"

namespace {
std::atomic<int> gInstances{0};
// A due batch with more exclusive-access tests than this has them done on a worker,
constexpr int kTestsOnWorker = 1000;
// in chunks of this many, two at a time.
constexpr int kAccessChunk = 512;
constexpr int kAccessChunksInFlight = 2;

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

TWatchEngine::Impl::Impl(TWatchEngine& engine, TChildOutput childOutput)
    : Q(engine), FChildOutput(childOutput), FInstance(++gInstances) {
  QObject::connect(&FLiveLog, &TLiveLog::cleared, &Q, &TWatchEngine::logCleared);

  // Whole seconds: a coarse timer may fire up to 5 % early, which would cut waits short.
  for (QTimer* timer : {&FTimer, &FNoFilesTimer, &FRestartTimer, &FWatchDogTimer})
    timer->setTimerType(Qt::PreciseTimer);
  FTimer.setInterval(1000);
  FNoFilesTimer.setInterval(1000);
  FRestartTimer.setInterval(60000);
  FWatchDogTimer.setInterval(1000);
  QObject::connect(&FTimer, &QTimer::timeout, &Q, [this] { guarded("TimerTimer", &Impl::TimerTimer); });
  QObject::connect(&FNoFilesTimer, &QTimer::timeout, &Q,
                   [this] { guarded("noFilesTimerTimer", &Impl::noFilesTimerTimer); });
  QObject::connect(&FRestartTimer, &QTimer::timeout, &Q,
                   [this] { guarded("RestartTimerEvent", &Impl::RestartTimerEvent); });
  QObject::connect(&FWatchDogTimer, &QTimer::timeout, &Q,
                   [this] { guarded("WatchDogTimerTimer", &Impl::WatchDogTimerTimer); });
  FSettlingPhase.start();
}

TWatchEngine::Impl::~Impl() { shutdown(); }

void TWatchEngine::Impl::guarded(const char* where, void (Impl::*tick)()) {
  try {
    (this->*tick)();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    logError(QStringLiteral("Error in %1").arg(QLatin1String(where)), &e);
  }
}

void TWatchEngine::Impl::setState(TSessionState state) {
  if (FState == state) return;
  FState = state;
  emit Q.stateChanged(state);
}

TTimerInfo TWatchEngine::Impl::timerInfo(TEngineTimer timer) const {
  const QTimer* t = timer == etSettling  ? &FTimer
                    : timer == etNoFiles ? &FNoFilesTimer
                    : timer == etRestart ? &FRestartTimer
                                         : &FWatchDogTimer;
  const bool on = timer == etSettling ? settlingOn() : timer == etWatchDog ? FWatchDogOn : t->isActive();
  return {on, t->isActive(), t->interval(), t->timerType()};
}

// ---- session ------------------------------------------------------------------------------------

TCheckResult TWatchEngine::Impl::start(const TSettings& settings) {
  return startConfig(TWatchConfig::of(settings), false);
}

TCheckResult TWatchEngine::Impl::startConfig(TWatchConfig config, bool isRestart) {
  if (FShutDown) return {false, -1, QString()};
  setState(ssStarting);
  emit Q.pageRequested(pgLiveLog);
  setCommandTimeOut(config.CommandTimeOut);
  try {
    try {
      config.check();
      config.checkFolders();
    } catch (const EValidation& e) {
      logError(QStringLiteral("startMonitoring"), &e);
      // A running session goes on: only the start that was asked for failed.
      setState(FSession && FSession->started() ? ssWatching : ssIdle);
      return {false, e.Page, e.message()};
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
    FSession =
        std::make_unique<TWatchSession>(config, std::move(filter), isRestart, owner, handler, FStartWorkers);
    FSession->begin();
    return {};
  } catch (const std::exception& e) {
    failStart(exceptionMessage(e));
    return {};  // the start was taken up and failed: startFailed says why
  }
}

void TWatchEngine::Impl::sessionFound(const QByteArrayList& names, std::int64_t scannedNs) {
  if (!FSession) return;
  TPendingFiles& pending = FSession->pending();
  for (const QByteArray& name : names) pending.add(name, TDelay(0, false), scannedNs);
  if (!names.isEmpty()) wakeSettling();
}

void TWatchEngine::Impl::sessionPrepared() {
  try {
    const TWatchConfig& c = FSession->config();
    rebuildExclusionList();
    if (!c.LogFilename.isEmpty()) {
      FSession->openLogFile();
      FLiveLog.setLogFile(FSession->logFile());
      exclusionList.insert(fileNameBytes(FSession->logFile()->filename()));
    }
    FSession->startMonitors();
    startSettling();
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
    emit Q.sessionStarted();
  } catch (const std::exception& e) {
    failStart(exceptionMessage(e));
  }
}

void TWatchEngine::Impl::sessionFailed(const QString& text, bool folderProblem) {
  if (folderProblem && FRestartTimer.isActive()) {
    // Waiting for a lost folder: the try is abandoned quietly until the next one.
    addLog(text);
    FLiveLog.setLogFile(nullptr);
    dropPendingFiles();
    dropSession();
    setState(ssIdle);
    return;
  }
  failStart(text);
}

void TWatchEngine::Impl::failStart(const QString& text) {
  // The reason stands in the live log too, after "Starting watch".
  addLog(text);
  stopSettling();
  FNoFilesTimer.stop();
  FLiveLog.setLogFile(nullptr);
  dropPendingFiles();
  dropSession();
  setState(ssIdle);
  emit Q.startFailed(text);
  // A restart that fails is tried again in a minute; only a start asked for is reported.
  if (FStartIsRestart)
    logError(QStringLiteral("Error in RestartTimerEvent: ") + text);
  else
    emit Q.message(mkError, text);
}

void TWatchEngine::Impl::setCommandTimeOut(int seconds) {
  FCommandTimeOut = seconds;
  FWatchDogOn = seconds > 0;
  updateWatchDog();
}

void TWatchEngine::Impl::endSession() {
  stopSettling();
  FNoFilesTimer.stop();
  endAccessJob();
  dropPendingFiles();
  FLiveLog.setLogFile(nullptr);
  dropSession();
  FLaunchFailing = false;
  FHandedOn = {};
  FHandedOnIndex = {};
  FHandedOnIndexed = false;
  FRecoveries.clear();
  // No monitor is left that could still deliver an event of a deleted list file.
  for (const TBarrierWait& wait : std::as_const(FListFileBarriers)) FListFiles.remove(wait.Name);
  FListFileBarriers.clear();
}

void TWatchEngine::Impl::dropSession() {
  if (FSession)
    if (const auto* log = dynamic_cast<const TLog*>(FSession->logFile())) FLastLogContent = log->ownContent();
  FSession.reset();
}

bool TWatchEngine::Impl::logFileHoldsOnlyOwnLines(const QString& fileName) const {
  const QString name = QDir::cleanPath(fileName);
  if (FSession)
    if (const auto* log = dynamic_cast<const TLog*>(FSession->logFile()); log && log->filename() == name)
      return TLog::holdsOnly(log->ownContent());
  return FLastLogContent.FileName == name && TLog::holdsOnly(FLastLogContent);
}

void TWatchEngine::Impl::deleteLogFile(const QString& fileName) {
  QMutexLocker lock(&FLiveLog.logCS());
  const QByteArray name = QFile::encodeName(fileName);
  struct stat st {};
  if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
    ::unlink(name.constData());
}

void TWatchEngine::Impl::stop() {
  if (FState == ssIdle) return;
  addLog(QStringLiteral("[Main]  => Ending watch"));
  endSession();
  setState(ssIdle);
  emit Q.pageRequested(pgFoldersToWatch);
  emit Q.sessionStopped(srStopped, QString());
}

void TWatchEngine::Impl::monitorLost(const QString& systemText) {
  if (FState != ssWatching) return;
  stop();
  emit Q.pageRequested(pgLiveLog);
  addLog(QStringLiteral("Lost connection - ") + systemText);
  addLog(QStringLiteral("Attempting automatic restart in 60 seconds"));
  FRestartTimer.start(60000);
  emit Q.sessionStopped(srLostConnection, systemText);
  emit Q.restartScheduled(60);
}

void TWatchEngine::Impl::RestartTimerEvent() {
  addLog(QStringLiteral("Attempting restart..."));
  if (FState != ssIdle || !FHaveLastConfig) return;
  if (const TCheckResult check = startConfig(FLastConfig, true); !check && !check.Text.isEmpty())
    emit Q.restartCheckFailed(check);
}

void TWatchEngine::Impl::dropPendingFiles() {
  if (!FSession || FSession->pending().isEmpty()) return;
  TPendingFiles& pending = FSession->pending();
  QByteArrayList dropped;
  dropped.reserve(pending.count());
  for (const TPendingFiles::Entry* e = pending.first(); e; e = pending.next(e)) dropped << pending.name(e);
  pending.clear();
  // Nothing is lost without a word: each file that was still waiting is named.
  for (const QByteArray& name : dropped) logWarning(QStringLiteral("not handed on: ") + displayName(name));
  emit Q.filesNotHandedOn(dropped);
}

void TWatchEngine::Impl::rebuildExclusionList() {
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

void TWatchEngine::Impl::intakeRecords(const std::vector<TFileRecord>& records, TRecoveryCount* recovery) {
  if (!FSession) return;
  const TWatchConfig& c = FSession->config();
  TPendingFiles& pending = FSession->pending();
  const TIntakeOptions options = TIntakeOptions::of(c, realTimeNs());
  const bool ignoreFolders = c.IgnoreFolders;
  bool arrival = false;
  for (const TFileRecord& r : records) {
    if (recovery) ++recovery->Found;
    if (r.Action < 1 || r.Action > 5) continue;
    if (isExcluded(r.FileName)) continue;
    // A name the kernel reported through an open file was no folder; any other is looked at.
    if (ignoreFolders && r.IsFolder != 0 && isExistingFolder(r.FileName)) continue;
    if (recovery) {
      // Found changed after an overflow: news unless it waits already, or was handed on as it is.
      if (pending.find(r.FileName) || handedOnUnchanged(r.FileName, r.ChangeNs)) continue;
      const int before = pending.count();
      const TIntakeResult result = intakeEvent(pending, r.Action, r.FileName, options);
      if (pending.count() > before) ++recovery->Taken;
      arrival = arrival || result.arrival;
      if (!result.logLine.isEmpty()) addLog(result.logLine);
      continue;
    }
    const TIntakeResult result = intakeEvent(pending, r.Action, r.FileName, options);
    arrival = arrival || result.arrival;
    if (!result.logLine.isEmpty()) addLog(result.logLine);
  }
  if (arrival && FNoFilesTimer.isActive()) FNoFilesCountdown = noFilesPeriod(c);
  wakeSettling();
}

void TWatchEngine::Impl::monitorRecovered(const QByteArray& folder, const std::vector<TFileRecord>& records,
                                          bool done) {
  TRecoveryCount& count = FRecoveries[folder];
  intakeRecords(records, &count);
  if (!done) return;
  const TRecoveryCount c = count;
  FRecoveries.remove(folder);
  if (FRecoveries.isEmpty()) {
    FHandedOnIndex = {};
    FHandedOnIndexed = false;
  }
  if (!FSession) return;
  QString text = QStringLiteral("Warning: %1 files recovered after the overflow in \"%2\"")
                     .arg(c.Taken)
                     .arg(displayName(folder));
  if (c.Found > c.Taken)
    text +=
        QStringLiteral("; %1 more changed meanwhile were already waiting or handed on, or are not watched")
            .arg(c.Found - c.Taken);
  logWarning(text);
  addLog(text);
}

namespace {
quint64 nameHash(QByteArrayView name) { return quint64(qHashBits(name.data(), size_t(name.size()), 0)); }
// A file handed on counts as unchanged when its change time is no later than its last event or
// than this long before it was handed on: a later change gets a later time, even from a clock that
// lags a little behind.
constexpr std::int64_t kHandOnSlackNs = 50'000'000;
}  // namespace

void TWatchEngine::Impl::rememberHandedOn(const TSettleResult& handed, qsizetype count) {
  if (!FSession) return;
  const std::int64_t horizon = FSession->recoveryHorizonNs();
  forgetHandedOn(horizon);
  if (horizon == std::numeric_limits<std::int64_t>::max()) return;  // no monitor ever walks
  const std::int64_t now = realTimeNs();
  for (qsizetype i = 0; i < count; ++i) {
    const std::int64_t event = size_t(i) < handed.handed.size() ? handed.handed[size_t(i)].EventNs : 0;
    const THandedOn h{nameHash(handed.batch[i]), std::max(event, now - kHandOnSlackNs)};
    FHandedOn.push_back(h);
    if (FHandedOnIndexed) FHandedOnIndex.insert(h.Hash, h.Unchanged);
  }
}

void TWatchEngine::Impl::forgetHandedOn(std::int64_t horizonNs) {
  // A walk finds only files changed at or after the horizon: one handed on unchanged before it
  // is no longer found. (Entries are dropped from the front while they are that old.)
  if (FHandedOnIndexed) return;  // a walk's records are being taken in
  while (!FHandedOn.empty() && FHandedOn.front().Unchanged < horizonNs) FHandedOn.pop_front();
  if (FHandedOn.empty()) FHandedOn.shrink_to_fit();
}

bool TWatchEngine::Impl::handedOnUnchanged(const QByteArray& name, std::int64_t changeNs) {
  if (FHandedOn.empty()) return false;
  if (!FHandedOnIndexed) {
    FHandedOnIndex.reserve(qsizetype(FHandedOn.size()));
    for (const THandedOn& h : FHandedOn) FHandedOnIndex.insert(h.Hash, h.Unchanged);
    FHandedOnIndexed = true;
  }
  auto it = FHandedOnIndex.constFind(nameHash(name));
  return it != FHandedOnIndex.cend() && changeNs <= it.value();
}

void TWatchEngine::Impl::listFileDeleted(const QByteArray& name) {
  const quint64 token = ++FBarrierSerial;
  const int asked = FSession ? FSession->requestBarrier(token) : 0;
  if (asked == 0) {
    FListFiles.remove(name);
    return;
  }
  FListFileBarriers.insert(token, {name, asked});
}

void TWatchEngine::Impl::monitorBarrier(quint64 token) {
  auto it = FListFileBarriers.find(token);
  if (it != FListFileBarriers.end() && --it->Missing <= 0) {
    FListFiles.remove(it->Name);
    FListFileBarriers.erase(it);
  }
}

// ---- timers -------------------------------------------------------------------------------------

void TWatchEngine::Impl::startSettling() {
  FSettlingPaused = false;
  FTimer.start(1000);
}

void TWatchEngine::Impl::stopSettling() {
  FSettlingPaused = false;
  FTimer.stop();
}

void TWatchEngine::Impl::wakeSettling() {
  if (!FSettlingPaused) return;
  FSettlingPaused = false;
  // The next tick comes when it would have come had the timer gone on.
  FTimer.start(int(1000 - FSettlingPhase.elapsed() % 1000));
}

void TWatchEngine::Impl::TimerTimer() {
  FSettlingPhase.start();
  if (FTimer.isActive() && FTimer.interval() != 1000) FTimer.start(1000);  // woken in step
  settlingTick();
  // Nothing waits and nothing is under test or to be forgotten: the timer holds still until the
  // next file (a timer stopped for a run stays stopped).
  if (FTimer.isActive() && !FAccessJob && (!FSession || FSession->pending().isEmpty()) && FHandedOn.empty()) {
    FTimer.stop();
    FSettlingPaused = true;
  }
}

void TWatchEngine::Impl::settlingTick() {
  if (FSession && !FHandedOn.empty()) forgetHandedOn(FSession->recoveryHorizonNs());
  if (!FSession || FSession->pending().isEmpty()) return;
  const TWatchConfig& c = FSession->config();
  TPendingFiles& pending = FSession->pending();
  const TSettleOptions options = TSettleOptions::of(c);
  TSettleResult result;
  if (FAccessJob) {
    // The tests of a due batch are under way on the worker: the batch is handed on when the last
    // chunk has come back.
    if (FAccessJob->InFlight > 0 || !FAccessJob->AllQueued) return;
    endAccessJob();
    TExclusiveAccessTick access(!c.WatchAccess, pending.count());
    // Entries that arrived or changed since the tests began are tested now, in one batch.
    std::vector<TExclusiveAccessTick::TItem> late;
    std::vector<TPendingFiles::Entry*> lateEntries;
    for (TPendingFiles::Entry* e = pending.first(); e; e = pending.next(e)) {
      if (e->delay.wasDeleted || pending.checked(e) != TPendingFiles::ckNone) continue;
      late.push_back({pending.name(e), pending.stamp(e)});
      lateEntries.push_back(e);
    }
    access.testMany(late.data(), late.size());
    for (std::size_t i = 0; i < late.size(); ++i) {
      pending.setStamp(lateEntries[i], late[i].Stamp);
      pending.setChecked(lateEntries[i], late[i].Passed ? TPendingFiles::ckPassed : TPendingFiles::ckFailed);
    }
    late = {};
    takeDueBatch(
        pending, options,
        [&](TPendingFiles::Entry& e) {
          const TPendingFiles::TChecked checked = pending.checked(&e);
          pending.setChecked(&e, TPendingFiles::ckNone);
          return checked == TPendingFiles::ckPassed;
        },
        result);
  } else if (options.HowToRun != 0 && options.Exclusive && pending.count() > kTestsOnWorker) {
    if (!countDown(pending)) return;
    startAccessJob(pending, !c.WatchAccess);
    return;
  } else {
    TExclusiveAccessTick access(!c.WatchAccess, pending.count());
    result = settleTick(pending, options, [&](TPendingFiles::Entry& e) {
      TAccessStamp stamp = pending.stamp(&e);
      const bool passed = access.test(pending.name(&e), stamp);
      pending.setStamp(&e, stamp);
      return passed;
    });
  }
  for (const QString& line : result.logLines) addLog(line);
  if (result.batch.isEmpty()) return;
  // While launches keep failing, the tries that follow the first say nothing.
  const bool retry = FLaunchFailing;
  if (c.DisableWatchWhileRunning) {
    if (!retry) addLog(QStringLiteral("[Main]  => Disabling trigger while Action runs"));
    stopSettling();
  }
  const bool large = result.batch.size() > kTestsOnWorker;
  qsizetype started = 0;
  try {
    FComposer.Launch(*this, c, QString(), result.batch, &started, !retry);
  } catch (const std::exception& e) {
    rememberHandedOn(result, started);
    launchFailed(result, started, exceptionMessage(e));
    return;
  }
  rememberHandedOn(result, result.batch.size());
  if (FLaunchFailing) {
    FLaunchFailing = false;
    addLog(QStringLiteral("[Main]  => The command could be started again"));
    if (c.DisableWatchWhileRunning && !settlingOn())
      addLog(QStringLiteral("[Main]  => Disabling trigger while Action runs"));
  }
  if (large) {
    // A burst's pending list and batch are gone: the heap gives their pages back to the system
    // once this tick's temporaries are freed too.
    result = TSettleResult();
    QMetaObject::invokeMethod(
        &Q, [] { ::malloc_trim(0); }, Qt::QueuedConnection);
  }
}

// ---- the exclusive-access tests of a large batch -------------------------------------------------

void TWatchEngine::Impl::startAccessJob(TPendingFiles& pending, bool mayList) {
  if (!FAccessWorker)
    FAccessWorker = std::make_unique<TAccessWorker>([this](std::unique_ptr<TAccessWorker::TChunk> chunk) {
      // On the worker: the chunk goes back to the main thread (dropped with the engine).
      std::shared_ptr<TAccessWorker::TChunk> done(std::move(chunk));
      FHandOver.post([this, done] { accessChunkDone(*done); });
    });
  auto job = std::make_unique<TAccessJob>();
  job->Id = ++FAccessJobs;
  job->MayList = mayList;
  for (TPendingFiles::Entry* e = pending.first(); e; e = pending.next(e)) {
    if (e->delay.wasDeleted) continue;
    pending.setChecked(e, TPendingFiles::ckWaiting);
    ++job->Expected;
  }
  FAccessJob = std::move(job);
  queueAccessChunks();
}

// Keeps two chunks of waiting entries on the worker, taken in arrival order.
void TWatchEngine::Impl::queueAccessChunks() {
  TAccessJob& job = *FAccessJob;
  TPendingFiles& pending = FSession->pending();
  TPendingFiles::Entry* e = pending.resolve(job.Cursor);
  e = e ? pending.next(e) : pending.first();
  while (job.InFlight < kAccessChunksInFlight && !job.AllQueued) {
    auto chunk = std::make_unique<TAccessWorker::TChunk>();
    chunk->Job = job.Id;
    chunk->MayList = job.MayList;
    chunk->ExpectedTests = job.Expected;
    chunk->Tests.reserve(kAccessChunk);
    chunk->Refs.reserve(kAccessChunk);
    for (; e && chunk->Tests.size() < size_t(kAccessChunk); e = pending.next(e)) {
      job.Cursor = pending.refOf(e);
      if (pending.checked(e) != TPendingFiles::ckWaiting) continue;
      pending.setChecked(e, TPendingFiles::ckQueued);
      chunk->Tests.push_back({pending.name(e), pending.stamp(e)});
      chunk->Refs.push_back(pending.refOf(e));
    }
    if (!e) job.AllQueued = true;
    if (chunk->Tests.empty()) break;
    ++job.InFlight;
    FAccessWorker->submit(std::move(chunk));
  }
}

void TWatchEngine::Impl::accessChunkDone(TAccessWorker::TChunk& chunk) {
  if (!FAccessJob || chunk.Job != FAccessJob->Id || !FSession) return;
  TPendingFiles& pending = FSession->pending();
  for (std::size_t i = 0; i < chunk.Tests.size(); ++i) {
    TPendingFiles::Entry* e = pending.resolve(chunk.Refs[i]);
    // Gone, or changed since: what the test found no longer counts.
    if (!e || pending.checked(e) != TPendingFiles::ckQueued) continue;
    pending.setStamp(e, chunk.Tests[i].Stamp);
    pending.setChecked(e, chunk.Tests[i].Passed ? TPendingFiles::ckPassed : TPendingFiles::ckFailed);
  }
  --FAccessJob->InFlight;
  queueAccessChunks();
  // The tick that started the tests counted already: the batch goes on as soon as they are back.
  if (FAccessJob->InFlight == 0 && FAccessJob->AllQueued) guarded("TimerTimer", &Impl::settlingTick);
}

void TWatchEngine::Impl::endAccessJob() {
  if (!FAccessJob) return;
  const std::uint64_t id = FAccessJob->Id;
  FAccessJob.reset();
  FAccessWorker->cancelBefore(id + 1);
  FAccessWorker->endJob(id);
}

void TWatchEngine::Impl::launchFailed(const TSettleResult& result, qsizetype started, const QString& reason) {
  // The files no run was made for wait again, as they were, and are tried at the next tick.
  const TWatchConfig& c = FSession->config();
  TPendingFiles& pending = FSession->pending();
  const qsizetype waiting = result.batch.size() - started;
  for (qsizetype i = started; i < result.batch.size(); ++i) {
    const bool known = size_t(i) < result.handed.size();
    pending.add(result.batch[i], TDelay(0, known && result.handed[size_t(i)].WasDeleted),
                known ? result.handed[size_t(i)].EventNs : 0);
  }
  const QString text =
      QStringLiteral("[Main]  => Error initiating command: %1 - %2 files wait and are tried again")
          .arg(reason)
          .arg(waiting);
  // One warning when launches begin to fail, not one every second while they go on failing.
  const bool retry = std::exchange(FLaunchFailing, true);
  if (!retry) {
    logWarning(text);
    addLog(text);
  } else {
    logDebug(text);
  }
  // Unless a run was started that enables the trigger when it ends, nothing else would.
  if (c.DisableWatchWhileRunning && !settlingOn() && RunList.empty()) {
    startSettling();
    if (!retry) addLog(QStringLiteral("[Main]  => Enabling trigger"));
  }
}

void TWatchEngine::Impl::noFilesTimerTimer() {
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

void TWatchEngine::Impl::WatchDogTimerTimer() {
  const int timeOut = FCommandTimeOut;
  if (timeOut == 0) {
    FWatchDogOn = false;
    FWatchDogTimer.stop();
    return;
  }
  FWatchDogTimer.stop();
  struct Restart {
    Impl& engine;
    ~Restart() { engine.updateWatchDog(); }
  } restart{*this};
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

void TWatchEngine::Impl::addLog(const QString& text) { FLiveLog.append(text); }

void TWatchEngine::Impl::forwardLines() {
  // The live log makes a line into text only while somebody follows it as text.
  if (FLineForwarded) return;
  FLineForwarded = true;
  QObject::connect(&FLiveLog, &TLiveLog::lineAdded, &Q, &TWatchEngine::lineAdded);
}

void TWatchEngine::Impl::updateWatchDog() {
  if (!FWatchDogOn || RunList.empty() || FShutDown)
    FWatchDogTimer.stop();
  else if (!FWatchDogTimer.isActive())
    FWatchDogTimer.start();
}

void TWatchEngine::Impl::addRun(std::unique_ptr<TRun> run, const TShownText& text) {
  RunList.push_back({std::move(run), text});
  updateWatchDog();
}

int TWatchEngine::Impl::runEnded(TRun& run) {
  for (auto it = RunList.begin(); it != RunList.end(); ++it) {
    if (it->Run.get() != &run) continue;
    // Freed once its ending is done (it goes on logging after this call).
    FEndedRuns.push_back(std::move(it->Run));
    RunList.erase(it);
    updateWatchDog();
    QMetaObject::invokeMethod(
        &Q, [this] { FEndedRuns.clear(); }, Qt::QueuedConnection);
    break;
  }
  return int(RunList.size());
}

QStringList TWatchEngine::Impl::runTexts() const {
  QStringList texts;
  for (const TRunEntry& entry : RunList) texts << entry.Text.toString();
  return texts;
}

std::vector<pid_t> TWatchEngine::Impl::runProcessIds() const {
  std::vector<pid_t> pids;
  for (const TRunEntry& entry : RunList) pids.push_back(entry.Run->pid());
  return pids;
}

std::vector<QByteArray> TWatchEngine::Impl::pendingFileNames() const {
  return FSession ? FSession->pending().names() : std::vector<QByteArray>();
}

int TWatchEngine::Impl::pendingCount() const { return FSession ? FSession->pending().count() : 0; }

// ---- tests --------------------------------------------------------------------------------------

void TWatchEngine::Impl::testFolders(const TSettings& settings) {
  const QStringList lines = folderTestLines(TWatchConfig::of(settings));
  FLiveLog.clear();
  for (const QString& line : lines) addLog(line);
  emit Q.pageRequested(pgLiveLog);
}

TCheckResult TWatchEngine::Impl::selectTestFiles(const TSettings& settings, const QByteArrayList& files,
                                                 QByteArrayList* kept, QString* note) {
  kept->clear();
  note->clear();
  TWatchConfig c = TWatchConfig::of(settings);
  try {
    c.check();
  } catch (const EValidation& e) {
    logError(QStringLiteral("btnTestClick"), &e);
    return {false, e.Page, e.message()};
  }
  if (c.FileTypes.isEmpty()) c.FileTypes = QStringLiteral("*.*");
  try {
    const std::unique_ptr<TFileFilter> filter = TFileFilter::setupFilemask(c.FileTypes);
    emit Q.pageRequested(pgLiveLog);
    int ignored = 0;
    for (const QByteArray& f : files) {
      if (nameMatchesFilter(f, filter.get()))
        *kept << f;
      else
        ++ignored;
    }
    if (ignored > 0)
      *note = QStringLiteral("Note: %1 files(s) were ignored due to not matching filespec of %2")
                  .arg(ignored)
                  .arg(c.FileTypes);
    return {};
  } catch (const std::exception& e) {
    return {false, -1, exceptionMessage(e)};
  }
}

bool TWatchEngine::Impl::launchTest(const TSettings& settings, const QByteArrayList& kept) {
  TWatchConfig c = TWatchConfig::of(settings);
  if (c.FileTypes.isEmpty()) c.FileTypes = QStringLiteral("*.*");
  setCommandTimeOut(c.CommandTimeOut);
  try {
    FComposer.Launch(*this, c, QStringLiteral("TEST"), kept);
    return true;
  } catch (const std::exception& e) {
    emit Q.message(mkError, exceptionMessage(e));
    return false;
  }
}

// ---- shutdown -----------------------------------------------------------------------------------

void TWatchEngine::Impl::shutdown() {
  if (FShutDown) return;
  FShutDown = true;
  stopSettling();
  FNoFilesTimer.stop();
  FRestartTimer.stop();
  FWatchDogTimer.stop();
  endAccessJob();
  FAccessWorker.reset();  // waits for a chunk under test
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
  // A start given up while one of its steps still blocks ends on its worker; it may take a moment.
  if (!FStartWorkers.waitAll(std::chrono::milliseconds(1000)))
    logWarning(QStringLiteral("A start that was given up still runs on its worker"));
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
  emit Q.finished();
}
