/*
 * Forwards the public calls of TWatchEngine to its Impl, which is built with a reference to the
 * engine and the child output, so the engine's header names none of Impl's types. Only a few
 * members do more than forward. The destructor shuts the engine down, and connectNotify starts the
 * forwarding of lines. handleFileEvent wraps one event as a single record, and clearLog and
 * isWatching work through the live log and the state.
 */
#include "engine/watchengine.h"

#include <QMetaMethod>

#include "engine/watchengineimpl.h"

TWatchEngine::TWatchEngine(TChildOutput childOutput, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(*this, childOutput)) {}

// d is freed only after this body has run, so shutdown still has the whole Impl to work with.
TWatchEngine::~TWatchEngine() { d->shutdown(); }

void TWatchEngine::connectNotify(const QMetaMethod& signal) {
  // Every connection to lineAdded calls forwardLines, the first one and any later one alike; other
  // signals pass straight on to QObject.
  if (signal == QMetaMethod::fromSignal(&TWatchEngine::lineAdded)) d->forwardLines();
  QObject::connectNotify(signal);
}

TCheckResult TWatchEngine::start(const TSettings& settings) { return d->start(settings); }
void TWatchEngine::stop() { d->stop(); }
TSessionState TWatchEngine::state() const { return d->state(); }
// Both ssStarting and ssWatching count as watching, so the Stop command stays available during a
// start.
bool TWatchEngine::isWatching() const { return d->state() != ssIdle; }
bool TWatchEngine::restartPending() const { return d->restartPending(); }

void TWatchEngine::testFolders(const TSettings& settings) { d->testFolders(settings); }
TCheckResult TWatchEngine::selectTestFiles(const TSettings& settings, const QByteArrayList& files,
                                           QByteArrayList* kept, QString* note) {
  return d->selectTestFiles(settings, files, kept, note);
}
bool TWatchEngine::launchTest(const TSettings& settings, const QByteArrayList& kept) {
  return d->launchTest(settings, kept);
}

void TWatchEngine::shutdown() { d->shutdown(); }

TLiveLog& TWatchEngine::liveLog() { return d->liveLog(); }
void TWatchEngine::addLog(const QString& text) { d->addLog(text); }
// Clearing goes through the live log itself, not through a method of Impl.
void TWatchEngine::clearLog() { d->liveLog().clear(); }
bool TWatchEngine::logFileHoldsOnlyOwnLines(const QString& fileName) const {
  return d->logFileHoldsOnlyOwnLines(fileName);
}
void TWatchEngine::deleteLogFile(const QString& fileName) { d->deleteLogFile(fileName); }

void TWatchEngine::TimerTimer() { d->TimerTimer(); }
void TWatchEngine::noFilesTimerTimer() { d->noFilesTimerTimer(); }
void TWatchEngine::RestartTimerEvent() { d->RestartTimerEvent(); }
void TWatchEngine::WatchDogTimerTimer() { d->WatchDogTimerTimer(); }
TTimerInfo TWatchEngine::timerInfo(TEngineTimer timer) const { return d->timerInfo(timer); }
qint64 TWatchEngine::noFilesCountdown() const { return d->noFilesCountdown(); }

void TWatchEngine::handleFileEvents(const std::vector<TFileRecord>& records) { d->handleFileEvents(records); }
void TWatchEngine::handleFileEvent(int code, const QByteArray& fileName) {
  // A single event becomes a one-record list, braced from the name first and the code second, so
  // single events and batches take the same path.
  d->handleFileEvents({{fileName, code}});
}
void TWatchEngine::handleRecoveredFiles(const QByteArray& folder, const std::vector<TFileRecord>& records,
                                        bool done) {
  d->handleRecoveredFiles(folder, records, done);
}
std::vector<QByteArray> TWatchEngine::pendingFileNames() const { return d->pendingFileNames(); }
int TWatchEngine::pendingCount() const { return d->pendingCount(); }
int TWatchEngine::runCount() const { return d->runCount(); }
QStringList TWatchEngine::runTexts() const { return d->runTexts(); }
std::vector<pid_t> TWatchEngine::runProcessIds() const { return d->runProcessIds(); }
bool TWatchEngine::isExcluded(const QByteArray& name) const { return d->isExcluded(name); }
int TWatchEngine::monitorCount() const { return d->monitorCount(); }
int TWatchEngine::runProcessId() const { return d->runProcessId(); }
void TWatchEngine::setClockForTesting(std::function<TClock::time_point()> clock) {
  d->setClockForTesting(std::move(clock));
}
TWatchEngine::TClock::time_point TWatchEngine::now() const { return d->now(); }
void TWatchEngine::setLauncherForTesting(std::unique_ptr<TLauncher> launcher) {
  // The launcher is handed to Impl's setLauncher; the engine itself keeps no reference to it.
  d->setLauncher(std::move(launcher));
}
