/*
 * Carries std::function calls to the constructing thread as custom Qt events, delivered to a
 * hidden receiver object. The mutex keeps posting and detaching apart, so post never hands an
 * event to a receiver that is being deleted.
 */
#include "base/handover.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace {
// Registered once at static initialisation, so every hand-over shares one event type.
const QEvent::Type kHandOverEvent = QEvent::Type(QEvent::registerEventType());

class TCallEvent final : public QEvent {
 public:
  explicit TCallEvent(std::function<void()> call) : QEvent(kHandOverEvent), Call(std::move(call)) {}
  std::function<void()> Call;
};
}  // namespace

class THandOver::TReceiver final : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != kHandOverEvent) return QObject::event(e);
    // Qt deletes the event after delivery, and the call with it.
    static_cast<TCallEvent*>(e)->Call();
    return true;
  }
};

THandOver::THandOver() : FReceiver(new TReceiver) {}

int THandOver::eventType() { return kHandOverEvent; }

THandOver::~THandOver() { detach(); }

void THandOver::detach() {
  TReceiver* receiver = nullptr;
  {
    std::lock_guard<std::mutex> hold(FLock);
    std::swap(receiver, FReceiver);
  }
  // Deleted outside the lock; Qt drops the events still queued for a deleted object.
  delete receiver;  // its undelivered calls go with it
}

void THandOver::post(std::function<void()> call) {
  auto* event = new TCallEvent(std::move(call));
  std::lock_guard<std::mutex> hold(FLock);
  // Once detached, the event is deleted on the posting thread and its call never runs.
  if (FReceiver)
    QCoreApplication::postEvent(FReceiver, event);
  else
    delete event;
}
