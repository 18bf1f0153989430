#include "watch/mainthreadsink.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "base/exception.h"
#include "logging/logger.h"
#include "watch/modificationgate.h"

namespace {
const QEvent::Type kSinkEvent = QEvent::Type(QEvent::registerEventType());
}

// One report on its way to the main thread. A message of records returns its gate tickets when
// it is destroyed: after it was handled, or when it is dropped undelivered.
class TSinkEvent final : public QEvent {
 public:
  enum TKind { skEvents, skProgress, skProgressLines, skLost, skBarrier, skRecovered };
  TSinkEvent(TKind kind) : QEvent(kSinkEvent), Kind(kind) {}
  ~TSinkEvent() override {
    if (Gate) Gate->releaseAll(Records);
  }
  TKind Kind;
  std::vector<TFileRecord> Records;
  std::shared_ptr<TModificationGate> Gate;
  QString Text;
  std::vector<QString> Texts;
  QByteArray Folder;
  quint64 Token = 0;
};

class TMainThreadSink::TReceiver final : public QObject {
 public:
  explicit TReceiver(TMonitorHandler* handler) : FHandler(handler) {}
  bool event(QEvent* e) override {
    if (e->type() != kSinkEvent) return QObject::event(e);
    auto* r = static_cast<TSinkEvent*>(e);
    try {
      switch (r->Kind) {
        case TSinkEvent::skEvents:
          FHandler->monitorEvents(r->Records);
          break;
        case TSinkEvent::skProgress:
          FHandler->monitorProgress(r->Text);
          break;
        case TSinkEvent::skProgressLines:
          for (const QString& text : r->Texts) FHandler->monitorProgress(text);
          break;
        case TSinkEvent::skLost:
          FHandler->monitorLost(r->Text);
          break;
        case TSinkEvent::skBarrier:
          FHandler->monitorBarrier(r->Token);
          break;
        case TSinkEvent::skRecovered:
          FHandler->monitorRecovered(r->Folder, r->Records, r->Token != 0);
          break;
      }
    } catch (const EAbort&) {
    } catch (const std::exception& ex) {
      logError(QStringLiteral("Error handling a file event"), &ex);
    }
    return true;
  }

 private:
  TMonitorHandler* FHandler;
};

TMainThreadSink::TMainThreadSink(TMonitorHandler* handler) : FReceiver(new TReceiver(handler)) {}

TMainThreadSink::~TMainThreadSink() { detach(); }

void TMainThreadSink::detach() {
  TReceiver* receiver = nullptr;
  {
    std::lock_guard<std::mutex> hold(FLock);
    std::swap(receiver, FReceiver);
  }
  delete receiver;  // its undelivered reports go with it
}

void TMainThreadSink::post(TSinkEvent* event) {
  std::lock_guard<std::mutex> hold(FLock);
  if (FReceiver)
    QCoreApplication::postEvent(FReceiver, event);
  else
    delete event;
}

void TMainThreadSink::monitorEvents(std::vector<TFileRecord>&& records,
                                    std::shared_ptr<TModificationGate> gate) {
  auto* e = new TSinkEvent(TSinkEvent::skEvents);
  e->Records = std::move(records);
  e->Gate = std::move(gate);
  post(e);
}

void TMainThreadSink::monitorProgress(const QString& text) {
  auto* e = new TSinkEvent(TSinkEvent::skProgress);
  e->Text = text;
  post(e);
}

void TMainThreadSink::monitorProgressLines(std::vector<QString>&& texts) {
  auto* e = new TSinkEvent(TSinkEvent::skProgressLines);
  e->Texts = std::move(texts);
  post(e);
}

void TMainThreadSink::monitorLost(const QString& systemText) {
  auto* e = new TSinkEvent(TSinkEvent::skLost);
  e->Text = systemText;
  post(e);
}

void TMainThreadSink::monitorBarrier(quint64 token) {
  auto* e = new TSinkEvent(TSinkEvent::skBarrier);
  e->Token = token;
  post(e);
}

void TMainThreadSink::monitorRecovered(const QByteArray& folder, std::vector<TFileRecord>&& records,
                                       std::shared_ptr<TModificationGate> gate, bool done) {
  auto* e = new TSinkEvent(TSinkEvent::skRecovered);
  e->Folder = folder;
  e->Records = std::move(records);
  e->Gate = std::move(gate);
  e->Token = done ? 1 : 0;
  post(e);
}
