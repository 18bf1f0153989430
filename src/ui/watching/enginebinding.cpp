#include "ui/watching/enginebinding.h"

#include "base/exception.h"
#include "engine/foldertest.h"
#include "engine/messagefunctions.h"
#include "engine/watchengine.h"
#include "logging/livelog.h"
#include "logging/logger.h"
#include "logging/uncaught.h"
#include "settings/settings.h"
#include "settings/watchconfig.h"
#include "ui/common/messagepresenter.h"
#include "ui/translation/translationtexts.h"

TEngineBinding::TEngineBinding(QObject* parent)
    : QObject(parent), FEngine(std::make_unique<TWatchEngine>(TChildOutput::coNull)) {
  connect(FEngine.get(), &TWatchEngine::lineAdded, this, &TEngineBinding::lineAdded);
  connect(FEngine.get(), &TWatchEngine::logCleared, this, &TEngineBinding::logCleared);
  connect(FEngine.get(), &TWatchEngine::stateChanged, this,
          [this](TSessionState state) { emit sessionStateChanged(state != ssIdle); });
  // The engine's messages are the window's: shown as boxes, never inside the engine's own step
  // (the presenter queues what comes outside a command of the window), in the window's language
  // (the live log keeps them in English).
  connect(FEngine.get(), &TWatchEngine::message, this,
          [](TMessageKind kind, const QString& text) { presentMessage(kind, translatedMessageText(text)); });
  connect(FEngine.get(), &TWatchEngine::restartCheckFailed, this, &TEngineBinding::failedCheck);
  connect(FEngine.get(), &TWatchEngine::pageRequested, this, [this](TEnginePage page) {
    if (page == pgLiveLog)
      emit liveLogPageRequested();
    else
      emit foldersPageRequested();
  });
}

TEngineBinding::~TEngineBinding() {
  // The walk's result is not wanted any more: it is posted to this object, which goes.
  if (FFolderTest.joinable()) FFolderTest.join();
  TQueuedMessages queued;
  FEngine.reset();
}

void TEngineBinding::start(const TSettings& document) {
  TQueuedMessages queued;
  if (const TCheckResult check = FEngine->start(document); !check) {
    failedCheck(check);
    throw EAbort();
  }
}

void TEngineBinding::failedCheck(const TCheckResult& check) {
  if (check.Page >= 0) emit validationPageRequested(check.Page);
  presentMessage(mkError, translatedMessageText(check.Text));
}

void TEngineBinding::stop() {
  TQueuedMessages queued;
  FEngine->stop();
}

bool TEngineBinding::isWatching() const { return FEngine->isWatching(); }

void TEngineBinding::testFolders(const TSettings& document) {
  if (folderTestRunning()) return;
  if (FFolderTest.joinable()) FFolderTest.join();
  const TWatchConfig config = TWatchConfig::of(document);
  // The walk's first line, at once: the user sees the test has begun.
  FEngine->clearLog();
  FEngine->addLog(QStringLiteral("Folder(s) test start"));
  emit liveLogPageRequested();
  FFolderTestDone = false;
  FFolderTest = std::thread([this, config] {
    threadEntry("the folder test", [this, &config] {
      const QStringList found = folderTestLines(config);
      QMetaObject::invokeMethod(
          this, [this, found] { showFolderTest(found); }, Qt::QueuedConnection);
      FFolderTestDone = true;
    });
  });
}

void TEngineBinding::showFolderTest(const QStringList& lines) {
  // The start line is in the live log already.
  for (qsizetype i = 1; i < lines.size(); ++i) FEngine->addLog(lines.at(i));
  emit folderTestFinished();
}

bool TEngineBinding::check(const TSettings& document) {
  try {
    document.check();
    return true;
  } catch (const EValidation& e) {
    ShowErrorMessage(translatedMessageText(e.message()));
    logError(QStringLiteral("btnTestClick"), &e);
    emit validationPageRequested(e.Page);
    return false;
  }
}

void TEngineBinding::testAction(const TSettings& document, const QByteArrayList& files) {
  QByteArrayList kept;
  QString note;
  {
    TQueuedMessages queued;
    if (const TCheckResult check = FEngine->selectTestFiles(document, files, &kept, &note); !check) {
      failedCheck(check);
      return;
    }
  }
  // Before anything runs: the user learns which files are left out while they still matter.
  if (!note.isEmpty()) ShowInfoMessage(translatedMessageText(note));
  TQueuedMessages queued;
  FEngine->launchTest(document, kept);
}

void TEngineBinding::addLog(const QString& text) { FEngine->addLog(text); }
void TEngineBinding::clearLog() { FEngine->clearLog(); }
bool TEngineBinding::logFileHoldsOnlyOwnLines(const QString& fileName) const {
  return FEngine->logFileHoldsOnlyOwnLines(fileName);
}
void TEngineBinding::deleteLogFile(const QString& fileName) { FEngine->deleteLogFile(fileName); }
QStringList TEngineBinding::liveLogLines() const { return FEngine->liveLog().lines(); }
