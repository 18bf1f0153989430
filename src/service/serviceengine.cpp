#include "service/serviceengine.h"

#include "base/exception.h"
#include "engine/watchengine.h"
#include "logging/logger.h"
#include "settings/settings.h"

namespace {
// The diagnostic log is the service's only record, and the one the desktop shows when a start
// fails: it keeps at least the service's progress, warnings and errors whatever level a settings
// object sets (a new one sets None).
void keepServiceLines() {
  if (GetGlobalLogLevel() < llInfo) SetGlobalLogLevel(llInfo);
}
}  // namespace

TServiceEngine::TServiceEngine()
    : FSettings(std::make_unique<TSettings>()),
      FEngine(std::make_unique<TWatchEngine>(TChildOutput::coInherit)) {
  keepServiceLines();
  // The service has nobody to show a message to: its messages are diagnostic lines.
  QObject::connect(FEngine.get(), &TWatchEngine::message, &writeMessageToLog);
  QObject::connect(FEngine.get(), &TWatchEngine::restartCheckFailed,
                   [](const TCheckResult& check) { writeMessageToLog(mkError, check.Text); });
}

TServiceEngine::~TServiceEngine() = default;

void TServiceEngine::open(const QString& document) {
  FSettings->loadConfiguration(document);
  keepServiceLines();
}

void TServiceEngine::startWatching(std::function<void()> started,
                                   std::function<void(const QString&)> failed) {
  // One answer per start: the connections go with the first one.
  auto done = std::make_shared<std::vector<QMetaObject::Connection>>();
  auto disconnect = [done] {
    for (const auto& c : *done) QObject::disconnect(c);
    done->clear();
  };
  done->push_back(QObject::connect(FEngine.get(), &TWatchEngine::sessionStarted, [disconnect, started] {
    disconnect();
    started();
  }));
  done->push_back(
      QObject::connect(FEngine.get(), &TWatchEngine::startFailed, [disconnect, failed](const QString& t) {
        disconnect();
        failed(t);
      }));
  const TCheckResult check = FEngine->start(*FSettings);
  if (!check) {
    disconnect();
    writeMessageToLog(mkError, check.Text);
    throw TException(check.Text);
  }
}

void TServiceEngine::stopWatching() { FEngine->stop(); }

bool TServiceEngine::watching() const { return FEngine->isWatching(); }

TLiveLog& TServiceEngine::liveLog() { return FEngine->liveLog(); }

void TServiceEngine::addLog(const QString& text) { FEngine->addLog(text); }
