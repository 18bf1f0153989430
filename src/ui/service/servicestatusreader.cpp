#include "ui/service/servicestatusreader.h"

#include <QThread>

#include "logging/logger.h"
#include "service/servicecontrol.h"
#include "service/servicemanager.h"

namespace {
// Lives on the reader's thread with that thread's own service manager.
class TStatusWorker final : public QObject {
 public:
  int read() {
    try {
      if (!FManager) FManager = createServiceManager();
      return QueryServiceState(*FManager);
    } catch (const std::exception& e) {
      logError(QStringLiteral("Reading the service's state"), &e);
      return -1;
    }
  }

 private:
  std::unique_ptr<TServiceManager> FManager;
};
}  // namespace

TServiceStatusReader::TServiceStatusReader(QObject* parent)
    : QObject(parent), FThread(std::make_unique<QThread>()) {
  FThread->setObjectName(QStringLiteral("ServiceStatus"));
  FWorker = new TStatusWorker;
  FWorker->moveToThread(FThread.get());
  connect(FThread.get(), &QThread::finished, FWorker, &QObject::deleteLater);
  FThread->start();
}

TServiceStatusReader::~TServiceStatusReader() {
  FThread->quit();
  FThread->wait();
}

void TServiceStatusReader::request() {
  if (FReading) return;
  FReading = true;
  // The answer is posted to this object: the destructor waits for the thread before this object
  // goes, and an answer still waiting then goes with it.
  QMetaObject::invokeMethod(
      FWorker, [worker = static_cast<TStatusWorker*>(FWorker), this, generation = FGeneration] {
        const int state = worker->read();
        QMetaObject::invokeMethod(this, [this, state, generation] { store(state, generation); });
      });
}

int TServiceStatusReader::readNow() {
  ++FGeneration;
  int state = -1;
  try {
    if (!FManager) FManager = createServiceManager();
    state = QueryServiceState(*FManager);
  } catch (const std::exception& e) {
    logError(QStringLiteral("Reading the service's state"), &e);
  }
  FState = state;
  FHasRead = true;
  emit stateRead(state);
  return state;
}

void TServiceStatusReader::store(int state, unsigned generation) {
  FReading = false;
  // Read before the last readNow(): the service may have changed since.
  if (generation != FGeneration) return;
  FState = state;
  FHasRead = true;
  emit stateRead(state);
}
