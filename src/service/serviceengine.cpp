#include "service/serviceengine.h"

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

TServiceEngine::TServiceEngine() : FEngine(std::make_unique<TWatchEngine>(TChildOutput::coInherit)) {
  keepServiceLines();
}

TServiceEngine::~TServiceEngine() = default;

void TServiceEngine::open(const QString& document) {
  FEngine->settings().loadFromFile(document);
  keepServiceLines();
}

void TServiceEngine::startWatching() { FEngine->startMonitoring(false); }

void TServiceEngine::stopWatching() {
  if (FEngine->isWatching()) FEngine->stopButtonClick();
}

bool TServiceEngine::watching() const { return FEngine->isWatching(); }

TLiveLog& TServiceEngine::liveLog() { return FEngine->liveLog(); }
