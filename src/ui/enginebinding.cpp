/*
 * Owns a TWatchEngine and forwards its signals. Each call that may raise messages runs in a
 * TQueuedMessages scope, so those messages wait for the event loop instead of opening a box inside
 * engine code.
 */
#include "ui/enginebinding.h"

#include "engine/watchengine.h"
#include "settings/settings.h"
#include "ui/messagepresenter.h"

TEngineBinding::TEngineBinding(QObject* parent)
    : QObject(parent), FEngine(std::make_unique<TWatchEngine>(TChildOutput::coNull)) {
  connect(FEngine.get(), &TWatchEngine::lineAdded, this, &TEngineBinding::lineAdded);
  connect(FEngine.get(), &TWatchEngine::logCleared, this, &TEngineBinding::logCleared);
  connect(FEngine.get(), &TWatchEngine::sessionStateChanged, this, &TEngineBinding::sessionStateChanged);
  connect(FEngine.get(), &TWatchEngine::validationPageRequested, this,
          &TEngineBinding::validationPageRequested);
  // pgLiveLog maps to the live-log signal; every other page maps to the folders signal.
  connect(FEngine.get(), &TWatchEngine::pageRequested, this, [this](TEnginePage page) {
    if (page == pgLiveLog)
      emit liveLogPageRequested();
    else
      emit foldersPageRequested();
  });
}

TEngineBinding::~TEngineBinding() {
  // The engine is destroyed here, inside the queued scope, so messages raised while it shuts down
  // are queued too.
  TQueuedMessages queued;
  FEngine.reset();
}

void TEngineBinding::applySettings(const TSettings& document) {
  TSettings& s = FEngine->settings();
  // The current file name is set after CopyFrom, separately from the copied settings.
  s.CopyFrom(document);
  s.setCurrentFileName(document.current_filename());
}

void TEngineBinding::start(const TSettings& document) {
  TQueuedMessages queued;
  applySettings(document);
  FEngine->startMonitoring(false);
}

void TEngineBinding::stop() {
  TQueuedMessages queued;
  FEngine->stopButtonClick();
}

bool TEngineBinding::isWatching() const { return FEngine->isWatching(); }

void TEngineBinding::validate() {
  TQueuedMessages queued;
  FEngine->settings().validate(true);
}

void TEngineBinding::launchTest(const QByteArrayList& files) {
  TQueuedMessages queued;
  FEngine->Launch(QStringLiteral("TEST"), files);
}

// The log calls run without a queued scope; logCS hands out the engine's own mutex.
void TEngineBinding::addLog(const QString& text) { FEngine->addLog(text); }
void TEngineBinding::clearLog() { FEngine->liveLog().clear(); }
QStringList TEngineBinding::liveLogLines() const { return FEngine->liveLog().lines(); }
QMutex& TEngineBinding::logCS() { return FEngine->logCS(); }
